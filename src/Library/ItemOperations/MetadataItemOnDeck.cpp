// What an account is about to watch next (on deck) and what it watched or
// started lately, read from its settings and view history. Nothing here
// writes.

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/BoundIdList.h"
#include "Library/Database/Database.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/ItemOperations/OnDeckFinder.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/LibrarySection.h"
#include "Preferences.h"

namespace
{
// The account's filter for a section, empty when it has none.
std::string FilterCondition(const Database& db, int sectionType, int accountId, int kind)
{
  QueryEmitterPtr emitter = LibrarySection::BuildFilterQueryEmitter(db, sectionType, accountId, kind);
  return emitter ? emitter->getCondition() : std::string();
}
} // namespace

// Orders newest first by the setting's updatedAt, not by its last viewed time. An item without a
// setting gets -1 and so lands behind those with a real date. Equal times give false in both
// directions, which std::sort requires of its comparison.
bool SortByViewedAt(const MetadataItemPtr& m1, const MetadataItemPtr& m2)
{
  const time_t t1 = m1->metadataItemSetting ? Database::ToTime(m1->metadataItemSetting->updatedAt, false) : -1;
  const time_t t2 = m2->metadataItemSetting ? Database::ToTime(m2->metadataItemSetting->updatedAt, false) : -1;
  return t1 > t2;
}

// Works in two steps. The first query picks at most maxResults ids, the second loads those items
// with their media. The limit belongs to the id query because the join to media can give one item
// several rows, which would use up the limit. Found items are appended, so whatever the caller
// already had in the list stays in front.
void MetadataItem::FindRecentlyViewedInSection(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                               int maxResults, bool inProgressOnly, const std::string& condition,
                                               int accountId)
{
  LibrarySectionPtr section = LibrarySection::Find(db, sectionID);
  if (!section)
    return;

  // kind chooses the filter and the joins, while types goes into the SQL as text. A section that
  // is neither shows nor artists is handled as movies.
  int kind = METADATA_MOVIE;
  std::string types = "1";
  if (section->sectionType == METADATA_SHOW)
  {
    kind = METADATA_EPISODE;
    types = "4,10";
  }
  else if (section->sectionType == METADATA_ARTIST)
  {
    kind = METADATA_ALBUM;
    types = "9";
  }
  const std::string filter = FilterCondition(db, section->sectionType, accountId, kind);
  // Episode queries need these aliases because callers' conditions may name them, as
  // findOnDeckEpisode does with grandparents.guid. They are inner joins, so an episode without a
  // season row or a show row drops out.
  const std::string joins = kind == METADATA_EPISODE
                              ? " join metadata_items as parents on parents.id=metadata_items.parent_id  join "
                                "metadata_items as grandparents on grandparents.id=parents.parent_id "
                              : "";
  // A NULL view_offset does not pass view_offset>0, so items that were never started are left out
  // of the in-progress list.
  const std::string state =
    (inProgressOnly ? " view_offset>0 " : " (last_viewed_at is not null or view_offset>0) ") +
    Database::AddConditions(condition);

  std::vector<int> ids;
  {
    // The values bind by position: account in the join, then section, then limit. Moving a
    // question mark in the text means moving its soci::use too.
    soci::rowset<soci::row> rows =
      (db.get()->prepare << "select metadata_items.id from metadata_item_settings " + joins +
                              "join metadata_items on metadata_items.guid=metadata_item_settings.guid and "
                              "metadata_item_settings.account_id=? where " +
                              state + " and  metadata_items.metadata_type in (" + types +
                              ") and metadata_items.library_section_id=? " + Database::AddConditions(filter) +
                              " order by metadata_item_settings.updated_at desc limit ?",
       soci::use(accountId), soci::use(sectionID), soci::use(maxResults));
    for (const soci::row& row : rows)
      ids.push_back(sociRowToInt(row, 0));
  }
  if (ids.empty())
    return;

  // The ids travel as a single bound value, so the SQL text stays the same however many there are.
  const std::string idList = IdListJson(ids);
  MetadataItem row(-1, -1, MediaItemPtr());
  std::vector<MetadataItemPtr> loaded;
  // The sort on updated_at is repeated because an id list in a where clause gives the rows no
  // order. row is the one buffer that each fetch overwrites, so it has to outlive the statement.
  soci::statement st =
    (db.get()->prepare << "select " + MediaRowColumns() + " ," + GetGrandparentDataFields() +
                            "parents.`index` as metadata_items_parents_index" + MediaRowJoins() + " where " +
                            InBoundIdList("metadata_items.id") +
                            " order by metadata_item_settings.updated_at desc,metadata_items.`index`,"
                            "metadata_items.id,media_items.width desc ",
     soci::into(row), soci::use(accountId), soci::use(idList));
  GetListWithTags(db, st, loaded, row);

  // For in-progress lists only the most recently updated episode of a show is kept: rows from
  // shows 7, 7, 9 give the first 7 and the 9. Items without a grandparent are never dropped. The
  // limit was applied before this step, so fewer than maxResults may come back.
  std::set<int> shows;
  for (const MetadataItemPtr& item : loaded)
  {
    if (inProgressOnly && item->grandparentId > 0 && shows.count(item->grandparentId))
      continue;
    items.push_back(item);
    shows.insert(item->grandparentId);
  }
}

// Tries three sources in turn and returns the first hit: an episode in progress, the episode
// OnDeckFinder suggests, then the first episode if it is unwatched. The result is empty for items
// that are not shows and when none of the three applies.
MetadataItemPtr MetadataItem::findOnDeckEpisode(const Database& db, int accountID)
{
  if (metadataType != METADATA_SHOW)
    return MetadataItemPtr();
  const std::string showCondition = "grandparents.guid='" + Database::Esc(guid) + "'";

  std::vector<MetadataItemPtr> episodes;
  FindRecentlyViewedInSection(db, episodes, librarySectionId, 1, true, showCondition, accountID);
  // The offset is in milliseconds, so an episode stopped within its first five seconds does not
  // count as started; exactly 5000 is still too little. Only the most recently updated episode is
  // looked at, since the limit is 1.
  if (!episodes.empty() && episodes[0]->metadataItemSetting && episodes[0]->metadataItemSetting->viewOffset > 5000)
    return FindWithCompleteData(db, episodes[0]->id, accountID);

  // The list may still hold the episode just rejected for its small offset. Without the clear, the
  // check after find would return it.
  episodes.clear();
  OnDeckFinder finder;
  finder.find(db, accountID, librarySectionId, Database::NullTm(), "", showCondition, episodes, std::set<int>());
  if (!episodes.empty())
    return episodes[0];

  MetadataItemPtr first = finder.findFirstEpisodes(db, accountID, id);
  if (first && (!first->metadataItemSetting || first->metadataItemSetting->viewCount == 0))
    return first;
  return MetadataItemPtr();
}

void MetadataItem::FindOnDeckInSection(const Database& db, std::vector<MetadataItemPtr>& items, int librarySectionID,
                                       int maxResults, bool includeInProgress, int accountId,
                                       const std::string& condition)
{
  LibrarySectionPtr section = LibrarySection::Find(db, librarySectionID);
  if (!section)
    return;

  if (section->sectionType == METADATA_SHOW)
  {
    // The cast makes the product a time_t, so a long window is not multiplied in plain int.
    const time_t windowStart =
      time(nullptr) - static_cast<time_t>(Database::Weeks()) * Preferences::Get().getIntValue("OnDeckWindow");
    const tm tmWindowStart = Database::ToTm(windowStart);
    std::string windowCondition =
      "metadata_item_settings.updated_at > '" + Database::TimeString(tmWindowStart, true) + "'";
    const std::string filter = FilterCondition(db, METADATA_SHOW, accountId, METADATA_EPISODE);
    std::set<int> showsToIgnore;
    if (includeInProgress)
    {
      // The caller's condition joins the window only here, because finder.find gets the window
      // start and the condition as separate arguments.
      windowCondition += Database::AddConditions(condition);
      FindRecentlyViewedInSection(db, items, librarySectionID, maxResults, true,
                                  windowCondition + Database::AddConditions(filter), accountId);
      // A show with an episode in progress must not also offer its next one, so its id is handed
      // to the finder as one to ignore.
      for (const MetadataItemPtr& item : items)
        showsToIgnore.insert(item->grandparentId);
    }
    OnDeckFinder finder;
    finder.find(db, accountId, librarySectionID, tmWindowStart, Database::CombineConditions(condition, filter), "",
                items, showsToIgnore);
    // The list now holds in-progress episodes followed by the finder's, and the sort mixes both by
    // their last update.
    std::sort(items.begin(), items.end(), SortByViewedAt);
  }
  else if (section->sectionType == METADATA_MOVIE)
  {
    // For movies, on deck means in progress. The account's filter is applied inside the call, so
    // no condition is passed. The swap replaces the caller's list, whereas the show branch adds to
    // it.
    std::vector<MetadataItemPtr> movies;
    FindRecentlyViewedInSection(db, movies, librarySectionID, 10, true, "", accountId);
    items.swap(movies);
  }
}
