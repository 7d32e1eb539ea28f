// The analyse (-a) and index (-b) actions, one metadata item at a time. What
// analysing one media item means belongs to the media model
// (MediaItem::buildMediaBundle); here is which media items are analysed, in
// which order, what a watching user interface is told on standard error,
// when a photo goes to automatic tagging, and that chapters get their images.
// Index files are the running server's work: the scanner only asks for them.
//
// Item-level calls run on the main thread, section-level ones on the front
// end's pool, each task with its own Database. Nothing here locks.

#include <cstdio>
#include <string>
#include <vector>

#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "CslBuilder.h"
#include "HttpClient.h"
#include "IVA/ImaggaRequestHandler.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"

namespace
{
// One line, one write: lines of items analysed at once on several threads
// must not interleave.
void Progress(const std::string& line)
{
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool WantsAutoTags(const Database& db, int sectionId)
{
  LibrarySectionPtr section = LibrarySection::Find(db, sectionId);
  return section && section->arePhotoAutoTagsEnabled();
}
} // namespace

void MetadataItem::analyze(double thumbPercent, double artPercent, bool generateThumbs, bool force)
{
  Database db;
  if (!IsLeafType(metadataType))
  {
    for (const MetadataItemPtr& child : findChildren(db))
    {
      MetadataItemPtr loaded = FindWithCompleteData(db, child->id, 1);
      if (loaded)
        loaded->analyze(thumbPercent, artPercent, generateThumbs, force);
    }
    return;
  }

  CslBuilder ids;
  for (const MediaItemPtr& media : mediaItems)
    ids.add(media->id);
  Log::Out(LOG_LEVEL_DEBUG, "Analyzing media parts for item %d (%s): %s", id, getTitle().c_str(), ids.c_str());
  Progress(StringFormat("GUI: Media analysis on %s\n", getFullTitle(db).c_str()));

  for (const MediaItemPtr& media : mediaItems)
    if (!media->buildMediaBundle(db, this, force, thumbPercent, artPercent, generateThumbs))
      Progress("GUI: Media analysis failed\n");
  // The chapters the analysis wrote get their images; drawn ones are drawn
  // again only when the chapters' times moved (or with force).
  if (generateThumbs)
    updateChapterImages(db, force);

  if (metadataType == METADATA_PHOTO && (force || index < 2) && WantsAutoTags(db, librarySectionId))
    ImaggaRequestHandler::ProcessImageAsync(id);

  Progress("GUI: \n");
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
