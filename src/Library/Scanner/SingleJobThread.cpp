/*
 * A single mutex and condition variable serve both sides: setting m_busy hands run() a job, and
 * clearing it lets start() or wait() go on.
 */
#include "Library/Scanner/SingleJobThread.h"

#include <utility>

SingleJobThread::SingleJobThread(std::function<void()> atExit)
  : m_atExit(std::move(atExit)), m_thread([this] { run(); })
{
}

SingleJobThread::~SingleJobThread()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ending = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void SingleJobThread::start(std::function<void()> job)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_busy; });
  m_job = std::move(job);
  m_busy = true;
  lock.unlock();
  m_changed.notify_all();
}

void SingleJobThread::wait()
{
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_busy; });
}

void SingleJobThread::run()
{
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true)
  {
    m_changed.wait(lock, [this] { return m_busy || m_ending; });
    // Tests m_busy rather than m_ending, so a job handed over just before destruction still runs.
    if (!m_busy)
      break;
    std::function<void()> job = std::move(m_job);
    lock.unlock();
    job();
    // Destroys the job's captures, outside the lock, before wait() can return.
    job = nullptr;
    lock.lock();
    m_busy = false;
    m_changed.notify_all();
  }
  lock.unlock();
  if (m_atExit)
    m_atExit();
}
