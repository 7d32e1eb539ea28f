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

// A failure is no result: the log names the item and its file, and the run's
// summary on standard error counts the files (the first named), so that two
// files that failed are not told as one.
void NoteNoImageDrawn(const MetadataItem& item, const MediaItem& media, const char* what)
{
  const std::string file = media.mediaParts.empty() ? std::string() : media.mediaParts.front()->file;
  Log::Out(LOG_LEVEL_ERROR, "Failed to generate %s for %s: no image could be drawn from %s.", what,
           item.getTitle().c_str(), file.c_str());
  RunProblems::Note(RunProblem::ImageNotDrawn, file);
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
    NoteNoImageDrawn(item, media, "new media");
    return;
  }
  Report(StringFormat("Generated new media for %s.", item.getTitle().c_str()));
}

// "Generated" only when an image was drawn: a video whose frames do not
// decode gets none, and an item without chapters has none to get.
void RegenerateChapterImages(const Database& db, const MetadataItem& item, MediaItem& media, bool force)
{
  const MediaItem::ChapterImages images = media.extractChapterThumbnails(db, force);
  const std::string name = item.getTitle();
  const char* title = name.c_str();
  const std::size_t withImage = images.drawn + images.kept;
  if (images.chapters == 0)
    Report(StringFormat("%s has no chapters: there is no chapter thumbnail to generate.", title));
  else if (images.drawn > 0 && withImage == images.chapters)
    Report(StringFormat("Generated new chapter thumbnails for %s.", title));
  else if (images.drawn > 0)
    Report(StringFormat("Generated new chapter thumbnails for %s: %zu of its %zu chapters have one; no image could "
                        "be drawn for the others.",
                        title, withImage, images.chapters));
  else if (images.kept == images.chapters)
    Report(StringFormat("The chapter thumbnails of %s are there already (--force draws them again).", title));
  else
    NoteNoImageDrawn(item, media, "chapter thumbnails");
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
        RegenerateChapterImages(db, *item, *media, force);
      else
        RegenerateMedia(db, *item, *media);
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Error generating thumbnail: %s", e.what());
    RunReport::NoteFailure("the thumbnails of '" + item->getTitle() + "' were not regenerated", e);
  }
}
