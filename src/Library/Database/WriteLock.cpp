#include "Library/Database/WriteLock.h"

namespace
{
thread_local bool t_firstInLine = false;
} // namespace

void WriteLock::lock()
{
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_mutex);
  if (m_depth > 0 && m_owner == me)
  {
    ++m_depth;
    return;
  }
  if (t_firstInLine)
  {
    ++m_firstWaiting;
    m_firstFree.wait(guard, [&] { return m_depth == 0; });
    --m_firstWaiting;
  }
  else
  {
    m_free.wait(guard, [&] { return m_depth == 0 && m_firstWaiting == 0; });
  }
  m_owner = me;
  m_depth = 1;
}

bool WriteLock::try_lock()
{
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_depth > 0)
  {
    if (m_owner != me)
      return false;
    ++m_depth;
    return true;
  }
  if (m_firstWaiting > 0 && !t_firstInLine)
    return false;
  m_owner = me;
  m_depth = 1;
  return true;
}

void WriteLock::unlock()
{
  std::unique_lock<std::mutex> guard(m_mutex);
  if (--m_depth > 0)
    return;
  m_owner = std::thread::id();
  const bool first = m_firstWaiting > 0;
  guard.unlock();
  // One waiter is enough: it takes the lock, or, when another thread came
  // by first, waits again and is woken by that thread's unlock.
  if (first)
    m_firstFree.notify_one();
  else
    m_free.notify_one();
}

WriteLock::FirstInLine::FirstInLine() : m_was(t_firstInLine)
{
  t_firstInLine = true;
}

WriteLock::FirstInLine::~FirstInLine()
{
  t_firstInLine = m_was;
}
