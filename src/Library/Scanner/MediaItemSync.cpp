// Syncing the media item that matching chose with what the scan found on disk:
// new hints, revived files, files whose size or time changed, files new to the
// item, renamed files and files that are gone. A changed item is quickly
// analysed, saved and queued once for the full analysis after the scan.
//
// A renamed file keeps its part: the stored part takes the new path, so its
// streams and every account's stream choices stay. Only a part whose file is
// no longer part of the media is removed, together with what hangs from it.
#include "Library/Media/MediaItem.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include <boost/filesystem/operations.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "Library/Database/Database.h"
#include "Library/Scanner/FileIdentity.h"
#include "Log.h"
#include "MediaStreamType.h"
#include "MetadataType.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
struct PartFlags
{
  bool needsScanning = false;
  bool needsStreams = false;
  bool streamMissingChannels = false;
  bool needsStreamabilityCheck = false;
  bool sizeChanged = false;
  bool timeChanged = false;

  bool any() const
  {
    return needsScanning || needsStreams || streamMissingChannels || needsStreamabilityCheck || sizeChanged ||
           timeChanged;
  }
};

PartFlags TestPart(const MediaItem& stored, const MediaPart& storedPart, const MediaPart& scannedPart,
                   int metadataType)
{
  PartFlags flags;
  flags.needsScanning = storedPart.hash.empty() || storedPart.openSubtitleHash.empty();
  flags.needsStreams = (metadataType == METADATA_MOVIE || metadataType == METADATA_EPISODE) && storedPart.mediaStreams.empty();
  for (const MediaStreamPtr& stream : storedPart.mediaStreams)
    if (stream->streamTypeId == STREAM_AUDIO && stream->channels == -1)
      flags.streamMissingChannels = true;
  flags.needsStreamabilityCheck =
    stored.container.compare(0, 3, "mov") == 0 && stored.optimizedForStreaming == -1 && metadataType != METADATA_TRACK;
  // A part's row keeps no size of 0 (it reads back as -1): an empty file
  // is no change.
  flags.sizeChanged = std::max<int64_t>(storedPart.size, 0) != std::max<int64_t>(scannedPart.size, 0);
  flags.timeChanged = Database::ToTime(storedPart.updatedAt) != Database::ToTime(scannedPart.updatedAt);
  return flags;
}

// The stored part that the scanned part is, moved: a part whose file the scan
// did not see, of the same size and content, whose old file is gone (or is
// only an old name that leads to the scanned file: a second name of it, a hard
// link, is still there). Hashes the scanned file only when such a size is
// there.
MediaPartPtr FindMovedPart(const MediaItem& stored, MediaPart& scannedPart, const std::set<std::string>& scannedFiles,
                           const std::set<int>& movedParts)
{
  for (const MediaPartPtr& candidate : stored.mediaParts)
  {
    if (candidate->id < 1 || candidate->hash.empty() || candidate->size != scannedPart.size ||
        scannedFiles.count(candidate->file) > 0 || movedParts.count(candidate->id) > 0)
      continue;
    if (scannedPart.hash.empty())
      scannedPart.computeHashes();
    if (scannedPart.hash != candidate->hash)
      continue;
    if (candidate->exists() &&
        (!IsSameFile(candidate->file, scannedPart.file) || FileIdentity::IsSecondName(candidate->file, scannedPart.file)))
      continue;
    return candidate;
  }
  return MediaPartPtr();
}

// The stored item takes the scanned hints when they differ, and is revived
// if it was marked deleted.
void TakeHintsAndRevive(const Database& db, MediaItem& dbItem, const MediaItem& scannedItem)
{
  if (dbItem.hints != scannedItem.hints)
  {
    dbItem.hints = scannedItem.hints;
    dbItem.save(db);
  }
  dbItem.resuscitate(db);
}

std::set<std::string> FilesOf(const MediaItem& item)
{
  std::set<std::string> files;
  for (const MediaPartPtr& part : item.mediaParts)
    files.insert(part->file);
  return files;
}

// The stored parts on the scanned part's file; when there are none, the
// stored part that file was moved from, if any, which takes its new path.
std::vector<MediaPartPtr> StoredPartsOn(const Database& db, MediaItem& dbItem, MediaPart& scannedPart,
                                        const std::set<std::string>& scannedFiles, std::set<int>& movedParts)
{
  std::vector<MediaPartPtr> sameFile;
  for (const MediaPartPtr& storedPart : dbItem.mediaParts)
    if (storedPart->file == scannedPart.file)
      sameFile.push_back(storedPart);
  if (!sameFile.empty())
    return sameFile;

  MediaPartPtr moved = FindMovedPart(dbItem, scannedPart, scannedFiles, movedParts);
  if (!moved)
    return sameFile;
  Log::Out(LOG_LEVEL_INFO, "Part rename detected [%s] was renamed [%s]", moved->file.c_str(),
           scannedPart.file.c_str());
  movedParts.insert(moved->id);
  moved->file = scannedPart.file;
  moved->relativePath = scannedPart.relativePath;
  moved->directoryId = moved->createDirectories(db, dbItem.librarySectionId);
  moved->save(db);
  sameFile.push_back(moved);
  return sameFile;
}

// Revives a stored part on the scanned file and takes the file's size and
// time when something about the part changed; what changed.
PartFlags UpdateStoredPart(const Database& db, const MediaItem& dbItem, MediaPart& storedPart,
                           const MediaPart& scannedPart, int metadataType)
{
  storedPart.resuscitate(db);
  // A part stored without its folder's row (a version an earlier build
  // filed so) takes the row of the folder the walk found it in: a stored
  // part knows no path below the root, and without the row the folder is
  // never skipped as unchanged.
  if (storedPart.directoryId == -1)
  {
    storedPart.relativePath = scannedPart.relativePath;
    storedPart.directoryId = storedPart.createDirectories(db, dbItem.librarySectionId);
    storedPart.save(db);
  }
  PartFlags flags = TestPart(dbItem, storedPart, scannedPart, metadataType);
  if (flags.any())
  {
    storedPart.size = scannedPart.size;
    storedPart.updatedAt = scannedPart.updatedAt;
  }
  return flags;
}

// Brings the stored parts in line with the scanned ones: a moved file's part
// takes its new path, the parts on scanned files are revived and updated,
// and a scanned file the item lacks becomes a new part of it. True when a
// change calls for the item's analysis.
bool SyncParts(const Database& db, MediaItem& dbItem, const MediaItem& scannedItem,
               const std::set<std::string>& scannedFiles, int metadataType)
{
  bool modified = false;
  std::set<int> movedParts;
  for (const MediaPartPtr& scannedPart : scannedItem.mediaParts)
  {
    const std::vector<MediaPartPtr> sameFile = StoredPartsOn(db, dbItem, *scannedPart, scannedFiles, movedParts);
    for (const MediaPartPtr& storedPart : sameFile)
    {
      const PartFlags flags = UpdateStoredPart(db, dbItem, *storedPart, *scannedPart, metadataType);
      if (flags.any() && storedPart->shouldAnalyze() && !modified)
      {
        Log::Out(LOG_LEVEL_DEBUG,
                 "Noting item as needing media analysis, scanning=%d, streams=%d, missing channels=%d, "
                 "streamability=%d, size=%d, time=%d.",
                 flags.needsScanning, flags.needsStreams, flags.streamMissingChannels, flags.needsStreamabilityCheck,
                 flags.sizeChanged, flags.timeChanged);
        modified = true;
      }
    }
    if (sameFile.empty())
    {
      scannedPart->mediaItemId = dbItem.id;
      dbItem.mediaParts.push_back(scannedPart);
      modified = true;
    }
  }
  return modified;
}

// An item whose first part still calls for analysis and that has no
// container was never analysed (or something changed): it is, now.
bool AnalysisNeverHappened(const MediaItem& dbItem)
{
  if (!dbItem.container.empty() || dbItem.mediaParts.empty() || !dbItem.mediaParts.front()->shouldAnalyze())
    return false;
  Log::Out(LOG_LEVEL_DEBUG,
           "Queuing up item %d for more analysis, looks like the analysis never happened or something changed.",
           dbItem.id);
  return true;
}

// The stored parts to remove: those on files the scan did not find, and of
// several stored parts on one file all but the first.
std::vector<MediaPartPtr> PartsToRemove(const MediaItem& dbItem, const std::set<std::string>& scannedFiles)
{
  std::set<std::string> claimed;
  std::vector<MediaPartPtr> partsToDel;
  for (const MediaPartPtr& storedPart : dbItem.mediaParts)
  {
    if (scannedFiles.count(storedPart->file) > 0 && claimed.insert(storedPart->file).second)
      continue;
    partsToDel.push_back(storedPart);
  }
  return partsToDel;
}

// A changed item is quickly analysed, saved and queued for the full analysis
// after the scan.
void AnalyseChangedItem(const Database& db, const MediaItemPtr& dbItem, int metadataType, int sectionType,
                        std::map<std::string, std::string>& scannedHints)
{
  Log::Out(LOG_LEVEL_DEBUG, "Turbo analysis on modified item %d [%s]", dbItem->id,
           dbItem->mediaParts.empty() ? "" : dbItem->mediaParts.front()->file.c_str());
  dbItem->createDirectories(db);
  dbItem->turboAnalyze(metadataType, sectionType, scannedHints);
  dbItem->save(db);
  MediaItem::QueueBackgroundAnalysis(db, dbItem, metadataType, false, false);
}

// Removes the parts, with what hangs from them, in one transaction, and
// takes them out of the item.
void RemoveParts(const Database& db, MediaItem& dbItem, const std::vector<MediaPartPtr>& partsToDel)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (const MediaPartPtr& part : partsToDel)
      part->destroy(db);
  });
  std::set<MediaPartPtr> gone(partsToDel.begin(), partsToDel.end());
  std::vector<MediaPartPtr> kept;
  for (const MediaPartPtr& part : dbItem.mediaParts)
    if (gone.count(part) == 0)
      kept.push_back(part);
  dbItem.mediaParts.swap(kept);
}
} // namespace

void MediaItem::createDirectories(const Database& db)
{
  for (const MediaPartPtr& part : mediaParts)
    if (part->directoryId == -1)
      part->directoryId = part->createDirectories(db, librarySectionId);
}

MediaItemPtr MediaItem::SyncWithMediaItem(const Database& db, int metadataType, int sectionType,
                                          MediaItemPtr scannedItem, MediaItemPtr dbItem,
                                          std::map<std::string, std::string>& scannedHints)
{
  scannedItem->turboAnalyze(metadataType, sectionType, scannedHints);
  if (!dbItem)
    return scannedItem;

  TakeHintsAndRevive(db, *dbItem, *scannedItem);
  const std::set<std::string> scannedFiles = FilesOf(*scannedItem);
  bool modified = SyncParts(db, *dbItem, *scannedItem, scannedFiles, metadataType);
  if (!modified)
    modified = AnalysisNeverHappened(*dbItem);
  const std::vector<MediaPartPtr> partsToDel = PartsToRemove(*dbItem, scannedFiles);
  if (modified || !partsToDel.empty())
    AnalyseChangedItem(db, dbItem, metadataType, sectionType, scannedHints);
  if (!partsToDel.empty())
    RemoveParts(db, *dbItem, partsToDel);
  return dbItem;
}
