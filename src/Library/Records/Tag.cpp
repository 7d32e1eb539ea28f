/*
 * Finds, creates, updates and removes tags and lists them for sections and searches. All finders
 * select the same column list, which the reading half of the conversion at the end takes by alias;
 * the writing half supplies the values for insert and update. Creation checks for an existing tag
 * twice, the second time inside a transaction, so that a tag added in between is reused. The
 * listing queries reach tags through their taggings, so a tag without any tagged item does not
 * appear in them.
 */
#include "Library/Records/Tag.h"

#include <algorithm>
#include <locale>

#include <soci/soci.h>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Records/Tagging.h"
#include "MetadataType.h"
#include "TagType.h"

namespace
{
// The key is not selected, so reading a row leaves the object's key as it was. The update
// statement does write the key, which means that a loaded tag needs its key filled in before it is
// saved.
const char* const kTagColumns =
  "tags.id as 'tags_id', tags.metadata_item_id as 'tags_metadata_item_id', tags.tag as 'tags_tag', "
  "tags.tag_type as 'tags_tag_type', tags.tag_value as 'tags_tag_value', tags.user_thumb_url as "
  "'tags_user_thumb_url', tags.user_art_url as 'tags_user_art_url', tags.user_music_url as "
  "'tags_user_music_url', tags.created_at as 'tags_created_at', tags.updated_at as 'tags_updated_at', "
  "tags.extra_data as 'tags_extra_data'";

// The names after the colons are those set in Write; a new column has to be added here, in the
// update, in the column list and in both conversion functions.
const std::string kInsert =
  "insert into tags (metadata_item_id,tag,key,tag_type,tag_value,user_thumb_url,user_art_url,user_music_url,"
  "created_at,updated_at,extra_data) values (:tags_metadata_item_id,:tags_tag,:tags_key,:tags_tag_type,"
  ":tags_tag_value,:tags_user_thumb_url,:tags_user_art_url,:tags_user_music_url,:tags_created_at,"
  ":tags_updated_at,:tags_extra_data)";

const std::string kUpdate =
  "update tags set metadata_item_id=:tags_metadata_item_id,tag=:tags_tag,key=:tags_key,tag_type=:tags_tag_type,"
  "tag_value=:tags_tag_value,user_thumb_url=:tags_user_thumb_url,user_art_url=:tags_user_art_url,"
  "user_music_url=:tags_user_music_url,created_at=:tags_created_at,updated_at=:tags_updated_at,"
  "extra_data=:tags_extra_data where id=:tags_id";

// Case-insensitive comparison by upper-casing under the global locale: -1, 0, 1.
int CompareNoCase(const std::string& a, const std::string& b)
{
  // A default-constructed locale is a copy of the global one, taken once so that the whole
  // comparison uses the same rules.
  const std::locale locale;
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
  {
    // The conversion works on single bytes, so letters that take several bytes in UTF-8 are not
    // folded as letters.
    char ca = std::toupper(a[i], locale);
    char cb = std::toupper(b[i], locale);
    // Compared as unsigned bytes, so that bytes from 0x80 up sort after ASCII whether or not char
    // is signed.
    if (ca != cb)
      return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
  }
  // When one name is the beginning of the other, the shorter sorts first: "Rock" comes before
  // "ROCKY".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A new tag copied from the first row, or an empty pointer when there is none.
TagPtr FromRow(const Tag& row)
{
  return row.id <= 0 ? TagPtr() : std::make_shared<Tag>(row);
}
} // namespace

Tag::Tag(const std::string& name) : tag(name) {}

Tag::~Tag() = default;

std::string Tag::className() const
{
  return tagType == TAG_TYPE_VERSION_TARGET ? "Tag" : "Directory";
}

const char* Tag::ColumnList()
{
  return kTagColumns;
}

// Compares what describes a tag. The id, key, metadata item, count and both times are ignored, so
// a difference in those alone does not cause FindAndOverwriteOrCreate to write.
bool Tag::equals(const Tag& other, bool caseSensitive) const
{
  if (caseSensitive ? tag != other.tag : CompareNoCase(tag, other.tag) != 0)
    return false;
  if (tagType != other.tagType)
    return false;
  if (userThumbUrl != other.userThumbUrl || userArtUrl != other.userArtUrl || userMusicUrl != other.userMusicUrl)
    return false;
  if (tagValue != other.tagValue)
    return false;
  // The maps are compared in their saved text form, the same form that Write stores.
  return extraDataMap.save() == other.extraDataMap.save();
}

void Tag::save(const Database& db)
{
  updatedAt = Database::Now();
  if (id <= 0)
  {
    createdAt = updatedAt;
    DatabaseRowWriter::Run(*db.get(), kInsert, *this);
    // The new id turns later saves of this object into updates.
    id = static_cast<int>(db.getLastRowID());
  }
  else
  {
    DatabaseRowWriter::Run(*db.get(), kUpdate, *this);
  }
}

TagPtr Tag::Find(const Database& db, int tagId)
{
  Tag row;
  *db.get() << std::string("select ") + kTagColumns + " from tags where id=?", soci::into(row), soci::use(tagId);
  return FromRow(row);
}

TagPtr Tag::FindByTypeAndName(const Database& db, int type, const std::string& name)
{
  // Every tag a list writes is looked up here first: the statement is kept.
  static const std::string sql = std::string("select ") + kTagColumns + " from tags where tag_type=? and tag=?";
  SqliteCachedStatement st(*db.get(), sql);
  // Parameter positions count from 1, in the order of the question marks.
  st.bind(1, type);
  st.bind(2, name);
  Tag row;
  TagPtr found = DatabaseRow::GetFirst(st, row);
  return found && found->id > 0 ? found : TagPtr();
}

TagPtr Tag::FindOrCreate(const Database& db, int type, const std::string& name)
{
  // The usual case, an existing tag, is answered without opening a transaction.
  TagPtr found = FindByTypeAndName(db, type, name);
  if (found)
    return found;
  db.runTransaction(__FILE__, __LINE__, [&] {
    // Asked again because another writer may have added the tag since the first lookup; without
    // this, two tags of the same type and name could result.
    found = FindByTypeAndName(db, type, name);
    if (!found)
    {
      auto created = std::make_shared<Tag>(name);
      created->tagType = type;
      created->save(db);
      found = created;
    }
  });
  return found;
}

TagPtr Tag::FindAndOverwriteOrCreate(const Database& db, const TagPtr& given, bool caseSensitive, bool keepStoredThumb)
{
  // The result may be the stored tag or the given one, so callers should go on with the returned
  // pointer. When nothing differs, the given object does not receive an id.
  TagPtr stored = FindByTypeAndName(db, given->tagType, given->tag);
  if (!stored)
  {
    TagPtr result;
    db.runTransaction(__FILE__, __LINE__, [&] {
      result = FindByTypeAndName(db, given->tagType, given->tag);
      if (!result)
      {
        given->save(db);
        result = given;
      }
    });
    return result;
  }
  // This has to come before the comparison: an empty thumb would otherwise count as a change, and
  // the save would erase the stored one.
  if (keepStoredThumb && given->userThumbUrl.empty())
    given->userThumbUrl = stored->userThumbUrl;
  if (stored->equals(*given, caseSensitive))
    return stored;

  // The row stays the same tag: its creation time is history, and the item and
  // key it names are not the business of a caller that only describes the tag.
  given->id = stored->id;
  given->createdAt = stored->createdAt;
  // An id of 0 or less means the caller names no item, so the stored one is carried over; a
  // positive id replaces it.
  if (given->metadataItemId <= 0)
    given->metadataItemId = stored->metadataItemId;
  if (given->key.empty())
  {
    // The finders do not read the key back, so the row is asked for it.
    std::string storedKey;
    // The key may be NULL, which SOCI can only report through an indicator; in that case the given
    // key stays empty.
    soci::indicator keyInd = soci::i_null;
    *db.get() << "select key from tags where id=?", soci::into(storedKey, keyInd), soci::use(stored->id);
    if (keyInd == soci::i_ok)
      given->key = storedKey;
  }
  // With the stored id in place, save takes its update branch and replaces the whole row, hence
  // the values carried over above.
  given->save(db);
  return given;
}

void Tag::FindAllByType(const Database& db, int type, std::vector<TagPtr>& tags)
{
  Tag row;
  soci::statement st = (db.get()->prepare << std::string("select ") + kTagColumns + " from tags where tag_type=?",
                        soci::into(row), soci::use(type));
  Database::GetList(st, tags, row);
}

void Tag::FindAllByTypeAndLikeName(const Database& db, int type, std::vector<TagPtr>& tags,
                                   const std::string& query, const std::string& extra, int limit)
{
  // The name reaches SQLite only as bound patterns: wildcards in it match
  // only themselves.
  const std::string startsWith = Database::LikePattern(query, DbWildcardType::Trailing, false);
  const std::string wordStartsWith = Database::LikePattern(query, DbWildcardType::BothWordStart, false);
  const std::string nameCondition = "tag like ? escape '\\' or tag like ? escape '\\'";
  // The parentheses around the name condition are needed because it contains "or": without them
  // the type and the extra conditions would each apply to one pattern only. The parents are
  // left-joined so that items without a parent still count, and the grouping returns a tag once
  // however many items carry it.
  std::string sql = std::string("select ") + kTagColumns +
                    " from tags  join taggings on taggings.tag_id=tags.id  join metadata_items on "
                    "metadata_items.id=taggings.metadata_item_id  left join metadata_items as parents on "
                    "parents.id=metadata_items.parent_id  left join metadata_items as grandparents on "
                    "grandparents.id=parents.parent_id where tag_type=? and (" +
                    nameCondition + ")" + Database::AddConditions(extra) + " group by tags.id order by tag limit ?";
  Tag row;
  // The values are bound by position and must follow the question marks: type, the two patterns,
  // limit.
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(type), soci::use(startsWith),
                        soci::use(wordStartsWith), soci::use(limit));
  Database::GetList(st, tags, row);
}

void Tag::FindAllByTypeAndSection(const Database& db, int type, int sectionID, int accountID,
                                  std::vector<TagPtr>& tags, int indexLimit, const std::string& condition)
{
  // Only a call without a condition is narrowed to these item types; a caller's condition has to
  // choose the types itself.
  std::string typeFilter =
    condition.empty() ? " and metadata_items.metadata_type in (" +
                          MetadataTypeList({METADATA_MOVIE, METADATA_SHOW, METADATA_ARTIST, METADATA_PHOTO}) + ") "
                      : "";
  // The account is tested in the join and not in the where clause, so items for which the account
  // has no settings row are kept.
  std::string joins = "join taggings on taggings.tag_id=tags.id join metadata_items on "
                      "metadata_items.id=taggings.metadata_item_id left join metadata_item_settings on "
                      "metadata_item_settings.guid = metadata_items.guid and metadata_item_settings.account_id=? "
                      "left join media_items on media_items.metadata_item_id=metadata_items.id ";
  // "grandparents." contains "parents.", so this one test covers both aliases. These are inner
  // joins, so items lacking a parent or grandparent drop out once the condition names either.
  if (condition.find("parents.") != std::string::npos)
    joins += "join metadata_items as parents on parents.id=metadata_items.parent_id "
             "join metadata_items as grandparents on grandparents.id = parents.parent_id ";
  // The same holds here: "grandchildren." contains "children.", and both levels must exist.
  if (condition.find("children.") != std::string::npos)
    joins += "join metadata_items as children on children.parent_id=metadata_items.id join metadata_items as "
             "grandchildren on grandchildren.parent_id=children.id ";
  // The joins repeat a tag for each item and media item, which distinct undoes. The index limit is
  // bound twice: 2 keeps taggings with an index up to 2, while -1 makes the second test true and
  // lifts the limit.
  std::string sql = std::string("select distinct ") + kTagColumns + " from tags " + joins +
                    "where tag_type=? and metadata_items.library_section_id=? " + typeFilter +
                    " and (taggings.`index` <= ? or -1 = ?) " + Database::AddConditions(condition);
  Tag row;
  // The account comes first because its question mark stands in the joins, ahead of the where
  // clause.
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountID), soci::use(type),
                        soci::use(sectionID), soci::use(indexLimit), soci::use(indexLimit));
  Database::GetList(st, tags, row);
  // Sorts the whole vector, including tags the caller had already put in it.
  std::sort(tags.begin(), tags.end(), SortByTag);
}

void Tag::FindTopByTypeAndSection(const Database& db, int type, int sectionID, std::vector<TagPtr>& tags,
                                  bool unwatchedOnly, int limit)
{
  std::string join = unwatchedOnly ? " left join metadata_item_settings on "
                                     "metadata_item_settings.guid=metadata_items.guid"
                                   : "";
  // An item without a settings row gets NULL from the left join and counts as unwatched.
  std::string filter = unwatchedOnly ? " and (metadata_item_settings.view_count=0 or "
                                       "metadata_item_settings.view_count is null)"
                                     : "";
  // Rows are grouped by the tag's text and the most used come first. The count travels under the
  // alias tags_count, which Read picks up.
  std::string sql = std::string("select ") + kTagColumns +
                    ",count(*) as tags_count from taggings  join tags on tags.id=taggings.tag_id join "
                    "metadata_items on metadata_items.id=taggings.metadata_item_id" +
                    join + " where library_section_id=? and tag_type=? " + filter +
                    " group by tag order by count(*) desc limit ?";
  Tag row;
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(sectionID), soci::use(type),
                        soci::use(limit));
  Database::GetList(st, tags, row);
}

void Tag::Destroy(const Database& db, int tagId)
{
  // The tag and its taggings go in one transaction, so that no tagging is left pointing at a
  // missing tag.
  db.runTransaction(__FILE__, __LINE__, [&] {
    *db.get() << "delete from tags where id=?", soci::use(tagId);
    *db.get() << "delete from taggings where tag_id=?", soci::use(tagId);
  });
}

bool SortByTag(const TagPtr& t1, const TagPtr& t2)
{
  // Tags with a value come first, in numeric order, then the others by name. Values 10, -1 and 2
  // are ordered 2, 10, -1. Equal values fall back to the name, and equal names give false both
  // ways, as std::sort requires.
  bool valued1 = t1->tagValue != -1;
  bool valued2 = t2->tagValue != -1;
  if (valued1 != valued2)
    return valued1;
  if (valued1 && t1->tagValue != t2->tagValue)
    return t1->tagValue < t2->tagValue;
  return CompareNoCase(t1->tag, t2->tag) < 0;
}

void DatabaseRowConversion<Tag>::Read(const DatabaseRow& row, Tag& t)
{
  if (!row.begin("tags_id", t))
    return;
  t.metadataItemId = row.id("tags_metadata_item_id");
  t.tag = row.text("tags_tag");
  t.tagType = row.id("tags_tag_type");
  t.tagValue = row.id("tags_tag_value");
  t.userThumbUrl = row.text("tags_user_thumb_url");
  t.userArtUrl = row.text("tags_user_art_url");
  t.userMusicUrl = row.text("tags_user_music_url");
  t.createdAt = row.time("tags_created_at");
  t.updatedAt = row.time("tags_updated_at");
  t.extraDataMap.load(row.text("tags_extra_data"));
  // Only queries that compute a count have this column, so its presence is checked first;
  // otherwise the object's count stays as it was.
  if (row.has("tags_count"))
    t.count = row.id("tags_count");
}

void DatabaseRowConversion<Tag>::Write(DatabaseRowWriter& row, const Tag& t)
{
  row.integer("tags_id", t.id, t.id <= 0);
  row.integer("tags_metadata_item_id", t.metadataItemId, t.metadataItemId <= 0);
  row.text("tags_tag", t.tag);
  row.text("tags_key", t.key);
  // A type of 0 is stored as it is and only negative types become NULL, unlike the ids and the tag
  // value, where 0 becomes NULL as well.
  row.integer("tags_tag_type", t.tagType, t.tagType < 0);
  row.integer("tags_tag_value", t.tagValue, t.tagValue <= 0);
  row.text("tags_user_thumb_url", t.userThumbUrl);
  row.text("tags_user_art_url", t.userArtUrl);
  row.text("tags_user_music_url", t.userMusicUrl);
  row.time("tags_created_at", t.createdAt);
  row.time("tags_updated_at", t.updatedAt);
  row.text("tags_extra_data", t.extraDataMap.save());
}
