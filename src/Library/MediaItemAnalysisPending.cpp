// Index-frame files are built by an auxiliary transcoder, and chapter images
// by a pass this build does not have: asking for either is logged and changes
// nothing.

#include "Library/MediaItem.h"
#include "Log.h"

void MediaItem::buildIndexFile(const Database&, bool, int, int, int)
{
  Log::Out(LOG_LEVEL_WARNING,
           "No index file was built for media item %d: index files are not available in this "
           "build.",
           id);
}

void MediaItem::extractChapterThumbnails(const Database&, bool)
{
  Log::Out(LOG_LEVEL_WARNING,
           "No chapter images were made for media item %d: chapter images are not available in this build.", id);
}
