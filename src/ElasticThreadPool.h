#pragma once
// A pool of worker threads that grows on demand and shrinks when idle.
//
// A pool starts with no thread. Each `schedule` adds a thread while the
// unfinished tasks (the new one included) are at least as many as the threads
// and the maximum is not reached; a pool at its maximum queues the task for
// the next free worker. A worker that finds nothing to do after a task waits
// up to the idle time (10 s unless the owner says otherwise) and then leaves,
// as long as the pool still holds more threads than its minimum.
//
// Thread safety: every operation may be called from any thread, except
// `stopAndWait` (and so the destructor) from one of the pool's own tasks,
// which would wait for itself.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace boost
{
namespace asio
{
class io_context;
}
} // namespace boost

// Thrown by an idle worker to leave the task queue; never escapes the pool.
class ThreadSuicideException : public std::exception
{
};

class ElasticThreadPool
{
public:
  typedef std::function<void()> Task;

  static constexpr std::chrono::milliseconds kDefaultIdleTime{10000};

  ElasticThreadPool(std::size_t minPoolSize, std::size_t maxPoolSize,
                    std::chrono::milliseconds idleTime = kDefaultIdleTime);
  ~ElasticThreadPool();
  ElasticThreadPool(const ElasticThreadPool&) = delete;
  ElasticThreadPool& operator=(const ElasticThreadPool&) = delete;

  // Queues the task; never waits for a task and never throws towards the caller
  // for want of a thread (the task then runs on a thread that exists or comes later).
  void schedule(const Task& task);

  // New bounds, applied from the next scheduling and the next idle test on;
  // no thread is started or stopped here.
  void resize(std::size_t minSize, std::size_t maxSize);

  // Runs every task scheduled so far to its end, joins the workers and leaves
  // the pool empty and ready to take new tasks.
  void stopAndWait();

  std::size_t threadCount() const;
  std::size_t maxPoolSize() const;

private:
  struct WorkGuard;
  typedef std::shared_ptr<std::thread> ThreadPtr;

  void ensureThreads();
  bool addThread();
  void run();
  void runner(const Task& task);
  // Joins workers that left through the idle rule; called without m_mutex.
  void reapLeavers(std::vector<ThreadPtr>& leavers);

  std::unique_ptr<boost::asio::io_context> m_ioService;
  std::map<std::thread::id, ThreadPtr> m_threads;
  mutable std::mutex m_mutex;
  // Serialises stopAndWait: only one caller may join the workers.
  std::mutex m_stopMutex;
  std::condition_variable m_deathCond;
  std::unique_ptr<WorkGuard> m_work;
  // Workers that left through the idle rule and still have to be joined, so
  // that no thread outlives the queue it was running.
  std::vector<ThreadPtr> m_leavers;
  std::size_t m_tasks = 0;
  std::size_t m_minPoolSize;
  std::size_t m_maxPoolSize;
  std::chrono::milliseconds m_idleTime;
};
