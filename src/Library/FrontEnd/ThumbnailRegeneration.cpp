#include "Library/FrontEnd/ThumbnailRegeneration.h"

#include <cstdio>
#include <exception>
#include <string>

#include "CommonStrings.h"
#include "Library/AnalysisPipeline/AnalysisLookahead.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/FrontEnd/RunReport.h"
#include "Log.h"
#include "RunProblems.h"
#include "TerminalText.h"

namespace
{
// Analysis chooses the frames for thumbnail and art itself.
const double kAnalysisChoosesFrame = -1.0;

// One line on standard output, the same text in the log.
void Report(const std::string& message)
{
  TerminalText::Line(stdout, message);
  std::fflush(stdout);
  Log::Out(LOG_LEVEL_DEBUG, "%s", message.c_str());
}

void RegenerateMedia(const Database& db, MetadataItem& item, MediaItem& media)
{
  media.computeHashes(db, true);
  AnalysisLookahead lookahead;
  bool noImageDrawn = false;
  if (!media.buildMediaBundle(db, &item, true, kAnalysisChoosesFrame, kAnalysisChoosesFrame, true, &lookahead,
                              &noImageDrawn))
  {
    // A failure is no result: it goes to the run's summary on standard error.
    Log::Out(LOG_LEVEL_ERROR, "Failed to generate new media for %s.", item.getTitle().c_str());
    RunProblems::Note(RunProblem::ActionFailed, "new media for '" + item.getTitle() + "' could not be generated");
    return;
  }
  media.extractChapterThumbnails(db, true);
  media.save(db);
  // The analysis was redone, but the images are what the user asked for:
  // without one, "Generated" was untrue (a video whose frames cannot be
  // decoded, a file that cannot be read).
  if (noImageDrawn)
  {
    const std::string file = media.mediaParts.empty() ? std::string() : media.mediaParts.front()->file;
    Log::Out(LOG_LEVEL_ERROR, "Failed to generate new media for %s: no image could be drawn from %s.",
             item.getTitle().c_str(), file.c_str());
    RunProblems::Note(RunProblem::ActionFailed, "new media for '" + item.getTitle() +
                                                  "' could not be generated: no image could be drawn from " + file);
    return;
  }
  Report(StringFormat("Generated new media for %s.", item.getTitle().c_str()));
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
        Report(StringFormat("Generated new chapter thumbnails for %s.", item->getTitle().c_str()));
      }
      else
      {
        RegenerateMedia(db, *item, *media);
      }
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Error generating thumbnail: %s", e.what());
    RunReport::NoteFailure("the thumbnails of '" + item->getTitle() + "' were not regenerated", e);
  }
}
