// Change stamps per second from the stand-in server: one uncached loopback
// GET, one XML parse and one container per stamp, as every record save pays.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdint>

#include "Library/Scanner/ChangestampAllocator.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

static void BM_ChangestampAllocate(benchmark::State& state)
{
  curl_global_init(CURL_GLOBAL_ALL);
  // Preferences come from a scratch folder, not the user's.
  zarn_test::TempDir support;
  zarn_test::ScopedEnv supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support.path());
  zarn_test::StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  int64_t last = 0;
  int64_t outOfOrder = 0;
  for (auto _ : state)
  {
    int64_t stamp = allocator.allocate();
    if (stamp <= last)
      ++outOfOrder;
    last = stamp;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["stamps_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["out_of_order"] = static_cast<double>(outOfOrder);
}
BENCHMARK(BM_ChangestampAllocate)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
