#pragma once
// Change stamps come from the running media server: the scanner never makes
// one itself. Every save of a section, item, item setting or part setting
// asks for a new stamp before it writes anything.
//
// allocate() keeps no state and takes no lock; each call makes its own
// uncached client, so saves on several threads may ask at the same time.

#include <cstdint>

class ChangestampAllocator
{
public:
  // The process-wide allocator, made on the first call (thread-safe), never freed.
  static ChangestampAllocator& Get();

  // The next stamp from this machine's server. Throws soci::soci_error
  // "Unable to allocate a changestamp from the server" when the server does
  // not answer within 5 s with a container whose "changestamp" is a number;
  // at once while the server counts as down (HostCircuitBreaker), and then
  // the run's summary says so (RunProblems).
  int64_t allocate();

private:
  ChangestampAllocator() = default;
  ChangestampAllocator(const ChangestampAllocator&) = delete;
  ChangestampAllocator& operator=(const ChangestampAllocator&) = delete;

  static ChangestampAllocator* g_allocator;
};
