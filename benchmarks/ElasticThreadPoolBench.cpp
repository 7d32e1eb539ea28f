// The cost of handing one trivial task to a pool and having it run: the
// overhead a scan pays per file for each task it schedules.

#include <benchmark/benchmark.h>

#include <atomic>

#include "AsyncResult.h"
#include "ElasticThreadPool.h"

namespace
{
// Throughput: a batch of trivial tasks scheduled back to back; the time per
// task includes queueing, running and the pool's bookkeeping.
void BM_ScheduleBatch(benchmark::State& state)
{
  const std::size_t threads = static_cast<std::size_t>(state.range(0));
  const int batch = 1000;
  ElasticThreadPool pool(0, threads);
  for (auto _ : state)
  {
    std::atomic<int> remaining{batch};
    AsyncResult done;
    for (int i = 0; i < batch; ++i)
      pool.schedule([&] {
        if (--remaining == 0)
          done.complete();
      });
    done.waitForCompletion();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ScheduleBatch)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

// Latency: one task scheduled and awaited at a time, on a warm worker.
void BM_ScheduleRoundTrip(benchmark::State& state)
{
  ElasticThreadPool pool(0, 1);
  for (auto _ : state)
  {
    AsyncResult done;
    pool.schedule([&] { done.complete(); });
    done.waitForCompletion();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScheduleRoundTrip)->UseRealTime();

// The same with the pool drained after each task, so every task starts a thread.
void BM_ScheduleOnEmptyPool(benchmark::State& state)
{
  ElasticThreadPool pool(0, 1);
  for (auto _ : state)
  {
    pool.schedule([] {});
    pool.stopAndWait();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScheduleOnEmptyPool)->UseRealTime();
} // namespace
