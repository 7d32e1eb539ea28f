// Lines per second through Log::Out with the file writer running. The caller
// side only formats and hands over; the end-to-end figure includes the
// writer's masking, writing and rotating. Beside them, the floor: the same
// line printed by a bare fprintf to a file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "Log.h"

namespace
{
// What a walk logs for every file it lists (the debug lines are on by default).
const char* const kFileLine = "Adding file for scanner: %s";
const char* const kPath = "/srv/media/tree/t012/m34/f0012345.mkv";

std::string& BenchFolder()
{
  static std::string folder =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-logbench-%%%%-%%%%")).string();
  return folder;
}

// One writer per process, logging into a fresh folder that is removed at exit.
void StartWriterOnce()
{
  static bool started = [] {
    boost::filesystem::create_directories(BenchFolder());
    setenv("ZARN_MEDIA_SERVER_LOG_DIR", BenchFolder().c_str(), 1);
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Bench");
    Log::Flush();
    atexit([] {
      Log::Shutdown();
      boost::system::error_code ignored;
      boost::filesystem::remove_all(BenchFolder(), ignored);
    });
    return true;
  }();
  (void)started;
}

// The caller's cost: format and hand over. The writer drains outside the
// timed loop so that nothing waiting grows across runs.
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

// End to end on one thread: a walk's per-file lines handed in and written to
// the file, 1,000 at a time.
void BM_LogFileLines(benchmark::State& state)
{
  StartWriterOnce();
  const int batch = 1000;
  for (auto _ : state)
  {
    for (int i = 0; i < batch; ++i)
      Log::Out(LOG_LEVEL_DEBUG, kFileLine, kPath);
    if (!Log::Flush(std::chrono::seconds(60)))
      state.SkipWithError("the writer did not drain the queue");
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LogFileLines)->UseRealTime();

// The floor: the same lines, with a time and a prefix of the same shape,
// printed by fprintf to a file of its own (stdio's buffer, no other thread).
void BM_FprintfFileLines(benchmark::State& state)
{
  boost::filesystem::create_directories(BenchFolder());
  const std::string file = BenchFolder() + "/fprintf.log";
  FILE* out = fopen(file.c_str(), "wb");
  if (!out)
  {
    state.SkipWithError("cannot open the file");
    return;
  }
  const int batch = 1000;
  for (auto _ : state)
  {
    for (int i = 0; i < batch; ++i)
    {
      fprintf(out, "%s [%p] %s - ", "Dec 16, 2026 07:00:00.123", static_cast<void*>(&i), "DEBUG");
      fprintf(out, kFileLine, kPath);
      fputc('\n', out);
    }
    fflush(out);
    // The file stays as small as a rotated log.
    if (ftell(out) > 5242880)
      rewind(out);
  }
  fclose(out);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_FprintfFileLines)->UseRealTime();
} // namespace
