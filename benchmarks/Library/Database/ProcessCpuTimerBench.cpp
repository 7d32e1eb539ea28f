// A write block's CPU timer, started and read once, with as many threads
// doing the same as a first scan has busy (the filing thread, the analysis
// pools): Boost's timer, which calls times() at each start and reading; the
// kernel's process clock read directly; the program's timer, which shares one
// reading of that clock among the timers of a short span. Compare
// BM_TimerStartAndRead/boost, /clock and /program at the same thread count.

#include <benchmark/benchmark.h>

#include <boost/timer/timer.hpp>

#include <ctime>

#include "Library/Database/ProcessCpuTimer.h"

namespace
{
double ClockSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_TimerStartAndRead_boost(benchmark::State& state)
{
  for (auto _ : state)
  {
    boost::timer::cpu_timer timer;
    const boost::timer::cpu_times elapsed = timer.elapsed();
    benchmark::DoNotOptimize(elapsed.user + elapsed.system);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TimerStartAndRead_clock(benchmark::State& state)
{
  for (auto _ : state)
  {
    const double start = ClockSeconds();
    benchmark::DoNotOptimize(ClockSeconds() - start);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TimerStartAndRead_program(benchmark::State& state)
{
  for (auto _ : state)
  {
    ProcessCpuTimer timer;
    benchmark::DoNotOptimize(timer.seconds());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TimerStartAndRead_boost)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_TimerStartAndRead_clock)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_TimerStartAndRead_program)->Threads(1)->Threads(8)->UseRealTime();
} // namespace
