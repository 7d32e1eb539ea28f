#include "GlobalThreadPools.h"

#include <algorithm>
#include <cstdlib>

#include "CommonMachine.h"
#include "ElasticThreadPool.h"

std::size_t ThreadPoolCpuCount()
{
  // GetNumCPUs answers 0 when the platform cannot tell.
  return static_cast<std::size_t>(std::max(1, GetNumCPUs()));
}

namespace
{
// Allocated and never freed: workers may outlive main, and a destructor run at
// exit would join them after the objects their tasks use are gone.
ElasticThreadPool& MakePool(std::size_t maxThreads)
{
  return *new ElasticThreadPool(0, maxThreads);
}

// The photo pool's size: max(2, CPUs). Only the photo analysis benchmark
// (scripts/bench-photo-analysis.sh) sets ZARN_BENCH_PHOTO_THREADS, to compare
// the pool at one thread with the pool at full size; a value that is not a
// positive number is ignored.
std::size_t PhotoPoolSize()
{
  if (const char* text = std::getenv("ZARN_BENCH_PHOTO_THREADS"))
  {
    char* end = nullptr;
    const long threads = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && threads > 0 && threads <= 1024)
      return static_cast<std::size_t>(threads);
  }
  return std::max<std::size_t>(2, ThreadPoolCpuCount());
}
} // namespace

ElasticThreadPool& g_refreshPool = MakePool(4);
ElasticThreadPool& g_cocoaMessageWorker = MakePool(1);
ElasticThreadPool& g_giantAnalysisPool = MakePool(PhotoPoolSize());
ElasticThreadPool& g_bigAnalysisPool = MakePool(std::max<std::size_t>(2, ThreadPoolCpuCount() / 2));
ElasticThreadPool& g_littleAnalysisPool = MakePool(1);
ElasticThreadPool& g_mediaDownloadPool = MakePool(2);
