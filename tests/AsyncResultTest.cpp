/*
 * Tests waiting on a result that another thread completes: with and without a timeout, with
 * several waiters, and with wake-ups that complete nothing. Waits that could hang run under a time
 * limit. The last test checks the deadline arithmetic of delay() against the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/thread/xtime.hpp>

#include "AsyncResult.h"
#include "tests/support/BoundedWait.h"

using namespace std::chrono_literals;

namespace
{
// Reached only when a wake-up is lost; a passing test ends far sooner.
constexpr int kTimeoutMs = 10000;

int64_t NanosOf(const boost::xtime& t)
{
  return static_cast<int64_t>(t.sec) * 1000000000 + t.nsec;
}

int64_t NowNanos()
{
  boost::xtime now;
  boost::xtime_get(&now, boost::TIME_UTC_);
  return NanosOf(now);
}

// Wakes the waiters of a result without completing it, as a spurious wake-up would.
class SpuriouslyWokenResult : public AsyncResult
{
public:
  void wakeWithoutCompleting() { m_condition.notify_all(); }
};
} // namespace

TEST(AsyncResultTest, CompletedResultReturnsAtOnce)
{
  AsyncResult result;
  result.complete();
  result.complete();
  zarn_test::RunWithin("waitForCompletion", [&] { result.waitForCompletion(); });
  EXPECT_TRUE(result.waitForCompletion(0));
  // A completed result counts as completed even with no time left to wait.
  EXPECT_TRUE(result.waitForCompletion(-5));
}

TEST(AsyncResultTest, TimedWaitWithoutCompletionReturnsFalse)
{
  for (int ms : {50, 0, -20})
  {
    AsyncResult result;
    EXPECT_FALSE(result.waitForCompletion(ms)) << ms;
  }
}

TEST(AsyncResultTest, CompletionFromAnotherThreadWakesEveryWaiter)
{
  AsyncResult result;
  std::atomic<int> woken{0};
  // A true result adds 1, so a sum of 2 means both waiters saw the completion, even one that began
  // waiting after it.
  std::thread a([&] { woken += result.waitForCompletion(kTimeoutMs); });
  std::thread b([&] { woken += result.waitForCompletion(kTimeoutMs); });
  result.complete();
  a.join();
  b.join();
  EXPECT_EQ(2, woken);
}

TEST(AsyncResultTest, SpuriousWakeUpIsNotReportedAsCompletion)
{
  SpuriouslyWokenResult result;
  std::atomic<bool> returned{false};
  // Starts as true, so the check at the end passes only if the wait really returned false.
  bool completed = true;
  std::thread waiter([&] {
    completed = result.waitForCompletion(300);
    returned = true;
  });
  // Keep waking the waiter until its deadline has passed.
  while (!returned)
  {
    result.wakeWithoutCompleting();
    std::this_thread::sleep_for(1ms);
  }
  waiter.join();
  EXPECT_FALSE(completed);
}

TEST(AsyncResultTest, ErrorCodeResultCarriesTheCode)
{
  for (ErrorCode code : {SUCCESS, ERROR_FAILURE, ERROR_EXCEPTION})
  {
    // Shared with the task thread, whose copy keeps the result alive while complete() runs.
    auto result = std::make_shared<ErrorCodeAsyncResult>();
    std::thread task([result, code] { result->complete(code); });
    ErrorCode seen = SUCCESS;
    zarn_test::RunWithin("waitForCompletion", [&] { seen = result->waitForCompletion(); });
    task.join();
    EXPECT_EQ(code, seen);
  }
}

TEST(AsyncResultTest, DelayAddsAndNormalises)
{
  // Parts may be negative or exceed a second: 1 s and -1500 ms make -500000000 ns, a deadline in
  // the past.
  const struct
  {
    int secs, msecs, nsecs;
    int64_t expectedNanos;
  } cases[] = {
      {0, 250, 0, 250000000},       {2, 1500, 0, 3500000000},  {0, 0, 1500000000, 1500000000},
      {1, -1500, 0, -500000000},    {0, 999, 1000000, 1000000000},
  };
  for (const auto& c : cases)
  {
    // The clock is read on both sides of delay(), so the exact deadline must lie between the two
    // readings plus the offset.
    const int64_t before = NowNanos();
    const boost::xtime deadline = delay(c.secs, c.msecs, c.nsecs);
    const int64_t after = NowNanos();
    EXPECT_GE(deadline.nsec, 0) << c.msecs;
    EXPECT_LT(deadline.nsec, 1000000000) << c.msecs;
    EXPECT_GE(NanosOf(deadline), before + c.expectedNanos) << c.secs << " " << c.msecs << " " << c.nsecs;
    EXPECT_LE(NanosOf(deadline), after + c.expectedNanos) << c.secs << " " << c.msecs << " " << c.nsecs;
  }
}
