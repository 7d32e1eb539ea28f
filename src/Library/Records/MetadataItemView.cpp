/*
 * Keeps the history of what accounts have viewed, one row for each view, and writes it out for
 * clients. A listing joins each view to the library item that now carries its GUID, and to that
 * item's parent and grandparent. Titles and indexes come from the view row itself, while keys and
 * image paths are built from the joined ids, so a view can still be listed after its item is gone.
 * Joined fields are filled on reading and have no column of their own, so save does not write
 * them.
 */
#include "Library/Records/MetadataItemView.h"

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/SociInput.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "SerializationFormatter.h"

namespace
{
// The column index is quoted because INDEX is an SQL keyword. The id is left to the database and
// read back in save.
const char* const kInsert =
  "insert into metadata_item_views (account_id,guid,metadata_type,library_section_id,grandparent_title,"
  "parent_index,parent_title,'index',title,thumb_url,viewed_at,grandparent_guid,originally_available_at) values "
  "(:metadata_item_views_account_id,:metadata_item_views_guid,:metadata_item_views_metadata_type,"
  ":metadata_item_views_library_section_id,:metadata_item_views_grandparent_title,"
  ":metadata_item_views_parent_index,:metadata_item_views_parent_title,:metadata_item_views_index,"
  ":metadata_item_views_title,:metadata_item_views_thumb_url,:metadata_item_views_viewed_at,"
  ":metadata_item_views_grandparent_guid,:metadata_item_views_originally_available_at)";

// Writes the complete row, the viewing time included, so the record has to hold the loaded values
// of the fields that are not meant to change.
const char* const kUpdate =
  "update metadata_item_views set account_id=:metadata_item_views_account_id,guid=:metadata_item_views_guid,"
  "metadata_type=:metadata_item_views_metadata_type,library_section_id=:metadata_item_views_library_section_id,"
  "grandparent_title=:metadata_item_views_grandparent_title,parent_index=:metadata_item_views_parent_index,"
  "parent_title=:metadata_item_views_parent_title,'index'=:metadata_item_views_index,"
  "title=:metadata_item_views_title,thumb_url=:metadata_item_views_thumb_url,"
  "viewed_at=:metadata_item_views_viewed_at,grandparent_guid=:metadata_item_views_grandparent_guid,"
  "originally_available_at=:metadata_item_views_originally_available_at where id=:metadata_item_views_id";

// Left joins keep a view whose item no longer exists; its joined columns are then null. The
// section is matched along with the GUID because the same GUID can occur in several libraries.
// Parent and grandparent follow parent_id upwards, for an episode its season and its show. The
// text ends in a space so that a where or order by clause can be appended directly.
const char* const kSelect =
  "select metadata_item_views.id as 'metadata_item_views_id',"
  "metadata_item_views.account_id as 'metadata_item_views_account_id',"
  "metadata_item_views.guid as 'metadata_item_views_guid',"
  "metadata_item_views.metadata_type as 'metadata_item_views_metadata_type',"
  "metadata_item_views.library_section_id as 'metadata_item_views_library_section_id',"
  "metadata_item_views.grandparent_title as 'metadata_item_views_grandparent_title',"
  "metadata_item_views.parent_index as 'metadata_item_views_parent_index',"
  "metadata_item_views.parent_title as 'metadata_item_views_parent_title',"
  "metadata_item_views.'index' as 'metadata_item_views_index',"
  "metadata_item_views.title as 'metadata_item_views_title',"
  "metadata_item_views.thumb_url as 'metadata_item_views_thumb_url',"
  "metadata_item_views.viewed_at as 'metadata_item_views_viewed_at',"
  "metadata_item_views.grandparent_guid as 'metadata_item_views_grandparent_guid',"
  "metadata_item_views.originally_available_at as 'metadata_item_views_originally_available_at',"
  "metadata_items.id as 'metadata_items_id',metadata_items.updated_at as 'metadata_items_updated_at',"
  "parents.id as 'parents_id',parents.updated_at as 'parents_updated_at',"
  "grandparents.id as 'grandparents_id',grandparents.updated_at as 'grandparents_updated_at' "
  "from metadata_item_views left join metadata_items on metadata_items.guid=metadata_item_views.guid and "
  "metadata_items.library_section_id=metadata_item_views.library_section_id left join metadata_items as parents "
  "on metadata_items.parent_id=parents.id left join metadata_items as grandparents on "
  "parents.parent_id=grandparents.id ";

// The path of an item, for example /library/metadata/42 for id 42. Image paths are built by adding
// to it.
std::string MetadataKey(int id)
{
  return "/library/metadata/" + std::to_string(id);
}

// Whole seconds since the epoch of a local time, -1 for the null time.
std::string TimeSegment(const tm& t)
{
  return std::to_string(static_cast<long long>(Database::ToTime(t, false)));
}

// Decides for both the index and the parent index whether they are written; for other types they
// are left out even when the row holds numbers.
bool HasIndexes(int metadataType)
{
  return metadataType == METADATA_EPISODE || metadataType == METADATA_TRACK;
}

// A joined column read only when the row has it; absent leaves the field.
void ReadJoinedId(const soci::values& v, const char* column, int& field)
{
  // Only the presence of the column matters here; the position itself is not used, as the value is
  // read by name.
  std::size_t position = 0;
  if (Database::ColumnPosition(v, column, position))
    field = Database::RowId(v, column);
}

void ReadJoinedTime(const soci::values& v, const char* column, tm& field)
{
  std::size_t position = 0;
  // A column that is present but null, as after a join without a match, gives the null time.
  if (Database::ColumnPosition(v, column, position))
    field = Database::RowValue<std::tm>(v, column, Database::NullTm());
}
} // namespace

ItemViewUser::~ItemViewUser() = default;

std::string ItemViewUser::className() const
{
  return "User";
}

// The title is written even when empty, while an id of -1 and an empty thumb are left out, so
// clients have to treat those two as optional.
void ItemViewUser::doSerialize(const SerializationFormatterPtr& formatter)
{
  if (id != -1)
    serializeAttribute(formatter, "id", id);
  serializeAttribute(formatter, "title", title);
  if (!thumb.empty())
    serializeAttribute(formatter, "thumb", thumb);
}

MetadataItemView::MetadataItemView() = default;

MetadataItemView::~MetadataItemView() = default;

// The element takes its name from the type of the viewed item, so one listing can hold elements of
// different names.
std::string MetadataItemView::className() const
{
  return MetadataItem::GetClassName(metadataType);
}

// The order is fixed by the output format: attributes have to be written before the tag end, and
// the user, as a nested element, between the tag end and the closing of the class. The name is
// computed once so that start and end agree.
void MetadataItemView::serialize(const SerializationFormatterPtr& formatter)
{
  const std::string name = className();
  serializeClassStart(formatter, name);
  doSerialize(formatter);
  formatter->emitTagEnd();
  if (user)
    user->serialize(formatter);
  formatter->emitFullClassEnd(name);
}

void MetadataItemView::doSerialize(const SerializationFormatterPtr& formatter)
{
  // An id of -1 means that the join found no item at that level. Each level is tested by itself: a
  // film has no parent, and a removed item has none of the three.
  if (itemID != -1)
    serializeAttribute(formatter, "key", MetadataKey(itemID));
  if (parentItemID != -1)
    serializeAttribute(formatter, "parentKey", MetadataKey(parentItemID));
  if (grandparentItemID != -1)
    serializeAttribute(formatter, "grandparentKey", MetadataKey(grandparentItemID));
  // Titles come from the view row, so they are available even when the keys above are missing.
  serializeAttribute(formatter, "title", title);
  if (!parentTitle.empty())
    serializeAttribute(formatter, "parentTitle", parentTitle);
  if (!grandparentTitle.empty())
    serializeAttribute(formatter, "grandparentTitle", grandparentTitle);
  serializeAttribute(formatter, "type", MetadataItem::GetType(metadataType));
  // The item's update time ends the path, so the address changes when the item is updated and a
  // client does not go on using a cached older image. The stored thumbUrl is not used here.
  if (itemID != -1)
    serializeAttribute(formatter, "thumb", MetadataKey(itemID) + "/thumb/" + TimeSegment(itemUpdatedAt));
  if (parentItemID != -1)
    serializeAttribute(formatter, "parentThumb",
                       MetadataKey(parentItemID) + "/thumb/" + TimeSegment(parentItemUpdatedAt));
  if (grandparentItemID != -1)
  {
    serializeAttribute(formatter, "grandparentThumb",
                       MetadataKey(grandparentItemID) + "/thumb/" + TimeSegment(grandparentItemUpdatedAt));
    serializeAttribute(formatter, "grandparentArt",
                       MetadataKey(grandparentItemID) + "/art/" + TimeSegment(grandparentItemUpdatedAt));
  }
  // Index 0 is valid and is written; only negative values mean that there is none.
  if (HasIndexes(metadataType) && index >= 0)
    serializeAttribute(formatter, "index", index);
  if (HasIndexes(metadataType) && parentIndex >= 0)
    serializeAttribute(formatter, "parentIndex", parentIndex);
  serializeAttribute(formatter, "viewedAt", static_cast<int32_t>(Database::ToTime(viewedAt, false)));
}

// An id of 0 or less marks a view that is not stored yet. Unlike the account settings, views take
// no change stamp.
void MetadataItemView::save(const Database& db)
{
  if (id <= 0)
  {
    // A new view is dated at the moment of the insert, replacing whatever time the caller had set.
    // Later updates write viewedAt as it stands in the record.
    viewedAt = Database::Now();
    *db.get() << kInsert, soci::use(AsInput(*this));
    // Read right after the insert, while the last row id is still that of this view. It turns
    // further saves into updates.
    id = static_cast<int>(db.getLastRowID());
    return;
  }
  *db.get() << kUpdate, soci::use(AsInput(*this));
}

void MetadataItemView::DestroyAllForAccount(const Database& db, int accountID)
{
  *db.get() << "delete from metadata_item_views where account_id=?", soci::use(accountID);
}

// Removes one account's views of the GUID; the views of other accounts stay.
void MetadataItemView::DestroyAllByGUID(const Database& db, int accountID, const std::string& guid)
{
  *db.get() << "delete from metadata_item_views where account_id=? and guid=?", soci::use(accountID),
    soci::use(guid);
}

// Covers all accounts in one statement. Nothing has to be merged, since several views may share an
// account and a GUID. The placeholders are filled in order, so the new GUID is bound first.
void MetadataItemView::Migrate(const Database& db, const std::string& guid, const std::string& newGUID)
{
  *db.get() << "update metadata_item_views set guid=? where guid=?", soci::use(newGUID), soci::use(guid);
}

// Lists views filtered by account, section and time. A negative account or a section of 0 or less
// drops that filter. A bound of 0 is open, a positive one is in epoch seconds, and a negative one
// counts back from now: at time 1000000, a from of -3600 becomes 996400. Both bounds are
// inclusive.
void MetadataItemView::FindAllByAccountAndTimeRange(const Database& db, std::vector<MetadataItemViewPtr>& views,
                                                    int accountID, int sectionID, int64_t from, int64_t to)
{
  // Taken once, so that two relative bounds are measured from the same moment.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // Account 0 is a valid filter, so only negative values select all accounts.
  const std::string accountCond = accountID >= 0 ? "account_id=" + std::to_string(accountID) : std::string();
  if (from < 0)
    from = now + from;
  if (to < 0)
    to = now + to;

  // Built from the resolved bounds. A relative bound that reaches back to the epoch or beyond is 0
  // or negative by now and counts as open.
  std::string timeCond;
  if (from > 0)
    timeCond = "viewed_at >= '" + Database::TimeString(static_cast<time_t>(from), true) + "'";
  if (from > 0 && to > 0)
    timeCond += " and ";
  if (to > 0)
    timeCond += "viewed_at <= '" + Database::TimeString(static_cast<time_t>(to), true) + "'";

  // Qualified with its table because the joined metadata_items has a library_section_id as well,
  // and the bare name would be ambiguous.
  const std::string sectionCond =
    sectionID > 0 ? "metadata_item_views.library_section_id=" + std::to_string(sectionID) : std::string();
  std::string cond = Database::CombineConditions(Database::CombineConditions(accountCond, timeCond), sectionCond);
  // With no filter at all the where keyword has to go too, or the statement would not parse.
  if (!cond.empty())
    cond = "where " + cond;
  // A time range is listed oldest first; without one the newest views come first.
  const std::string order = timeCond.empty() ? "viewed_at desc" : "viewed_at";

  // One record receives each fetched row in turn and has to live until GetList is done.
  MetadataItemView row;
  soci::statement st = (db.get()->prepare << std::string(kSelect) + cond + " order by " + order, soci::into(row));
  Database::GetList(st, views, row);
}

void DatabaseRowConversion<MetadataItemView>::ReadValues(const soci::values& v, soci::indicator, MetadataItemView& view)
{
  // Every row is read whole: of two rows with one id (a GUID held by two
  // items) the later one stands.
  view.id = Database::RowId(v, "metadata_item_views_id");
  view.accountId = Database::RowId(v, "metadata_item_views_account_id");
  view.guid = Database::RowValue<std::string>(v, "metadata_item_views_guid", std::string());
  view.metadataType = Database::RowId(v, "metadata_item_views_metadata_type");
  view.librarySectionId = Database::RowId(v, "metadata_item_views_library_section_id");
  view.grandparentGUID = Database::RowValue<std::string>(v, "metadata_item_views_grandparent_guid", std::string());
  view.grandparentTitle = Database::RowValue<std::string>(v, "metadata_item_views_grandparent_title", std::string());
  view.parentIndex = Database::RowId(v, "metadata_item_views_parent_index");
  view.parentTitle = Database::RowValue<std::string>(v, "metadata_item_views_parent_title", std::string());
  view.index = Database::RowId(v, "metadata_item_views_index");
  view.title = Database::RowValue<std::string>(v, "metadata_item_views_title", std::string());
  view.originallyAvailableAt =
    Database::RowValue<std::tm>(v, "metadata_item_views_originally_available_at", Database::NullTm());
  view.thumbUrl = Database::RowValue<std::string>(v, "metadata_item_views_thumb_url", std::string());
  view.viewedAt = Database::RowValue<std::tm>(v, "metadata_item_views_viewed_at", Database::NullTm());
  // The joined columns are read by presence because a query may select the view's own columns
  // alone. The fields then keep the values they had, which are the defaults in a fresh record.
  ReadJoinedId(v, "metadata_items_id", view.itemID);
  ReadJoinedTime(v, "metadata_items_updated_at", view.itemUpdatedAt);
  ReadJoinedId(v, "parents_id", view.parentItemID);
  ReadJoinedTime(v, "parents_updated_at", view.parentItemUpdatedAt);
  ReadJoinedId(v, "grandparents_id", view.grandparentItemID);
  ReadJoinedTime(v, "grandparents_updated_at", view.grandparentItemUpdatedAt);
}

// Supplies the named parameters of both statements. Ids, type and times that are unset become
// null, whereas texts are stored even when empty and the two indexes as they are, negative values
// included.
void DatabaseRowConversion<MetadataItemView>::WriteValues(soci::values& v, const MetadataItemView& view)
{
  // Null for a view not stored yet; only the update refers to it, in its where clause.
  v.set("metadata_item_views_id", view.id, view.id <= 0 ? soci::i_null : soci::i_ok);
  v.set("metadata_item_views_account_id", view.accountId);
  v.set("metadata_item_views_guid", view.guid);
  v.set("metadata_item_views_metadata_type", view.metadataType, view.metadataType <= 0 ? soci::i_null : soci::i_ok);
  v.set("metadata_item_views_library_section_id", view.librarySectionId,
        view.librarySectionId <= 0 ? soci::i_null : soci::i_ok);
  v.set("metadata_item_views_grandparent_guid", view.grandparentGUID);
  v.set("metadata_item_views_grandparent_title", view.grandparentTitle);
  v.set("metadata_item_views_parent_index", view.parentIndex);
  v.set("metadata_item_views_parent_title", view.parentTitle);
  v.set("metadata_item_views_index", view.index);
  v.set("metadata_item_views_title", view.title);
  v.set("metadata_item_views_originally_available_at", view.originallyAvailableAt,
        Database::TmIsNull(view.originallyAvailableAt) ? soci::i_null : soci::i_ok);
  v.set("metadata_item_views_thumb_url", view.thumbUrl);
  v.set("metadata_item_views_viewed_at", view.viewedAt, Database::TmIsNull(view.viewedAt) ? soci::i_null : soci::i_ok);
}
