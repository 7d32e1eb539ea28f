// The bulk tagging operations of Tagging.
//
// The lists of names and ids travel as one bound JSON array each and are
// opened in SQL with json_each: a name holding quotes, or a list of any
// length (none at all included), reaches SQLite as data, never as SQL text.
#include "Library/Records/Tagging.h"

#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <soci/soci.h>

#include "Library/Database/BoundIdList.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "TagType.h"

namespace
{
// Gates the cached-column writes of both RefreshCachedTaggings and DeleteTaggings, so a type
// outside this list never gets as far as TagTypeToField from either of them.
bool HasCachedColumn(int tagType)
{
  switch (tagType)
  {
  case TAG_TYPE_GENRE:
  case TAG_TYPE_COLLECTION:
  case TAG_TYPE_DIRECTOR:
  case TAG_TYPE_WRITER:
  case TAG_TYPE_ACTOR:
  case TAG_TYPE_COUNTRY:
    return true;
  default: return false;
  }
}

std::string JsonArray(const std::vector<std::string>& values)
{
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  for (const std::string& value : values)
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  writer.EndArray();
  return buffer.GetString();
}
} // namespace

void Tagging::RefreshCachedTaggings(const Database& db, int metadataItemId, int tagType)
{
  if (!HasCachedColumn(tagType))
    return;
  const std::size_t kept = (tagType == TAG_TYPE_DIRECTOR || tagType == TAG_TYPE_ACTOR) ? 3 : 2;

  std::string cached;
  std::size_t names = 0;
  // The limit of 3 is the larger of the two caps; a type that keeps two names stops in the loop
  // instead. The names are read back from the table, so callers must have written their tagging
  // changes before this runs.
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select tags.tag from tags join taggings on taggings.tag_id=tags.id "
                          "join metadata_items as items on taggings.metadata_item_id=items.id "
                          "where taggings.metadata_item_id=? and tags.tag_type=? order by taggings.`index` limit 3",
     soci::use(metadataItemId), soci::use(tagType));
  for (const soci::row& row : rows)
  {
    if (names == kept)
      break;
    // The separator goes in before the null check, and a null name still uses up a place: for
    // actors the rows "A", null, "B" give "A||B".
    if (names++ > 0)
      cached += "|";
    if (row.get_indicator(0) == soci::i_ok)
      cached += row.get<std::string>(0);
  }

  // A column name cannot be a bound parameter, so it is joined into the statement; it comes from
  // the tag type through the lookup. An item with no taggings left gets an empty text here.
  const std::string column = MetadataItem::LookupDatabaseColumnName(MetadataItem::TagTypeToField(tagType));
  *db.get() << "UPDATE metadata_items SET " + column + "=? WHERE metadata_items.id=?", soci::use(cached),
    soci::use(metadataItemId);
}

void Tagging::AddTaggings(const Database& db, int tagType, const std::vector<Tagging>& taggingUpdates,
                          const std::vector<int>& metadataItemIds)
{
  for (int itemId : metadataItemIds)
  {
    for (const Tagging& update : taggingUpdates)
    {
      // Looked up afresh for each update, so when two updates carry the same tagId the second
      // finds the row the first one saved, and its text and index win.
      TaggingPtr tagging = FindByTagAndMetadataItemId(db, update.tagId, itemId);
      if (!tagging)
      {
        tagging = std::make_shared<Tagging>();
        tagging->metadataItemId = itemId;
        tagging->tagId = update.tagId;
      }
      // An existing tagging keeps its thumb, offsets, time and extra data.
      tagging->text = update.text;
      tagging->index = update.index;
      tagging->save(db);
    }
    // Once per item, after its last save, because the refresh selects the saved rows. tagType
    // serves only this call; the updates' tags are not compared with it.
    RefreshCachedTaggings(db, itemId, tagType);
  }
}

void Tagging::RemoveTaggings(const Database& db, int tagType, const std::vector<std::string>& tags,
                             const std::vector<int>& metadataItemIds)
{
  // With either list empty there is nothing to delete, but the refresh below still runs for the
  // items given.
  if (!tags.empty() && !metadataItemIds.empty())
  {
    // The names are matched together with tag_type, so removing the genre "War" leaves a
    // collection called "War" on the same items.
    const std::string names = JsonArray(tags);
    const std::string items = IdListJson(metadataItemIds);
    *db.get() << "DELETE FROM taggings WHERE tag_id IN (SELECT id FROM tags WHERE tag IN "
                 "(SELECT value FROM json_each(?)) AND tag_type=?) "
                 "AND metadata_item_id IN (SELECT value FROM json_each(?))",
      soci::use(names), soci::use(tagType), soci::use(items);
  }
  for (int itemId : metadataItemIds)
    RefreshCachedTaggings(db, itemId, tagType);
}

void Tagging::DeleteTaggings(const Database& db, int tagType, const std::vector<int>& ids)
{
  // Returning here also keeps an empty id list from reaching UpdateFields.
  if (ids.empty())
    return;
  const std::string items = IdListJson(ids);
  *db.get() << "DELETE FROM taggings WHERE id IN (select distinct taggings.id from taggings "
               "INNER JOIN metadata_items ON taggings.metadata_item_id=metadata_items.id "
               "INNER JOIN tags ON taggings.tag_id=tags.id "
               "WHERE metadata_items.id IN (SELECT value FROM json_each(?)) AND tags.tag_type=?)",
    soci::use(items), soci::use(tagType);
  // No tagging of the type remains on these items, so the column can be cleared for all ids in one
  // call, without selecting names item by item.
  if (HasCachedColumn(tagType))
    MetadataItem::UpdateFields(db, {{MetadataItem::TagTypeToField(tagType), std::string()}}, ids, 1);
}

void Tagging::ShiftTagIndexesUp(const Database& db, int tagType, int minIndex, int metadataItemId)
{
  // The taggings are loaded into a vector before the first save, so the writes do not disturb the
  // iteration. With minIndex 1, the indexes 0, 1, 2 become 2, 3, 4. Each moves by the same amount,
  // so their order holds and the cached text needs no refresh.
  for (const TaggingPtr& tagging : FindByTagTypeMetadataItemId(db, tagType, metadataItemId))
  {
    tagging->index = tagging->index + minIndex + 1;
    tagging->save(db);
  }
}
