// Loopback GETs through the HTTP client against the stand-in server. The first
// figure rides the connection the thread's handle keeps; the second asks the
// server to close after each reply, so every GET pays for a new connection.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <set>

#include "HttpClient.h"
#include "tests/support/StandInServerFixture.h"

static void LoopbackGets(benchmark::State& state, const HttpHeaderList& headers)
{
  curl_global_init(CURL_GLOBAL_ALL);
  zarn_test::StandInServer server;
  const std::string url = server.baseUrl() + "/library/sections";
  int64_t failures = 0;
  for (auto _ : state)
  {
    long code = 0;
    std::string body = HttpClient::Get(url, 10, headers, &code);
    benchmark::DoNotOptimize(body);
    if (code != 200)
      ++failures;
  }
  std::set<int> ports;
  for (const auto& r : server.requests())
    ports.insert(r.clientPort);
  state.SetItemsProcessed(state.iterations());
  state.counters["connections"] = static_cast<double>(ports.size());
  state.counters["failures"] = static_cast<double>(failures);
}

static void BM_HttpClientLoopbackGet(benchmark::State& state)
{
  LoopbackGets(state, {});
}
BENCHMARK(BM_HttpClientLoopbackGet)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

static void BM_HttpClientLoopbackGetNewConnectionEach(benchmark::State& state)
{
  LoopbackGets(state, {{"Connection", "close"}});
}
BENCHMARK(BM_HttpClientLoopbackGetNewConnectionEach)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
