#include "Library/FrontEnd/ThumbnailRegeneration.h"

#include <cstdio>
#include <exception>
#include <string>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Media/AnalysisLookahead.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"

namespace
{
// Analysis chooses the frames for thumbnail and art itself.
const double kAnalysisChoosesFrame = -1.0;

// One line on standard output, the same text in the log.
void Report(LogLevel level, const std::string& message)
{
  std::printf("%s\n", message.c_str());
  std::fflush(stdout);
  Log::Out(level, "%s", message.c_str());
}

void RegenerateMedia(const Database& db, MetadataItem& item, MediaItem& media)
{
  media.computeHashes(db, true);
  AnalysisLookahead lookahead;
  if (!media.buildMediaBundle(db, &item, true, kAnalysisChoosesFrame, kAnalysisChoosesFrame, true, &lookahead))
  {
    Report(LOG_LEVEL_ERROR, StringFormat("Failed to generate new media for %s.", item.getTitle().c_str()));
    return;
  }
  media.extractChapterThumbnails(db, true);
  media.save(db);
  Report(LOG_LEVEL_DEBUG, StringFormat("Generated new media for %s.", item.getTitle().c_str()));
}
} // namespace

void ThumbnailRegeneration::extractFrames(const Database& db, const std::shared_ptr<MetadataItem>& item,
                                          bool chapterThumbsOnly, bool force)
{
  try
  {
    for (const MediaItemPtr& media : item->mediaItems)
    {
      if (chapterThumbsOnly)
      {
        media->extractChapterThumbnails(db, force);
        Report(LOG_LEVEL_DEBUG, StringFormat("Generated new chapter thumbnails for %s.", item->getTitle().c_str()));
      }
      else
      {
        RegenerateMedia(db, *item, *media);
      }
    }
  }
  catch (const std::exception& e)
  {
    std::printf("Error generating thumbnail: %s\n", e.what());
    std::fflush(stdout);
    Log::Out(LOG_LEVEL_ERROR, "Error generating thumbnail: %s", e.what());
  }
}
