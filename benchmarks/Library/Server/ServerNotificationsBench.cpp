// Notifications to the stand-in server (tools/StandInServer.py on
// 127.0.0.1:31900), as background analysis raises them: bursts of item-state
// changes, each burst queued and then drained.
//
//  - BM_NotificationsToStandIn/N: N changeItemState notifications of distinct
//    items queued through LibraryTimeline_ChangeItemState, then a wait until
//    the worker has sent them all (a task queued behind them on the worker):
//    the queueing, the worker's wake-ups and the requests, in queue order, on
//    a worker that stays up between bursts as it does during a scan.
//  - BM_NotificationsPlainCurl/N: the same N GETs, one after the other, from one
//    reused libcurl handle on the benchmark's thread: what one request at a
//    time costs at the least, with no queue and no worker.
//  - BM_NotificationsQueueOnly: what a caller pays to queue one notification
//    (the worker delivers to a sender that drops it), the part of the cost the
//    library code waits for.
// "server_cpu_us" is the stand-in's processor time per notification;
// "requests_per_connection" tells how the requests shared connections.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"

#include "Library/Server/ServerNotifications.h"
#include "benchmarks/Library/Server/ServerBenchSupport.h"

namespace
{
using zarn_bench::Server;
using zarn_bench::ServerCpu;

const int kSection = 2;
const int kMovie = 1;

// Returns once the worker has run everything queued before the call.
void WaitForTheWorker()
{
  std::promise<void> done;
  g_cocoaMessageWorker.schedule([&done] { done.set_value(); });
  done.get_future().wait();
}

void ReportConnections(benchmark::State& state, size_t before)
{
  std::vector<zarn_test::RecordedRequest> requests = Server().server->requests();
  std::set<int> ports;
  for (size_t i = before; i < requests.size(); ++i)
    ports.insert(requests[i].clientPort);
  if (!ports.empty())
    state.counters["requests_per_connection"] =
        static_cast<double>(requests.size() - before) / static_cast<double>(ports.size());
}

void BM_NotificationsToStandIn(benchmark::State& state)
{
  const int burst = static_cast<int>(state.range(0));
  Server();
  const size_t before = Server().server->requests().size();
  ServerCpu cpu(state);
  int item = 0;
  for (auto _ : state)
  {
    for (int i = 0; i < burst; ++i)
      LibraryTimeline_ChangeItemState(kSection, ++item, kMovie, -1, "", "analyzing", -1, -1);
    WaitForTheWorker();
  }
  state.SetItemsProcessed(state.iterations() * burst);
  cpu.report(state, static_cast<double>(state.iterations() * burst));
  ReportConnections(state, before);
}

void BM_NotificationsPlainCurl(benchmark::State& state)
{
  const int burst = static_cast<int>(state.range(0));
  const std::string base = Server().server->baseUrl() +
                           "/:/metadata/notify/changeItemState?librarySectionID=2&metadataType=1&state=-1"
                           "&mediaState=analyzing&metadataItemID=";
  const size_t before = Server().server->requests().size();
  ServerCpu cpu(state);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 90L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  int item = 0;
  for (auto _ : state)
  {
    for (int i = 0; i < burst; ++i)
    {
      std::string url = base + std::to_string(++item);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      if (curl_easy_perform(curl) != CURLE_OK)
      {
        state.SkipWithError("GET failed");
        break;
      }
    }
  }
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations() * burst);
  cpu.report(state, static_cast<double>(state.iterations() * burst));
  ReportConnections(state, before);
}

void BM_NotificationsQueueOnly(benchmark::State& state)
{
  CocoaMessageSender previous = COCOA_SetMessageSender([](const std::string&) {});
  int item = 0;
  for (auto _ : state)
    LibraryTimeline_ChangeItemState(kSection, ++item, kMovie, -1, "", "analyzing", -1, -1);
  state.PauseTiming();
  COCOA_DrainMessages();
  state.ResumeTiming();
  COCOA_SetMessageSender(previous);
  state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_NotificationsToStandIn)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_NotificationsPlainCurl)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_NotificationsQueueOnly)->Unit(benchmark::kNanosecond)->MinTime(1.0);
