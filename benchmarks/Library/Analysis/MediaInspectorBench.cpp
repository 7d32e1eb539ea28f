// Media analysis against the plainest way to do the same work, side by side
// in one run:
// - BM_Inspect (the FFmpeg inspector: open, decoder preparation, stream
//   information, MP4 boxes, transport-stream probe, every stream's keys) against
//   BM_BareProbe (avformat_open_input + avformat_find_stream_info + close) on
//   the same files; the aim is within 1.2x.
// - BM_ThumbnailInProcess (seek, decode to a key frame, scale, JPEG) against
//   BM_ThumbnailFfmpegProcess (the ffmpeg program with -ss ... -frames:v 1 on
//   the same file and position); the aim is far below the process's cost.
// The files are the test fixtures, made with ffmpeg on first use. The log
// writer runs into a temporary folder so that lines do not pile up in memory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C"
{
#include <libavformat/avformat.h>
}

#include <boost/filesystem.hpp>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspectorFFmpeg.h"
#include "Log.h"
#include "MediaCommon.h"
#include "tests/support/MediaFixtures.h"

namespace
{
void StartLogOnce()
{
  static bool started = [] {
    static std::string folder = (boost::filesystem::temp_directory_path() /
                                 boost::filesystem::unique_path("zarn-inspectbench-%%%%-%%%%"))
                                    .string();
    boost::filesystem::create_directories(folder);
    setenv("ZARN_MEDIA_SERVER_LOG_DIR", folder.c_str(), 1);
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Inspect Bench");
    MediaCommon::Initialize();
    atexit([] {
      Log::Shutdown();
      boost::system::error_code ignored;
      boost::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)started;
}

const std::vector<std::string>& ProbeFiles()
{
  static const std::vector<std::string> s_files = [] {
    std::vector<std::string> files;
    for (const char* name : {"video.mkv", "faststart.mp4", "moov-last.mp4", "video.ts", "cover.mp3", "bench-720p.mp4"})
      files.push_back(zarn_test::MediaFixtures::Get().path(name));
    return files;
  }();
  return s_files;
}

std::string ThumbnailPath()
{
  static const std::string s_path =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-thumb-%%%%-%%%%.jpg")).string();
  return s_path;
}

void BM_Inspect(benchmark::State& state)
{
  StartLogOnce();
  const std::vector<std::string>& files = ProbeFiles();
  for (auto _ : state)
  {
    for (const std::string& file : files)
    {
      MediaInspectorFFmpeg inspector(file);
      MediaAnalysisPart part;
      inspector.inspect(part);
      benchmark::DoNotOptimize(part.mediaStreams.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_Inspect)->Unit(benchmark::kMillisecond);

void BM_BareProbe(benchmark::State& state)
{
  // The same log hook for FFmpeg's own lines as the inspector has.
  StartLogOnce();
  const std::vector<std::string>& files = ProbeFiles();
  for (auto _ : state)
  {
    for (const std::string& file : files)
    {
      AVFormatContext* context = nullptr;
      if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) == 0)
      {
        avformat_find_stream_info(context, nullptr);
        benchmark::DoNotOptimize(context->nb_streams);
        avformat_close_input(&context);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_BareProbe)->Unit(benchmark::kMillisecond);

void BM_ThumbnailInProcess(benchmark::State& state)
{
  StartLogOnce();
  const std::string file = zarn_test::MediaFixtures::Get().path("bench-720p.mp4");
  for (auto _ : state)
  {
    MediaInspectorFFmpeg inspector(file);
    const int brightness = inspector.extractFrame(ThumbnailPath(), 50, 320, 320, false, false, -1);
    if (brightness < 0)
      state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(brightness);
  }
}
BENCHMARK(BM_ThumbnailInProcess)->Unit(benchmark::kMillisecond);

void BM_ThumbnailFfmpegProcess(benchmark::State& state)
{
  const std::string file = zarn_test::MediaFixtures::Get().path("bench-720p.mp4");
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -ss 2 -i " + zarn_test::Quote(file) +
                              " -frames:v 1 -vf scale=320:-2 " + zarn_test::Quote(ThumbnailPath());
  for (auto _ : state)
  {
    if (std::system(command.c_str()) != 0)
      state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_ThumbnailFfmpegProcess)->Unit(benchmark::kMillisecond);
} // namespace
