#include "ElasticThreadPool.h"

#include <algorithm>
#include <set>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "Log.h"

struct ElasticThreadPool::WorkGuard
{
  explicit WorkGuard(boost::asio::io_context& io) : guard(boost::asio::make_work_guard(io)) {}
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
};

constexpr std::chrono::milliseconds ElasticThreadPool::kDefaultIdleTime;

ElasticThreadPool::ElasticThreadPool(std::size_t minPoolSize, std::size_t maxPoolSize,
                                     std::chrono::milliseconds idleTime)
  : m_ioService(new boost::asio::io_context()), m_work(new WorkGuard(*m_ioService)),
    m_minPoolSize(minPoolSize), m_maxPoolSize(maxPoolSize), m_idleTime(idleTime)
{
}

ElasticThreadPool::~ElasticThreadPool()
{
  stopAndWait();
}

void ElasticThreadPool::schedule(const Task& task)
{
  std::vector<ThreadPtr> leavers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    leavers.swap(m_leavers);
    ensureThreads();
    boost::asio::post(*m_ioService, [this, task] { runner(task); });
  }
  reapLeavers(leavers);
}

void ElasticThreadPool::resize(std::size_t minSize, std::size_t maxSize)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_minPoolSize = minSize;
  m_maxPoolSize = maxSize;
}

std::size_t ElasticThreadPool::threadCount() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_threads.size();
}

std::size_t ElasticThreadPool::maxPoolSize() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_maxPoolSize;
}

void ElasticThreadPool::stopAndWait()
{
  std::lock_guard<std::mutex> stopLock(m_stopMutex);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_work.reset();
  m_deathCond.notify_all();

  // A task scheduled while the pool drains may start another worker, so the
  // joins repeat until no unjoined thread is left. Only this caller joins
  // entries of m_threads, so reading joinable() here races with nobody.
  for (;;)
  {
    std::vector<ThreadPtr> toJoin;
    toJoin.swap(m_leavers);
    for (const auto& entry : m_threads)
      if (entry.second->joinable())
        toJoin.push_back(entry.second);
    if (toJoin.empty())
      break;
    lock.unlock();
    reapLeavers(toJoin);
    lock.lock();
  }

  m_threads.clear();
  m_ioService->restart();
  m_work.reset(new WorkGuard(*m_ioService));

  // Tasks scheduled after every worker had left the drained queue are still
  // queued: give them threads as a new pool would.
  const std::size_t wanted = std::min(m_tasks, m_maxPoolSize);
  while (m_threads.size() < wanted && addThread())
  {
  }
}

void ElasticThreadPool::ensureThreads()
{
  ++m_tasks;
  if (m_tasks >= m_threads.size() && m_threads.size() < m_maxPoolSize)
    addThread();
  else
    m_deathCond.notify_one();
}

bool ElasticThreadPool::addThread()
{
  try
  {
    auto thread = std::make_shared<std::thread>(&ElasticThreadPool::run, this);
    // Assignment, not emplace: a joined thread still listed during a drain may
    // share its id with the new one, which must not go untracked.
    m_threads[thread->get_id()] = thread;
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't add a new thread to the pool of size %zu: %s", m_threads.size(),
             e.what());
    return false;
  }
}

void ElasticThreadPool::run()
{
  try
  {
    m_ioService->run();
  }
  catch (const ThreadSuicideException&)
  {
  }
}

void ElasticThreadPool::runner(const Task& task)
{
  try
  {
    task();
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Uncaught exception running threadpool task: %s", e.what());
  }

  std::unique_lock<std::mutex> lock(m_mutex);
  --m_tasks;

  auto mayLeave = [this] {
    return m_work && m_tasks < m_threads.size() && m_threads.size() > m_minPoolSize;
  };
  if (!mayLeave())
    return;

  const auto deadline = std::chrono::steady_clock::now() + m_idleTime;
  if (m_deathCond.wait_until(lock, deadline) == std::cv_status::no_timeout)
    return;

  // Every idle worker tested the pool before its wait; tested again now, the
  // workers that time out together cannot take the pool below its minimum, and
  // none leaves once a stop has begun or queued work needs it.
  if (!mayLeave())
    return;

  auto self = m_threads.find(std::this_thread::get_id());
  if (self != m_threads.end())
  {
    m_leavers.push_back(self->second);
    m_threads.erase(self);
  }
  throw ThreadSuicideException();
}

void ElasticThreadPool::reapLeavers(std::vector<ThreadPtr>& leavers)
{
  for (auto& thread : leavers)
    if (thread->joinable())
      thread->join();
  leavers.clear();
}
