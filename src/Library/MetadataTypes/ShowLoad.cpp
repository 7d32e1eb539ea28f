// A show's metadata bundle taken into the show, its seasons and episodes
// (Show::Load).
//
// The scanner numbers episodes by what their file names say; the bundle may
// number them otherwise (year-seasons of a daily show, an episode listed in
// another season). Reconciliation maps every stored episode onto the
// bundle's place for it, by its "S%02dE%02d" key or its air date, moves it to
// that season, gives seasons and episodes guids below the show's, loads them,
// removes seasons left empty and merges episodes that turn out to be one.
//
// The season index a lookup may change is a copy per episode: a failed
// lookup of one episode never moves the season of the next. A season is
// removed only when no row is left below it, so an episode whose load
// failed (and whose new place was therefore not saved) is never lost with
// its old season.

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "Library/Database/Database.h"
#include "Library/MetadataTypes/BundleFields.h"
#include "Library/MetadataTypes/Episode.h"
#include "Library/MetadataTypes/Season.h"
#include "Library/MetadataTypes/Show.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "TagType.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;

namespace
{
// Season 1, episode 2 gives "S01E02"; larger numbers simply take more digits, as in "S2012E105".
// The bundle's entries and the stored episodes must both get their keys here, or the lookups would
// not meet.
std::string IndexKey(int seasonIndex, int episodeIndex)
{
  char key[32];
  snprintf(key, sizeof(key), "S%02dE%02d", seasonIndex, episodeIndex);
  return key;
}

// Takes the show's own fields from the children of the document's root and tells whether any of
// them changed. The children are read in document order, so a title_sort after the title replaces
// the sort form derived from it.
bool ReadShowFields(MetadataItem& item, const XmlNodePtr& root)
{
  bool changed = false;
  BundleFields fields(item);
  for (xmlNodePtr childPtr : root->getChildNodes())
  {
    const XmlNode child(childPtr);
    const std::string name = child.name();
    if (name == "title")
    {
      // As for movies: a new title brings its sort form; an unchanged one
      // keeps the sort title a bundle gave.
      if (fields.text(child, item.title, "title"))
      {
        changed = true;
        if (!item.isFieldLocked(MetadataItem::TITLE_SORT))
          item.titleSort = Serializable::NormalizeForSorting(item.title);
      }
    }
    else if (name == "title_sort")
    {
      changed |= fields.text(child, item.titleSort, "titleSort");
      changed |= fields.keepSortTitle();
    }
    else if (name == "summary")
      changed |= fields.text(child, item.summary, "summary");
    else if (name == "duration")
      changed |= fields.integer(child, item.duration, "duration", "duration");
    else if (name == "studio")
      changed |= fields.text(child, item.studio, "studio");
    else if (name == "rating")
      changed |= fields.decimal(child, item.rating, "rating", "rating");
    else if (name == "content_rating")
      changed |= fields.text(child, item.contentRating, "contentRating");
    else if (name == "originally_available_at")
    {
      // A tm_year of 0 is taken as no date. An element that is missing altogether does not get
      // here and leaves date and year as they are; one that is present without a date clears them.
      const std::tm parsed = MetadataItem::ParseDate(child.value(), false);
      if (parsed.tm_year != 0)
      {
        changed |= fields.date(child, item.originallyAvailableAt, "originallyAvailableAt");
        changed |= fields.yearFromDate();
      }
      else
      {
        // No date: the show has none, and no year either.
        const std::tm none = Database::NullTm();
        if (!BundleFields::SameDate(item.originallyAvailableAt, none) && !item.isFieldLocked("originallyAvailableAt"))
        {
          item.originallyAvailableAt = none;
          changed = true;
        }
        // The year has its own lock, so it can be cleared while a locked date stays, and the other
        // way round.
        if (item.year != -1 && !item.isFieldLocked("year"))
        {
          item.year = -1;
          changed = true;
        }
      }
    }
  }
  return changed;
}

// Counts the stored rows, so an episode whose move was not saved still counts below its old
// season.
int ChildCount(const Database& db, int parentID)
{
  int count = 0;
  *db.get() << "select count(*) from metadata_items where parent_id=?", soci::into(count), soci::use(parentID);
  return count;
}

// Works in three passes. The first finds each stored episode's place, makes sure of its season and
// loads it; the second loads or removes seasons; the third merges duplicates. The order matters: a
// season can be judged empty only after the episodes have moved, and duplicates show only once
// their final numbers are known. The show needs its id and guid beforehand, as the seasons hang on
// both.
void Reconcile(const Database& db, MetadataItem& show, const std::string& file)
{
  // Season::FindOrCreate takes a pointer; it does not outlive this call.
  const MetadataItemPtr showPtr(std::shared_ptr<MetadataItem>(), &show);
  // Seasons by index. Those created on the way are added here and loaded in the second pass, while
  // the first pass keeps to the list of stored ones.
  std::map<int, MetadataItemPtr> seasonMap;
  const std::vector<MetadataItemPtr> storedSeasons = show.findChildren(db);
  for (const MetadataItemPtr& season : storedSeasons)
    seasonMap[season->index] = season;

  Show::EpisodeKeyMap indexMap;
  const bool byYear = Show::BuildDateEpisodeMap(file, indexMap);
  Log::Out(LOG_LEVEL_DEBUG, "%s: There are %zu entries in the map, and it's stored by %s.", show.title.c_str(),
           indexMap.size(), byYear ? "year" : "index");

  // Ids of the seasons that must stay: those an episode was sent to, and those it stays in after a
  // failed load.
  std::set<int> usedSeasons;
  // Episodes by the key they were found under. A key with more than one is a possible duplicate.
  Show::string_episode_list_map episodeMap;
  for (const MetadataItemPtr& season : storedSeasons)
  {
    for (const MetadataItemPtr& episode : season->findChildrenWithFullData(db))
    {
      Log::Out(LOG_LEVEL_DEBUG, " * Season %d (%d) Episode %d (%d) (%s)", season->index, season->year,
               episode->index, episode->year, Database::TimeString(episode->originallyAvailableAt, false).c_str());
      int seasonIndex = season->index;
      int episodeIndex = episode->index;
      const std::string episodesDir =
        Show::LookupSeasonAndIndex(file, indexMap, episodeMap, episode, seasonIndex, episodeIndex);
      // Set on the object before the load, since the guid and the keys below are made from the new
      // number.
      episode->index = episodeIndex;
      Log::Out(LOG_LEVEL_DEBUG, " * Found episode s%02de%02d", seasonIndex, episode->index);

      // An unknown index inserts an empty pointer, which is filled through this reference.
      // References into a std::map stay valid when other entries are added.
      MetadataItemPtr& target = seasonMap[seasonIndex];
      if (!target)
      {
        target = Season::FindOrCreate(db, showPtr, seasonIndex);
        Log::Out(LOG_LEVEL_DEBUG, " * Missing season %d, created with GUID %s", seasonIndex, show.guid.c_str());
      }
      const std::string seasonGuid = MetadataItem::AppendToPath(show.guid, std::to_string(seasonIndex));
      // An unchanged guid needs no write, so repeated loads do not open a transaction for every
      // episode.
      if (target->guid != seasonGuid)
        db.runTransaction(__FILE__, __LINE__, [&] {
          target->setGuid(db, seasonGuid);
          target->save(db);
        });

      usedSeasons.insert(target->id);
      // Remembered before the parent is overwritten, so that a failed load can put it back.
      const int storedParent = episode->parentId;
      episode->parentId = target->id;
      // Built on the season's guid, which therefore had to be set first. An episode without a
      // number is named by its air date instead.
      const std::string episodeGuid = MetadataItem::AppendToPath(
        target->guid, episode->index != -1 ? std::to_string(episode->index)
                                           : Database::TimeString(episode->originallyAvailableAt, false));
      try
      {
        Episode::Load(db, episodeGuid, *episode, episodesDir);
      }
      catch (const std::exception& e)
      {
        Log::Out(LOG_LEVEL_ERROR, " * Error loading episode. (%s)", e.what());
        // Its new place was not saved: its stored season must stay.
        episode->parentId = storedParent;
        usedSeasons.insert(storedParent);
      }
      // Spaces out the work: 600 episodes take at least six seconds because of this pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      LibraryTimeline_ChangeItemState(episode->librarySectionId, episode->id, episode->metadataType, 5, "idle", "",
                                      -1, -1);

      // The keys are computed again because number and season may differ from those looked up. If
      // the bundle lists 2012-03-04 as S01E05, an episode found by that date is now listed under
      // "S01E05" too, where it meets another one found by number.
      std::string dateKey, indexKey;
      Show::ComputeEpisodeKeys(episode, dateKey, indexKey, target->index, episode->index);
      if (!indexKey.empty())
      {
        std::vector<MetadataItemPtr>& list = episodeMap[indexKey];
        bool listed = false;
        // Compares objects, because the lookup may already have put this very episode under the
        // same key.
        for (const MetadataItemPtr& other : list)
          listed |= other.get() == episode.get();
        if (!listed)
        {
          Log::Out(LOG_LEVEL_DEBUG, " * Hey, we learned an index key for an episode (%s), adding to map.",
                   indexKey.c_str());
          list.push_back(episode);
        }
      }
    }
    LibraryTimeline_ChangeItemState(season->librarySectionId, season->id, season->metadataType, 5, "idle", "", -1,
                                    -1);
  }

  for (const auto& entry : seasonMap)
  {
    const MetadataItemPtr& season = entry.second;
    // Caught per season, so one broken document does not keep the others from being loaded.
    try
    {
      // A season that is neither used nor empty is left as it is: not loaded, not removed.
      if (usedSeasons.count(season->id))
        Season::Load(db, season, (fs::path(file) / "seasons" / std::to_string(season->index)).string());
      else if (ChildCount(db, season->id) == 0)
        MetadataItem::Destroy(db, season->id);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, " * Error loading season %d (%s)", season->index, e.what());
    }
  }

  for (const auto& entry : episodeMap)
  {
    const std::vector<MetadataItemPtr>& list = entry.second;
    if (list.size() < 2)
      continue;
    Log::Out(LOG_LEVEL_DEBUG, "Found %zu potentially duplicate episodes that need merging for %s", list.size() - 1,
             entry.first.c_str());
    // The first episode listed takes in the others. The numbers are compared again, and equal ids
    // mean two objects of the same row, which must not be merged into itself.
    for (std::size_t i = 1; i < list.size(); ++i)
      if (list[i]->index == list[0]->index && list[i]->id != list[0]->id)
        Show::MergeEpisodes(db, list[0], list[i]);
  }
}
} // namespace

// Maps the bundle's keys to season and episode numbers. An item with key 5 and date 2012-03-04 in
// "2.xml" is entered as "2012-03-04" and as "S02E05", both leading to (2, 5). The result tells
// whether the season directories look like years; Reconcile uses it for its log line only.
bool Show::BuildDateEpisodeMap(const std::string& showDir, EpisodeKeyMap& indexMap)
{
  bool byYear = true;
  // One try spans the whole walk: a missing "seasons" directory or a name that is no number ends
  // it, and the entries made so far stay in use.
  try
  {
    const fs::path seasons = fs::path(showDir) / "seasons";
    for (fs::directory_iterator it(seasons), end; it != end; ++it)
    {
      const fs::path entry = it->path();
      if (fs::is_directory(entry))
      {
        // A directory name under four characters, such as "1", cannot be a year. A single one
        // decides for the whole show, and without any directory the answer stays true.
        if (entry.filename().string().size() < 4)
          byYear = false;
        continue;
      }
      if (entry.extension() != ".xml")
        continue;
      Log::Out(LOG_LEVEL_DEBUG, "Adding to episode date map from season %s", entry.filename().string().c_str());
      if (!FileExists(entry))
      {
        Log::Out(LOG_LEVEL_WARNING, "Strange, episode file [%s] didn't exist.", entry.string().c_str());
        continue;
      }
      // The season's number is the file name without its extension: "2.xml" is season 2.
      const int seasonIndex = boost::lexical_cast<int>(entry.stem().string());
      std::unique_ptr<XmlDocument> doc = BundleFields::Open(entry.string());
      for (const XmlNodePtr& item : doc->searchXPATH("//Season/episodes/item", XmlNodePtr(), "", ""))
      {
        const std::string key = item->getAttribute("key", "");
        const std::string date = item->getAttribute("originally_available_at", "");
        if (!date.empty())
        {
          // When a date is listed more than once, the entry read last wins.
          indexMap[date] = std::make_pair(seasonIndex, boost::lexical_cast<int>(key));
          Log::Out(LOG_LEVEL_DEBUG, " * %s -> <%d, %s>", date.c_str(), seasonIndex, key.c_str());
        }
        if (key.find('-') == std::string::npos)
        {
          const int episodeIndex = boost::lexical_cast<int>(key);
          const std::string indexKey = IndexKey(seasonIndex, episodeIndex);
          indexMap[indexKey] = std::make_pair(seasonIndex, episodeIndex);
          Log::Out(LOG_LEVEL_DEBUG, " * %s -> <%d, %s>", indexKey.c_str(), seasonIndex, key.c_str());
        }
      }
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Error building date/episode map: %s", e.what());
  }
  return byYear;
}

// The numbers are passed in rather than taken from the episode, because callers may hold other
// ones than those stored in it. A key that cannot be formed leaves its string untouched, so
// callers pass empty strings.
void Show::ComputeEpisodeKeys(const MetadataItemPtr& episode, std::string& dateKey, std::string& indexKey,
                              int seasonIndex, int episodeIndex)
{
  if (!Database::TmIsNull(episode->originallyAvailableAt))
    dateKey = Database::TimeString(episode->originallyAvailableAt, false);
  // Season 0 is valid and gives keys like "S00E03"; -1 stands for no number and gives no key.
  if (seasonIndex >= 0 && episodeIndex >= 0)
    indexKey = IndexKey(seasonIndex, episodeIndex);
}

// seasonIndex and episodeIndex go in as the stored place and come out as the bundle's, or
// unchanged when it has none. The result is the directory of the season's episodes, made from the
// number as it is on return.
std::string Show::LookupSeasonAndIndex(const std::string& showDir, const EpisodeKeyMap& indexMap,
                                       string_episode_list_map& episodeMap, const MetadataItemPtr& episode,
                                       int& seasonIndex, int& episodeIndex)
{
  std::string dateKey, indexKey;
  ComputeEpisodeKeys(episode, dateKey, indexKey, seasonIndex, episodeIndex);
  Log::Out(LOG_LEVEL_DEBUG, "Looking up season and index for an episode, indexKey=%s dateKey=%s.", indexKey.c_str(),
           dateKey.c_str());

  EpisodeKeyMap::const_iterator found = indexMap.end();
  // The number is tried before the date, so the date decides only when there is no number or the
  // bundle lacks it.
  if (!indexKey.empty())
    found = indexMap.find(indexKey);
  if (found == indexMap.end() && !dateKey.empty())
    found = indexMap.find(dateKey);

  if (found != indexMap.end())
  {
    Log::Out(LOG_LEVEL_DEBUG, "   * Found episode with key %s", found->first.c_str());
    seasonIndex = found->second.first;
    episodeIndex = found->second.second;
    // Filed under the key that matched, which may be a date; Reconcile adds the number's key
    // later.
    episodeMap[found->first].push_back(episode);
  }
  else if (episode->index == -1 && episode->originallyAvailableAt.tm_year > 0)
  {
    // A dated episode the bundle does not list: the latest season that
    // holds episodes of its year.
    const std::string yearPrefix = std::to_string(episode->originallyAvailableAt.tm_year + 1900) + "-";
    // Tells a real hit from the starting value: the first match replaces the stored season even
    // when that is higher. With matches in seasons 3 and 4 the result is 4, although the stored
    // season may be 7.
    bool any = false;
    int latest = seasonIndex;
    // The dash keeps the year from matching index keys: "2012-" is part of "2012-03-04" but not of
    // "S2012E05".
    for (const auto& entry : indexMap)
      if (entry.first.find(yearPrefix) != std::string::npos)
      {
        latest = any ? std::max(latest, entry.second.first) : entry.second.first;
        any = true;
      }
    if (any)
      seasonIndex = latest;
  }
  return (fs::path(showDir) / "seasons" / std::to_string(seasonIndex) / "episodes").string();
}

bool Show::Load(const Database& db, MetadataItem& item, const std::string& file)
{
  // The name is joined as plain text without a separator, so "/b/" gives "/b/Info.xml".
  std::unique_ptr<XmlDocument> doc = BundleFields::Open(file + "Info.xml");
  bool changed = false;

  XmlNodePtr root = doc->getRoot();
  xmlNodePtr titleElement = root->findChild("title");
  if (titleElement)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Loading show %s from XML file.", item.title.c_str());
    // Without a title the bundle describes no show: only its lists are taken.
    if (!XmlNode(titleElement).value().empty())
    {
      changed |= ReadShowFields(item, root);
      BundleFields fields(item);
      BundleFields::Images images;
      images.thumb = images.banner = images.art = images.theme = true;
      changed |= fields.chooseImages(db, images);
      changed |= item.loadExtras(db, file);
      // Saves seasons and episodes by itself and adds nothing to changed, which speaks of the show
      // alone. It comes after the show's own fields are read.
      Reconcile(db, item, file);
    }
  }

  // These lists are read even when the title is missing or empty. The |= makes sure that each is
  // loaded, whatever changed before.
  changed |= item.loadTags(db, *doc, MetadataItem::TAG_GENRES, TAG_TYPE_GENRE, "//genres/item", XmlNodePtr());
  changed |=
    item.loadTags(db, *doc, MetadataItem::TAG_COLLECTIONS, TAG_TYPE_COLLECTION, "//collections/item", XmlNodePtr());
  changed |= item.loadPersonTags(db, *doc, MetadataItem::TAG_ACTORS, TAG_TYPE_ACTOR, "//roles/item");
  return changed;
}

// The episode passed as dst is the one that remains; Reconcile gives the first of its list.
int Show::MergeEpisodes(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src)
{
  return MetadataItem::Merge(db, dst, src);
}
