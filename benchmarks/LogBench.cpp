// Lines per second through Log::Out with the file writer running. The caller
// side only formats and queues; the end-to-end figure includes the writer's
// filtering, masking, writing, flushing and rotating.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "Log.h"

namespace
{
// One writer per process, logging into a fresh folder that is removed at exit.
void StartWriterOnce()
{
  static bool started = [] {
    static std::string folder =
        (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-logbench-%%%%-%%%%"))
            .string();
    boost::filesystem::create_directories(folder);
    setenv("ZARN_MEDIA_SERVER_LOG_DIR", folder.c_str(), 1);
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Bench");
    Log::Flush();
    atexit([] {
      Log::Shutdown();
      boost::system::error_code ignored;
      boost::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)started;
}

// The caller's cost: format and queue. The queue is drained outside the
// timed loop so that it does not grow across runs.
void BM_LogOutCaller(benchmark::State& state)
{
  StartWriterOnce();
  int i = 0;
  for (auto _ : state)
    Log::Out(LOG_LEVEL_INFO, "Scanning folder %d of section %s with X-Zarn-Token=abcdef", ++i, "Movies");
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0)
    Log::Flush(std::chrono::seconds(60));
}
BENCHMARK(BM_LogOutCaller)->Threads(1)->Threads(4)->UseRealTime();

// End to end: a batch of lines handed in and written to the file.
void BM_LogOutToFile(benchmark::State& state)
{
  StartWriterOnce();
  const int batch = 1000;
  for (auto _ : state)
  {
    for (int i = 0; i < batch; ++i)
      Log::Out(LOG_LEVEL_INFO, "Scanning folder %d of section %s with X-Zarn-Token=abcdef", i, "Movies");
    if (!Log::Flush(std::chrono::seconds(60)))
      state.SkipWithError("the writer did not drain the queue");
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LogOutToFile)->UseRealTime();
} // namespace
