// A part's index-frame file and the record of it in namespace "mi" of the
// part's extra data: "indexes" = "sd" when the file exists, "failureBIF" =
// the transcoder version a build failed with, so that the same transcoder is
// not tried again on a file it cannot index. A part without a hash has no
// bundle: its index file counts as absent and is never written or removed.
#include <boost/filesystem/operations.hpp>

#include "CommonFiles.h"
#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "Library/Analysis/BaseIndexFrameFile.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Log.h"
#include "Preferences.h"
#include "Transcoder/CodecManager.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kNs = "mi";

// The bundle's "Contents" folder, or empty for a part without a hash.
fs::path BundleOf(const MediaPart& part)
{
  return part.hash.empty() ? fs::path() : part.getMediaPath();
}
} // namespace

std::string MediaPart::computeIndexFilePath(const std::string& indexName) const
{
  fs::path bundle = BundleOf(*this);
  if (bundle.empty())
    return std::string();
  return (bundle / "Indexes" / ("index-" + indexName + ".bif")).string();
}

bool MediaPart::needsBuildIndexFile(const Database& db)
{
  if (!shouldAnalyze())
    return false;
  if (BaseIndexFrameFile::BIFExistsFor(BundleOf(*this)))
  {
    if (extraDataMap.get(kNs, "indexes").empty())
    {
      extraDataMap.clearNamespace(kNs);
      extraDataMap.set(kNs, "indexes", "sd");
      save(db);
    }
    return false;
  }
  if (extraDataMap.get(kNs, "failureBIF") == CodecManager::kTranscoderVersion)
  {
    Log::Out(LOG_LEVEL_DEBUG,
             "Media part for %s previously failed BIF generation with the same FFMPEG version (%s), skipping BIF "
             "generation",
             file.c_str(), CodecManager::kTranscoderVersion);
    return false;
  }
  if (!extraDataMap.get(kNs, "indexes").empty())
  {
    extraDataMap.clearNamespace(kNs);
    save(db);
  }
  return true;
}

bool MediaPart::buildIndexFile(const Database& db, bool force, int maxWidth, int maxHeight, int secondsBetweenFrames)
{
  if (!shouldAnalyze())
    return true;
  const fs::path bundle = BundleOf(*this);

  std::string mediaURL;
  if (!file.empty() && FileExists(file) && isAsciiSafeText(file))
  {
    mediaURL = file;
  }
  else
  {
    mediaURL = GetLoopbackUrl("/library/parts/", GetServerPort());
    const std::string token = Preferences::Get().getStringValue("ZarnOnlineToken");
    mediaURL += token.empty() ? std::to_string(id) : StringFormat("%d?X-Zarn-Token=%s", id, token.c_str());
  }

  std::vector<MediaStreamPtr> video = getStreams(STREAM_VIDEO);
  if (video.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "buildIndexFile: part has no video stream");
    return false;
  }
  if (bundle.empty())
  {
    Log::Out(LOG_LEVEL_WARNING, "buildIndexFile: part %d has no media bundle, no index file built", id);
    return true;
  }

  bool built = false;
  {
    LongRunningOperation release(db);
    built = BaseIndexFrameFile::Generate(mediaURL, video[0]->codec, video[0]->extraDataMap.get("ma", "profile"),
                                         bundle.string(), secondsBetweenFrames * 1000, duration, maxWidth,
                                         maxHeight, force);
  }
  extraDataMap.clearNamespace(kNs);
  if (built)
    extraDataMap.set(kNs, "indexes", "sd");
  else
    extraDataMap.set(kNs, "failureBIF", CodecManager::kTranscoderVersion);
  save(db);
  return true;
}

bool MediaPart::deleteIndexFile(const Database& db)
{
  bool removed = false;
  const std::string path = computeIndexFilePath("sd");
  if (!path.empty())
    removed = fs::remove(path); // an absent file is no error; others reach the caller
  Log::Out(LOG_LEVEL_VERBOSE, "deleteIndexFile, %s %s", removed ? "removed" : "didn't remove", path.c_str());
  extraDataMap.clearNamespace(kNs);
  save(db);
  return removed;
}

void MediaItem::buildIndexFile(const Database& db, bool force, int maxWidth, int maxHeight, int secondsBetweenFrames)
{
  for (const MediaPartPtr& part : mediaParts)
  {
    try
    {
      part->buildIndexFile(db, force, maxWidth, maxHeight, secondsBetweenFrames);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Could not build the index file of %s (%s)", part->file.c_str(), e.what());
    }
  }
}

void MediaItem::deleteIndexFile(const Database& db)
{
  for (const MediaPartPtr& part : mediaParts)
  {
    try
    {
      part->deleteIndexFile(db);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Could not delete the index file of %s (%s)", part->file.c_str(), e.what());
    }
  }
}
