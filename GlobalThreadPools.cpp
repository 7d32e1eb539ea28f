#include "GlobalThreadPools.h"

#include <algorithm>
#include <thread>

#include "ElasticThreadPool.h"

std::size_t ThreadPoolCpuCount()
{
  // hardware_concurrency may answer 0 when the count cannot be known.
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

namespace
{
// Allocated and never freed: workers may outlive main, and a destructor run at
// exit would join them after the objects their tasks use are gone.
ElasticThreadPool& MakePool(std::size_t maxThreads)
{
  return *new ElasticThreadPool(0, maxThreads);
}
} // namespace

ElasticThreadPool& g_refreshPool = MakePool(4);
ElasticThreadPool& g_cocoaMessageWorker = MakePool(1);
ElasticThreadPool& g_giantAnalysisPool = MakePool(std::max<std::size_t>(2, ThreadPoolCpuCount()));
ElasticThreadPool& g_bigAnalysisPool = MakePool(std::max<std::size_t>(2, ThreadPoolCpuCount() / 2));
ElasticThreadPool& g_littleAnalysisPool = MakePool(1);
ElasticThreadPool& g_mediaDownloadPool = MakePool(2);
