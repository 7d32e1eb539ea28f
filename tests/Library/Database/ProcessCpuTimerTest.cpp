// The CPU timer of the write blocks and loaders: the time of all the
// process's threads, read once for many timers without losing track of it.
#include "Library/Database/ProcessCpuTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace
{
std::int64_t ProcessCpuNs()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
} // namespace

TEST(ProcessCpuTimerTest, CountsTheTimeOfEveryThreadButNotAnIdleWait)
{
  ProcessCpuTimer timer;
  std::thread first([] { zarn_test::UseProcessorFor(150ms); });
  std::thread second([] { zarn_test::UseProcessorFor(150ms); });
  first.join();
  second.join();
  const double slack = static_cast<double>(ProcessCpuTimer::kMostUnseenNanoseconds) / 1e9;
  EXPECT_GE(timer.seconds(), 0.3 - slack);
  EXPECT_GE(timer.milliseconds(), 300 - slack * 1000);

  ProcessCpuTimer idle;
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(idle.seconds(), 0.05);
}

// One reading serves the timers of the whole process for a span in which
// its threads cannot use more than the bound between them, even with every
// processor busy. A thread that reads the clock as fast as it can while the
// process's other threads idle finds each reading behind its own time by no
// more than that span.
TEST(ProcessCpuTimerTest, ABusyThreadsReadingsLagItsTimeByNoMoreThanTheSpanOfOneReading)
{
  const long processors = std::max(1L, sysconf(_SC_NPROCESSORS_CONF));
  const std::int64_t span = ProcessCpuTimer::kMostUnseenNanoseconds / processors;
  std::int64_t worstLag = 0;
  int served = 0;
  std::int64_t previous = -1;
  const std::int64_t until = ProcessCpuNs() + 300'000'000;
  while (ProcessCpuNs() < until)
  {
    const std::int64_t before = ProcessCpuNs();
    const std::int64_t reading = ProcessCpuTimer::Now();
    worstLag = std::max(worstLag, before - reading);
    if (reading == previous)
      ++served;
    previous = reading;
  }
  EXPECT_LE(worstLag, span);
  // Most readings were served from an earlier one.
  EXPECT_GT(served, 1000);
}

// While eight threads keep the processors busy reading the clock, no thread
// sees the time go back, and no reading is ahead of the process's time.
TEST(ProcessCpuTimerTest, ReadingsNeverGoBackNorAheadWhileManyThreadsReadThem)
{
  std::atomic<int> ahead{0}, backwards{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      std::int64_t previous = 0;
      const std::int64_t until = ProcessCpuNs() + 2'000'000'000;
      for (int n = 0; n < 200'000 && ProcessCpuNs() < until; ++n)
      {
        const std::int64_t reading = ProcessCpuTimer::Now();
        if (reading > ProcessCpuNs())
          ++ahead;
        if (reading < previous)
          ++backwards;
        previous = reading;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(0, ahead.load());
  EXPECT_EQ(0, backwards.load());
}
