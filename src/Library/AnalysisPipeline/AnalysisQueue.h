#pragma once
// The queue of background analysis: every media item that a scan adds, or
// whose files change, is queued while the scan runs (QueueBackgroundAnalysis)
// and handed to the analysis pools once the scan and refresh of the run are
// over (FlushPendingBackgroundAnalysis); the run waits for the pools at its
// end (WaitForBackgroundAnalysis). Those entry points of MediaItem delegate
// to the process's queue (Background).
//
// It owns what scheduling needs: the entries not flushed yet, the media items
// scheduled or under analysis in this process (one is never analysed twice
// at the same time: an entry queued again meanwhile is dropped by the flush),
// the choice of pool (photos to the photo pool, artists and tracks to the
// track pool, the rest to the pool of the one video thread), and that
// thread's look-ahead, which asks for what its next tasks need while it
// analyses one, and opens the next one's file on a helper thread of its own
// (VideoThreadLookahead). Each task runs the analysis after a scan
// (MediaAnalysis::AfterScan) on its own Database.
//
// Threads: queueing on the scanning thread, flushing and waiting on the main
// thread, tasks on the pools, the video thread's next file opened on the
// look-ahead's helper; everything but the video thread's look-ahead is
// guarded by one mutex, held over a whole flush.

#include <cstddef>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Library/AnalysisPipeline/VideoThreadLookahead.h"

class AnalysisLookahead;
class ElasticThreadPool;

// One media item queued for analysis after the scan.
struct PendingAnalysis
{
  int mediaItemId = -1;
  // The metadata type it was queued with: it chooses the pool.
  int metadataType = -1;
  // Whether the running server is asked to build its index files.
  bool generateIndex = false;
  // Whether a photo is handed to automatic tagging.
  bool generateAutoTags = false;
};

class AnalysisQueue
{
public:
  AnalysisQueue(ElasticThreadPool& photos, ElasticThreadPool& artistsAndTracks, ElasticThreadPool& others);
  AnalysisQueue(const AnalysisQueue&) = delete;
  AnalysisQueue& operator=(const AnalysisQueue&) = delete;

  // The queue of this process, on the process-wide analysis pools; made on
  // first use (thread-safe), never freed.
  static AnalysisQueue& Background();

  // Appends the entry; nothing is tested or scheduled. The inspector
  // libraries of its type begin to load meanwhile.
  void queue(const PendingAnalysis& entry);
  // Schedules the entries in queue order, one task per media item not
  // scheduled or running yet, and empties the queue.
  void flush();
  // Runs every scheduled task to its end: the photo pool, then the track
  // pool, then the others' pool; then the video thread's helper ends.
  void wait();
  // The entries not flushed yet, oldest first; they leave the queue.
  std::vector<PendingAnalysis> takePending();

  // The analysis of one entry on this thread (the body of a task), with the
  // look-ahead given; the media item is no longer counted as scheduled
  // afterwards, however the analysis ended. Never throws.
  void perform(const PendingAnalysis& entry, AnalysisLookahead& lookahead);

private:
  ElasticThreadPool& poolFor(int metadataType);
  // Whether the pool runs one task at a time: the one video thread's.
  bool isTheVideoThread(const ElasticThreadPool& pool) const;
  void runOnTheVideoThread(const PendingAnalysis& entry);

  ElasticThreadPool& m_photos;
  ElasticThreadPool& m_artistsAndTracks;
  ElasticThreadPool& m_others;
  std::mutex m_mutex;
  std::vector<PendingAnalysis> m_pending;
  std::unordered_set<int> m_scheduled;
  VideoThreadLookahead m_videoThread;
};
