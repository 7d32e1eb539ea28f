#pragma once
// The look-ahead of the one thread that analyses videos (the pool of every
// item but photos, artists and tracks, while it has one thread). That thread
// runs its tasks one after another, each mostly waiting on the inspection of
// a file, and its run ends the scanner's: while it analyses one video it asks
// for what its next tasks need first. A task begins with a save of its item,
// an item that a first scan filed saves again at once with that scan's date,
// and one without a poster ends with the save of its images: the stamps of
// the next two tasks' saves are asked for by the time one task's analysis
// begins (those of the task after next then), and the next task's first file
// is opened on a helper (InspectorAhead), so that neither is waited for
// when its turn comes. The helper that opens files is its own member, so
// that the queue that owns the look-ahead owns that thread too: it ends
// when the queue has waited for the video thread's tasks (end()).
//
// The queue (AnalysisQueue) tells it which tasks it scheduled for the thread,
// in order, and when each begins; the thread hands it to each analysis it
// runs. The scheduled tasks are guarded by its own mutex; what was asked
// for, the helper, and the rest, are touched by the thread that runs the
// tasks alone (and by end(), once no task runs).

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Library/Analysis/InspectorAhead.h"
#include "Library/AnalysisPipeline/AnalysisLookahead.h"

class VideoThreadLookahead : public AnalysisLookahead
{
public:
  VideoThreadLookahead() = default;

  // A task for the media item was scheduled on the thread, behind the others.
  void scheduled(int mediaItemId);
  // The task for the media item begins on the calling thread.
  void taskBegins(int mediaItemId);
  // No task runs, and none is scheduled until the next flush: the helper
  // thread ends, closing any file opened for nothing.
  void end();

  std::optional<std::shared_ptr<MediaInspector>> takeInspector(int metadataType, const std::string& file) override;

protected:
  void analysisBegins(const Database& db, const MediaItem& media, bool savesImages) override;

private:
  // What a task needs first: the stamps of its saves and the file it opens first.
  struct NextTask
  {
    // Whether its analysis saves its metadata item a second time at once,
    // with the date of the scan that first found it.
    bool movesFirstScanDate = false;
    // Whether it ends with the save of its images: a video without a poster
    // whose first file can have images drawn.
    bool savesImages = false;
    // The metadata type its inspectors are made for, and its first part's file.
    int metadataType = -1;
    std::string firstFile;
  };
  // A failed read finds nothing: the saves then ask for their stamps
  // themselves, and the file is opened when its turn comes.
  static std::optional<NextTask> ReadNextTask(const Database& db, int mediaItemId);
  // The media items of the tasks scheduled and not begun, the next first, at
  // most count of them.
  std::vector<int> upcoming(std::size_t count);

  std::mutex m_mutex;
  std::deque<int> m_scheduled;
  // The tasks whose stamps were asked for, in the order they run, and what
  // each was found to need; asked for on m_thread, whose stamps and helper
  // they are.
  std::deque<std::pair<int, std::optional<NextTask>>> m_asked;
  std::thread::id m_thread;
  // Opens the next task's first file.
  InspectorAhead m_inspectors;
};
