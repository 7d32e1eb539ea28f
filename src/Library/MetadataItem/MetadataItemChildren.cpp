// Walking the trees of items (show > season > episode, artist > album >
// track, photo album > photo): children, grandchildren, one child by index,
// date or title, the ancestors of an item, and the listings of a section and
// of a folder.
//
// Only reads. A parent's children, a section level and a section's rows each
// come from one statement, however many items: never a statement per child.
// Statements that join media order the rows so that those of one item, one
// media item and one part come one after the other, which the row loaders
// need to fold them into one object each.

#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Log.h"
#include "UnicodeUtils.h"
#include "ZarnClient/StringUtils.h"

namespace
{
// Albums are listed by sort title first and by number second; children of other types go by number
// first. The id at the end settles ties, so two children with equal title and number keep the same
// order from one call to the next.
const char* const kAlbumChildrenOrder = " order by metadata_items.title_sort ,metadata_items.`index`,metadata_items.id";
const char* const kIndexedChildrenOrder =
  " order by metadata_items.`index`,metadata_items.title_sort ,metadata_items.id";
// Equal widths and the parts of one media item are not told apart by the
// item columns: the media and part ids keep their rows together.
const char* const kAlbumChildrenOrderWithMedia =
  " order by metadata_items.title_sort ,metadata_items.`index`,metadata_items.id,"
  "metadata_items.originally_available_at ,media_items.id,media_parts.id";
// Unlike kIndexedChildrenOrder this sorts by absolute_index first, so the two listings of one
// parent can come out in different orders. The item id stands before the width, which keeps an
// item's rows together while putting its widest media first: an item with media 1280 and 1920 wide
// gives the 1920 rows, then the 1280 ones.
const char* const kIndexedChildrenOrderWithMedia =
  " order by metadata_items.absolute_index,metadata_items.`index`,metadata_items.title_sort ,metadata_items.id,"
  "media_items.width desc,metadata_items.originally_available_at ,media_items.id,media_parts.id";

// Left joins, so that an item with no media of its own, such as a season, still gives one row with
// null media columns; inner joins would drop it from the listing. An item with two media items of
// two parts each gives four rows.
const char* const kMediaJoins = "   left join media_items on media_items.metadata_item_id=metadata_items.id"
                                "   left join media_parts on media_parts.media_item_id=media_items.id";
// The account is tested in the join and not in the where clause: an item the account has no
// settings for stays in the result. The placeholder comes before those of the where clause, so the
// account id must be bound first in every statement that uses this join.
const char* const kSettingJoin = "   left join metadata_item_settings on "
                                 "metadata_item_settings.guid=metadata_items.guid and "
                                 "metadata_item_settings.account_id=?";

// Media item, item, media part and item setting columns.
std::string MediaAndSettingColumns()
{
  // A select with these columns needs the tables that kMediaJoins and kSettingJoin bring in; use
  // the three together.
  return std::string(MediaItem::SelectColumns()) + "," + MetadataItem::SelectList() + "," +
         MediaPart::SelectColumns() + "," + MetadataItemSetting::ColumnList();
}

// The row passed in must be the very object bound with soci::into on the statement, since each
// fetch writes into it.
std::vector<MetadataItemPtr> LoadList(soci::statement& st, MetadataItem& row)
{
  return Database::GetList(st, row);
}

// The first row of a single-row statement, or empty.
MetadataItemPtr FirstRow(const MetadataItem& row)
{
  // Works only for a row built with id -1: a select without a match leaves the object as it was,
  // so -1 still there means nothing was read. A hit is copied to the heap and so outlives the
  // caller's local row.
  return row.id == -1 ? MetadataItemPtr() : std::make_shared<MetadataItem>(row);
}

// Gives -1 both for an unknown section and for one whose type is null. The indicator is needed for
// the second case, because soci throws when a null is read into a plain int without one.
int SectionType(const Database& db, int librarySectionID)
{
  int sectionType = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << "select section_type from library_sections where id=?", soci::into(sectionType, ind),
    soci::use(librarySectionID);
  return db.get()->got_data() && ind == soci::i_ok ? sectionType : -1;
}

// An aggregate without grouping returns one row even when nothing matches, so the count can be
// read without asking got_data().
bool SectionExists(const Database& db, int librarySectionID)
{
  int count = 0;
  *db.get() << "select count(*) from library_sections where id=?", soci::into(count), soci::use(librarySectionID);
  return count > 0;
}

// The entries from `first` on: the ones a listing appended. Only they get
// their tags from the cached columns; earlier entries carry theirs already,
// and reading them again would list every tag twice.
std::vector<MetadataItemPtr> AppendedSince(const std::vector<MetadataItemPtr>& items, std::size_t first)
{
  // The pointers are copied, not the items, so changes made through the slice show in the caller's
  // list too. With 3 entries before the listing and 2 added, first is 3 and the slice holds
  // entries 3 and 4.
  return std::vector<MetadataItemPtr>(items.begin() + static_cast<std::ptrdiff_t>(first), items.end());
}
} // namespace

// --- Children and grandchildren ---------------------------------------------

std::vector<MetadataItemPtr> MetadataItem::findChildren(const Database& db) const
{
  // The type of the children decides the order, not the type of this item.
  const char* order = GetChildType(metadataType) == METADATA_ALBUM ? kAlbumChildrenOrder : kIndexedChildrenOrder;
  MetadataItem row(-1, -1, MediaItemPtr());
  int parent = id;
  soci::statement st = (db.get()->prepare << "select " + SelectList() + " from metadata_items where parent_id=? " +
                                               order,
                        soci::into(row), soci::use(parent));
  return LoadList(st, row);
}

// Reads media, parts and streams along with the children, but joins no account settings. A child
// with one media item of two parts and three streams per part arrives as six rows, which are
// folded into one object.
std::vector<MetadataItemPtr> MetadataItem::findChildrenWithFullData(const Database& db) const
{
  std::string order =
    GetChildType(metadataType) == METADATA_ALBUM ? kAlbumChildrenOrderWithMedia : kIndexedChildrenOrderWithMedia;
  // The stream id goes last, behind the part id, so the streams of one part follow each other and
  // come in a fixed order.
  order += ",media_streams.id";
  const std::string sql = "select " + std::string(MediaItem::SelectColumns()) + "," + SelectList() + "," +
                          MediaPart::SelectColumns() + "," + MediaStream::SelectColumns() +
                          " from metadata_items  left join media_items on "
                          "media_items.metadata_item_id=metadata_items.id  left join media_parts on "
                          "media_parts.media_item_id=media_items.id  left join media_streams on "
                          "media_streams.media_part_id=media_parts.id  where parent_id=? " +
                          order;
  MetadataItem row(-1, -1, MediaItemPtr());
  int parent = id;
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(parent));
  return LoadList(st, row);
}

// The condition is SQL text. Three aliases of the same table are in play, so its columns must be
// qualified with metadata_items, parents or grandparents; a bare column name would be ambiguous
// and the statement would fail to prepare.
std::vector<MetadataItemPtr> MetadataItem::findGrandchildren(const Database& db, const std::string& condition,
                                                             int limit) const
{
  // Zero or a negative limit means no limit. Without media joins there is one row per grandchild,
  // so the limit counts items.
  const std::string limitText = limit > 0 ? " limit " + std::to_string(limit) : std::string();
  const std::string sql = "select " + SelectList() +
                          " from metadata_items  join metadata_items as parents on "
                          "parents.id=metadata_items.parent_id  join metadata_items as grandparents on "
                          "grandparents.id=parents.parent_id where grandparents.id=?" +
                          Database::AddConditions(condition) +
                          "order by parents.`index`,parents.year,metadata_items.`index`,"
                          "metadata_items.originally_available_at " +
                          limitText;
  MetadataItem row(-1, -1, MediaItemPtr());
  int grandparent = id;
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(grandparent));
  return LoadList(st, row);
}

// Appends to the list and leaves earlier entries in place. The limit is SQL text put straight
// behind the last order column, so it must start with a space and carry the keyword, as in " limit
// 4". It counts joined rows, not items: with episodes of two parts each, those 4 rows make two
// episodes.
void MetadataItem::findGrandchildrenWithFullData(const Database& db, std::vector<MetadataItemPtr>& items,
                                                 int accountID, const std::string& condition,
                                                 const std::string& order, const std::string& limit) const
{
  // The caller's order goes in front of the built-in one, and the comma is added only when there
  // is something to separate. It should use columns that are equal in all rows of an item; one
  // that varies by media could split an item's rows apart.
  const std::string orderText = order.empty() ? std::string() : order + ",";
  const std::string sql =
    "select " + GetFullAncestorDataFields() + MediaAndSettingColumns() +
    " from metadata_items   join metadata_items as parents on parents.id=metadata_items.parent_id  join "
    "metadata_items as grandparents on grandparents.id=parents.parent_id " +
    kMediaJoins + kSettingJoin + " where grandparents.id=? " + Database::AddConditions(condition) + "order by " +
    orderText + "parents.`index`,parents.`title_sort` ,metadata_items.`index`,metadata_items.id,media_items.width "
                "desc ,media_items.id,media_parts.id" +
    limit;
  MetadataItem row(-1, -1, MediaItemPtr());
  int grandparent = id;
  // Bound by position: the account belongs to the settings join, which stands before the where
  // clause.
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountID), soci::use(grandparent));
  // Must be taken before GetList appends; taken afterwards, the slice would be empty and no new
  // entry would get its tags.
  std::size_t first = items.size();
  Database::GetList(st, items, row);
  std::vector<MetadataItemPtr> appended = AppendedSince(items, first);
  RenormalizeTags(appended);
}

// Newest means the highest parent number, then the highest own number; dates play no part. Season
// 3 episode 1 wins over season 2 episode 22. The first statement finds just the id without
// touching media, and the full data is then read for that one item.
MetadataItemPtr MetadataItem::findNewestGrandchild(const Database& db, int accountID) const
{
  int newestId = -1;
  soci::indicator ind = soci::i_null;
  int grandparent = id;
  *db.get() << "select metadata_items.id from metadata_items  join metadata_items as parents on "
               "parents.id=metadata_items.parent_id  join metadata_items as grandparents on "
               "grandparents.id=parents.parent_id where grandparents.id=? order by parents.`index` desc, "
               "metadata_items.`index` desc limit 1",
    soci::into(newestId, ind), soci::use(grandparent);
  // Covers a parent without grandchildren as well as a null or unusable id, before the full read
  // is tried.
  if (!db.get()->got_data() || ind != soci::i_ok || newestId <= 0)
    return MetadataItemPtr();
  MetadataItemPtr newest = FindWithFullData(db, newestId, accountID);
  if (newest)
    Log::Out(LOG_LEVEL_DEBUG, "Most recent grandchild was episode %d", newest->index);
  return newest;
}

// Ids are appended to the list. The extra condition is placed right behind the where clause, so it
// is either empty or starts with " and ". The order may not be empty, as "order by" is written
// regardless. Both texts must use the aliases grandchildren and children.
void MetadataItem::GetGrandchildIDs(const Database& db, int grandparent, std::vector<int>& ids,
                                    const std::string& order, const std::string& extraCond)
{
  int childId = -1;
  soci::statement st =
    (db.get()->prepare << "select grandchildren.id from metadata_items as grandchildren join metadata_items as "
                          "children on grandchildren.parent_id=children.id where children.parent_id=? " +
                            extraCond + " order by " + order,
     soci::into(childId), soci::use(grandparent));
  // Called without an argument, execute() fetches no row yet, so the loop sees the first one too.
  // With execute(true) the first id would already be consumed when the loop starts.
  st.execute();
  while (st.fetch())
    ids.push_back(childId);
}

// --- One child of a known parent --------------------------------------------

MetadataItemPtr MetadataItem::FindChildWithIndex(const Database& db, int parentID, int index)
{
  // The text is the same for every call and is built once. The column name index needs its
  // backquotes because it is an SQL keyword.
  static const std::string sql = "select " + SelectList() + " from metadata_items where parent_id=? and `index`=?";
  SqliteCachedStatement statement(*db.get(), sql);
  statement.bind(1, parentID);
  statement.bind(2, index);
  return LoadFirst(statement);
}

// The date must equal the stored value exactly; there is no tolerance for a neighbouring day or a
// different time of day.
MetadataItemPtr MetadataItem::FindChildWithDate(const Database& db, int parentID, const tm& originallyAvailableAt)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  tm date = originallyAvailableAt;
  *db.get() << "select " + SelectList() + " from metadata_items where parent_id=? and originally_available_at=?",
    soci::into(row), soci::use(parentID), soci::use(date);
  return FirstRow(row);
}

// Both title and number must match, which tells apart two children that share a number: with
// "Intro" and "Finale" both numbered 1, FindChildWithIndex could return either.
MetadataItemPtr MetadataItem::FindChildWithTitleAndIndex(const Database& db, int parentID, const std::string& title,
                                                         int index)
{
  static const std::string sql =
    "select " + SelectList() + " from metadata_items where parent_id=? and title=? and `index`=?";
  SqliteCachedStatement statement(*db.get(), sql);
  statement.bind(1, parentID);
  statement.bind(2, title);
  statement.bind(3, index);
  return LoadFirst(statement);
}

// Looks under the given season for the counterpart of a child that may come from elsewhere. The
// number decides if there is one, otherwise the date does, and that for episodes only. The two are
// not combined: a numbered child whose number is not found is not looked up by date.
MetadataItemPtr MetadataItem::FindMatchingChild(const Database& db, int seasonID, const MetadataItemPtr& otherChild)
{
  if (!otherChild)
    return MetadataItemPtr();
  // Only -1 stands for a missing number; 0 is a valid one and is looked up by index.
  if (otherChild->index == -1)
  {
    if (otherChild->metadataType != METADATA_EPISODE)
      return MetadataItemPtr();
    MetadataItemPtr found = FindChildWithDate(db, seasonID, otherChild->originallyAvailableAt);
    if (found)
      Log::Out(LOG_LEVEL_DEBUG, "Found existing leaf %s by date.",
               Database::TimeString(otherChild->originallyAvailableAt, true).c_str());
    return found;
  }
  MetadataItemPtr found = FindChildWithIndex(db, seasonID, otherChild->index);
  if (found)
    Log::Out(LOG_LEVEL_DEBUG, "Found existing leaf with index %d.", otherChild->index);
  return found;
}

// --- Ancestors --------------------------------------------------------------

MetadataItemPtr MetadataItem::findGrandparent(const Database& db) const
{
  // A parent id of -1 marks an item at the top of its tree.
  if (parentId == -1)
    return MetadataItemPtr();
  MetadataItemPtr parent = Find(db, parentId);
  if (!parent)
    return MetadataItemPtr();
  return Find(db, parent->parentId);
}

// Gives the root of the tree, or empty when this item is itself the root. With show 10, season 20
// and episode 30, both the season and the episode lead to 10, the season by way of the early
// return for a parent that has no parent.
MetadataItemPtr MetadataItem::findTopParent(const Database& db) const
{
  if (parentId == -1)
    return MetadataItemPtr();
  MetadataItemPtr parent = Find(db, parentId);
  if (!parent)
    return MetadataItemPtr();
  // Two levels are the height of the deepest tree.
  if (parent->parentId == -1)
    return parent;
  return Find(db, parent->parentId);
}

// Finds one item with a part directly in the folder and climbs as far as the chain goes: the
// grandparent, else the parent, else the item itself. The query sets no order, so where a folder
// holds items of several trees, the row SQLite returns first decides which root comes back.
MetadataItemPtr MetadataItem::FindRootedInDirectory(const Database& db, int directoryID)
{
  static const std::string sql =
    "select " + SelectList() +
    " from metadata_items join media_items on media_items.metadata_item_id=metadata_items.id join "
    "media_parts on media_parts.media_item_id=media_items.id where directory_id=?";
  SqliteCachedStatement statement(*db.get(), sql);
  statement.bind(1, directoryID);
  MetadataItemPtr item = LoadFirst(statement);
  if (!item)
    return item;
  MetadataItemPtr parent = Find(db, item->parentId);
  if (!parent)
    return item;
  MetadataItemPtr grandparent = Find(db, parent->parentId);
  return grandparent ? grandparent : parent;
}

// --- Section and folder listings --------------------------------------------

void MetadataItem::FindAllItemsInSection(const Database& db, std::vector<MetadataItemPtr>& items,
                                         int librarySectionID)
{
  // Covers all levels of the section in one flat list, without media and in no set order. The name
  // given to soci::use must match the placeholder in the text.
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st = (db.get()->prepare << "select " + SelectList() +
                                               " from metadata_items where "
                                               "metadata_items.library_section_id=:librarySectionID ",
                        soci::into(row), soci::use(librarySectionID, "librarySectionID"));
  Database::GetList(st, items, row);
}

// Lists one level of a section: the children of parentID, or the top level when it is -1. New
// items are appended to the list.
void MetadataItem::FindAllInSection(const Database& db, std::vector<MetadataItemPtr>& items, int librarySectionID,
                                    int parentID, int accountId)
{
  int containerType = -1;
  // containerType is the type of the items to be listed. At the top level the section's own type
  // stands for it, below that the child type of the parent. An unknown section or parent leaves
  // -1, and the listing then goes by number.
  if (parentID == -1)
  {
    containerType = SectionType(db, librarySectionID);
  }
  else
  {
    int parentType = GetMetadataType(db, parentID);
    if (parentType != -1)
      containerType = GetChildType(parentType);
  }
  const char* order =
    containerType == METADATA_ALBUM ? kAlbumChildrenOrderWithMedia : kIndexedChildrenOrderWithMedia;

  // The parent id is bound twice. Items at the top match whether their parent is stored as -1 or
  // as null; for a real parent, say 42, the second half is false and only rows with parent_id 42
  // remain.
  const std::string sql = "select " + MediaAndSettingColumns() + " from metadata_items " + kMediaJoins +
                          kSettingJoin +
                          " where (metadata_items.parent_id=? or (?=-1 and metadata_items.parent_id is null))   and "
                          "metadata_items.library_section_id=? " +
                          order;
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountId), soci::use(parentID),
                        soci::use(parentID), soci::use(librarySectionID));
  std::size_t first = items.size();
  Database::GetList(st, items, row);
  std::vector<MetadataItemPtr> appended = AppendedSince(items, first);
  RenormalizeTags(appended);
}

// Collects ids only. A request for photos takes in clips as well, so the type list then holds two
// numbers instead of one.
void MetadataItem::FindAllInSectionByType(const Database& db, std::vector<int>& ids, int librarySectionID,
                                          int sectionType, const std::string& condition)
{
  std::string types = std::to_string(sectionType);
  if (sectionType == METADATA_PHOTO)
    StringUtils::UniqueAppendWithDelimiter(types, std::to_string(METADATA_CLIP), ",");
  // The numbers are written into the text because the condition is handed on as a string, with no
  // values bound to it.
  const std::string sectionCondition = "metadata_items.library_section_id=" + std::to_string(librarySectionID) +
                                       " and metadata_items.metadata_type in (" + types + ")";
  FindAllIDsWhere(db, ids, sectionType, Database::CombineConditions(sectionCondition, condition), "", "", 1,
                  "metadata_items.id", "");
}

// The section id serves only for the existence check; the rows are chosen by folder alone. For an
// unknown section the list stays as it was.
void MetadataItem::FindAllByDirectory(const Database& db, int accountID, int librarySectionID,
                                      std::vector<MetadataItemPtr>& items, int directoryID)
{
  if (!SectionExists(db, librarySectionID))
    return;
  // The section's filter for the account would narrow this list; sections
  // offer no filter to the scanner, so there is no condition to add.
  const std::string sql =
    "select " + MediaAndSettingColumns() + " from metadata_items " + kMediaJoins +
    "   left join directories on directories.id=media_parts.directory_id   left join metadata_items as parents on "
    "parents.id=metadata_items.parent_id   left join metadata_items as grandparents on "
    "grandparents.id=parents.parent_id" +
    kSettingJoin + " where directories.id=? " + kIndexedChildrenOrderWithMedia;
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountID), soci::use(directoryID));
  Database::GetList(st, items, row);
}

// Any item without children counts, and that includes leaves such as episodes and movies, so the
// condition has to restrict the type if only containers are wanted. Using the alias num_children
// in the where clause is something SQLite allows; standard SQL does not.
void MetadataItem::FindAllEmptyParents(const Database& db, std::vector<MetadataItemPtr>& items,
                                       const std::string& condition)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st =
    (db.get()->prepare << "select " + SelectList() +
                            ", (select count(*) from metadata_items as children where "
                            "children.parent_id=metadata_items.id) as num_children from metadata_items where "
                            "num_children=0 " +
                            Database::AddConditions(condition),
     soci::into(row));
  Database::GetList(st, items, row);
}

// Matches the timestamp exactly, across all levels of the section, and appends to the list.
void MetadataItem::FindAllWithTimestamp(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                        const tm& availableAt)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  tm available = availableAt;
  soci::statement st = (db.get()->prepare << "select " + SelectList() +
                                               " from metadata_items where library_section_id=? and available_at=?",
                        soci::into(row), soci::use(sectionID), soci::use(available));
  Database::GetList(st, items, row);
}

MetadataItemPtr MetadataItem::FindByFilename(const Database& db, const std::string& url, int librarySectionID)
{
  // A URL that gives no file path ends here without a log entry; only a real path that is not
  // found is worth the warning below.
  std::string path = UrlToFile(url);
  if (path.empty())
    return MetadataItemPtr();
  // The same name can be written in Unicode with é as one character or as e plus a combining
  // accent. The two differ byte for byte, so the path is brought to one form before it is looked
  // up.
  path = precompose(path);
  MediaItemPtr mediaItem = MediaItem::FindBySectionAndPath(db, librarySectionID, path);
  if (!mediaItem)
  {
    Log::Out(LOG_LEVEL_WARNING, "Could not find path: %s", path.c_str());
    return MetadataItemPtr();
  }
  return Find(db, mediaItem->metadataItemId);
}
