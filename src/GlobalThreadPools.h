#pragma once
// The process-wide thread pools. Each grows from no thread up to its maximum
// and is never destroyed, so a task may still run while the process exits;
// owners drain a pool with stopAndWait when they must wait for its tasks.
// They are built by static initialisers: do not schedule on them from
// another static initialiser.

#include <cstddef>

class ElasticThreadPool;

// Refresh tasks of library sections (up to 4 threads).
extern ElasticThreadPool& g_refreshPool;
// Notifications to the running server, one thread so that they stay in order.
extern ElasticThreadPool& g_cocoaMessageWorker;
// Background analysis of photos: max(2, CPUs) threads.
extern ElasticThreadPool& g_giantAnalysisPool;
// Background analysis of artists and tracks: max(2, CPUs / 2) threads.
extern ElasticThreadPool& g_bigAnalysisPool;
// Every other background analysis, one at a time.
extern ElasticThreadPool& g_littleAnalysisPool;
// Downloads of remote media (2 threads).
extern ElasticThreadPool& g_mediaDownloadPool;

// The processor count the pools are sized by (at least 1).
std::size_t ThreadPoolCpuCount();
