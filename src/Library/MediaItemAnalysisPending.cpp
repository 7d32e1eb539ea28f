// Index-frame files are built by an auxiliary transcoder that this build
// does not have: asking for one is logged and changes nothing.

#include "Library/MediaItem.h"
#include "Log.h"

void MediaItem::buildIndexFile(const Database&, bool, int, int, int)
{
  Log::Out(LOG_LEVEL_WARNING,
           "No index file was built for media item %d: index files are not available in this "
           "build.",
           id);
}
