/*
 * Checks the process-wide thread pools against their expected size limits, then runs one task on
 * one of them and waits for it to finish.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AsyncResult.h"
#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"

TEST(GlobalThreadPoolsTest, PoolsHaveTheirBoundsAndStartEmpty)
{
  // Two limits follow the CPU count but never drop below 2: with 8 CPUs giant gets 8 and big 4,
  // while with one CPU cpus / 2 is 0 and both get 2.
  const std::size_t cpus = ThreadPoolCpuCount();
  const struct
  {
    const char* name;
    ElasticThreadPool& pool;
    std::size_t max;
  } cases[] = {
      {"refresh", g_refreshPool, 4},
      {"cocoa", g_cocoaMessageWorker, 1},
      {"giant", g_giantAnalysisPool, std::max<std::size_t>(2, cpus)},
      {"big", g_bigAnalysisPool, std::max<std::size_t>(2, cpus / 2)},
      {"little", g_littleAnalysisPool, 1},
      {"download", g_mediaDownloadPool, 2},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.max, c.pool.maxPoolSize()) << c.name;
    EXPECT_EQ(0u, c.pool.threadCount()) << c.name;
  }
}

TEST(GlobalThreadPoolsTest, PoolsRunTasks)
{
  AsyncResult done;
  g_cocoaMessageWorker.schedule([&] { done.complete(); });
  EXPECT_TRUE(done.waitForCompletion(10000));
}
