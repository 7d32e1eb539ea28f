// The analyse (-a) and index (-b) actions, one metadata item at a time. The
// analysis itself, and what follows it, is one orchestration with the
// background analysis after a scan (MediaAnalysis). Index files are the
// running server's work: the scanner only asks for them.
//
// Item-level calls run on the main thread, section-level ones on the front
// end's pool, each task with its own Database. Nothing here locks.

#include <string>

#include "CommonNetwork.h"
#include "HttpClient.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaAnalysis.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"

void MetadataItem::analyze(double thumbPercent, double artPercent, bool generateThumbs, bool force)
{
  MediaAnalysis::OnRequest(*this, thumbPercent, artPercent, generateThumbs, force);
}

void MetadataItem::indexInServer(bool force)
{
  const std::string path = "/library/metadata/" + std::to_string(id) + "/index?force=" + (force ? "1" : "0");
  HttpClient::Put(GetLoopbackUrl(path, GetServerPort()), 90, HttpClient::GetLocalHeaders(), nullptr, nullptr, true, "",
                  "", "");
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
