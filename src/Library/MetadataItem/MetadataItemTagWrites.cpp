// Writing an item's tags. Every list an item receives goes through setTags,
// which compares it with the stored links of that tag type first and rewrites
// them only when something differs: on a bundle load most types are unchanged,
// and the delete-and-insert is the expensive part.
//
// The old links are deleted inside the transaction that inserts the new ones,
// so a failure half-way leaves the item with its previous tags. setTags never
// touches the in-memory tags map and never saves the item: the cached tag
// texts it sets reach the row with the item's next save.

#include <algorithm>
#include <locale>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"
#include "Log.h"
#include "TagType.h"

namespace
{
// Directors, writers, actors and producers: their tag's thumb is the person's
// photo, shared by every item the person appears in.
bool IsPersonType(int tagType)
{
  return tagType >= TAG_TYPE_DIRECTOR && tagType <= TAG_TYPE_PRODUCER;
}

// Names compared ignoring case; links of equal names by their position, so
// that an unchanged list of equal names (untitled chapters) compares equal.
bool LessNoCase(const std::string& a, const std::string& b)
{
  const std::locale locale;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return std::tolower(x, locale) < std::tolower(y, locale);
  });
}

int IndexOf(const TaggingPtr& tagging)
{
  return tagging ? tagging->index : -1;
}

bool NewEntryBefore(const TagTagging& a, const TagTagging& b)
{
  if (SortTagTaggingByTag(a, b))
    return true;
  if (SortTagTaggingByTag(b, a))
    return false;
  return IndexOf(a.tagging) < IndexOf(b.tagging);
}

bool StoredTagBefore(const TagPtr& a, const TagPtr& b)
{
  if (SortTagByTag(a, b))
    return true;
  if (SortTagByTag(b, a))
    return false;
  return IndexOf(a->tagging) < IndexOf(b->tagging);
}

// The item column that caches the first three names of a tag type, if any.
std::string MetadataItem::*CachedTextOf(int tagType)
{
  switch (tagType)
  {
  case TAG_TYPE_GENRE: return &MetadataItem::tagsGenre;
  case TAG_TYPE_COLLECTION: return &MetadataItem::tagsCollection;
  case TAG_TYPE_DIRECTOR: return &MetadataItem::tagsDirector;
  case TAG_TYPE_WRITER: return &MetadataItem::tagsWriter;
  case TAG_TYPE_ACTOR: return &MetadataItem::tagsStar;
  case TAG_TYPE_COUNTRY: return &MetadataItem::tagsCountry;
  default: return nullptr;
  }
}

// A link taken from a tag read with its tagging; tags read from the cached
// columns carry none, and get a new one.
TagTagging LinkOf(const TagPtr& tag)
{
  TagTagging link(tag, std::string());
  if (tag->tagging)
    link.tagging = tag->tagging;
  return link;
}

std::string LowerCase(const std::string& text)
{
  const std::locale locale;
  std::string lower(text);
  for (char& c : lower)
    c = std::tolower(c, locale);
  return lower;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
  return !LessNoCase(a, b) && !LessNoCase(b, a);
}

// The list as it will be stored: duplicates and nameless entries dropped,
// positions numbered. A link repeats another when the same tag appears with
// the same non-empty text (an actor twice in one role); two actors sharing a
// role are two links. Concerts at one venue on different dates all stay.
// A person listed without a photo keeps the one it has: one item's bundle
// lacking it must not blank what another item's bundle gave the person.
std::vector<TagTagging> StoredFormOf(int tagType, const std::vector<TagTagging>& tagList,
                                     const std::vector<TagPtr>& existing)
{
  std::vector<TagTagging> newList;
  std::set<std::pair<std::string, std::string>> seen;
  int counter = tagType == TAG_TYPE_CHAPTER ? 1 : 0;
  for (const TagTagging& entry : tagList)
  {
    if (!entry.tag || !entry.tagging)
      continue;
    const std::string& text = entry.tagging->text;
    std::pair<std::string, std::string> key(entry.tag->tag, text);
    if (tagType != TAG_TYPE_CONCERT && !text.empty() && seen.count(key))
      continue;
    if (entry.tag->tag.empty() && tagType != TAG_TYPE_CHAPTER && tagType != TAG_TYPE_VERSION_TARGET)
      continue;
    newList.push_back(entry);
    if (!text.empty())
      seen.insert(key);
    if (tagType != TAG_TYPE_AUTOTAG)
      entry.tagging->index = counter++;
  }

  if (IsPersonType(tagType))
  {
    std::map<std::string, std::string> storedThumbs;
    for (const TagPtr& stored : existing)
      if (!stored->userThumbUrl.empty())
        storedThumbs.emplace(LowerCase(stored->tag), stored->userThumbUrl);
    for (const TagTagging& entry : newList)
      if (entry.tag->userThumbUrl.empty())
      {
        auto found = storedThumbs.find(LowerCase(entry.tag->tag));
        if (found != storedThumbs.end())
          entry.tag->userThumbUrl = found->second;
      }
  }
  return newList;
}

// Whether the stored links of the type are the list in its stored form.
bool StoredLinksEqual(int tagType, std::vector<TagPtr> existing, const std::vector<TagTagging>& newList)
{
  if (existing.size() != newList.size())
    return false;
  std::vector<TagTagging> sortedNew = newList;
  std::sort(sortedNew.begin(), sortedNew.end(), NewEntryBefore);
  std::sort(existing.begin(), existing.end(), StoredTagBefore);
  for (std::size_t i = 0; i < sortedNew.size(); ++i)
  {
    sortedNew[i].tag->tagType = tagType;
    if (!sortedNew[i].tag->equals(*existing[i], false) || !existing[i]->tagging ||
        !sortedNew[i].tagging->equals(*existing[i]->tagging))
      return false;
  }
  return true;
}

const char* const kTagsOfItemQuery = " from tags join taggings on taggings.tag_id=tags.id join metadata_items on "
                                     "taggings.metadata_item_id=metadata_items.id ";

const std::string kDeleteTaggingsOfType =
  "delete from taggings where id in (select taggings.id from taggings  join tags on tags.id=taggings.tag_id  "
  "where tag_type=? and taggings.metadata_item_id=?)";

// Off the session's cache: every rewrite of a list starts here.
void DeleteTaggingsOfType(const Database& db, int tagType, int itemId)
{
  SqliteCachedStatement st(*db.get(), kDeleteTaggingsOfType);
  st.bind(1, tagType);
  st.bind(2, itemId);
  st.step();
}
} // namespace

bool MetadataItem::hasTags(const Database& db, int tagType, const std::vector<TagTagging>& tagList) const
{
  std::vector<TagPtr> existing;
  getTags(db, tagType, existing);
  return StoredLinksEqual(tagType, existing, StoredFormOf(tagType, tagList, existing));
}

bool MetadataItem::setTags(const Database& db, int tagType, const std::vector<TagTagging>& tagList)
{
  std::vector<TagPtr> existing;
  getTags(db, tagType, existing);
  const std::vector<TagTagging> newList = StoredFormOf(tagType, tagList, existing);
  const bool personType = IsPersonType(tagType);
  if (StoredLinksEqual(tagType, existing, newList))
  {
    Log::Out(LOG_LEVEL_VERBOSE, "Skipping expensive tags write for '%s' (type: %d) since nothing changed.",
             title.c_str(), tagType);
    return false;
  }

  if (Database::IsConfigVerbose())
    Log::Out(LOG_LEVEL_DEBUG, "Doing expensive tags write for '%s' because something changed.", title.c_str());

  std::string cached;
  int itemId = id;
  db.runTransaction(__FILE__, __LINE__, [&] {
    DeleteTaggingsOfType(db, tagType, itemId);
    int named = 0;
    for (const TagTagging& entry : newList)
    {
      entry.tag->tagType = tagType;
      TagPtr stored = Tag::FindAndOverwriteOrCreate(db, entry.tag, false, personType);
      if (!stored)
      {
        Log::Out(LOG_LEVEL_ERROR, "No tag for '%s' found or created?", entry.tag->tag.c_str());
        continue;
      }
      entry.tagging->id = -1;
      entry.tagging->tagId = stored->id;
      entry.tagging->metadataItemId = itemId;
      entry.tagging->save(db);
      if (named++ < 3)
        cached += entry.tag->tag + "|";
    }
  });

  if (!cached.empty())
    cached.pop_back();
  if (std::string MetadataItem::*field = CachedTextOf(tagType))
    this->*field = cached;
  return true;
}

void MetadataItem::getTags(const Database& db, int tagType, std::vector<TagPtr>& result) const
{
  // Every tag write compares with the stored links first (an analysed photo
  // asks for six types, inside the write lock): the statement is kept.
  static const std::string sql = std::string("select ") + Tag::ColumnList() + "," + Tagging::ColumnList() +
                                 kTagsOfItemQuery + "where metadata_items.id=? and tag_type=?";
  SqliteCachedStatement st(*db.get(), sql);
  st.bind(1, id);
  st.bind(2, tagType);
  Tagging row;
  getTagsFromTaggings(st, result, row);
}

void MetadataItem::findTagsByType(const Database& db, int tagType, std::vector<TagPtr>& result) const
{
  static const std::string sql = std::string("select ") + Tag::ColumnList() + "," + Tagging::ColumnList() +
                                 kTagsOfItemQuery + "where tags.tag_type=? and metadata_items.id=?";
  SqliteCachedStatement st(*db.get(), sql);
  st.bind(1, tagType);
  st.bind(2, id);
  Tagging row;
  getTagsFromTaggings(st, result, row);
}

void MetadataItem::whackTagsOfType(const Database& db, int tagType)
{
  int itemId = id;
  DeleteTaggingsOfType(db, tagType, itemId);
}

void MetadataItem::cloneTags(const Database& db, int sourceId)
{
  MetadataItemPtr source = FindWithCompleteData(db, sourceId, 1);
  if (!source)
    return;
  for (const auto& entry : source->tags)
  {
    std::vector<TagTagging> links;
    links.reserve(entry.second.size());
    for (const TagPtr& tag : entry.second)
      links.push_back(LinkOf(tag));
    setTags(db, entry.first, links);
  }
}

bool MetadataItem::hasTag(const TagPtr& tag) const
{
  auto found = tags.find(tag->tagType);
  if (found == tags.end())
    return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const TagPtr& mine) { return EqualsNoCase(mine->tag, tag->tag); });
}

bool MetadataItem::addTag(const Database& db, TagTagging& tagTagging, bool lockField)
{
  if (hasTag(tagTagging.tag) || tagTagging.tag->tag.empty())
    return false;
  const int tagType = tagTagging.tag->tagType;
  std::vector<TagTagging> links;
  auto found = tags.find(tagType);
  if (found != tags.end())
    for (const TagPtr& tag : found->second)
      links.push_back(LinkOf(tag));
  links.push_back(tagTagging);
  setTags(db, tagType, links);

  if (lockField)
  {
    MetadataField field = TagTypeToField(tagType);
    if (field != INVALID && !isFieldLocked(field))
      setFieldLocked(field, true);
  }
  save(db);
  return true;
}

bool MetadataItem::removeTag(const Database& db, TagTagging& tagTagging)
{
  if (!hasTag(tagTagging.tag))
    return false;
  const int tagType = tagTagging.tag->tagType;
  std::vector<TagTagging> links;
  for (const TagPtr& tag : tags[tagType])
    if (!EqualsNoCase(tag->tag, tagTagging.tag->tag))
      links.push_back(LinkOf(tag));
  setTags(db, tagType, links);

  // A removal always locks the field, so a refresh does not bring the tag back.
  MetadataField field = TagTypeToField(tagType);
  if (field != INVALID && !isFieldLocked(field))
    setFieldLocked(field, true);
  save(db);
  return true;
}
