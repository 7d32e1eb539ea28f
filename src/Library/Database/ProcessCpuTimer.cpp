#include "Library/Database/ProcessCpuTimer.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>

#include <unistd.h>

namespace
{
std::int64_t Nanoseconds(const timespec& t)
{
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t Read(clockid_t clock)
{
  timespec t{};
  return clock_gettime(clock, &t) == 0 ? Nanoseconds(t) : 0;
}

// How long one reading serves: the process's threads together run for at
// most this span times the processors of the machine.
std::int64_t ServingSpan()
{
  static const std::int64_t span = [] {
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    return ProcessCpuTimer::kMostUnseenNanoseconds / std::max<long>(1, processors);
  }();
  return span;
}

std::atomic<std::int64_t> g_lastReading{0};
// Monotonic time until which g_lastReading serves.
std::atomic<std::int64_t> g_servesUntil{std::numeric_limits<std::int64_t>::min()};
} // namespace

std::int64_t ProcessCpuTimer::Now()
{
  const std::int64_t now = Read(CLOCK_MONOTONIC);
  // The reading's store is published before the span it serves (release),
  // so a timer that sees the span sees that reading or a later one.
  if (now < g_servesUntil.load(std::memory_order_acquire))
    return g_lastReading.load(std::memory_order_relaxed);

  const std::int64_t reading = Read(CLOCK_PROCESS_CPUTIME_ID);
  // Concurrent readings land in any order: the highest one is kept, so that
  // no timer sees the process's time go back.
  std::int64_t kept = g_lastReading.load(std::memory_order_relaxed);
  while (kept < reading && !g_lastReading.compare_exchange_weak(kept, reading, std::memory_order_relaxed))
  {
  }
  g_servesUntil.store(now + ServingSpan(), std::memory_order_release);
  return std::max(kept, reading);
}
