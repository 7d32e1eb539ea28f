// What an account has watched, started or skipped, kept per account and GUID
// in metadata_item_settings (and, for completed views, the view history in
// metadata_item_views), and the counters of children, leaves and viewed
// leaves that browsing shows.
//
// Items without a GUID have no state: every GUID-less item would otherwise
// share the one setting of the empty GUID, so watching one would mark them
// all. Such items are logged and passed over; their children are still
// visited and the events still raised.

#include <map>
#include <string>

#include <soci/soci.h>

#include "IServerEventSink.h"
#include "Library/Database/Database.h"
#include "Library/Database/MetadataCounterCache.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/MetadataItemView.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"
#include "MetadataType.h"
#include "ServerEventManager.h"

namespace
{
// The types whose items are watched themselves, as SQL text: "1, 4, 10".
std::string LeafTypes()
{
  return MetadataTypeList({METADATA_MOVIE, METADATA_EPISODE, METADATA_TRACK}, ", ");
}

// Wider than LeafTypes: clips and playlists keep a view state of their own but are not counted as
// leaves. Shows, seasons, artists and albums are left out, so marking one viewed writes no history
// for it.
bool CarriesViewState(int type)
{
  return type == METADATA_MOVIE || type == METADATA_EPISODE || type == METADATA_TRACK || type == METADATA_CLIP ||
         type == METADATA_PLAYLIST;
}

// action completes the logged sentence, for example "set view status".
bool HasGuid(const MetadataItem& item, const char* action)
{
  if (!item.guid.empty())
    return true;
  Log::Out(LOG_LEVEL_WARNING, "Could not %s on item %d because it did not have a GUID", action, item.id);
  return false;
}

// The item of an id, empty for -1 (no parent) or a missing row.
MetadataItemPtr FindById(const Database& db, int id)
{
  return id == -1 ? MetadataItemPtr() : MetadataItem::Find(db, id);
}

// Passes an empty item through, so callers can climb several levels without testing each one.
MetadataItemPtr FindParent(const Database& db, const MetadataItemPtr& item)
{
  return item ? FindById(db, item->parentId) : MetadataItemPtr();
}

// A count read as text; NULL or anything that is no number counts 0.
int CountOf(const soci::row& row, std::size_t column)
{
  const int value = sociRowToInt(row, column);
  return value < 0 ? 0 : value;
}

// Each row is (id, count); rows without an id name no item and are skipped.
void FillCountMap(soci::rowset<soci::row>& rows, std::map<int, int>& countMap)
{
  for (const soci::row& row : rows)
  {
    if (row.get_indicator(0) == soci::i_null)
      continue;
    // Overwrites an entry with the same id and leaves the others alone, since the map is not
    // cleared. The queries return no row for a parent without children, so a missing key means 0.
    countMap[sociRowToInt(row, 0)] = CountOf(row, 1);
  }
}

// Without a valid value in the column, count may hold anything, so it is used only when the
// indicator says ok.
int Count(int count, soci::indicator ind)
{
  return ind == soci::i_ok ? count : 0;
}

// Used for the levels above a viewed item. It raises the count and the date but leaves the offset
// alone, because a show or season has no playing position.
void CountViewOn(const Database& db, const MetadataItemPtr& item, int accountID, const tm& now)
{
  if (!item || item->guid.empty())
    return;
  MetadataItemSettingPtr setting = MetadataItemSetting::FindOrCreateByGuid(db, accountID, item->guid);
  if (!setting)
    return;
  setting->lastViewedAt = now;
  setting->viewCount += 1;
  setting->save(db);
}
} // namespace

// Marks the item and everything below it. Only the outermost call has notify set, so one event is
// raised for the whole tree. The levels above are counted only if the marked item carries view
// state itself: playing an episode counts for its season and show, marking a whole season counts
// for neither.
void MetadataItem::setViewed(const Database& db, int accountID, bool notify)
{
  MetadataItemPtr parent = FindById(db, parentId);
  MetadataItemPtr grandparent = FindParent(db, parent);

  if (CarriesViewState(metadataType) && HasGuid(*this, "set view status"))
  {
    // The history row copies titles, indexes and GUIDs instead of pointing at the item, so it
    // still tells what was watched after the item changes.
    auto view = std::make_shared<MetadataItemView>();
    view->accountId = accountID;
    view->guid = guid;
    view->metadataType = metadataType;
    view->librarySectionId = librarySectionId;
    view->title = title;
    view->originallyAvailableAt = originallyAvailableAt;
    view->index = index;
    view->thumbUrl = userThumbUrl;
    view->viewedAt = Database::Now();
    if (parent)
    {
      view->parentIndex = parent->index;
      view->parentTitle = parent->title;
    }
    if (grandparent)
    {
      view->grandparentTitle = grandparent->title;
      view->grandparentGUID = grandparent->guid;
    }
    // One time for the item and the levels above it, so their last viewed dates agree.
    const tm now = Database::Now();
    // The history row and the counts belong together, so they are written in one transaction. The
    // children follow outside it, each with its own.
    db.runTransaction(__FILE__, __LINE__, [&] {
      view->save(db);
      MetadataItemSettingPtr setting = MetadataItemSetting::FindOrCreateByGuid(db, accountID, guid);
      if (setting)
      {
        setting->viewCount += 1;
        // A finished item is no longer in progress; with an offset left over, it would still meet
        // the view_offset>0 test of the on deck queries.
        setting->viewOffset = 0;
        setting->lastViewedAt = now;
        setting->save(db);
      }
      if (notify)
      {
        CountViewOn(db, parent, accountID, now);
        CountViewOn(db, grandparent, accountID, now);
      }
    });
  }

  // Runs for every type, also when the item itself was passed over, because a show or season
  // reaches its episodes only this way.
  for (const MetadataItemPtr& child : findChildren(db))
    child->setViewed(db, accountID, false);

  if (notify)
    ServerEventManager::Get().notifyLibrarySectionChanged(librarySectionId, LibrarySectionItemsViewed, 0, 0);
  // The viewed counts have just changed. Each level of the recursion clears the cache, and the
  // outermost clear comes after all children are saved.
  MetadataCounterCache::Get()->clear();
}

// Resets the item and everything below it. Unlike setViewed it is not restricted by type, so the
// settings of shows and seasons are reset too. The levels above the item keep their counts.
void MetadataItem::setUnviewed(const Database& db, int accountID, bool notify)
{
  const bool hasGuid = HasGuid(*this, "clear view status");
  if (hasGuid)
  {
    MetadataItemSettingPtr setting = MetadataItemSetting::FindOrCreateByGuid(db, accountID, guid);
    if (setting)
    {
      setting->viewCount = 0;
      setting->viewOffset = 0;
      // The missing date matters as much as the zero offset: FindRecentlyViewedInSection accepts
      // an item that has either a last viewed date or an offset above 0.
      setting->lastViewedAt = Database::NullTm();
      setting->save(db);
    }
  }

  for (const MetadataItemPtr& child : findChildren(db))
    child->setUnviewed(db, accountID, false);

  // Deletes the account's history of this GUID. Each child removes its own in its recursive call.
  if (hasGuid)
    MetadataItemView::DestroyAllByGUID(db, accountID, guid);
  if (notify)
    ServerEventManager::Get().notifyLibrarySectionChanged(librarySectionId, LibrarySectionItemsUnviewed, 0, 0);
  MetadataCounterCache::Get()->clear();
}

// Counts a skip for the item and up to two levels above it, and does not go down to the children.
// The counter cache is not cleared, since the counters here read views and not skips.
void MetadataItem::setSkipped(const Database& db, int accountID, bool notify)
{
  if (HasGuid(*this, "set skip status"))
  {
    MetadataItemSettingPtr setting = MetadataItemSetting::FindOrCreateByGuid(db, accountID, guid);
    // Leaves the whole method, so no event is raised when the skip could not be recorded.
    if (!setting)
      return;
    setting->skipCount += 1;
    setting->lastSkippedAt = Database::Now();
    setting->save(db);

    MetadataItemPtr ancestor = FindById(db, parentId);
    // Two steps cover an episode's season and show. A level without a GUID or a setting is passed
    // over, but the climb goes on above it and the step still counts towards the two.
    for (int level = 0; level < 2 && ancestor; ++level, ancestor = FindParent(db, ancestor))
    {
      if (ancestor->guid.empty())
        continue;
      MetadataItemSettingPtr ancestorSetting = MetadataItemSetting::FindOrCreateByGuid(db, accountID, ancestor->guid);
      if (!ancestorSetting)
        continue;
      ancestorSetting->skipCount += 1;
      ancestorSetting->lastSkippedAt = setting->lastSkippedAt;
      ancestorSetting->save(db);
    }
  }
  if (notify)
    ServerEventManager::Get().notifyLibrarySectionChanged(librarySectionId, LibrarySectionItemsSkipped, 0, 0);
}

// An item in a section can always keep its position. One outside a section depends on its
// relation: types 1 and 4 keep none.
bool MetadataItem::shouldSaveViewOffset(const Database& db)
{
  if (librarySectionId != -1)
    return true;
  const int relationType = MetadataRelation::FindRelationType(db, id);
  return relationType != 1 && relationType != 4;
}

// Empty only if the id has no row. An item without a GUID is returned as well, although no state
// was saved for it, so a result does not prove a change.
MetadataItemPtr MetadataItem::SetItemViewed(const Database& db, int id, int accountId)
{
  MetadataItemPtr item = Find(db, id);
  if (!item)
    return item;
  item->setViewed(db, accountId, true);
  Log::Out(LOG_LEVEL_DEBUG, "Library item %d '%s' got played by account %d!", item->id, item->title.c_str(),
           accountId);
  return item;
}

MetadataItemPtr MetadataItem::SetItemUnviewed(const Database& db, int id, int accountId)
{
  MetadataItemPtr item = Find(db, id);
  if (!item)
    return item;
  item->setUnviewed(db, accountId, true);
  Log::Out(LOG_LEVEL_DEBUG, "Library item %d '%s' got unplayed by account %d!", item->id, item->title.c_str(),
           accountId);
  return item;
}

// The log line and the returned item do not depend on whether the setting could be written.
MetadataItemPtr MetadataItem::SetItemSkipped(const Database& db, int id, int accountId)
{
  MetadataItemPtr item = Find(db, id);
  if (!item)
    return item;
  item->setSkipped(db, accountId, true);
  Log::Out(LOG_LEVEL_DEBUG, "Library item %d '%s' got skipped for account ID %d.", item->id, item->title.c_str(),
           accountId);
  return item;
}

// Saves a playing position and the last viewed date, and passes the date on to two levels above.
// The view count is left alone, as progress is not a completed view. The item is returned even
// when nothing was saved; only an unknown id gives an empty result.
MetadataItemPtr MetadataItem::SetItemViewOffset(const Database& db, int id, int viewOffset, int accountId,
                                                time_t updatedAt)
{
  MetadataItemPtr item = Find(db, id);
  if (!item || item->guid.empty() || !item->shouldSaveViewOffset(db))
    return item;
  // Tells a new setting from an existing one: a new one has no earlier save that the report could
  // be older than.
  bool created = false;
  MetadataItemSettingPtr setting = MetadataItemSetting::FindOrCreateByGuid(db, accountId, item->guid, &created);
  if (!setting)
    return item;
  // -1 means the position was taken just now. Such a call skips the staleness check: against a
  // save at 1000, a report from 900 is dropped and one from exactly 1000 is taken.
  const tm viewedAt = updatedAt == -1 ? Database::Now() : Database::ToTm(updatedAt);
  // A position taken before the setting's last save is stale: a later one won.
  if (!created && updatedAt != -1 && updatedAt < Database::ToTime(setting->updatedAt, false))
    return item;
  setting->viewOffset = viewOffset;
  setting->lastViewedAt = viewedAt;
  setting->save(db);
  Log::Out(LOG_LEVEL_DEBUG, "Play progress on %d '%s' - got played %d ms by account %d!", item->id,
           item->title.c_str(), viewOffset, accountId);

  MetadataItemPtr ancestor = FindParent(db, item);
  // Only the date moves up, because a position makes sense only for the item being played.
  for (int level = 0; level < 2 && ancestor; ++level, ancestor = FindParent(db, ancestor))
  {
    if (ancestor->guid.empty())
      continue;
    MetadataItemSettingPtr ancestorSetting = MetadataItemSetting::FindOrCreateByGuid(db, accountId, ancestor->guid);
    if (!ancestorSetting)
      continue;
    ancestorSetting->lastViewedAt = viewedAt;
    ancestorSetting->save(db);
  }
  return item;
}

// Counts direct children of any type. A count always returns a row, so an item without children
// gives 0.
int MetadataItem::getNumChildren(const Database& db)
{
  int count = 0;
  soci::indicator ind = soci::i_null;
  *db.get() << "select count(*) from metadata_items as parents join metadata_items as children on "
               "children.parent_id=parents.id  where parents.id=?",
    soci::into(count, ind), soci::use(id);
  return Count(count, ind);
}

// One condition serves two depths. For a show with seasons of 10 and 8 episodes, parent_id=id
// finds the seasons and their 18 episodes. id=id finds the show itself, whose children are seasons
// and fail the type test. For a season, the second half finds its episodes. This is why the id is
// bound twice.
int MetadataItem::getNumLeaves(const Database& db)
{
  int count = 0;
  soci::indicator ind = soci::i_null;
  *db.get() << "select count(*) from metadata_items as parents   left join metadata_items as leaves on "
               "leaves.parent_id=parents.id where (parents.parent_id=? or parents.id=?) and "
               "leaves.metadata_type in (" + LeafTypes() + ")",
    soci::into(count, ind), soci::use(id), soci::use(id);
  return Count(count, ind);
}

// Covers the same two depths as getNumLeaves, but with one query for each and the results added.
// The where clause tests the setting's columns, so the left join does not bring in leaves the
// account has no setting for.
int MetadataItem::getNumViewedLeaves(const Database& db, int accountId)
{
  const std::string head = "select count(*) from metadata_items as leaves   join metadata_items as parents on "
                           "leaves.parent_id=parents.id   left join metadata_item_settings on "
                           "metadata_item_settings.guid = leaves.guid where ";
  const std::string tail = " and metadata_item_settings.view_count>0 and metadata_item_settings.account_id=? and "
                           "leaves.metadata_type in (" + LeafTypes() + ")";
  int total = 0;
  for (const char* level : {"(parents.parent_id=?)", "(parents.id=?)"})
  {
    int count = 0;
    soci::indicator ind = soci::i_null;
    *db.get() << head + level + tail, soci::into(count, ind), soci::use(id), soci::use(accountId);
    total += Count(count, ind);
  }
  return total;
}

// The reference points into the section, so section must not be empty and must outlive its use.
// Changes made through it change the section's own map.
ExtraDataMap& MetadataItem::getSectionExtraData(const LibrarySectionPtr& section)
{
  return section->extraDataMap;
}

// Counts for all sections in one query, keyed by the show, which is the parent of each season.
// This spares a listing one getNumViewedLeaves call per show. There is no type test on the leaves:
// whatever lies under a season counts.
void MetadataItem::GetNumGrandchildrenViewed(const Database& db, std::map<int, int>& countMap, int accountId)
{
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select parents.parent_id,count(*) from metadata_items as leaves join metadata_items as "
                          "parents on leaves.parent_id=parents.id join metadata_item_settings on "
                          "metadata_item_settings.guid = leaves.guid where metadata_item_settings.view_count>0 and "
                          "parents.metadata_type = " + std::to_string(METADATA_SEASON) +
                            " and metadata_item_settings.account_id=? group by parents.parent_id",
     soci::use(accountId));
  FillCountMap(rows, countMap);
}

// The total that belongs to GetNumGrandchildrenViewed, with the same keys and no account. A show
// missing from the viewed map but present here has nothing watched.
void MetadataItem::GetNumGrandchildren(const Database& db, std::map<int, int>& countMap)
{
  soci::rowset<soci::row> rows =
    db.get()->prepare << "select parents.parent_id,count(*) from metadata_items as parents join metadata_items as "
                         "leaves on leaves.parent_id=parents.id where parents.metadata_type = " +
                           std::to_string(METADATA_SEASON) + " group by parents.parent_id";
  FillCountMap(rows, countMap);
}

// Keyed by the show itself, so the count is of its direct children. The inner join gives a show
// without any no entry.
void MetadataItem::GetNumChildren(const Database& db, std::map<int, int>& countMap)
{
  soci::rowset<soci::row> rows =
    db.get()->prepare << "select parents.id,count(*) from metadata_items as parents join metadata_items as leaves "
                         "on leaves.parent_id=parents.id where parents.metadata_type = " +
                           std::to_string(METADATA_SHOW) + " group by parents.id";
  FillCountMap(rows, countMap);
}

// The type is tested on the counted items, so parentType selects the type of the children, not of
// their parents. Items without a parent form a group with a NULL id, which FillCountMap skips.
void MetadataItem::GetChildCounts(const Database& db, std::map<int, int>& childMap, int sectionID, int parentType)
{
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select metadata_items.parent_id,count(parent_id) from metadata_items where "
                          "library_section_id=? and metadata_type=? group by parent_id",
     soci::use(sectionID), soci::use(parentType));
  FillCountMap(rows, childMap);
}
