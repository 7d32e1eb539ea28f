// The media analysis (inspecting parts, storing streams, drawing thumbnails,
// chapter images and index frames) is not part of this build yet. Until it
// is, asking for it is logged and changes nothing: the item's stored media
// stay as the scan left them, and the queue of items to analyse is emptied
// without work.

#include "Library/MediaItem.h"

#include <mutex>

#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"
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

void MediaItem::extractChapterThumbnails(const Database&, bool)
{
  Log::Out(LOG_LEVEL_WARNING,
           "No chapter images were made for media item %d: chapter images are not available in this build.", id);
}

void MediaItem::FlushPendingBackgroundAnalysis()
{
  std::lock_guard<std::mutex> lock(g_mapMutex);
  if (!g_pendingAnalysisItems.empty())
    Log::Out(LOG_LEVEL_WARNING, "%lu media items were not analysed: media analysis is not available in this build.",
             static_cast<unsigned long>(g_pendingAnalysisItems.size()));
  g_pendingAnalysisItems.clear();
}

void MediaItem::WaitForBackgroundAnalysis()
{
  g_giantAnalysisPool.stopAndWait();
  g_bigAnalysisPool.stopAndWait();
  g_littleAnalysisPool.stopAndWait();
}
