/*
 * Checks how a thread pool grows, shrinks, queues and stops. Tasks that block on a shared gate
 * hold workers in place, so thread counts can be read while nothing moves; opening the gate then
 * lets the pool drain. Conditions that depend on other threads are polled or awaited with a limit,
 * and stopAndWait runs under one too, so a stuck pool shows up as a failure. Counts that the tasks
 * raise are compared after the pool has stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AsyncResult.h"
#include "ElasticThreadPool.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using zarn_test::RunWithin;
using zarn_test::WaitUntil;

namespace
{
// Long enough for a slow machine; in a passing run the gate opens well before it.
constexpr int kGateTimeoutMs = 10000;

// Blocking tasks that count how many run at once. Every task waits on the
// gate with a timeout, so a broken pool fails the test instead of hanging it.
class BlockingTasks
{
public:
  // The returned closure keeps a pointer to this object, so the pool has to be stopped before the
  // object goes out of scope.
  ElasticThreadPool::Task task()
  {
    return [this] {
      int now = ++m_running;
      int seen = m_maxRunning.load();
      // Raises the recorded maximum without a lock. A failed exchange reloads seen with the
      // current maximum, so the loop ends as soon as this thread has stored its value or another
      // has stored one at least as large.
      while (now > seen && !m_maxRunning.compare_exchange_weak(seen, now))
      {
      }
      // Counted after the maximum is updated, so a test that sees started() reach 4 can rely on
      // those tasks being in maxRunning().
      ++m_started;
      m_gate.waitForCompletion(kGateTimeoutMs);
      --m_running;
      ++m_finished;
    };
  }
  void open() { m_gate.complete(); }
  int started() const { return m_started; }
  int finished() const { return m_finished; }
  int maxRunning() const { return m_maxRunning; }

private:
  AsyncResult m_gate;
  std::atomic<int> m_running{0};
  std::atomic<int> m_maxRunning{0};
  std::atomic<int> m_started{0};
  std::atomic<int> m_finished{0};
};

void StopWithin(ElasticThreadPool& pool)
{
  RunWithin("stopAndWait", [&] { pool.stopAndWait(); });
}
} // namespace

TEST(ElasticThreadPoolTest, DefaultIdleTimeIsTenSeconds)
{
  EXPECT_EQ(std::chrono::milliseconds(10000), ElasticThreadPool::kDefaultIdleTime);
}

TEST(ElasticThreadPoolTest, StartsWithoutThreadsEvenWithAMinimum)
{
  // The minimum of 2 limits how far the pool shrinks; it does not start threads in advance.
  ElasticThreadPool pool(2, 4);
  EXPECT_EQ(0u, pool.threadCount());
}

TEST(ElasticThreadPoolTest, GrowsToItsMaximumAndQueuesTheRest)
{
  ElasticThreadPool pool(0, 4);
  BlockingTasks tasks;
  for (int i = 0; i < 6; ++i)
    pool.schedule(tasks.task());

  ASSERT_TRUE(WaitUntil([&] { return tasks.started() == 4; })) << tasks.started();
  // Every worker is blocked, so the two queued tasks cannot have started.
  EXPECT_EQ(4, tasks.started());
  EXPECT_EQ(4u, pool.threadCount());

  tasks.open();
  StopWithin(pool);
  EXPECT_EQ(6, tasks.finished());
  // Also covers the two queued tasks: they ran on workers that had become free, not on extra
  // threads.
  EXPECT_EQ(4, tasks.maxRunning());
}

TEST(ElasticThreadPoolTest, SingleThreadRunsTasksInSchedulingOrder)
{
  // With a maximum of one thread, tasks cannot overtake each other, so the recorded order is the
  // order of the queue.
  ElasticThreadPool pool(0, 1);
  std::mutex mutex;
  std::vector<int> order;
  for (int i = 0; i < 20; ++i)
    pool.schedule([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    });
  StopWithin(pool);

  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i)
    expected[i] = i;
  EXPECT_EQ(expected, order);
}

TEST(ElasticThreadPoolTest, IdleWorkerLeavesAfterTheIdleTime)
{
  // With a minimum of 0 even the last worker may leave, here after 20 ms without work.
  ElasticThreadPool pool(0, 4, 20ms);
  AsyncResult done;
  pool.schedule([&] { done.complete(); });
  ASSERT_TRUE(done.waitForCompletion(kGateTimeoutMs));
  EXPECT_TRUE(WaitUntil([&] { return pool.threadCount() == 0; }));
}

TEST(ElasticThreadPoolTest, TaskScheduledWhileAWorkerIdlesStartsAThreadAndTheIdleOneStillLeaves)
{
  // The idle time is long enough that the first worker is normally still waiting when the next
  // task is scheduled.
  ElasticThreadPool pool(0, 4, 1000ms);
  AsyncResult first;
  pool.schedule([&] { first.complete(); });
  ASSERT_TRUE(first.waitForCompletion(kGateTimeoutMs));

  BlockingTasks tasks;
  pool.schedule(tasks.task());
  const std::size_t threadsAfterSchedule = pool.threadCount();
  ASSERT_TRUE(WaitUntil([&] { return tasks.started() == 1; }));
  // Below its maximum the pool starts a thread rather than waking the idle one
  // (unless the idle one had already left).
  EXPECT_GE(threadsAfterSchedule, 1u);
  // The blocked worker cannot leave, so a count of one means the idle worker has timed out.
  EXPECT_TRUE(WaitUntil([&] { return pool.threadCount() == 1; }));
  EXPECT_EQ(0, tasks.finished());

  tasks.open();
  StopWithin(pool);
  EXPECT_EQ(1, tasks.finished());
}

// Every idle worker tests the pool before it waits; when several time out
// together, each must test again, or all of them leave and the pool falls
// below its minimum.
TEST(ElasticThreadPoolTest, IdleWorkersTimingOutTogetherKeepTheMinimum)
{
  const auto idle = 20ms;
  ElasticThreadPool pool(2, 4, idle);
  BlockingTasks tasks;
  for (int i = 0; i < 4; ++i)
    pool.schedule(tasks.task());
  ASSERT_TRUE(WaitUntil([&] { return tasks.started() == 4; }));
  // All four must exist before the gate opens, because the test needs several workers to become
  // idle at about the same moment.
  ASSERT_EQ(4u, pool.threadCount());

  tasks.open();
  ASSERT_TRUE(WaitUntil([&] { return tasks.finished() == 4; }));
  // Waits for two or fewer rather than exactly two, so that a pool that drops too far reaches the
  // check below and fails there.
  ASSERT_TRUE(WaitUntil([&] { return pool.threadCount() <= 2; }));
  // Give the idle rule many more rounds: the count must stay at the minimum.
  std::this_thread::sleep_for(idle * 10);
  EXPECT_EQ(2u, pool.threadCount());
  StopWithin(pool);
}

TEST(ElasticThreadPoolTest, ResizeBelowTheThreadCountStartsAndStopsNothing)
{
  ElasticThreadPool pool(0, 4);
  BlockingTasks tasks;
  for (int i = 0; i < 4; ++i)
    pool.schedule(tasks.task());
  ASSERT_TRUE(WaitUntil([&] { return tasks.started() == 4; }));

  // A lower maximum does not end running workers. The fifth task is only queued, since 4 threads
  // already exceed the new limit of 1.
  pool.resize(0, 1);
  EXPECT_EQ(1u, pool.maxPoolSize());
  EXPECT_EQ(4u, pool.threadCount());
  pool.schedule(tasks.task());
  EXPECT_EQ(4u, pool.threadCount());

  tasks.open();
  StopWithin(pool);
  EXPECT_EQ(5, tasks.finished());
}

TEST(ElasticThreadPoolTest, ThrowingTaskIsLoggedAndTheNextTaskRuns)
{
  const struct
  {
    std::function<void()> thrower;
    const char* message;
  } cases[] = {
      {[] { throw std::runtime_error("disk vanished"); }, "disk vanished"},
      {[] { throw std::out_of_range("stream index 7"); }, "stream index 7"},
  };
  // With a single thread, the second task can start only after the first has been dealt with, so
  // the log line is already there when next completes.
  ElasticThreadPool pool(0, 1);
  for (const auto& c : cases)
  {
    AsyncResult next;
    pool.schedule(c.thrower);
    pool.schedule([&] { next.complete(); });
    ASSERT_TRUE(next.waitForCompletion(kGateTimeoutMs)) << c.message;
    EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR,
                                      std::string("Uncaught exception running threadpool task: ") + c.message));
  }
  StopWithin(pool);
}

TEST(ElasticThreadPoolTest, StopAndWaitRunsEveryQueuedTaskAndThePoolTakesWorkAgain)
{
  // Ten tasks on two threads leave a queue behind when the stop begins, and that queue has to be
  // worked off too.
  ElasticThreadPool pool(0, 2);
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i)
    pool.schedule([&] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    });
  StopWithin(pool);
  EXPECT_EQ(10, ran);
  EXPECT_EQ(0u, pool.threadCount());

  AsyncResult again;
  pool.schedule([&] { again.complete(); });
  EXPECT_TRUE(again.waitForCompletion(kGateTimeoutMs));
  // The new worker is still inside the default idle time of ten seconds, so it is counted.
  EXPECT_EQ(1u, pool.threadCount());
  StopWithin(pool);
}

TEST(ElasticThreadPoolTest, StopAndWaitOnAnEmptyPoolReturns)
{
  ElasticThreadPool pool(0, 3);
  StopWithin(pool);
  // A second stop in a row must also return at once instead of waiting for threads that do not
  // exist.
  StopWithin(pool);
  EXPECT_EQ(0u, pool.threadCount());
}

TEST(ElasticThreadPoolTest, TaskScheduledByATaskWhileStoppingStillRuns)
{
  ElasticThreadPool pool(0, 1);
  AsyncResult gate;
  AsyncResult second;
  // This task occupies the only worker until the gate opens, then adds work from inside the pool,
  // possibly while stopAndWait is already waiting.
  pool.schedule([&] {
    gate.waitForCompletion(kGateTimeoutMs);
    pool.schedule([&] { second.complete(); });
  });
  std::thread stopper([&] { pool.stopAndWait(); });
  gate.complete();
  EXPECT_TRUE(second.waitForCompletion(kGateTimeoutMs));
  RunWithin("stopper", [&] { stopper.join(); });
  StopWithin(pool);
}

TEST(ElasticThreadPoolTest, SchedulingWhileAnotherThreadStopsLosesNoTask)
{
  ElasticThreadPool pool(0, 3);
  std::atomic<int> ran{0};
  std::atomic<bool> scheduling{true};
  // Stops the pool over and over while the main thread schedules, so tasks land before, during and
  // after a stop.
  std::thread stopper([&] {
    while (scheduling)
      pool.stopAndWait();
  });
  for (int i = 0; i < 300; ++i)
    pool.schedule([&] { ++ran; });
  // Has to be cleared before the join, as the stopper loops until it sees this flag change.
  scheduling = false;
  RunWithin("stopper", [&] { stopper.join(); });
  // Picks up tasks that were scheduled after the stopper's last round; without it the count could
  // be read too early.
  StopWithin(pool);
  EXPECT_EQ(300, ran);
}

TEST(ElasticThreadPoolTest, DestructorWaitsForEveryTask)
{
  // Declared outside the lambda so that it outlives the pool whose tasks increment it. The pool is
  // destroyed at the end of the lambda, within the time limit.
  std::atomic<int> ran{0};
  RunWithin("destructor", [&] {
    ElasticThreadPool pool(0, 2);
    for (int i = 0; i < 5; ++i)
      pool.schedule([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
  });
  EXPECT_EQ(5, ran);
}
