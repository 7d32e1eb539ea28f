#pragma once
// The CPU time, user plus system, that all the threads of the process have
// used since the timer started. The write blocks and the loaders of the
// database report it when they take long: a wait in an otherwise idle
// process counts for almost nothing, while busy other threads make it grow.
//
// The kernel answers a reading of the process's CPU time by adding up the
// time of each of its threads, and the database starts and reads such a
// timer around every write block and every load, tens of thousands of times
// a second in a busy scan. So one reading of the process's time serves every
// timer of the process that starts or is read shortly after it. The span it
// serves is short enough that the process cannot use more than
// `kMostUnseenNanoseconds` of CPU time in it, even with every processor busy.

#include <cstdint>

class ProcessCpuTimer
{
public:
  // The most CPU time that a timer's start or reading can miss.
  static constexpr std::int64_t kMostUnseenNanoseconds = 5'000'000;

  ProcessCpuTimer() : m_start(Now()) {}

  double seconds() const { return static_cast<double>(Now() - m_start) / 1e9; }
  double milliseconds() const { return static_cast<double>(Now() - m_start) / 1e6; }

  // The process's CPU time in nanoseconds, never decreasing. It is behind a
  // reading taken at the same moment by no more than the process used since
  // the reading it comes from: at most kMostUnseenNanoseconds.
  static std::int64_t Now();

private:
  std::int64_t m_start;
};
