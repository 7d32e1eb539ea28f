// Scanning a section: the full scan, the folder scan and the removal of what
// a complete scan did not see.
#include <ctime>
#include <string>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <soci/soci.h>

#include "CommonTime.h"
#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Dir.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/Scanner.h"
#include "Library/Scanner/ScannerOperation.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "RunProblems.h"

namespace
{
// One trailing separator off, as typed paths often end in one.
std::string WithoutTrailingSeparator(std::string path)
{
  if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  return path;
}
// Past this many folders the section's rows are read in one query: one
// look-up per folder made the end of a large re-scan as slow as its walk.
const std::size_t kDirectoryBulkLoad = 64;

void UpdateDirectoryTimes(const Database& db, int sectionId, const ScannerOperation::DirectoryTimes& directoryTimes)
{
  std::map<int, std::shared_ptr<Dir>> loaded;
  const bool bulk = directoryTimes.size() > kDirectoryBulkLoad;
  if (bulk)
    for (std::shared_ptr<Dir>& dir : Dir::FindAllInSection(db, sectionId, ""))
      loaded.emplace(dir->id, std::move(dir));

  struct Change
  {
    const std::string* path;
    time_t recorded;
    std::shared_ptr<Dir> dir;
  };
  std::vector<Change> changes;
  for (const auto& entry : directoryTimes)
  {
    std::shared_ptr<Dir> dir;
    if (bulk)
    {
      auto found = loaded.find(entry.second.first);
      if (found != loaded.end())
        dir = found->second;
    }
    else
    {
      dir = Dir::Find(db, entry.second.first);
    }
    if (!dir)
      continue;
    const time_t recorded = static_cast<time_t>(entry.second.second);
    if (!CommonTime::SameLocalTime(recorded, dir->updatedAt))
      changes.push_back(Change{&entry.first, recorded, std::move(dir)});
  }
  if (changes.empty())
    return;

  // One write transaction for them all: each save on its own was a commit
  // of its own, one per folder of a first scan. A failed save leaves every
  // time as it was, and the next scan looks into those folders again.
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (Change& change : changes)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Updating directory '%s' (ID %d) to time %s.", change.path->c_str(), change.dir->id,
               CommonTime::TimeString(change.recorded).c_str());
      localtime_r(&change.recorded, &change.dir->updatedAt);
      change.dir->save(db);
    }
  });
}

// The walk leaves a location it reached available and one it found offline
// (or empty) unavailable.
bool EveryLocationReached(const std::vector<std::shared_ptr<SectionLocation>>& locations)
{
  for (const auto& location : locations)
    if (!location->available)
      return false;
  return true;
}

// Only a scan that finished marks its locations scanned: one that left files
// out (a folder unread, the server silent, a location offline) must not
// claim to have seen them.
void MarkScanned(const Database& db, const std::vector<std::shared_ptr<SectionLocation>>& locations)
{
  const tm now = Database::Now();
  for (const auto& location : locations)
  {
    location->scannedAt = now;
    location->save(db);
  }
}
} // namespace

bool LibrarySection::refreshesAsItScans() const
{
  return sectionType == METADATA_MOVIE || sectionType == METADATA_ARTIST;
}

void LibrarySection::cancelScan()
{
  if (m_scanner)
    m_scanner->cancelScan();
}

void LibrarySection::scan(const Database& db, bool refreshing, WalkFiling& filing)
{
  std::map<int, bool> mediaItems = MediaItem::BuildSectionMap(db, id);
  std::map<int, bool> directories = Dir::BuildSectionMap(db, id);
  std::vector<std::shared_ptr<SectionLocation>> locations = SectionLocation::FindAllBySection(db, id);

  if (refreshesAsItScans())
    g_refreshPool.resize(0, 1);
  else
    g_refreshPool.resize(0, 4);

  if (!scan(db, locations, mediaItems, directories, std::string(), refreshing, filing))
    return;

  // Straight on the session: the scan time is bookkeeping, not a change the
  // server needs to hear of.
  tm now{};
  time_t nowTime = time(nullptr);
  localtime_r(&nowTime, &now);
  *db.get() << "update library_sections set scanned_at=? where id=?", soci::use(now), soci::use(id);
}

void LibrarySection::scanSubdirectory(const Database& db, const std::string& thePath, bool refreshing,
                                      WalkFiling& filing)
{
  std::vector<std::shared_ptr<Dir>> roots = Dir::FindAllInSection(db, id, "parent_directory_id is null");
  if (roots.empty())
    return;
  const std::shared_ptr<Dir>& rootDirectory = roots.front();

  std::string p = WithoutTrailingSeparator(thePath);
  std::vector<std::shared_ptr<SectionLocation>> allLocations = SectionLocation::FindAllBySection(db, id);
  // The same folder may be reached through another mount prefix: cut the
  // path so that it starts at the location root.
  for (const auto& location : allLocations)
  {
    if (p.size() > location->rootPath.size())
    {
      std::string::size_type at = p.find(location->rootPath);
      if (!location->rootPath.empty() && at != std::string::npos)
        p = p.substr(at);
    }
  }

  std::vector<std::shared_ptr<SectionLocation>> locations;
  for (const auto& location : allLocations)
    if (IsChildPath(WithoutTrailingSeparator(location->rootPath), p))
      locations.push_back(location);

  if (locations.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "'%s' was not inside any known section location, skipping.", thePath.c_str());
    return;
  }

  std::map<int, bool> mediaItems;
  std::map<int, bool> directories;
  for (const auto& location : allLocations)
    MediaItem::BuildSectionMap(db, location, rootDirectory, p, mediaItems, directories, false);

  scan(db, locations, mediaItems, directories, p, refreshing, filing);
}

bool LibrarySection::scan(const Database& db, const std::vector<std::shared_ptr<SectionLocation>>& locations,
                          std::map<int, bool>& mediaItems, std::map<int, bool>& directories,
                          const std::string& rootPath, bool refreshing, WalkFiling& filing)
{
  ScannerOperation::DirectoryTimes directoryTimes;
  bool completeScan = true;
  bool finished = false;
  const std::size_t serverFaultsBefore = RunProblems::ServerFaults();

  LibraryTimeline_CullTimeline(id, time(nullptr) - 1200);
  COCOA_CreationBatchStart(id);
  COCOA_DestructionBatchStart(id);

  try
  {
    m_scanner = Scanner::Create(scanner, language);
    Log::Out(LOG_LEVEL_DEBUG, "Scanning %s using %s(%s) with %zu current media items in the database...",
             name.c_str(), language.c_str(), scanner.c_str(), mediaItems.size());

    for (const auto& location : locations)
    {
      ScannerOperation operation(sharedSelf(), location, m_scanner, refreshing, filing);
      if (!operation.scan(db, &directories, &mediaItems, directoryTimes, rootPath))
      {
        Log::Out(LOG_LEVEL_ERROR, "There were errors scanning location: %s", location->rootPath.c_str());
        completeScan = false;
      }
    }

    // Without the server (silent, or another program on its port) no change
    // could be saved or announced: media not seen may only be files the
    // scan could not file, so none is removed.
    if (completeScan && RunProblems::ServerFaults() > serverFaultsBefore)
    {
      Log::Out(LOG_LEVEL_WARNING, "The media server did not answer during the scan of %s: nothing is removed.",
               name.c_str());
      completeScan = false;
    }

    if (!completeScan)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Since it was an incomplete scan, we are not going to whack missing media.");
    }
    else
    {
      const bool permanent = Preferences::Get().getBoolValue("autoEmptyTrash");
      const char* how = permanent ? "Permanently" : "Softly";

      Log::Out(LOG_LEVEL_DEBUG, "Removing %zu media items that were left.", mediaItems.size());
      for (const auto& entry : mediaItems)
      {
        if (Log::VerboseEnabled())
        {
          if (std::shared_ptr<MediaItem> item = MediaItem::Find(db, entry.first))
            for (const auto& part : item->mediaParts)
              Log::Out(LOG_LEVEL_VERBOSE, "%s removing media item %d part %d: %s", how, entry.first, part->id,
                       part->file.c_str());
        }
        if (permanent)
          MediaItem::Destroy(db, entry.first);
        else
          MediaItem::DestroySoftly(db, entry.first);
      }

      Log::Out(LOG_LEVEL_DEBUG, "Removing %zu directories that were left.", directories.size());
      for (const auto& entry : directories)
      {
        if (Log::VerboseEnabled())
        {
          if (std::shared_ptr<Dir> dir = Dir::Find(db, entry.first))
            Log::Out(LOG_LEVEL_VERBOSE, "%s removing directory %d: %s", how, entry.first, dir->path.c_str());
        }
        if (permanent)
          Dir::Destroy(db, entry.first);
        else
          Dir::DestroySoftly(db, entry.first);
      }

      UpdateDirectoryTimes(db, id, directoryTimes);

      whackPhantoms(db);
    }
    finished = completeScan && EveryLocationReached(locations);
    if (finished)
      MarkScanned(db, locations);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Caught exception while scanning %s: %s", name.c_str(), e.what());
    finished = false;
  }

  // Media a killed run filed but never analysed: their folders look
  // unchanged, so nothing else would queue them again.
  try
  {
    MediaItem::QueueUnanalysedMedia(db, *this, rootPath);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Could not look for media of %s that were never analysed: %s", name.c_str(), e.what());
  }

  COCOA_CreationBatchFlush(id);
  COCOA_DestructionBatchFlush(id);
  return finished;
}

void LibrarySection::whackPhantoms(const Database& db)
{
  std::vector<int> phantoms;
  {
    int itemId = 0;
    int count = 0;
    soci::statement st =
      (db.get()->prepare << "select metadata_items.id, count(media_items.id) as cnt from metadata_items left join "
                            "media_items on media_items.metadata_item_id=metadata_items.id where metadata_type in "
                            "(1, 4, 10) and metadata_items.library_section_id=?group by metadata_items.id having "
                            "cnt = 0",
       soci::use(id), soci::into(itemId), soci::into(count));
    st.execute();
    while (st.fetch())
      phantoms.push_back(itemId);
  }
  for (int phantom : phantoms)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Found a phantom item [ID: %d], whacking.", phantom);
    MetadataItem::Destroy(db, phantom);
  }
}
