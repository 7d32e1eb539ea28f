#pragma once
// What the benchmarks of the server line share: one stand-in server for the
// whole run, in a scratch support folder, with the log writer running as in a
// scan (without it every line the client logs would stay queued and the heap
// grow by its lines), and the stand-in's own processor time.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "Log.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace zarn_bench
{
struct BenchServer
{
  BenchServer()
    : supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support.path()),
      logDir("ZARN_MEDIA_SERVER_LOG_DIR", logs.path())
  {
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Bench");
    curl_global_init(CURL_GLOBAL_ALL);
    server = std::make_unique<zarn_test::StandInServer>();
  }
  zarn_test::TempDir support;
  zarn_test::ScopedEnv supportDir;
  zarn_test::TempDir logs;
  zarn_test::ScopedEnv logDir;
  std::unique_ptr<zarn_test::StandInServer> server;
};

inline BenchServer& Server()
{
  static BenchServer server;
  return server;
}

// User and system time of a process, in seconds.
inline double ProcessCpuSeconds(int pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks: fields are counted after its ")".
  std::string::size_type close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
  {
    if (i == 14)
      utime = std::stoull(field);
    if (i == 15)
      stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The stand-in's processor time over one run of a benchmark, taken by thread 0
// and reported per item ("server_cpu_us").
class ServerCpu
{
public:
  explicit ServerCpu(const benchmark::State& state) : m_measure(state.thread_index() == 0)
  {
    if (m_measure)
      m_start = ProcessCpuSeconds(Server().server->pid());
  }
  // items: what thread 0's iterations stand for, all threads together.
  void report(benchmark::State& state, double items) const
  {
    if (!m_measure || items <= 0)
      return;
    double seconds = ProcessCpuSeconds(Server().server->pid()) - m_start;
    state.counters["server_cpu_us"] = benchmark::Counter(seconds * 1e6 / items, benchmark::Counter::kDefaults);
  }

private:
  bool m_measure;
  double m_start = 0;
};
} // namespace zarn_bench
