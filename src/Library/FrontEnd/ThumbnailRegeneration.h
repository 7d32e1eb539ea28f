#pragma once
// Regeneration of what analysis derives from one metadata item's files (the
// generate action): part hashes, the media bundle with thumbnail and art, and
// chapter images, or the chapter images alone. Each media item made anew is
// reported in one line on standard output and in the log (of chapter images,
// also an item that has no chapters, or whose images were all there); one
// that failed, or from whose file no image could be drawn, is logged and
// noted for the run's summary on standard error (RunReport, RunProblems).
//
// Runs on the main thread. Only the media items loaded with the item are
// processed, so the caller loads it with its media (FindWithFullData).

#include <memory>

class Database;
class MetadataItem;

class ThumbnailRegeneration
{
public:
  // Without chapterThumbsOnly everything is made again whatever force says;
  // with it, force decides whether chapter images already present are redone.
  // No standard exception leaves: the first one is logged ("Error generating
  // thumbnail: %s") and noted, and the media items after it are skipped.
  static void extractFrames(const Database& db, const std::shared_ptr<MetadataItem>& item, bool chapterThumbsOnly,
                            bool force);
};
