#pragma once
// A thread of its own that runs one job at a time for one owner: the owner
// starts a job, goes on with its own work, and waits for the job before it
// reads what the job made or starts the next one. Waiting orders the job's
// writes before the owner's reads.
//
// The thread starts with the object and ends with it, after the job under
// way (if any) and then the exit work given to the constructor, which runs
// on the thread as its last act.
//
// One owner thread; the job runs on the object's thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class SingleJobThread
{
public:
  // Throws std::system_error when no thread can be started.
  explicit SingleJobThread(std::function<void()> atExit = {});
  ~SingleJobThread();
  SingleJobThread(const SingleJobThread&) = delete;
  SingleJobThread& operator=(const SingleJobThread&) = delete;

  // Hands the thread a job, after waiting for the one before it. A job must
  // not throw.
  void start(std::function<void()> job);
  // Returns once no job runs.
  void wait();

private:
  void run();

  std::function<void()> m_atExit;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::function<void()> m_job;
  bool m_busy = false;
  bool m_ending = false;
  std::thread m_thread;
};
