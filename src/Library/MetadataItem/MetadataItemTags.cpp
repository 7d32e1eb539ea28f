// Reading an item's tags: the full read joins tags and taggings (optionally
// with per-tag counts in the item's section); the cheap read takes the names
// cached in six columns of the item's own row and runs no query. Every read
// appends to the item's map; nothing here clears it.

#include <map>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Preferences.h"
#include "TagType.h"

namespace
{
// Auto tags are read only when their index lies in [1000, threshold].
const char* const kTaggingFilter =
  " (case when tags.tag_type=? and (taggings.`index`<1000 or taggings.`index`>?) then 0 else 1 end) ";

// The placeholders fix the order in which both readers bind: those of itemCondition first, then
// the auto tag type, then the upper index limit. The inner joins leave out a tagging whose tag or
// item row is gone.
std::string TaggingsQuery(const std::string& itemCondition, const std::string& order)
{
  return std::string("select ") + Tag::ColumnList() + "," + Tagging::ColumnList() +
         " from tags   join taggings on taggings.tag_id=tags.id   join metadata_items as items on "
         "taggings.metadata_item_id=items.id  where " +
         itemCondition + " and " + kTaggingFilter + " order by " + order;
}

// Appending keeps the query's order within each type, so a list sorted by index stays sorted in
// the map.
void AddToMap(std::map<int, std::vector<TagPtr>>& tags, const std::vector<TagPtr>& list)
{
  for (const TagPtr& tag : list)
    tags[tag->tagType].push_back(tag);
}

// Statement: a SOCI statement prepared with into(tagging), or a bound
// statement of the session's cache.
template <class Statement>
void ReadLinkedTags(Statement& stTaggings, std::vector<TagPtr>& tags, Tagging& tagging)
{
  std::vector<TaggingPtr> taggings;
  // The statement writes each row into tagging, so this must be the object it was prepared with.
  DatabaseRow::GetList(stTaggings, taggings, tagging);
  for (const TaggingPtr& link : taggings)
  {
    TagPtr tag = link->tag;
    if (!tag)
      continue;
    tags.push_back(tag);
    // The link is turned round here: rows arrive as a tagging that holds its tag, while callers go
    // from the tag to its tagging for the id, index and item.
    tag->tagging = link;
    // Tag and tagging must not hold each other.
    link->tag.reset();
  }
}
} // namespace

void getTagsFromTaggings(soci::statement& stTaggings, std::vector<TagPtr>& tags, Tagging& tagging)
{
  ReadLinkedTags(stTaggings, tags, tagging);
}

void getTagsFromTaggings(SqliteCachedStatement& stTaggings, std::vector<TagPtr>& tags, Tagging& tagging)
{
  ReadLinkedTags(stTaggings, tags, tagging);
}

void MetadataItem::ReadTaggings(const Database& db, const MetadataItemPtr& item, bool includeCounts)
{
  // The text is the same for each item, so it is built once and its statement can come from the
  // cache.
  static const std::string sql = TaggingsQuery("taggings.metadata_item_id=?", "tags.tag_type,taggings.`index`");
  SqliteCachedStatement st(*db.get(), sql);
  // With a threshold of 1200, auto tags at index 1000 and 1200 are kept and those at 999 and 1201
  // dropped; tags of other types pass at any index.
  st.bind(1, item->id);
  st.bind(2, TAG_TYPE_AUTOTAG);
  st.bind(3, Preferences::Get().getIntValue("AutoTagIndexThreshold"));
  Tagging row;
  std::vector<TagPtr> tags;
  getTagsFromTaggings(st, tags, row);

  if (includeCounts)
  {
    // Keyed by tagging id, the value the count query groups by.
    std::map<int, TagPtr> tagsById;
    for (const TagPtr& tag : tags)
      tagsById[tag->tagging->id] = tag;
    int itemId = item->id;
    int sectionId = item->librarySectionId;
    int taggingId = -1;
    int count = -1;
    // The second join on taggings finds every use of the same tag, and the section condition keeps
    // those in the item's own section. A tag on this item and four others there counts 5, as the
    // item's own tagging matches too.
    soci::statement counts =
      (db.get()->prepare << "select taggings.id, count(*) as taggings_count from tags   join taggings on "
                            "taggings.tag_id=tags.id   join taggings as related on taggings.tag_id=related.tag_id   "
                            "join metadata_items on metadata_items.id=related.metadata_item_id  where "
                            "taggings.metadata_item_id=? and metadata_items.library_section_id=?  and tags.tag != ''  "
                            "group by taggings.id;",
       soci::into(taggingId), soci::into(count), soci::use(itemId), soci::use(sectionId));
    // False runs the query without fetching, so the loop's first fetch delivers the first row.
    counts.execute(false);
    while (counts.fetch())
    {
      auto found = tagsById.find(taggingId);
      // The count query has no auto tag filter, so it may return taggings that were not read
      // above. Tags with empty text get no row and keep the count they had.
      if (found != tagsById.end())
        found->second->tagging->count = count;
    }
  }

  AddToMap(item->tags, tags);
}

void MetadataItem::ReadTaggingsForItems(const Database& db, const std::vector<MetadataItemPtr>& items)
{
  std::vector<int> ids;
  std::map<int, std::vector<MetadataItemPtr>> byId;
  for (const MetadataItemPtr& item : items)
  {
    // Items may repeat: an id goes into the query once, but each object that carries it is
    // remembered and gets the tags.
    if (byId[item->id].empty())
      ids.push_back(item->id);
    byId[item->id].push_back(item);
  }
  if (ids.empty())
    return;

  int threshold = Preferences::Get().getIntValue("AutoTagIndexThreshold");
  // SOCI binds variables by reference, so these locals must live until the statement has run.
  int autoTag = TAG_TYPE_AUTOTAG;
  Tagging row;
  soci::statement st =
    (db.get()->prepare << TaggingsQuery("taggings.metadata_item_id in (" + IntegersToStringList(ids) + ")",
                                        "taggings.metadata_item_id,tags.tag_type,taggings.`index`"),
     soci::into(row), soci::use(autoTag), soci::use(threshold));
  std::vector<TagPtr> tags;
  getTagsFromTaggings(st, tags, row);

  std::map<int, std::vector<TagPtr>> tagsByItem;
  for (const TagPtr& tag : tags)
    tagsByItem[tag->tagging->metadataItemId].push_back(tag);
  for (const auto& entry : tagsByItem)
  {
    auto owners = byId.find(entry.first);
    if (owners == byId.end())
      continue;
    // Objects with the same id share the tag objects; only the pointers are copied.
    for (const MetadataItemPtr& item : owners->second)
      AddToMap(item->tags, entry.second);
  }
}

void MetadataItem::ParseCachedTags(const std::string& cachedTag, std::vector<TagPtr>& tags)
{
  std::size_t start = 0;
  // The bound includes size() so that the last name is handled like the others; start then becomes
  // size() + 1 and ends the loop. "Drama||Comedy|" gives "Drama" and "Comedy", since empty pieces
  // are skipped.
  while (start <= cachedTag.size())
  {
    std::size_t end = cachedTag.find('|', start);
    if (end == std::string::npos)
      end = cachedTag.size();
    if (end > start)
      tags.push_back(std::make_shared<Tag>(cachedTag.substr(start, end - start)));
    start = end + 1;
  }
}

void MetadataItem::RenormalizeTags(std::vector<MetadataItemPtr>& items)
{
  for (const MetadataItemPtr& item : items)
  {
    // The keys are tag types, as in the full read, so running both on one item lists its tags
    // twice.
    ParseCachedTags(item->tagsGenre, item->tags[1]);
    ParseCachedTags(item->tagsCollection, item->tags[2]);
    ParseCachedTags(item->tagsDirector, item->tags[4]);
    ParseCachedTags(item->tagsWriter, item->tags[5]);
    ParseCachedTags(item->tagsCountry, item->tags[8]);
    ParseCachedTags(item->tagsStar, item->tags[6]);
  }
}
