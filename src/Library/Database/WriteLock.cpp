#include "Library/Database/WriteLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
thread_local bool t_firstInLine = false;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word must be a plain 32-bit integer");

// Sleeps while word holds seen; returns at once when it no longer does, and
// may return early (a signal): the caller looks again either way.
void FutexWait(std::atomic<uint32_t>& word, uint32_t seen)
{
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

// Wakes one thread sleeping on word; never sleeps itself.
void FutexWakeOne(std::atomic<uint32_t>& word)
{
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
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
  const bool first = t_firstInLine;
  std::atomic<uint32_t>& word = first ? m_firstFree : m_free;
  int& waiting = first ? m_firstWaiting : m_othersWaiting;
  ++waiting;
  while (m_depth > 0 || (!first && m_firstWaiting > 0))
  {
    const uint32_t seen = word.load(std::memory_order_relaxed);
    guard.unlock();
    FutexWait(word, seen);
    guard.lock();
  }
  --waiting;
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
  if (!first && m_othersWaiting == 0)
    return;
  std::atomic<uint32_t>& word = first ? m_firstFree : m_free;
  word.fetch_add(1, std::memory_order_relaxed);
  guard.unlock();
  // One waiter is enough: it takes the lock, or, when another thread came
  // by first, waits again and is woken by that thread's unlock.
  FutexWakeOne(word);
}

WriteLock::FirstInLine::FirstInLine() : m_was(t_firstInLine)
{
  t_firstInLine = true;
}

WriteLock::FirstInLine::~FirstInLine()
{
  t_firstInLine = m_was;
}
