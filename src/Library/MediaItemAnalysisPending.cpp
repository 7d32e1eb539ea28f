// The media analysis (inspecting parts, storing streams, drawing thumbnails
// and index frames) is not part of this build yet. Until it is, asking for it
// is logged and changes nothing: the item's stored media stay as the scan
// left them.

#include "Library/MediaItem.h"
#include "Log.h"

bool MediaItem::buildMediaBundle(const Database&, MetadataItem*, bool, double, double, bool)
{
  Log::Out(LOG_LEVEL_WARNING, "Media item %d was not analysed: media analysis is not available in this build.", id);
  return true;
}

void MediaItem::buildIndexFile(const Database&, bool, int, int, int)
{
  Log::Out(LOG_LEVEL_WARNING,
           "No index file was built for media item %d: index files are not available in this "
           "build.",
           id);
}
