#pragma once
// The next episode of each show an account has been watching: for every show
// with a view in the window, the first unwatched episode after the last one
// watched (by season and episode number, or by air date when that comes
// first, as a special does). Reads only; one finder per search.

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"

class OnDeckFinder
{
public:
  struct WatchedShowInfo
  {
    WatchedShowInfo(int showID, const tm& airedAt, const tm& viewedAt, int season, int episode)
        : showID(showID), airedAt(airedAt), viewedAt(viewedAt), season(season), episode(episode)
    {
    }
    int showID;
    tm airedAt;  // of the last viewed episode; the null time when unknown
    tm viewedAt; // when it was viewed
    int season;  // -1 when unknown
    int episode; // -1 when unknown
  };

  OnDeckFinder() = default;
  virtual ~OnDeckFinder() = default;

  // Appends the next episode of every show watched since timeWindowStart
  // (the null time: ever) that is not in showsToIgnore, most recently
  // watched show first. showCond restricts the views (SQL over the view
  // history and the show as "grandparents"), condition the episodes.
  void find(const Database& db, int accountID, int librarySectionID, const tm& timeWindowStart,
            const std::string& condition, const std::string& showCond, std::vector<MetadataItemPtr>& onDeckEpisodes,
            const std::set<int>& showsToIgnore);
  // The shows the account viewed in the section, latest first, into m_shows.
  virtual void findViewedShows(const Database& db, int accountID, int librarySectionID, const tm& timeWindowStart,
                               const std::string& condition, const std::string& showCond);
  // The episode after the show's last watched one, loaded for the account,
  // its setting's updatedAt set (in memory) to when the show was watched.
  MetadataItemPtr computeNextEpisode(const Database& db, int accountID, const WatchedShowInfo& show,
                                     const std::string& condition);
  // The show's first episode of season 1 and above, unless a special aired
  // strictly earlier.
  MetadataItemPtr findFirstEpisodes(const Database& db, int accountID, int showId);
  MetadataItemPtr computeFirstEpisode(const Database& db, int accountID, int showId, const std::string& condition,
                                      const std::string& order);

  std::vector<WatchedShowInfo> m_shows;
};
