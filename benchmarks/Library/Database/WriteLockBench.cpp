// The write lock as the analysis of a first scan uses it: one thread first in
// line (the videos, one after another) and six others (standing for the photo
// and track pools) take it in turn, each holding it for a short write and
// working between writes.
// The figure is the time the first-in-line thread takes for its 400 writes,
// which the run waits for; unlock_us is what one of its releases costs it,
// unlock_stalls the share of its releases that put it to sleep.
//
// Side by side: the program's WriteLock; the same rules built on condition
// variables (glibc's pthread_cond_signal may sleep until the waiters that an
// earlier signal woke have run); a plain std::mutex, with no one first in
// line, the floor for a lock with nothing to order.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Library/Database/WriteLock.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kWrites = 400;
constexpr int kOthers = 6;
constexpr std::chrono::microseconds kHeld{10};
constexpr std::chrono::microseconds kFirstBetween{30};
constexpr std::chrono::microseconds kOthersBetween{20};
// A release this long has slept.
constexpr std::chrono::microseconds kStall{20};

void Busy(std::chrono::microseconds span)
{
  const Clock::time_point end = Clock::now() + span;
  while (Clock::now() < end)
  {
  }
}

// The write lock's rules on two condition variables.
class ConditionVariableLock
{
public:
  class FirstInLine
  {
  public:
    FirstInLine() { t_first = true; }
    ~FirstInLine() { t_first = false; }
  };

  void lock()
  {
    std::unique_lock<std::mutex> guard(m_mutex);
    if (t_first)
    {
      ++m_firstWaiting;
      m_firstFree.wait(guard, [&] { return !m_held; });
      --m_firstWaiting;
    }
    else
    {
      m_free.wait(guard, [&] { return !m_held && m_firstWaiting == 0; });
    }
    m_held = true;
  }

  void unlock()
  {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_held = false;
    const bool first = m_firstWaiting > 0;
    guard.unlock();
    if (first)
      m_firstFree.notify_one();
    else
      m_free.notify_one();
  }

private:
  static thread_local bool t_first;
  std::mutex m_mutex;
  std::condition_variable m_firstFree;
  std::condition_variable m_free;
  bool m_held = false;
  int m_firstWaiting = 0;
};
thread_local bool ConditionVariableLock::t_first = false;

// A plain mutex has no one first in line.
struct PlainMutex : std::mutex
{
  struct FirstInLine
  {
  };
};

template <typename Lock, typename FirstInLine>
void RunWrites(benchmark::State& state)
{
  double unlockSeconds = 0;
  long stalls = 0;
  long releases = 0;
  for (auto _ : state)
  {
    Lock lock;
    std::atomic<bool> done{false};
    std::vector<std::thread> others;
    for (int t = 0; t < kOthers; ++t)
      others.emplace_back([&] {
        while (!done.load(std::memory_order_relaxed))
        {
          lock.lock();
          Busy(kHeld);
          lock.unlock();
          Busy(kOthersBetween);
        }
      });
    std::thread first([&] {
      [[maybe_unused]] FirstInLine inLine;
      for (int i = 0; i < kWrites; ++i)
      {
        lock.lock();
        Busy(kHeld);
        const Clock::time_point start = Clock::now();
        lock.unlock();
        const Clock::duration took = Clock::now() - start;
        unlockSeconds += std::chrono::duration<double>(took).count();
        stalls += took > kStall ? 1 : 0;
        ++releases;
        Busy(kFirstBetween);
      }
    });
    first.join();
    done = true;
    for (std::thread& other : others)
      other.join();
  }
  state.counters["unlock_us"] = unlockSeconds * 1e6 / static_cast<double>(releases);
  state.counters["unlock_stalls"] = static_cast<double>(stalls) / static_cast<double>(releases);
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void BM_WriteLockFirstInLine_program(benchmark::State& state)
{
  RunWrites<WriteLock, WriteLock::FirstInLine>(state);
}

void BM_WriteLockFirstInLine_conditionVariables(benchmark::State& state)
{
  RunWrites<ConditionVariableLock, ConditionVariableLock::FirstInLine>(state);
}

void BM_WriteLockFirstInLine_plainMutex(benchmark::State& state)
{
  RunWrites<PlainMutex, PlainMutex::FirstInLine>(state);
}

BENCHMARK(BM_WriteLockFirstInLine_program)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLockFirstInLine_conditionVariables)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLockFirstInLine_plainMutex)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
