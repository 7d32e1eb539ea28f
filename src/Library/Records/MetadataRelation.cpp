/*
 * Links metadata items to their related items and takes those related items away again. A record
 * travels through the conversion pair at the end, whose value names match the placeholders of the
 * insert and update statements. Lookups start from either side of a relation, and loads or
 * removals wait until the id list has been read, because they use the same session. Removal for
 * one item goes through its media items, while removal for a whole section first collects the
 * reachable ids and then deletes table by table in pieces.
 */
#include "Library/Records/MetadataRelation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/SociInput.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "UnicodeUtils.h"

namespace
{
// The placeholders are matched by name with the values set in WriteValues, so a new column needs a
// change in both statements and in both directions of the conversion.
const char* const kInsert =
  "insert into metadata_relations (metadata_item_id,related_metadata_item_id,relation_type,created_at,updated_at) "
  "values (:metadata_relations_metadata_item_id,:metadata_relations_related_metadata_item_id,"
  ":metadata_relations_relation_type,:metadata_relations_created_at,:metadata_relations_updated_at)";

// created_at is written as well, so a record that is updated must still carry the creation time it
// was loaded with.
const char* const kUpdate =
  "update metadata_relations set metadata_item_id=:metadata_relations_metadata_item_id,"
  "related_metadata_item_id=:metadata_relations_related_metadata_item_id,"
  "relation_type=:metadata_relations_relation_type,created_at=:metadata_relations_created_at,"
  "updated_at=:metadata_relations_updated_at where id=:metadata_relations_id";

// Statements with an id list are cut into pieces of this many ids, well below
// SQLite's limits on the length of a statement.
const std::size_t kIdsPerStatement = 500;

// Every item reachable from the items of a section by following relations
// from relater to related item, each once (relations may form cycles).
std::vector<int> RelatedClosureOfSection(const Database& db, int sectionID)
{
  std::vector<int> ids;
  // UNION, unlike UNION ALL, drops ids that were already found, and this is what ends the
  // recursion on a cycle. With relations 1 to 5, 5 to 7 and 7 to 5, and item 1 in the section, the
  // result is 5 and 7. An item of the section itself is in the result only when some relation on
  // the way names it as related.
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "WITH RECURSIVE related_set(id) AS (select metadata_relations.related_metadata_item_id "
                          "from metadata_items join metadata_relations on "
                          "metadata_relations.metadata_item_id=metadata_items.id where library_section_id=:section "
                          "UNION select metadata_relations.related_metadata_item_id from metadata_relations join "
                          "related_set on metadata_relations.metadata_item_id=related_set.id) "
                          "select id from related_set where id is not null",
     soci::use(sectionID));
  // SOCI throws when a column is read as another type than the one it reports, so the reported
  // type picks the getter.
  for (const soci::row& row : rows)
    ids.push_back(row.get_properties(0).get_data_type() == soci::dt_long_long
                    ? static_cast<int>(row.get<long long>(0))
                    : row.get<int>(0));
  return ids;
}
} // namespace

void MetadataRelation::save(const Database& db)
{
  // One clock reading serves both stamps, so a new row starts with equal creation and update
  // times.
  updatedAt = Database::Now();
  if (id > 0)
  {
    *db.get() << kUpdate, soci::use(AsInput(*this));
    return;
  }
  createdAt = updatedAt;
  *db.get() << kInsert, soci::use(AsInput(*this));
  // Read directly after the insert, since another insert on the session would change the last row
  // id. From here on the object counts as stored, and its next save is an update.
  id = static_cast<int>(db.getLastRowID());
}

void MetadataRelation::FindAllRelated(const Database& db, int itemID, std::vector<MetadataItemPtr>& related,
                                      int exceptRelationType)
{
  std::vector<std::pair<int, int>> rows;
  {
    // This column needs no indicator: the inner join on related_items drops rows whose related id
    // is NULL or names no item.
    int relatedId = -1;
    int relationType = -1;
    // Fetching a NULL without an indicator makes SOCI throw. With it the row is read as type -1
    // and left out further down.
    soci::indicator typeInd = soci::i_null;
    soci::statement st =
      (db.get()->prepare << "select metadata_relations.related_metadata_item_id,metadata_relations.relation_type "
                            "from metadata_items join metadata_relations on "
                            "metadata_relations.metadata_item_id=metadata_items.id join metadata_items as "
                            "related_items on related_items.id=metadata_relations.related_metadata_item_id where "
                            "metadata_relations.metadata_item_id=? order by related_items.`index`",
       soci::into(relatedId), soci::into(relationType, typeInd), soci::use(itemID));
    // Called without an argument, execute runs the query but fetches nothing, so the first row
    // arrives with the first fetch in the loop.
    st.execute();
    while (st.fetch())
      rows.emplace_back(relatedId, typeInd == soci::i_ok ? relationType : -1);
  }

  // The loads run after the list is read: each one uses the same session.
  for (const auto& row : rows)
  {
    MetadataItemPtr item = MetadataItem::FindWithCompleteData(db, row.first, 1);
    if (!item)
      continue;
    // With exceptRelationType 3, rows of type 3 and rows without a type are left out; with -1,
    // just those without a type.
    if (row.second == -1 || (exceptRelationType != -1 && row.second == exceptRelationType))
      continue;
    related.push_back(item);
  }
}

int MetadataRelation::FindRelationType(const Database& db, int relatedItemID)
{
  // The query has neither an order nor a limit, and one row is read: if several relations name the
  // item, the first one SQLite delivers decides.
  int relationType = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << "select relation_type from metadata_relations where related_metadata_item_id=?",
    soci::into(relationType, ind), soci::use(relatedItemID);
  // A type of 0 or less is stored as NULL; reading it must not throw.
  if (!db.get()->got_data() || ind != soci::i_ok)
    return -1;
  return relationType;
}

MetadataItemPtr MetadataRelation::FindRelater(const Database& db, int relatedItemID)
{
  int relaterId = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << "select metadata_item_id from metadata_relations where related_metadata_item_id=?",
    soci::into(relaterId, ind), soci::use(relatedItemID);
  // No row, a NULL relater and a stored -1 all end in an empty pointer, before any item is looked
  // up.
  if (!db.get()->got_data() || ind != soci::i_ok || relaterId == -1)
    return MetadataItemPtr();
  return MetadataItem::Find(db, relaterId);
}

void MetadataRelation::DeleteRelatedItem(const Database& db, const MetadataItemPtr& relatedItem)
{
  if (!relatedItem)
    return;
  // The media and the relation rows belong to one transaction. The closing statement matches the
  // related side only; it does not touch rows in which this item is the relater.
  db.runTransaction(__FILE__, __LINE__, [&] {
    // The related item goes with its last media item.
    for (const MediaItemPtr& mediaItem : relatedItem->mediaItems)
      if (mediaItem)
        MediaItem::Destroy(db, mediaItem->id);
    int relatedId = relatedItem->id;
    *db.get() << "delete from metadata_relations where metadata_relations.related_metadata_item_id=?",
      soci::use(relatedId);
  });
}

void MetadataRelation::DeleteAllByItemID(const Database& db, int itemID)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    std::vector<int> mediaItemIds;
    {
      int mediaItemId = -1;
      int relatedId = -1;
      // One row comes back for each media item, so a related item with two media items puts two
      // ids in the list.
      soci::statement st =
        (db.get()->prepare << "select media_items.id,media_items.metadata_item_id from metadata_items join "
                              "metadata_relations on metadata_relations.metadata_item_id=metadata_items.id join "
                              "media_items on media_items.metadata_item_id=metadata_relations.related_metadata_item_id "
                              "where metadata_relations.metadata_item_id=?",
         soci::into(mediaItemId), soci::into(relatedId), soci::use(itemID));
      st.execute();
      while (st.fetch())
        mediaItemIds.push_back(mediaItemId);
    }
    // Read whole before the first removal: each one uses the same session.
    // A related item goes with its last media item.
    for (int mediaItemId : mediaItemIds)
      MediaItem::Destroy(db, mediaItemId);
    *db.get() << "delete from metadata_relations where metadata_relations.metadata_item_id=?", soci::use(itemID);
  });
}

// The text ends inside an open subquery: the caller appends its joins and condition and must close
// the parenthesis. For "media_parts" it starts "delete from media_parts where media_parts.id in
// (select media_parts.id from media_parts ". The name becomes part of the SQL as it is, so pass
// fixed table names only.
std::string MetadataRelation::BuildDeletionQuery(const std::string& table)
{
  return "delete from " + table + " where " + table + ".id in (select " + table + ".id from " + table + " ";
}

void MetadataRelation::DeleteAllByLibrarySection(const Database& db, int sectionID)
{
  // The related items are found once, before anything is deleted: deleting
  // them first would hide the items related to them in turn, which would stay
  // behind with nothing left to reach them by.
  const std::vector<int> related = RelatedClosureOfSection(db, sectionID);
  // For 1201 related ids the pieces hold 500, 500 and 201; without related ids no statement runs
  // at all.
  for (std::size_t begin = 0; begin < related.size(); begin += kIdsPerStatement)
  {
    std::vector<int> chunk(related.begin() + static_cast<std::ptrdiff_t>(begin),
                           related.begin() + static_cast<std::ptrdiff_t>(std::min(begin + kIdsPerStatement,
                                                                                 related.size())));
    // The deletions below run from the leaves upwards: streams, part settings, parts, media items,
    // metadata items. Each finds its rows by joining up to metadata_items, so deleting a parent
    // table earlier would leave its dependants unmatched and behind. The relation rows go last and
    // are matched by the ids alone.
    const std::string ids = IntegersToStringList(chunk);
    // The second closing parenthesis ends the subquery that BuildDeletionQuery leaves open.
    const std::string itemCondition = " where metadata_items.id in (" + ids + "))";
    *db.get() << BuildDeletionQuery("media_streams") +
                   " join media_items on media_items.id=media_streams.media_item_id  join metadata_items on "
                   "metadata_items.id=media_items.metadata_item_id" +
                   itemCondition;
    *db.get() << BuildDeletionQuery("media_part_settings") +
                   " join media_parts on media_parts.id=media_part_settings.media_part_id  join media_items on "
                   "media_items.id=media_parts.media_item_id join metadata_items on "
                   "metadata_items.id=media_items.metadata_item_id" +
                   itemCondition;
    *db.get() << BuildDeletionQuery("media_parts") +
                   " join media_items on media_items.id=media_parts.media_item_id  join metadata_items on "
                   "metadata_items.id=media_items.metadata_item_id" +
                   itemCondition;
    *db.get() << BuildDeletionQuery("media_items") +
                   " join metadata_items on metadata_items.id=media_items.metadata_item_id" + itemCondition;
    *db.get() << BuildDeletionQuery("metadata_items") + itemCondition;
    *db.get() << "delete from metadata_relations where related_metadata_item_id in (" + ids +
                   ") or metadata_item_id in (" + ids + ")";
  }
}

int MetadataRelation::ParsePreroll(const std::string& value)
{
  int itemId = -1;
  // The marker is "metadata/" with its slash percent-encoded, 11 characters long, so the number
  // starts at marker + 11. The last occurrence counts, and everything behind it must convert, or
  // the plain slash form is tried next.
  std::size_t marker = value.rfind("metadata%2F");
  if (marker != std::string::npos && safe_lexical_cast(std::string_view(value).substr(marker + 11), itemId))
    return itemId;
  std::size_t slash = value.rfind('/');
  if (slash != std::string::npos && safe_lexical_cast(std::string_view(value).substr(slash + 1), itemId))
    return itemId;
  // Returned as a literal, so the result does not depend on what a failed conversion leaves in
  // itemId.
  return -1;
}

void DatabaseRowConversion<MetadataRelation>::ReadValues(const soci::values& v, soci::indicator,
                                                         MetadataRelation& relation)
{
  // A record that already has the row's id keeps its fields: reading the same row into the same
  // object again does not refresh it.
  int rowId = Database::RowId(v, "metadata_relations_id");
  if (rowId == relation.id)
    return;
  relation.id = rowId;
  relation.metadataItemId = Database::RowId(v, "metadata_relations_metadata_item_id");
  relation.relatedMetadataItemId = Database::RowId(v, "metadata_relations_related_metadata_item_id");
  relation.relationType = Database::RowId(v, "metadata_relations_relation_type");
  relation.createdAt = Database::RowValue<std::tm>(v, "metadata_relations_created_at", Database::NullTm());
  relation.updatedAt = Database::RowValue<std::tm>(v, "metadata_relations_updated_at", Database::NullTm());
}

void DatabaseRowConversion<MetadataRelation>::WriteValues(soci::values& v, const MetadataRelation& relation)
{
  // Only the update names this value; the insert leaves the id to the database.
  v.set("metadata_relations_id", relation.id, relation.id <= 0 ? soci::i_null : soci::i_ok);
  v.set("metadata_relations_metadata_item_id", relation.metadataItemId,
        relation.metadataItemId <= 0 ? soci::i_null : soci::i_ok);
  v.set("metadata_relations_related_metadata_item_id", relation.relatedMetadataItemId,
        relation.relatedMetadataItemId <= 0 ? soci::i_null : soci::i_ok);
  // Types of 0 or less become NULL, which is why the readers above fetch the type with an
  // indicator.
  v.set("metadata_relations_relation_type", relation.relationType,
        relation.relationType <= 0 ? soci::i_null : soci::i_ok);
  // Here a null time is written as NULL, and ReadValues turns a missing time back into the null
  // time.
  v.set("metadata_relations_created_at", relation.createdAt,
        Database::TmIsNull(relation.createdAt) ? soci::i_null : soci::i_ok);
  v.set("metadata_relations_updated_at", relation.updatedAt,
        Database::TmIsNull(relation.updatedAt) ? soci::i_null : soci::i_ok);
}
