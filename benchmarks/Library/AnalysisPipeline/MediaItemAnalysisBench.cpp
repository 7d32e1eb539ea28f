// Analysing media and drawing one thumbnail per file, over the synthetic
// library of make-corpus.sh (4 x ZARN_BENCH_CORPUS_N files, 2000 by default:
// movies, episodes, tracks and photos), side by side with the plainest
// in-process way to do the same:
// - BM_AnalyzeAndThumbnail: per file what an analysis task does with it -
//   the inspector of the file's kind, the full inspection, then the part's
//   thumbnail drawing (35 %, a 720x512 box, up to three tries past dark frames).
// - BM_BareProbeAndThumbnail: avformat_open_input + avformat_find_stream_info,
//   then seek to 35 %, decode one frame, scale it into the same box and encode
//   it as JPEG with libavcodec - no checks, no retries, no metadata.
// Both run on one thread; the corpus is made once per run in a temporary folder.
// The argument picks the files of one metadata type (0: all of them).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <boost/filesystem.hpp>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/Media/MediaPart.h"
#include "Log.h"
#include "MediaCommon.h"
#include "tests/support/MediaFixtures.h"

namespace fs = boost::filesystem;

namespace
{
struct CorpusFile
{
  std::string path;
  int metadataType;
};

fs::path WorkFolder()
{
  static const fs::path s_folder = [] {
    fs::path folder = fs::temp_directory_path() / fs::unique_path("zarn-analysisbench-%%%%-%%%%");
    fs::create_directories(folder);
    setenv("ZARN_MEDIA_SERVER_LOG_DIR", folder.string().c_str(), 1);
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Analysis Bench");
    MediaCommon::Initialize();
    atexit([] {
      Log::Shutdown();
      boost::system::error_code ignored;
      fs::remove_all(s_folder, ignored);
    });
    return folder;
  }();
  return s_folder;
}

int TypeOf(const std::string& path)
{
  if (path.find("/Movies/") != std::string::npos)
    return 1;
  if (path.find("/TV/") != std::string::npos)
    return 4;
  if (path.find("/Music/") != std::string::npos)
    return 10;
  return 13;
}

const std::vector<CorpusFile>& Corpus()
{
  static const std::vector<CorpusFile> s_files = [] {
    const char* n = getenv("ZARN_BENCH_CORPUS_N");
    const std::string count = n && *n ? n : "2000";
    const fs::path dir = WorkFolder() / "corpus";
    // shared/ lies beside the checkout (or beside the folder of worktrees).
    std::string tool = std::string(ZARN_SOURCE_DIR) + "/../shared/bench/make-corpus.sh";
    if (!fs::exists(tool))
      tool = std::string(ZARN_SOURCE_DIR) + "/../../shared/bench/make-corpus.sh";
    std::vector<CorpusFile> files;
    if (!zarn_test::RunCommand("bash " + zarn_test::Quote(tool) + " " + zarn_test::Quote(dir.string()) + " " +
                               count + " >/dev/null 2>&1"))
      return files;
    for (fs::recursive_directory_iterator it(dir), end; it != end; ++it)
      if (fs::is_regular_file(it->path()))
        files.push_back({it->path().string(), TypeOf(it->path().string())});
    std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
    return files;
  }();
  return s_files;
}

int64_t CountOf(const std::vector<CorpusFile>& files, int64_t metadataType)
{
  return std::count_if(files.begin(), files.end(), [&](const CorpusFile& file) {
    return metadataType == 0 || file.metadataType == metadataType;
  });
}

std::string ThumbPath(const char* name)
{
  return (WorkFolder() / name).string();
}

// One frame at 35 % scaled into maxWidth x maxHeight and written as JPEG;
// false when no image came out.
bool BareProbeAndThumbnail(const std::string& file, const std::string& out, int maxWidth, int maxHeight)
{
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) != 0)
    return false;
  bool written = false;
  const AVCodec* decoder = nullptr;
  AVCodecContext* decoding = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int video = -1;
  if (avformat_find_stream_info(input, nullptr) >= 0)
    video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (video >= 0 && (decoding = avcodec_alloc_context3(decoder)) != nullptr &&
      avcodec_parameters_to_context(decoding, input->streams[video]->codecpar) >= 0 &&
      avcodec_open2(decoding, decoder, nullptr) >= 0)
  {
    AVStream* stream = input->streams[video];
    bool got = false;
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
    {
      got = avcodec_send_packet(decoding, &stream->attached_pic) >= 0 && avcodec_receive_frame(decoding, frame) == 0;
    }
    else
    {
      // Stills (a single frame, a duration below a second) are read from
      // the start: a seek into them finds nothing.
      auto decode = [&](int64_t position) {
        if (position > 0)
          av_seek_frame(input, -1, position, AVSEEK_FLAG_BACKWARD);
        bool decoded = false;
        while (!decoded && av_read_frame(input, packet) >= 0)
        {
          if (packet->stream_index == video && avcodec_send_packet(decoding, packet) >= 0)
            decoded = avcodec_receive_frame(decoding, frame) == 0;
          av_packet_unref(packet);
        }
        if (!decoded && avcodec_send_packet(decoding, nullptr) >= 0)
          decoded = avcodec_receive_frame(decoding, frame) == 0;
        return decoded;
      };
      got = decode(input->duration >= AV_TIME_BASE ? input->duration * 35 / 100 : 0);
    }
    if (got && frame->width > 0 && frame->height > 0)
    {
      double scale = std::min(1.0, std::min(static_cast<double>(maxWidth) / frame->width,
                                            static_cast<double>(maxHeight) / frame->height));
      int width = std::max(2, static_cast<int>(frame->width * scale) & ~1);
      int height = std::max(2, static_cast<int>(frame->height * scale) & ~1);
      const AVCodec* jpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
      AVCodecContext* encoding = avcodec_alloc_context3(jpeg);
      AVFrame* scaled = av_frame_alloc();
      scaled->format = AV_PIX_FMT_YUVJ420P;
      scaled->width = width;
      scaled->height = height;
      encoding->width = width;
      encoding->height = height;
      encoding->pix_fmt = AV_PIX_FMT_YUVJ420P;
      encoding->time_base = AVRational{1, 25};
      SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                       height, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
      if (sws && av_frame_get_buffer(scaled, 0) >= 0 && avcodec_open2(encoding, jpeg, nullptr) >= 0)
      {
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
        if (avcodec_send_frame(encoding, scaled) >= 0 && avcodec_receive_packet(encoding, packet) == 0)
        {
          if (FILE* f = fopen(out.c_str(), "wb"))
          {
            written = fwrite(packet->data, 1, static_cast<size_t>(packet->size), f) ==
                      static_cast<size_t>(packet->size);
            fclose(f);
          }
          av_packet_unref(packet);
        }
      }
      sws_freeContext(sws);
      av_frame_free(&scaled);
      avcodec_free_context(&encoding);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoding);
  avformat_close_input(&input);
  return written;
}

void BM_AnalyzeAndThumbnail(benchmark::State& state)
{
  const std::vector<CorpusFile>& files = Corpus();
  if (files.empty())
  {
    state.SkipWithError("the corpus could not be made");
    return;
  }
  const std::string out = ThumbPath("ours.jpg");
  int64_t thumbnails = 0;
  for (auto _ : state)
  {
    for (const CorpusFile& file : files)
    {
      if (state.range(0) != 0 && state.range(0) != file.metadataType)
        continue;
      try
      {
        MediaInspectorPtr inspector = MediaInspector::Create(file.metadataType, file.path);
        MediaAnalysisPart analysis;
        inspector->inspect(analysis);
        MediaPart part("", file.path);
        if (part.generateThumbnail(inspector, out, 35.0, 720, 512, false, true, 3, 1.0) >= 0)
          ++thumbnails;
      }
      catch (const std::exception&)
      {
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * CountOf(files, state.range(0)));
  state.counters["Thumbnails"] = static_cast<double>(thumbnails) / static_cast<double>(state.iterations());
}
// Argument: the metadata type of the files taken (0: every file).
BENCHMARK(BM_AnalyzeAndThumbnail)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1)->Arg(4)->Arg(10)->Arg(13);

void BM_BareProbeAndThumbnail(benchmark::State& state)
{
  const std::vector<CorpusFile>& files = Corpus();
  if (files.empty())
  {
    state.SkipWithError("the corpus could not be made");
    return;
  }
  av_log_set_level(AV_LOG_QUIET);
  const std::string out = ThumbPath("bare.jpg");
  int64_t thumbnails = 0;
  for (auto _ : state)
    for (const CorpusFile& file : files)
      if ((state.range(0) == 0 || state.range(0) == file.metadataType) &&
          BareProbeAndThumbnail(file.path, out, 720, 512))
        ++thumbnails;
  state.SetItemsProcessed(state.iterations() * CountOf(files, state.range(0)));
  state.counters["Thumbnails"] = static_cast<double>(thumbnails) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareProbeAndThumbnail)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1)->Arg(4)->Arg(10)->Arg(13);
} // namespace
