// What an item's media look like on disk: folder times, whether analysis is
// due, which generated companions its type can have, and whether its parts'
// files exist. Everything works on the item as loaded (its media items and
// parts). Bringing the recorded companions in line with the disk is the
// analysis's work (Library/AnalysisPipeline/MetadataItemAnalysis.cpp).

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
// A linear search, cheap enough for the two or three types the lists below hold.
bool Contains(const std::vector<int>& types, int type)
{
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The folder's modification time, or the given time when it is later or
// the folder cannot be read.
time_t LaterTime(const fs::path& folder, time_t time, bool& newest)
{
  // The error code overload keeps a missing or unreadable folder from throwing; the failure shows
  // up as newest being false and the time handed back unchanged.
  boost::system::error_code ec;
  const time_t modified = fs::last_write_time(folder, ec);
  // Overwritten on each call, so it tells only about the folder just passed in and has to be read
  // before the next call.
  newest = !ec && modified >= time;
  if (ec)
    return time;
  return std::max(time, modified);
}
} // namespace

// For callers that need only the time; the folder found along the way is dropped.
time_t MetadataItem::getDiskUpdateTime()
{
  fs::path location;
  return getDiskUpdateTimeAndLocation(location);
}

// Keeps a running maximum over the folders of the loaded parts, then the Subtitles resource
// folder. With part folders at 500, 300 and 700, time goes 500, 500, 700 and location ends on the
// third. The result stays -1 when there is no folder to read.
time_t MetadataItem::getDiskUpdateTimeAndLocation(fs::path& location)
{
  // location names the folder of the latest time: a later folder that holds
  // nothing newer does not take it over.
  time_t time = -1;
  bool newest = false;
  for (const MediaItemPtr& media : mediaItems)
    for (const MediaPartPtr& part : media->mediaParts)
    {
      const fs::path folder = fs::path(part->file).parent_path();
      time = LaterTime(folder, time, newest);
      // The empty test names the first part's folder even when its time cannot be read, so
      // location is still filled in for files that are offline.
      if (newest || location.empty())
        location = folder;
    }
  const fs::path subtitles = GetResourcePath("Subtitles");
  if (FileExists(subtitles))
  {
    time = LaterTime(subtitles, time, newest);
    if (newest)
      location = subtitles;
  }
  return time;
}

// Goes by type first, then by the version that last analysed the media, then by the optional
// checks. The two flags can only add reasons for analysis: an outdated version counts whatever
// they say.
bool MetadataItem::isMediaAnalysisRequired(bool checkStreams, bool checkThumbs)
{
  if (metadataType != METADATA_MOVIE && metadataType != METADATA_EPISODE && metadataType != METADATA_TRACK &&
      metadataType != METADATA_PHOTO && metadataType != METADATA_CLIP)
    return false;
  const int currentVersion = GetMediaAnalysisVersion(metadataType);
  for (const MediaItemPtr& media : mediaItems)
  {
    if (media->mediaAnalysisVersion < currentVersion)
    {
      // Due only when there is a file to analyse.
      for (const MediaPartPtr& part : media->mediaParts)
        if (!part->file.empty() && part->exists())
          return true;
      return false;
    }
    // Photos are left out here, so a photo part without streams is not by itself a reason to
    // analyse again.
    if (checkStreams && metadataType != METADATA_PHOTO)
      for (const MediaPartPtr& part : media->mediaParts)
        if (part->mediaStreams.empty())
          return true;
  }
  // Reached only when no media item is outdated and the stream check found no gap. A missing entry
  // reads as false, not stale.
  if (checkThumbs)
    return extraDataMap.get("pv", "chapterImagesStale", false);
  return false;
}

// Clips are missing here but present in the two lists below, so a clip can have chapter images and
// deep analysis files but no index file.
std::vector<int> MetadataItem::ValidTypesForIndexFiles()
{
  return {METADATA_MOVIE, METADATA_EPISODE};
}

std::vector<int> MetadataItem::ValidTypesForChapterImages()
{
  return {METADATA_MOVIE, METADATA_EPISODE, METADATA_CLIP};
}

std::vector<int> MetadataItem::ValidTypesForDeepAnalysis()
{
  return {METADATA_MOVIE, METADATA_EPISODE, METADATA_CLIP};
}

// Answers from the type alone, without touching the disk: true means such a file is possible, not
// that one is there.
bool MetadataItem::couldHaveIndexFile() const
{
  return Contains(ValidTypesForIndexFiles(), metadataType);
}

bool MetadataItem::couldHaveChapterImages() const
{
  return Contains(ValidTypesForChapterImages(), metadataType);
}

bool MetadataItem::couldHaveDeepAnalysisAuxiliaryFiles() const
{
  return Contains(ValidTypesForDeepAnalysis(), metadataType);
}

void MetadataItem::annotateMediaPartsFromDisk()
{
  for (const MediaItemPtr& media : mediaItems)
    for (const MediaPartPtr& part : media->mediaParts)
    {
      // Both flags start out true, so a part with an empty file name or an absolute URL is marked
      // present without a disk lookup.
      bool exists = true;
      bool accessible = true;
      if (!part->file.empty() && !IsAbsoluteUrl(part->file))
      {
        exists = FileExists(part->file);
        accessible = IsFileAccessible(part->file);
      }
      part->setAttribute("exists", exists);
      part->setAttribute("accessible", accessible);
    }
}

// Searches only the loaded media items and gives a null pointer when the id is not among them, so
// callers must test the result.
MediaItemPtr MetadataItem::getMediaItem(int mediaItemID)
{
  for (const MediaItemPtr& media : mediaItems)
    if (media->id == mediaItemID)
      return media;
  return MediaItemPtr();
}

// Compares by position, not by id: the same media in another order count as different. The other
// item must not be null.
bool MetadataItem::isMediaEqual(const MetadataItemPtr& item)
{
  // Equal sizes are what keep the indexing of the other list in range below; the part count check
  // does the same for the inner loop.
  if (index != item->index || mediaItems.size() != item->mediaItems.size())
    return false;
  const bool filesOnly = boost::algorithm::starts_with(item->guid, "file:///");
  for (std::size_t i = 0; i < mediaItems.size(); ++i)
  {
    const MediaItem& mine = *mediaItems[i];
    const MediaItem& theirs = *item->mediaItems[i];
    if (mine.mediaParts.size() != theirs.mediaParts.size())
      return false;
    if (!filesOnly &&
        (mine.width != theirs.width || mine.height != theirs.height || mine.bitrate != theirs.bitrate ||
         mine.container != theirs.container || mine.videoCodec != theirs.videoCodec ||
         mine.audioCodec != theirs.audioCodec))
      return false;
    for (std::size_t j = 0; j < mine.mediaParts.size(); ++j)
    {
      const MediaPart& a = *mine.mediaParts[j];
      const MediaPart& b = *theirs.mediaParts[j];
      if (a.file != b.file || a.extraDataMap.get("at", "key", "") != b.extraDataMap.get("at", "key", ""))
        return false;
    }
  }
  return true;
}

// Takes the number after the last slash of the stored key, so a key ending in /123 gives 123, and
// a key without a slash is converted whole. Then it looks that item up and tests its guid.
bool MetadataItem::hasPremiumPrimaryExtra()
{
  const std::string key = extraDataMap.get("ex", "primaryExtraKey", "");
  if (key.empty())
    return false;
  const std::size_t slash = key.rfind('/');
  const int extraID = safe_lexical_cast_default<int>(slash == std::string::npos ? key : key.substr(slash + 1), -1);
  if (extraID == -1)
    return false;
  // Opened only once there is a usable id, so items without a primary extra cost no database work.
  Database db;
  MetadataItemPtr extra = Find(db, extraID);
  // An extra that is no longer in the library comes back null and counts as not premium.
  return extra && boost::algorithm::starts_with(extra->guid, "iva://");
}

bool MetadataItem::hasPremiumLyrics() const
{
  for (const MediaItemPtr& media : mediaItems)
    if (media->hasPremiumLyrics())
      return true;
  return false;
}

bool MetadataItem::hasLocalLyrics() const
{
  for (const MediaItemPtr& media : mediaItems)
    if (media->hasLocalLyrics())
      return true;
  return false;
}
