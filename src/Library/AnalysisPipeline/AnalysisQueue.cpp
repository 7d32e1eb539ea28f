#include "Library/AnalysisPipeline/AnalysisQueue.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/AnalysisPipeline/AnalysisLookahead.h"
#include "Library/AnalysisPipeline/MediaAnalysis.h"
#include "Library/Database/WriteLock.h"
#include "Library/Media/MediaItem.h"
#include "Log.h"
#include "MetadataType.h"
#include "RunProblems.h"

AnalysisQueue::AnalysisQueue(ElasticThreadPool& photos, ElasticThreadPool& artistsAndTracks,
                             ElasticThreadPool& others)
  : m_photos(photos), m_artistsAndTracks(artistsAndTracks), m_others(others)
{
}

AnalysisQueue& AnalysisQueue::Background()
{
  static AnalysisQueue* const queue = new AnalysisQueue(g_giantAnalysisPool, g_bigAnalysisPool, g_littleAnalysisPool);
  return *queue;
}

void AnalysisQueue::queue(const PendingAnalysis& entry)
{
  // The analysis begins after the scan: the libraries it needs are loaded
  // meanwhile.
  MediaInspector::OpenLibrariesAhead(entry.metadataType);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.push_back(entry);
}

void AnalysisQueue::flush()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const PendingAnalysis& entry : m_pending)
  {
    if (!m_scheduled.insert(entry.mediaItemId).second)
      continue;
    ElasticThreadPool& pool = poolFor(entry.metadataType);
    if (isTheVideoThread(pool))
    {
      m_videoThread.scheduled(entry.mediaItemId);
      pool.schedule([this, entry] { runOnTheVideoThread(entry); });
    }
    else
    {
      pool.schedule([this, entry] {
        AnalysisLookahead lookahead;
        perform(entry, lookahead);
      });
    }
  }
  m_pending.clear();
}

void AnalysisQueue::wait()
{
  m_photos.stopAndWait();
  m_artistsAndTracks.stopAndWait();
  m_others.stopAndWait();
  // No video task runs now: the thread that opened its files ahead ends too.
  m_videoThread.end();
}

std::vector<PendingAnalysis> AnalysisQueue::takePending()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::exchange(m_pending, {});
}

void AnalysisQueue::perform(const PendingAnalysis& entry, AnalysisLookahead& lookahead)
{
  // The item is released on every way out, so that a later scan can queue
  // it again whatever ended this analysis.
  struct Release
  {
    AnalysisQueue& queue;
    int id;
    ~Release()
    {
      std::lock_guard<std::mutex> lock(queue.m_mutex);
      queue.m_scheduled.erase(id);
    }
  } release{*this, entry.mediaItemId};
  try
  {
    MediaAnalysis::AfterScan(entry.mediaItemId, entry.generateIndex, entry.generateAutoTags, lookahead);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception in worker thread analyzing media item %d: %s", entry.mediaItemId,
             e.what());
    // The next scan analyses it again; the user hears how many wait for it.
    RunProblems::Note(RunProblem::AnalysisNotSaved, "media item " + std::to_string(entry.mediaItemId));
  }
}

ElasticThreadPool& AnalysisQueue::poolFor(int metadataType)
{
  if (metadataType == METADATA_PHOTO)
    return m_photos;
  if (metadataType == METADATA_ARTIST || metadataType == METADATA_TRACK)
    return m_artistsAndTracks;
  return m_others;
}

bool AnalysisQueue::isTheVideoThread(const ElasticThreadPool& pool) const
{
  return &pool == &m_others && pool.maxPoolSize() == 1;
}

void AnalysisQueue::runOnTheVideoThread(const PendingAnalysis& entry)
{
  m_videoThread.taskBegins(entry.mediaItemId);
  // Its items run one after another, so its queue outlasts those of the
  // photo and track pools; each of their threads' write blocks would
  // otherwise keep it waiting, and the run ends with it.
  WriteLock::FirstInLine firstInLine;
  perform(entry, m_videoThread);
}

// The entry points of background analysis.

void MediaItem::QueueBackgroundAnalysis(const Database&, const MediaItemPtr& item, int metadataType,
                                        bool generateIndex, bool generateAutoTags)
{
  AnalysisQueue::Background().queue(PendingAnalysis{item->id, metadataType, generateIndex, generateAutoTags});
}

void MediaItem::FlushPendingBackgroundAnalysis()
{
  AnalysisQueue::Background().flush();
}

void MediaItem::WaitForBackgroundAnalysis()
{
  AnalysisQueue::Background().wait();
}

void MediaItem::PerformBackgroundAnalysis(int id, bool generateIndex, bool generateAutoTags)
{
  AnalysisLookahead lookahead;
  AnalysisQueue::Background().perform(PendingAnalysis{id, -1, generateIndex, generateAutoTags}, lookahead);
}
