// Media analysis against the plainest way to do the same work, side by side
// in one run:
// - BM_Inspect (the FFmpeg inspector: open, decoder preparation, stream
//   information, MP4 boxes, transport-stream probe, every stream's keys) against
//   BM_BareProbe (avformat_open_input + avformat_find_stream_info + close) on
//   the same files; the aim is within 1.2x.
// - BM_TracksOnThreads/Inspect (the FFmpeg inspector on an MP3 with a large
//   cover in its tags, as the track threads inspect them, on 1 and 4 threads)
//   against BM_TracksOnThreads/BareProbe (the bare probe of the same file on as
//   many threads, sharing no lock): the inspector's openings share the FFmpeg
//   monitor, so this shows how much of an opening it holds.
// - BM_ThumbnailInProcess (seek, decode to a key frame, scale, JPEG) against
//   BM_ThumbnailFfmpegProcess (the ffmpeg program with -ss ... -frames:v 1 on
//   the same file and position); the aim is far below the process's cost.
// - BM_AnalysisAndImagesOneOpen (inspect, then the thumbnail and the art at
//   one position on the same inspector, as a bundle is built) against
//   BM_AnalysisAndImagesThreeOpens (an inspector of its own for each) and
//   BM_BareProbeAndFrame (open, stream information, one frame decoded,
//   scaled and saved as JPEG by libavcodec alone, as a bare probe does).
// - BM_PhotoInspect (the photo inspector: header, size and orientation of a
//   JPEG whose Exif block keeps a 160x120 thumbnail, as cameras write them)
//   against BM_FreeImageHeaderLoad (FreeImage_Load of the header alone, which
//   decodes that thumbnail too).
// The files are the test fixtures, made with ffmpeg on first use. The log
// writer runs into a temporary folder so that lines do not pile up in memory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <FreeImage.h>
#include <boost/filesystem.hpp>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspectorFFmpeg.h"
#include "Library/Analysis/MediaInspectorFreeImage.h"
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

void InspectOnce(const std::string& file)
{
  MediaInspectorFFmpeg inspector(file);
  MediaAnalysisPart part;
  inspector.inspect(part);
  benchmark::DoNotOptimize(part.mediaStreams.size());
}

// What the inspector's opening does at least: open, stream information, close.
void BareProbeOnce(const std::string& file)
{
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) == 0)
  {
    avformat_find_stream_info(context, nullptr);
    benchmark::DoNotOptimize(context->nb_streams);
    avformat_close_input(&context);
  }
}

void BM_Inspect(benchmark::State& state)
{
  StartLogOnce();
  const std::vector<std::string>& files = ProbeFiles();
  for (auto _ : state)
  {
    for (const std::string& file : files)
      InspectOnce(file);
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
      BareProbeOnce(file);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_BareProbe)->Unit(benchmark::kMillisecond);

// The same track, again and again, on each of the benchmark's threads.
void BM_TracksOnThreads(benchmark::State& state, void (*open)(const std::string&))
{
  StartLogOnce();
  const std::string file = zarn_test::MediaFixtures::Get().path("large-cover.mp3");
  for (auto _ : state)
    open(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_TracksOnThreads, Inspect, InspectOnce)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(4);
BENCHMARK_CAPTURE(BM_TracksOnThreads, BareProbe, BareProbeOnce)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(4);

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

const std::string& ArtPath()
{
  static const std::string s_path =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-art-%%%%-%%%%.jpg")).string();
  return s_path;
}

void BM_AnalysisAndImagesOneOpen(benchmark::State& state)
{
  StartLogOnce();
  const std::string file = zarn_test::MediaFixtures::Get().path("bench-720p.mp4");
  for (auto _ : state)
  {
    MediaInspectorFFmpeg inspector(file);
    MediaAnalysisPart part;
    inspector.inspect(part);
    const int thumb = inspector.extractFrame(ThumbnailPath(), 50, 720, 512, false, true, -1);
    const int art = inspector.extractFrame(ArtPath(), 50, 1280, 720, true, true, -1);
    if (thumb < 0 || art < 0)
      state.SkipWithError("no image");
  }
}
BENCHMARK(BM_AnalysisAndImagesOneOpen)->Unit(benchmark::kMillisecond);

void BM_AnalysisAndImagesThreeOpens(benchmark::State& state)
{
  StartLogOnce();
  const std::string file = zarn_test::MediaFixtures::Get().path("bench-720p.mp4");
  for (auto _ : state)
  {
    {
      MediaInspectorFFmpeg inspector(file);
      MediaAnalysisPart part;
      inspector.inspect(part);
    }
    const int thumb = MediaInspectorFFmpeg(file).extractFrame(ThumbnailPath(), 50, 720, 512, false, true, -1);
    const int art = MediaInspectorFFmpeg(file).extractFrame(ArtPath(), 50, 1280, 720, true, true, -1);
    if (thumb < 0 || art < 0)
      state.SkipWithError("no image");
  }
}
BENCHMARK(BM_AnalysisAndImagesThreeOpens)->Unit(benchmark::kMillisecond);

// What a bare in-process probe pays: open, stream information, then one
// frame at the middle decoded, scaled to 720 wide and encoded as JPEG.
void BM_BareProbeAndFrame(benchmark::State& state)
{
  StartLogOnce();
  const std::string file = zarn_test::MediaFixtures::Get().path("bench-720p.mp4");
  for (auto _ : state)
  {
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) != 0)
    {
      state.SkipWithError("open failed");
      break;
    }
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = index >= 0 ? avcodec_find_decoder(input->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    if (decoder && avcodec_parameters_to_context(decoder, input->streams[index]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0)
    {
      av_seek_frame(input, -1, input->duration / 2, AVSEEK_FLAG_BACKWARD);
      while (!got && av_read_frame(input, packet) >= 0)
      {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
          got = avcodec_receive_frame(decoder, frame) == 0;
        av_packet_unref(packet);
      }
    }
    if (got)
    {
      const int width = 720, height = (frame->height * width / frame->width) & ~1;
      SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                          width, height, AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
      AVFrame* out = av_frame_alloc();
      out->format = AV_PIX_FMT_YUVJ420P;
      out->width = width;
      out->height = height;
      av_frame_get_buffer(out, 0);
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
      const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
      AVCodecContext* encoder = avcodec_alloc_context3(mjpeg);
      encoder->width = width;
      encoder->height = height;
      encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
      encoder->time_base = AVRational{1, 25};
      if (avcodec_open2(encoder, mjpeg, nullptr) >= 0 && avcodec_send_frame(encoder, out) >= 0)
      {
        avcodec_send_frame(encoder, nullptr);
        while (avcodec_receive_packet(encoder, packet) == 0)
        {
          benchmark::DoNotOptimize(packet->size);
          av_packet_unref(packet);
        }
      }
      avcodec_free_context(&encoder);
      av_frame_free(&out);
      sws_freeContext(scaler);
    }
    else
      state.SkipWithError("no frame");
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
  }
}
BENCHMARK(BM_BareProbeAndFrame)->Unit(benchmark::kMillisecond);

void BM_PhotoInspect(benchmark::State& state)
{
  StartLogOnce();
  const std::string file = zarn_test::MediaFixtures::Get().path("photo-thumbnail-intel.jpg");
  for (auto _ : state)
  {
    MediaInspectorFreeImage inspector(file);
    MediaAnalysisPart part;
    if (!inspector.inspect(part))
      state.SkipWithError("the photo was not read");
  }
}
BENCHMARK(BM_PhotoInspect)->Unit(benchmark::kMicrosecond);

void BM_FreeImageHeaderLoad(benchmark::State& state)
{
  const std::string file = zarn_test::MediaFixtures::Get().path("photo-thumbnail-intel.jpg");
  for (auto _ : state)
  {
    FIBITMAP* bitmap = FreeImage_Load(FIF_JPEG, file.c_str(), FIF_LOAD_NOPIXELS);
    if (!bitmap)
      state.SkipWithError("the photo was not read");
    benchmark::DoNotOptimize(FreeImage_GetWidth(bitmap));
    FreeImage_Unload(bitmap);
  }
}
BENCHMARK(BM_FreeImageHeaderLoad)->Unit(benchmark::kMicrosecond);
} // namespace
