#include "GlobalThreadPools.h"

#include <algorithm>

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
} // namespace

ElasticThreadPool& g_refreshPool = MakePool(4);
ElasticThreadPool& g_cocoaMessageWorker = MakePool(1);
ElasticThreadPool& g_giantAnalysisPool = MakePool(std::max<std::size_t>(2, ThreadPoolCpuCount()));
ElasticThreadPool& g_bigAnalysisPool = MakePool(std::max<std::size_t>(2, ThreadPoolCpuCount() / 2));
ElasticThreadPool& g_littleAnalysisPool = MakePool(1);
ElasticThreadPool& g_mediaDownloadPool = MakePool(2);
