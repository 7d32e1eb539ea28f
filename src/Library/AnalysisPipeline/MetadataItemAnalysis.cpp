// The analyse (-a) and index (-b) actions, one metadata item at a time. The
// analysis itself, and what follows it, is one orchestration with the
// background analysis after a scan (MediaAnalysis). Index files are the
// running server's work: the scanner only asks for them. Also the item's
// chapter images drawn after an analysis, and the recorded presence of its
// index files, chapter images and deep-analysis files brought in line with
// the disk: each is analysis work on the item's media.
//
// Item-level calls run on the main thread, section-level ones on the front
// end's pool, each task with its own Database. Nothing here locks.

#include <string>

#include "CommonNetwork.h"
#include "HttpClient.h"
#include "Library/AnalysisPipeline/MediaAnalysis.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "MetadataType.h"
#include "RunProblems.h"

void MetadataItem::analyze(double thumbPercent, double artPercent, bool generateThumbs, bool force)
{
  MediaAnalysis::OnRequest(*this, thumbPercent, artPercent, generateThumbs, force);
}

void MetadataItem::indexInServer(bool force)
{
  const std::string path = "/library/metadata/" + std::to_string(id) + "/index?force=" + (force ? "1" : "0");
  const std::string url = GetLoopbackUrl(path, GetServerPort());
  long status = 0;
  HttpClient::Put(url, 90, HttpClient::GetLocalHeaders(), &status, nullptr, true, "", "", "");
  // The request is all the scanner does for the index files: unsent, the
  // run has not done what it was asked, and says so.
  if (!HttpClient::IsSuccess(status))
    RunProblems::NoteIfServerSilent(url);
}

void MetadataItem::analyzeThenIndexInServer(double thumbPercent, double artPercent, bool generateThumbs, bool force)
{
  analyze(thumbPercent, artPercent, generateThumbs, force);
  indexInServer(force);
}

void MetadataItem::buildIndex(const Database& db, int maxWidth, int maxHeight, int secondsBetweenFrames, bool force)
{
  Log::Out(LOG_LEVEL_DEBUG, "Building index (%dx%d) for parts for MetadataItem %d (%s)", maxWidth, maxHeight, id,
           getTitle().c_str());
  for (const MediaItemPtr& media : mediaItems)
    media->buildIndexFile(db, force, maxWidth, maxHeight, secondsBetweenFrames);
}

void MetadataItem::updateChapterImages(const Database& db, bool force)
{
  if (metadataType != METADATA_MOVIE && metadataType != METADATA_EPISODE && metadataType != METADATA_CLIP)
    return;
  MetadataItemPtr current = FindWithFullData(db, id, 1);
  if (!current)
    return;
  const bool stale = current->extraDataMap.get("pv", "chapterImagesStale", false);
  for (const MediaItemPtr& media : current->mediaItems)
    if (force || stale || media->needsChapterThumbnails(db))
      media->extractChapterThumbnails(db, force || stale);
  if (!stale)
    return;
  // The mark is private to the scanner: no change stamp, only the column.
  current->extraDataMap.del("pv", "chapterImagesStale");
  current->saveFields(db, std::vector<std::string>{"extra_data"});
  extraDataMap.del("pv", "chapterImagesStale");
}

void MetadataItem::updateIndexFilePresenceFromDisk(const Database& db)
{
  if (!couldHaveIndexFile())
    return;
  for (const MediaItemPtr& media : mediaItems)
    for (const MediaPartPtr& part : media->mediaParts)
      part->needsBuildIndexFile(db);
}

void MetadataItem::updateChapterImagePresenceFromDisk(const Database& db)
{
  if (!couldHaveChapterImages())
    return;
  for (const MediaItemPtr& media : mediaItems)
    media->updateChapterThumbnailUrls(db);
}

void MetadataItem::updateDeepAnalysisPresenceFromDisk(const Database& db)
{
  if (!couldHaveDeepAnalysisAuxiliaryFiles())
    return;
  for (const MediaItemPtr& media : mediaItems)
    for (const MediaPartPtr& part : media->mediaParts)
      part->needsDeepAnalysis(db, metadataType, false, true);
}
