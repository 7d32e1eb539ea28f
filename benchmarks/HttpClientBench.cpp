// Loopback GETs through the HTTP client against the stand-in server. The
// figure shows connection reuse: every request after the first rides the
// connection the thread's handle kept.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <set>

#include "HttpClient.h"
#include "tests/support/StandInServerFixture.h"

static void BM_HttpClientLoopbackGet(benchmark::State& state)
{
  curl_global_init(CURL_GLOBAL_ALL);
  zarn_test::StandInServer server;
  const std::string url = server.baseUrl() + "/library/sections";
  int64_t failures = 0;
  for (auto _ : state)
  {
    long code = 0;
    std::string body = HttpClient::Get(url, 10, {}, &code);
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
BENCHMARK(BM_HttpClientLoopbackGet)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
