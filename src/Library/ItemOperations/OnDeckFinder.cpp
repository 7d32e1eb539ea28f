/*
 * Works out with SQL which episode of a show an account should see next. find fills m_shows
 * through findViewedShows, then passes each entry to computeNextEpisode, which asks once by
 * episode number and once by air date and picks one of the two answers. findFirstEpisodes is a
 * separate path that does not look at m_shows and weighs the first regular episode against the
 * first special. The episode queries fetch little more than an id, and LoadEpisode then loads the
 * item for the account. m_shows is appended to and not cleared here, so a second find on the same
 * object would go through the earlier shows again.
 */
#include "Library/ItemOperations/OnDeckFinder.h"

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Records/MetadataItemSetting.h"

namespace
{
// Unwatched and not started, for the account joined as metadata_item_settings.
const char* const kUnwatched = " (view_count is null or view_count = 0) and view_offset is null ";

// The account placeholder sits in the join, ahead of any where clause, so users of this text must
// bind accountID first. The left join keeps episodes that have no setting row; their null columns
// then pass kUnwatched.
const char* const kEpisodeJoins =
  " from metadata_items  join metadata_items as parents on parents.id=metadata_items.parent_id  join "
  "metadata_items as grandparents on grandparents.id=parents.parent_id  left join metadata_item_settings on "
  "metadata_item_settings.guid=metadata_items.guid and metadata_item_settings.account_id=? ";

// An id of -1 means the query found nothing and gives a null pointer without a load.
MetadataItemPtr LoadEpisode(const Database& db, int id, int accountID)
{
  return id == -1 ? MetadataItemPtr() : MetadataItem::FindWithCompleteData(db, id, accountID);
}
} // namespace

// The inner join on the settings drops views of episodes whose view_count is null or 0, so an
// episode that no longer counts as watched does not bring its show in. The condition on episodes
// is not used here; it takes effect in computeNextEpisode.
void OnDeckFinder::findViewedShows(const Database& db, int accountID, int librarySectionID,
                                   const tm& timeWindowStart, const std::string& /*condition*/,
                                   const std::string& showCond)
{
  const std::string windowStart = Database::TimeString(timeWindowStart, true);
  // With max() the other columns come from each show's latest view.
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select grandparents.id,metadata_item_views.originally_available_at,"
                          "metadata_item_views.parent_index,metadata_item_views.`index`,max(viewed_at) from "
                          "metadata_item_views join metadata_items as grandparents on "
                          "grandparents.guid=grandparent_guid join metadata_item_settings on "
                          "metadata_item_settings.guid=metadata_item_views.guid and "
                          "metadata_item_views.account_id=metadata_item_settings.account_id where "
                          "metadata_item_views.library_section_id=? and viewed_at>? and "
                          "metadata_item_settings.view_count>0  and metadata_item_views.account_id=?" +
                            Database::AddConditions(showCond) + " group by grandparents.id order by viewed_at desc",
     soci::use(librarySectionID), soci::use(windowStart), soci::use(accountID));
  for (const soci::row& row : rows)
  {
    const int showID = sociRowToInt(row, 0);
    const std::string viewed = row.get_indicator(4) == soci::i_null ? std::string() : sociRowToString(row, 4);
    // A row without a show id or a view time cannot be placed in the list, so it is left out.
    if (showID == -1 || viewed.empty())
      continue;
    const std::string aired = row.get_indicator(1) == soci::i_null ? std::string() : sociRowToString(row, 1);
    const tm airedAt = aired.empty() ? Database::NullTm() : MetadataItem::ParseDate(aired, true);
    m_shows.emplace_back(showID, airedAt, MetadataItem::ParseDate(viewed, true), sociRowToInt(row, 2),
                         sociRowToInt(row, 3));
  }
}

MetadataItemPtr OnDeckFinder::computeNextEpisode(const Database& db, int accountID, const WatchedShowInfo& show,
                                                 const std::string& condition)
{
  int nextEpisodeID = -1;
  // Season 0 (specials) and unknown numbers give no position to continue from, so such a show
  // relies on the air date query alone.
  if (show.season > 0 && show.episode > 0)
  {
    // The placeholders are bound by position: account, show, season, episode, then season again
    // for the later seasons. After season 2 episode 5 the candidates are season 2 from episode 5
    // on, then later seasons from episode 1 on. Episode 5 itself normally falls to kUnwatched, but
    // is offered again if it has become unwatched.
    soci::indicator ind = soci::i_null;
    int id = -1;
    *db.get() << std::string("select metadata_items.id") + kEpisodeJoins +
                   "where parents.parent_id=? and ( (parents.`index`=? and metadata_items.`index`>=?) or "
                   "(parents.`index`>? and metadata_items.`index`>0)) and" +
                   kUnwatched + Database::AddConditions(condition) +
                   " order by parents.`index`,metadata_items.`index`,metadata_items.originally_available_at limit 1",
      soci::into(id, ind), soci::use(accountID), soci::use(show.showID), soci::use(show.season),
      soci::use(show.episode), soci::use(show.season);
    if (db.get()->got_data() && ind == soci::i_ok)
      nextEpisodeID = id;
  }

  // The second candidate is the earliest unwatched episode aired on or after the last viewed one.
  // Season 0 is not excluded, which is how a special gets in.
  int nextAiredEpisodeId = -1;
  int nextAiredSeason = -1;
  {
    const std::string airedAt = Database::TimeString(show.airedAt, true);
    soci::indicator idInd = soci::i_null, seasonInd = soci::i_null;
    int id = -1, season = -1;
    *db.get() << std::string("select metadata_items.id,parents.`index`") + kEpisodeJoins +
                   "where parents.parent_id=? and metadata_items.originally_available_at>=? and" + kUnwatched +
                   Database::AddConditions(condition) +
                   " order by metadata_items.originally_available_at,metadata_items.`index` limit 1",
      soci::into(id, idInd), soci::into(season, seasonInd), soci::use(accountID), soci::use(show.showID),
      soci::use(airedAt);
    if (db.get()->got_data() && idInd == soci::i_ok)
    {
      nextAiredEpisodeId = id;
      nextAiredSeason = seasonInd == soci::i_ok ? season : -1;
    }
  }

  int episodeId = -1;
  // With both candidates found, the dated one wins only if it is a special. If the numbers give
  // season 2 episode 6 and the date gives season 0 episode 3, the special is chosen; if the date
  // gives season 3 episode 1, season 2 episode 6 stays.
  if (nextEpisodeID != -1 && nextAiredEpisodeId != -1)
    episodeId = nextAiredSeason == 0 ? nextAiredEpisodeId : nextEpisodeID;
  else if (nextEpisodeID != -1)
    episodeId = nextEpisodeID;
  else
    episodeId = nextAiredEpisodeId;

  MetadataItemPtr episode = LoadEpisode(db, episodeId, accountID);
  if (!episode)
    return episode;
  // An episode the account never touched may come without a setting, so an empty one is made to
  // carry the time.
  if (!episode->metadataItemSetting)
    episode->metadataItemSetting = std::make_shared<MetadataItemSetting>();
  episode->metadataItemSetting->updatedAt = show.viewedAt;
  return episode;
}

void OnDeckFinder::find(const Database& db, int accountID, int librarySectionID, const tm& timeWindowStart,
                        const std::string& condition, const std::string& showCond,
                        std::vector<MetadataItemPtr>& onDeckEpisodes, const std::set<int>& showsToIgnore)
{
  findViewedShows(db, accountID, librarySectionID, timeWindowStart, condition, showCond);
  for (const WatchedShowInfo& show : m_shows)
  {
    // Tested before computeNextEpisode, which saves an ignored show its queries.
    if (showsToIgnore.count(show.showID))
      continue;
    // A show with no unwatched episode left yields null and adds nothing.
    if (MetadataItemPtr episode = computeNextEpisode(db, accountID, show, condition))
      onDeckEpisodes.push_back(episode);
  }
}

// order goes into the statement as SQL text, so it must be a list of columns and not a value.
// Watched state is not tested: the account matters only for loading the item.
MetadataItemPtr OnDeckFinder::computeFirstEpisode(const Database& db, int accountID, int showId,
                                                  const std::string& condition, const std::string& order)
{
  int id = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << "select metadata_items.id from metadata_items   join metadata_items as parents on "
               "parents.id=metadata_items.parent_id  join metadata_items as grandparents on "
               "grandparents.id=parents.parent_id where grandparents.id=?" +
                 Database::AddConditions(condition) + "order by " + order + " limit 1",
    soci::into(id, ind), soci::use(showId);
  if (!db.get()->got_data() || ind != soci::i_ok)
    return MetadataItemPtr();
  return LoadEpisode(db, id, accountID);
}

MetadataItemPtr OnDeckFinder::findFirstEpisodes(const Database& db, int accountID, int showId)
{
  MetadataItemPtr firstNormalEpisode =
    computeFirstEpisode(db, accountID, showId, "parents.`index` > 0",
                        "parents.`index`,parents.year,metadata_items.`index`,metadata_items.originally_available_at");
  MetadataItemPtr firstSpecial = computeFirstEpisode(db, accountID, showId, "parents.`index` = 0",
                                                     "metadata_items.originally_available_at,metadata_items.`index`");
  if (!firstNormalEpisode)
    return firstSpecial;
  if (!firstSpecial)
    return firstNormalEpisode;
  // Without both air dates the two cannot be compared, and the regular episode is preferred.
  if (Database::TmIsNull(firstNormalEpisode->originallyAvailableAt) ||
      Database::TmIsNull(firstSpecial->originallyAvailableAt))
    return firstNormalEpisode;
  // A special aired the day before season 1 episode 1 comes first; at equal times the regular
  // episode does.
  if (Database::ToTime(firstSpecial->originallyAvailableAt, false) <
      Database::ToTime(firstNormalEpisode->originallyAvailableAt, false))
    return firstSpecial;
  return firstNormalEpisode;
}
