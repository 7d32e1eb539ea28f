#include "AsyncResult.h"

#include <algorithm>
#include <chrono>

#include <boost/thread/xtime.hpp>

void AsyncResult::complete()
{
  // Notified under the lock: a waiter that sees the flag may destroy the
  // result at once, so complete() must be done with it before the unlock.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_completed)
    return;
  m_completed = true;
  m_condition.notify_all();
}

void AsyncResult::waitForCompletion()
{
  std::unique_lock<std::mutex> lock(m_lock);
  m_condition.wait(lock, [this] { return m_completed; });
}

bool AsyncResult::waitForCompletion(int milliseconds)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate form: a spurious wake-up must not pass for a completion.
  return m_condition.wait_until(lock, deadline, [this] { return m_completed; });
}

boost::xtime delay(int secs, int msecs, int nsecs)
{
  constexpr int64_t kNanosPerSecond = 1000000000;
  boost::xtime now;
  boost::xtime_get(&now, boost::TIME_UTC_);

  int64_t nanos = static_cast<int64_t>(now.nsec) + static_cast<int64_t>(msecs % 1000) * 1000000 + nsecs;
  int64_t seconds = static_cast<int64_t>(now.sec) + secs + msecs / 1000;
  seconds += nanos / kNanosPerSecond;
  nanos %= kNanosPerSecond;
  if (nanos < 0)
  {
    nanos += kNanosPerSecond;
    --seconds;
  }

  boost::xtime result;
  result.sec = seconds;
  result.nsec = static_cast<boost::xtime::xtime_nsec_t>(nanos);
  return result;
}
