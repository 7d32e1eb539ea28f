// Loading items: by id (bare, with media, or complete with settings, ancestors
// and tags), by a list of ids or an id subquery, by GUID and by type, the
// one-column lookups, and putting loaded items into a given order of ids.
//
// The finders only read: no transaction, no cache. Every statement that joins
// media orders the rows so that all rows of one item, one media item and one
// part come one after the other, which the row loaders need to fold them.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/ParentColumns.h"
#include "Library/Records/MetadataItemSetting.h"
#include "UnicodeUtils.h"

namespace
{
// "table.column as 'table_column'" for each column; index and default are SQL
// words and are quoted.
std::string ColumnBlock(const std::string& table, std::initializer_list<const char*> columns)
{
  // For "media_parts" with id and index this gives "media_parts.id as 'media_parts_id',
  // media_parts.'index' as 'media_parts_index'". The table name in the alias keeps the id of one
  // table apart from the id of another in a joined row.
  std::string block;
  for (const char* column : columns)
  {
    std::string name = column;
    bool keyword = name == "index" || name == "default";
    // The comma goes before each column but the first, so a block ends without one and the caller
    // puts ", " between blocks.
    if (!block.empty())
      block += ", ";
    // SQLite reads a single-quoted word as a name where only a name can stand, so the quoted
    // keyword still means the column.
    block += table + "." + (keyword ? "'" + name + "'" : name) + " as '" + table + "_" + name + "'";
  }
  return block;
}

// Built on first use and kept until the program ends, so the reference stays valid and later
// queries only copy the text. C++ makes the first call safe between threads. The four blocks below
// work the same way.
const std::string& MediaItemColumns()
{
  static const std::string block = ColumnBlock(
    "media_items", {"id", "library_section_id", "section_location_id", "metadata_item_id", "type_id", "width",
                    "height", "size", "duration", "bitrate", "container", "video_codec", "audio_codec",
                    "display_aspect_ratio", "frames_per_second", "audio_channels", "interlaced", "source", "hints",
                    "display_offset", "settings", "created_at", "updated_at", "optimized_for_streaming",
                    "deleted_at", "media_analysis_version", "sample_aspect_ratio", "proxy_type", "extra_data",
                    "channel_id", "begins_at", "ends_at"});
  return block;
}

// media_item_id is selected beside the part's own id, so a part's row also names the media item it
// belongs to.
const std::string& MediaPartColumns()
{
  static const std::string block =
    ColumnBlock("media_parts", {"id", "media_item_id", "directory_id", "hash", "open_subtitle_hash", "file",
                                "index", "size", "duration", "created_at", "updated_at", "deleted_at", "extra_data"});
  return block;
}

// Both quoted words, index and default, occur in this list.
const std::string& MediaStreamColumns()
{
  static const std::string block =
    ColumnBlock("media_streams", {"id", "stream_type_id", "media_item_id", "media_part_id", "url", "index", "codec",
                                  "language", "created_at", "updated_at", "channels", "bitrate", "url_index",
                                  "default", "forced", "extra_data"});
  return block;
}

// These columns are NULL when the account has no settings for the media item, because the table is
// joined with a left join.
const std::string& MediaItemSettingColumns()
{
  static const std::string block = ColumnBlock(
    "media_item_settings", {"id", "account_id", "media_item_id", "settings", "created_at", "updated_at"});
  return block;
}

// Belongs to one part and one account; the join on account_id keeps the choices of other accounts
// out of the row.
const std::string& MediaPartSettingColumns()
{
  static const std::string block =
    ColumnBlock("media_part_settings", {"id", "account_id", "media_part_id", "selected_audio_stream_id",
                                        "selected_subtitle_stream_id", "settings", "created_at", "updated_at",
                                        "changed_at"});
  return block;
}

// Put straight after GetGrandparentDataFields, whose text already ends in a comma.
const char* const kParentColumns = kParentDataFields;

// The select list and joins of a complete load; the caller adds the condition.
std::string CompleteDataQuery()
{
  // Has three placeholders, each for the account: item settings, media item settings, part
  // settings, in that order. Placeholders the caller adds come after them. The account tests stand
  // in the joins and not in a where clause, which would drop items the account has no settings
  // for. The left joins keep an item without media or parents as one row; one with two files of
  // three streams each comes as six rows.
  return "select " + MediaItemColumns() + ", " + MetadataItem::SelectList() + ", " + MediaPartColumns() + ", " +
         MetadataItemSetting::ColumnList() + ", " + MediaItemSettingColumns() + ", " + MediaPartSettingColumns() +
         ", " + MediaStreamColumns() + ", " + MetadataItem::GetGrandparentDataFields() + kParentColumns +
         " from metadata_items"
         "   left join media_items on media_items.metadata_item_id=metadata_items.id"
         "   left join media_parts on media_parts.media_item_id=media_items.id"
         "   left join metadata_item_settings on metadata_item_settings.guid=metadata_items.guid and "
         "metadata_item_settings.account_id=?"
         "   left join metadata_items as parents on parents.id=metadata_items.parent_id"
         "  left join metadata_items as grandparents on grandparents.id=parents.parent_id"
         "  left join media_item_settings on media_item_settings.media_item_id=media_items.id and "
         "media_item_settings.account_id=?"
         "  left join media_part_settings on media_part_settings.media_part_id=media_parts.id and "
         "media_part_settings.account_id=?"
         "  left join media_streams on media_streams.media_part_id=media_parts.id";
}

// Keeps the rows of one media item, and of one part, together: the width
// alone does not separate two media items of the same width.
const char* const kMediaRowOrder = ",media_items.id,media_parts.id,media_streams.id";

// One integer of one row: -1 when there is no row or the value is NULL.
int LookupInt(const Database& db, const std::string& sql, int id)
{
  // Both tests are needed: without a row got_data is false, and with a NULL the indicator is not
  // i_ok. The statement must select one integer and take one parameter.
  int value = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << sql, soci::into(value, ind), soci::use(id);
  return (db.get()->got_data() && ind == soci::i_ok) ? value : -1;
}
} // namespace

// Loads the item's own columns only, without media, settings or tags. The id -1 stands for "no
// item" and gets a null pointer without a query.
MetadataItemPtr MetadataItem::Find(const Database& db, int itemId)
{
  if (itemId == -1)
    return MetadataItemPtr();
  // The text is the same for each call, so it is built once; only the bound id changes. SQLite
  // counts parameters from 1, and :id is the only one here.
  static const std::string sql = "select " + SelectList() + " from metadata_items where id=:id";
  SqliteCachedStatement statement(*db.get(), sql);
  statement.bind(1, itemId);
  return LoadFirst(statement);
}

// Loads the item with its media, parts, streams and the account's settings for media and parts.
// The item's own settings, its ancestors and its tags are left to FindWithCompleteData. A null
// pointer means that no such item exists.
MetadataItemPtr MetadataItem::FindWithFullData(const Database& db, int itemId, int accountId)
{
  std::string sql = "select " + MediaItemColumns() + ", " + SelectList() + ", " + MediaItemSettingColumns() + ", " +
                    MediaPartColumns() + ", " + MediaPartSettingColumns() + ", " + MediaStreamColumns() +
                    " from metadata_items  left join media_items on media_items.metadata_item_id=metadata_items.id"
                    "  left join media_parts on media_parts.media_item_id=media_items.id"
                    "  left join media_item_settings on media_item_settings.media_item_id=media_items.id and "
                    "media_item_settings.account_id=?"
                    "  left join media_part_settings on media_part_settings.media_part_id=media_parts.id and "
                    "media_part_settings.account_id=?"
                    "  left join media_streams on media_streams.media_part_id=media_parts.id"
                    "  where metadata_items.id=:id order by media_items.width desc,"
                    "metadata_items.originally_available_at" +
                    kMediaRowOrder;
  // soci writes each fetched row into this object through a reference, so it is declared before
  // the statement and must outlive it.
  MetadataItem row(-1, -1, MediaItemPtr());
  // Values are bound by position: the account for the two settings joins, then the item. SQLite
  // numbers the two ? and the :id in the order they appear, so moving a join means moving its
  // value.
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountId), soci::use(accountId),
                        soci::use(itemId));
  std::vector<MetadataItemPtr> items;
  RowScope rows;
  Database::GetList(st, items, row);
  // The condition is on the primary id, so the folded rows make up one item and the front is the
  // whole result.
  return items.empty() ? MetadataItemPtr() : items.front();
}

MetadataItemPtr MetadataItem::FindWithCompleteData(const Database& db, int itemId, int accountId)
{
  std::string sql = CompleteDataQuery() +
                    " where metadata_items.id=? order by media_items.width desc,metadata_items.originally_available_at" +
                    kMediaRowOrder;
  MetadataItem row(-1, -1, MediaItemPtr());
  // Three accounts for the joins of CompleteDataQuery, then the item id for the condition added
  // here.
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountId), soci::use(accountId),
                        soci::use(accountId), soci::use(itemId));
  std::vector<MetadataItemPtr> items;
  RowScope rows;
  Database::GetList(st, items, row);
  // Must come before the tags are read, since the next lines use the item without testing it.
  if (items.empty())
    return MetadataItemPtr();
  MetadataItemPtr item = items.front();
  // The last argument is true for movies only.
  ReadTaggings(db, item, item->metadataType == METADATA_MOVIE);
  item->decodeFieldsIfNeeded();
  return item;
}

// Loads many items with one query for their rows and one call for their tags, and returns them in
// the order of ids. When ids is empty or none of them exists, items is left as it was; otherwise
// its old contents are replaced, not added to.
void MetadataItem::FindWithCompleteData(const Database& db, const std::vector<int>& ids,
                                        std::vector<MetadataItemPtr>& items, int accountId)
{
  if (ids.empty())
    return;
  // The ids are integers written into the text, so only the three accounts are bound. Ordering by
  // item id first keeps the rows of one item together, which ordering by width alone would not do
  // across several items.
  std::string sql = CompleteDataQuery() + " where metadata_items.id in (" + IntegersToStringList(ids) +
                    ") order by metadata_items.id,media_items.width desc,metadata_items.originally_available_at" +
                    kMediaRowOrder;
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountId), soci::use(accountId),
                        soci::use(accountId));
  std::vector<MetadataItemPtr> loaded;
  RowScope rows;
  Database::GetList(st, loaded, row);
  if (loaded.empty())
    return;

  // One statement for the tags of all items, not one per item.
  ReadTaggingsForItems(db, loaded);
  for (const MetadataItemPtr& item : loaded)
    item->decodeFieldsIfNeeded();
  // The query's order served the folding only; this puts the items back in the order the caller
  // asked for.
  Sort(loaded, ids);
  items.swap(loaded);
}

// The text in must be a complete select with the item id as its first column. It is used in up to
// three ways: as the condition, inside the count, and run by itself for the order. Found items are
// added to those already in the list, and the sort at the end covers the whole list.
void MetadataItem::FindIn(const Database& db, const std::string& in, int offset, int limit,
                          std::vector<MetadataItemPtr>& items, int& totalCount)
{
  std::string paging = Database::FormatOffsetAndLimit(offset, limit);
  std::string sql = "select " + SelectList() + "," + GetGrandparentDataFields() + kParentColumns +
                    " from metadata_items  left join metadata_items as parents on parents.id=metadata_items.parent_id"
                    "  left join metadata_items as grandparents on grandparents.id=parents.parent_id"
                    " where metadata_items.id in (" +
                    in + ") " + paging;
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st = (db.get()->prepare << sql, soci::into(row));
  std::vector<MetadataItemPtr> loaded;
  RowScope rows;
  Database::GetList(st, loaded, row);
  items.insert(items.end(), loaded.begin(), loaded.end());

  // Without paging the loaded items are the total. With paging the page size says nothing about
  // it: a page of 20 out of 300 must report 300, so the subquery's rows are counted separately.
  if (paging.empty())
  {
    totalCount = static_cast<int>(loaded.size());
  }
  else
  {
    totalCount = 0;
    *db.get() << "select count(*) from (" + in + ")", soci::into(totalCount);
  }
  if (totalCount <= 0)
    return;

  // IN only tests membership and promises no order of rows, so the subquery runs again by itself
  // to learn the order it gives.
  std::vector<int> order;
  order.reserve(totalCount);
  soci::rowset<soci::row> ids = db.get()->prepare << in;
  for (const soci::row& idRow : ids)
  {
    // Stops at the number reserved above, so a longer id list is not read to its end.
    if (static_cast<int>(order.size()) >= totalCount)
      break;
    order.push_back(sociRowToInt(idRow, 0));
  }
  Sort(items, order);
}

// Finds one item by guid, leaving out the item otherID, so an item can look for another one with
// its own guid. For the section and for the index, -1 means "any".
MetadataItemPtr MetadataItem::FindByGuid(const Database& db, const std::string& itemGuid, int librarySectionID,
                                         int otherID, int otherIndex)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  *db.get() << "select " + SelectList() +
                 " from metadata_items where guid=? and (library_section_id=? or ?=-1) and id<>? and (`index`=? or "
                 "?=-1)",
    soci::into(row), soci::use(itemGuid), soci::use(librarySectionID), soci::use(librarySectionID),
    soci::use(otherID), soci::use(otherIndex), soci::use(otherIndex);
  // The row starts with id -1, and an id still at -1 shows that nothing was fetched. The statement
  // sets no order, so which of several matches comes back is not fixed.
  return row.id == -1 ? MetadataItemPtr() : std::make_shared<MetadataItem>(row);
}

// Returns each item with the guid, not just one as FindByGuid does. A section of -1 searches
// across sections, and no match gives an empty list.
std::vector<MetadataItemPtr> MetadataItem::FindAllByGuidInSection(const Database& db, int librarySectionID,
                                                                  const std::string& itemGuid)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  std::string guidValue = itemGuid;
  soci::statement st =
    (db.get()->prepare << "select " + SelectList() + " from metadata_items where (library_section_id=? or ?=-1) and "
                                                     "guid=?",
     soci::into(row), soci::use(librarySectionID), soci::use(librarySectionID), soci::use(guidValue));
  RowScope rows;
  return Database::GetList(st, row);
}

// The condition goes into the statement as SQL text, while the type is bound. A null pointer means
// that no item fits.
MetadataItemPtr MetadataItem::FindFirst(const Database& db, int typeID, const std::string& condition)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  *db.get() << "select " + SelectList() + " from metadata_items where metadata_type=?" +
                 Database::AddConditions(condition),
    soci::into(row), soci::use(typeID);
  return row.id == -1 ? MetadataItemPtr() : std::make_shared<MetadataItem>(row);
}

// --- One-column lookups -----------------------------------------------------

int MetadataItem::GetMetadataType(const Database& db, int itemId)
{
  // Gives -1 for an unknown id, as the other lookups built on LookupInt do.
  return LookupInt(db, "select metadata_type from metadata_items where id=?", itemId);
}

// Reads both types in one query. The section is a left join, so an item in no section still gives
// its own type: (2, -1) for an item of type 2, and (-1, -1) when the item itself is missing. That
// is why each value has its own indicator.
std::pair<int, int> MetadataItem::GetMetadataAndSectionTypePair(const Database& db, int itemId)
{
  int type = -1;
  int sectionType = -1;
  soci::indicator typeInd = soci::i_null;
  soci::indicator sectionInd = soci::i_null;
  *db.get() << "select metadata_items.metadata_type, library_sections.section_type from metadata_items "
               " left join library_sections on library_sections.id = metadata_items.library_section_id "
               " where metadata_items.id=?",
    soci::into(type, typeInd), soci::into(sectionType, sectionInd), soci::use(itemId);
  bool gotRow = db.get()->got_data();
  return std::make_pair(gotRow && typeInd == soci::i_ok ? type : -1,
                        gotRow && sectionInd == soci::i_ok ? sectionType : -1);
}

int MetadataItem::getSectionType(const Database& db) const
{
  // These two values are answered at once, without a query.
  if (librarySectionId == -1 || librarySectionId == -2)
    return -1;
  return LookupInt(db, "select section_type from library_sections where id = ?", librarySectionId);
}

// A result of -1 covers both a missing item and an item without a section.
int MetadataItem::GetLibrarySectionID(const Database& db, int metadataItemID)
{
  return LookupInt(db, "select library_section_id from metadata_items where id=?", metadataItemID);
}

// A result of -1 does not tell an item without a parent from one that does not exist.
int MetadataItem::GetParentID(const Database& db, int metadataItemID)
{
  return LookupInt(db, "select parent_id from metadata_items where id=?", metadataItemID);
}

// The inner join gives no row when the item has no parent, and a parent at the top has a NULL
// parent_id. LookupInt turns both into -1.
int MetadataItem::GetGrandparentID(const Database& db, int metadataItemID)
{
  return LookupInt(db,
                   "select parents.parent_id from metadata_items join metadata_items as parents on "
                   "parents.id=metadata_items.parent_id where metadata_items.id=?",
                   metadataItemID);
}

void MetadataItem::GetParentAndLibrarySection(const Database& db, int metadataItemID, int& parentID,
                                              int& librarySectionID)
{
  // Both outputs are set before the query, so they are defined even when no row is found. The
  // query fills local variables, and each one is passed on only if its column was not NULL.
  parentID = -1;
  librarySectionID = -1;
  int parent = -1;
  int section = -1;
  soci::indicator parentInd = soci::i_null;
  soci::indicator sectionInd = soci::i_null;
  *db.get() << "select parent_id, library_section_id from metadata_items where id=?", soci::into(parent, parentInd),
    soci::into(section, sectionInd), soci::use(metadataItemID);
  if (!db.get()->got_data())
    return;
  if (parentInd == soci::i_ok)
    parentID = parent;
  if (sectionInd == soci::i_ok)
    librarySectionID = section;
}

// Columns for a query that joins metadata_items a second and third time under the names parents
// and grandparents; those aliases must match. The text ends in ", " with or without the EPG
// column, so another column has to follow it.
std::string MetadataItem::GetGrandparentDataFields()
{
  std::string fields =
    "grandparents.id as metadata_items_grandparents_id, grandparents.title as metadata_items_grandparents_title, "
    "grandparents.user_thumb_url as metadata_items_grandparents_user_thumb_url, grandparents.user_art_url as "
    "metadata_items_grandparents_user_art_url, grandparents.user_music_url as "
    "metadata_items_grandparents_user_music_url, grandparents.content_rating as "
    "metadata_items_grandparents_content_rating,grandparents.updated_at as metadata_items_grandparents_updated_at, "
    "grandparents.guid as metadata_items_grandparents_guid, ";
  if (Database::GetConfig()->isEpg())
    fields += "grandparents.extra_data as metadata_items_grandparents_extra_data, ";
  return fields;
}

// Differs from GetGrandparentDataFields in more than the added parent columns: extra_data is
// always selected here and guid only for EPG, the reverse of the other. It also ends in ", " and
// needs the same two join aliases.
std::string MetadataItem::GetFullAncestorDataFields()
{
  std::string fields =
    "grandparents.title as metadata_items_grandparents_title,grandparents.user_thumb_url as "
    "metadata_items_grandparents_user_thumb_url, grandparents.user_art_url as "
    "metadata_items_grandparents_user_art_url, grandparents.user_music_url as "
    "metadata_items_grandparents_user_music_url, grandparents.studio as "
    "metadata_items_grandparents_studio,grandparents.content_rating as "
    "metadata_items_grandparents_content_rating,grandparents.extra_data as "
    "metadata_items_grandparents_extra_data, parents.title as metadata_items_parents_title,parents.year as "
    "metadata_items_parents_year,parents.user_thumb_url as metadata_items_parents_user_thumb_url,parents.added_at "
    "as metadata_items_parents_added_at,parents.updated_at as metadata_items_parents_updated_at,parents.`index` as "
    "metadata_items_parents_index, ";
  if (Database::GetConfig()->isEpg())
    fields += "grandparents.guid as metadata_items_grandparents_guid, ";
  return fields;
}

// Puts ids into the order of idOrder and drops those that idOrder lacks: {5, 3, 9} with the order
// {9, 4, 5} gives {9, 5}. An id that stands twice in idOrder and is present comes out twice.
void MetadataItem::Sort(std::vector<int>& ids, const std::vector<int>& idOrder, bool isStrictSubset)
{
  // With the flag the caller promises that each id occurs in idOrder. Equal sizes then mean the
  // same ids, so the order can be copied whole. The promise is not checked: if it is broken, ids
  // nobody passed in would appear.
  if (isStrictSubset && ids.size() == idOrder.size())
  {
    ids = idOrder;
    return;
  }
  // A set makes each test below logarithmic instead of a walk through the whole list.
  std::set<int> present(ids.begin(), ids.end());
  std::vector<int> sorted;
  sorted.reserve(idOrder.size());
  for (int id : idOrder)
    if (present.count(id))
      sorted.push_back(id);
  ids.swap(sorted);
}
