#pragma once
// One-shot completion flags: one thread completes, any number of threads wait.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "ErrorCode.h"

namespace boost
{
struct xtime;
}

class AsyncResult
{
public:
  AsyncResult() = default;
  AsyncResult(const AsyncResult&) = delete;
  AsyncResult& operator=(const AsyncResult&) = delete;

  // Sets the flag for good and wakes every waiter; later calls do nothing.
  void complete();
  void waitForCompletion();
  // Whether the flag was set within the time (a negative time does not wait).
  // Only a completion counts: a wake-up without one keeps waiting until the deadline.
  bool waitForCompletion(int milliseconds);

protected:
  bool m_completed = false;
  std::mutex m_lock;
  std::condition_variable m_condition;
};

template <typename T>
class GenericAsyncResult
{
public:
  GenericAsyncResult() : m_result() {}
  GenericAsyncResult(const GenericAsyncResult&) = delete;
  GenericAsyncResult& operator=(const GenericAsyncResult&) = delete;

  // Called at most once: the result is stored before the flag is set, so the
  // flag's lock orders it before every waiter's read.
  void complete(T result)
  {
    m_result = result;
    m_asyncResult.complete();
  }

  T waitForCompletion()
  {
    m_asyncResult.waitForCompletion();
    return m_result;
  }

private:
  AsyncResult m_asyncResult;
  T m_result;
};

class ErrorCodeAsyncResult : public GenericAsyncResult<ErrorCode>
{
};
typedef std::shared_ptr<ErrorCodeAsyncResult> ErrorCodeAsyncResultPtr;

// The current UTC time plus the given amounts, normalised so that the
// nanoseconds lie in 0..999,999,999 (include <boost/thread/xtime.hpp> to use it).
boost::xtime delay(int secs, int msecs, int nsecs);
