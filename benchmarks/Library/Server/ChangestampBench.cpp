// Change stamps per second from the stand-in server (tools/StandInServer.py on
// 127.0.0.1:31900), from one and from several client threads.
//
// What is measured: the stand-in's one event loop (parse, log line, stamp,
// reply) plus the loopback TCP round trip, plus the client's side.
//  - BM_ChangestampAllocate: ChangestampAllocator::allocate() as every record
//    save pays it: a new uncached client, one GET on the thread's kept-alive
//    connection into the thread's kept body buffer, the XML parse of the
//    reply, and the client's debug lines handed to the running log writer.
//  - BM_ChangestampPlainCurl: the same GET from one reused libcurl handle per
//    thread and a substring search for the number, the least a client can do:
//    the rest of the allocate figure is the client's own cost.
// The stand-in's state (the reserved block of stamps and the request log)
// lives in a fresh folder under the system's temporary folder, so the file
// system there is measured too, though lightly: one synced rename per 4096
// stamps, and the log lines appended in batches (every 50 ms or 256 KiB).
// The stand-in serves all threads from one Python thread: more client
// threads add overlap of the round trips and fuller loop turns, not cores.
//  - BM_ChangestampAfterWork / BM_ChangestampPrefetched: a save that comes
//    after some work of its thread (the argument: microseconds of spinning,
//    standing in for a video's analysis), its stamp asked for after the work
//    (as a save does by itself) or before it (ChangestampAllocator::Prefetch,
//    answered on the thread's fetching thread during the work). The
//    difference per iteration is the round trip the prefetch hides.
// Every stamp a thread receives must exceed its previous one; "out_of_order"
// counts violations and must stay 0. "server_cpu_us" is the stand-in's own
// processor time per stamp (from /proc), which a busy machine hardly moves:
// 1e6 / server_cpu_us is the most one stand-in can serve.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Library/Server/ChangestampAllocator.h"
#include "benchmarks/Library/Server/ServerBenchSupport.h"

namespace
{
using zarn_bench::Server;
using zarn_bench::ServerCpu;

void Report(benchmark::State& state, int64_t outOfOrder)
{
  state.SetItemsProcessed(state.iterations());
  state.counters["stamps_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["out_of_order"] = benchmark::Counter(static_cast<double>(outOfOrder), benchmark::Counter::kDefaults);
}

void BM_ChangestampAllocate(benchmark::State& state)
{
  Server();
  ServerCpu cpu(state);
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  int64_t last = 0;
  int64_t outOfOrder = 0;
  for (auto _ : state)
  {
    int64_t stamp = allocator.allocate();
    if (stamp <= last)
      ++outOfOrder;
    last = stamp;
  }
  Report(state, outOfOrder);
  cpu.report(state, static_cast<double>(state.iterations() * state.threads()));
}

// Keeps the thread busy for the given microseconds.
void Work(int64_t micros)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  while (std::chrono::steady_clock::now() < end)
  {
  }
}

template <bool Prefetched>
void SaveAfterWork(benchmark::State& state)
{
  Server();
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  int64_t last = 0;
  int64_t outOfOrder = 0;
  for (auto _ : state)
  {
    std::optional<ChangestampAllocator::Prefetch> prefetch;
    if (Prefetched)
      prefetch.emplace();
    Work(state.range(0));
    const int64_t stamp = allocator.allocate();
    if (stamp <= last)
      ++outOfOrder;
    last = stamp;
  }
  Report(state, outOfOrder);
}

void BM_ChangestampAfterWork(benchmark::State& state)
{
  SaveAfterWork<false>(state);
}

void BM_ChangestampPrefetched(benchmark::State& state)
{
  SaveAfterWork<true>(state);
}

size_t Collect(char* data, size_t size, size_t count, void* out)
{
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_ChangestampPlainCurl(benchmark::State& state)
{
  std::string url = Server().server->baseUrl() + "/library/changestamp";
  ServerCpu cpu(state);
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  int64_t last = 0;
  int64_t outOfOrder = 0;
  for (auto _ : state)
  {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK)
    {
      state.SkipWithError("GET failed");
      break;
    }
    std::string::size_type at = body.find("changestamp=\"");
    int64_t stamp = at == std::string::npos ? 0 : strtoll(body.c_str() + at + 13, nullptr, 10);
    if (stamp <= last)
      ++outOfOrder;
    last = stamp;
  }
  curl_easy_cleanup(curl);
  Report(state, outOfOrder);
  cpu.report(state, static_cast<double>(state.iterations() * state.threads()));
}
} // namespace

BENCHMARK(BM_ChangestampAllocate)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->ThreadRange(1, 8);
BENCHMARK(BM_ChangestampPlainCurl)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->ThreadRange(1, 8);
BENCHMARK(BM_ChangestampAfterWork)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Arg(0)->Arg(1500);
BENCHMARK(BM_ChangestampPrefetched)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Arg(0)->Arg(1500);
