#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspectorServices.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::IsOpenInThisProcess;

namespace
{
std::string Fixture(const std::string& name)
{
  return zarn_test::MediaFixtures::Get().path(name);
}

struct Inspected
{
  explicit Inspected(const std::string& file) : inspector(file) { EXPECT_TRUE(inspector.inspect(part)); }

  std::string partKey(const std::string& name) const { return part.extraDataMap.get("ma", name); }
  const MediaAnalysisStream& stream(std::size_t i) const { return *part.mediaStreams.at(i); }
  std::string streamKey(std::size_t i, const std::string& name) const
  {
    return stream(i).extraDataMap.get("ma", name);
  }

  MediaInspectorFFmpeg inspector;
  MediaAnalysisPart part;
};

// Records the decoders the inspector asks for, and can refuse them.
class RecordingServices : public MediaInspectorServices
{
public:
  std::string chooseAndPrepareDecoder(const std::string& codec, const std::string& profile) override
  {
    requests.push_back(codec + "/" + profile);
    return refuse ? std::string() : codec;
  }
  std::string normalizeLanguage(const std::string& code) override { return code == "GER" ? "ger" : "xxx"; }
  int minLevelForDpb(int, int, int) override { return 51; }

  std::vector<std::string> requests;
  bool refuse = false;
};

class ScopedServices
{
public:
  explicit ScopedServices(std::shared_ptr<MediaInspectorServices> services)
  {
    MediaInspectorServices::Install(services);
  }
  ~ScopedServices() { MediaInspectorServices::Install(nullptr); }
};
} // namespace

TEST(MediaInspectorFFmpegTest, MatroskaPartAndStreams)
{
  Inspected file(Fixture("video.mkv"));
  const MediaAnalysisPart& part = file.part;
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(Fixture("video.mkv"))), part.size);
  EXPECT_EQ("mkv", part.format);
  EXPECT_EQ("mkv", file.partKey("container"));
  EXPECT_GT(part.bitrate, 0);
  EXPECT_NEAR(1023, part.duration, 30);
  EXPECT_EQ("h264", part.videoCodec);
  EXPECT_EQ(270, part.width);
  EXPECT_EQ(240, part.height);
  EXPECT_FLOAT_EQ(25.0f, part.fps);
  // 270 x 32 : 240 x 27 is 4:3.
  EXPECT_FLOAT_EQ(4.0f / 3.0f, part.displayAspectRatio);
  EXPECT_EQ("aac", part.audioCodec);
  EXPECT_EQ(2, part.audioChannels);
  EXPECT_EQ("lc", file.partKey("audioProfile"));

  ASSERT_EQ(2u, part.mediaStreams.size());
  const MediaAnalysisStream& video = file.stream(0);
  EXPECT_EQ(STREAM_VIDEO, video.streamTypeId);
  EXPECT_EQ(0, video.index);
  EXPECT_EQ(-1, video.channels);
  EXPECT_EQ("32:27", file.streamKey(0, "pixelAspectRatio"));
  EXPECT_EQ("1", file.streamKey(0, "anamorphic"));
  EXPECT_EQ("4:2:0", file.streamKey(0, "chromaSubsampling"));
  EXPECT_EQ("25.000", file.streamKey(0, "frameRate"));
  EXPECT_EQ("8", file.streamKey(0, "bitDepth"));
  EXPECT_EQ("progressive", file.streamKey(0, "scanType"));
  EXPECT_EQ("270", file.streamKey(0, "width"));
  EXPECT_EQ("Main", file.streamKey(0, "title"));
  EXPECT_EQ("0", file.streamKey(0, "hasScalingMatrix"));
  EXPECT_FALSE(video.extraDataMap.has("ma", "orientation"));

  const MediaAnalysisStream& audio = file.stream(1);
  EXPECT_EQ(STREAM_AUDIO, audio.streamTypeId);
  EXPECT_EQ("aac", audio.codec);
  EXPECT_EQ("eng", audio.language);
  EXPECT_EQ(2, audio.channels);
  EXPECT_EQ("stereo", file.streamKey(1, "audioChannelLayout"));
  EXPECT_EQ("44100", file.streamKey(1, "samplingRate"));
  EXPECT_EQ("lc", file.streamKey(1, "profile"));
}

TEST(MediaInspectorFFmpegTest, ContainerNames)
{
  zarn_test::TempDir dir;
  const std::string upperMov = dir.file("clip.MOV");
  fs::copy_file(Fixture("faststart.mp4"), upperMov);
  const std::string m4v = dir.file("clip.m4v");
  fs::copy_file(Fixture("faststart.mp4"), m4v);
  const struct
  {
    std::string file, container;
  } cases[] = {{Fixture("video.mkv"), "mkv"},   {Fixture("faststart.mp4"), "mp4"}, {Fixture("dated.mov"), "mov"},
               {upperMov, "mov"},                {m4v, "mp4"},                      {Fixture("video.ts"), "mpegts"},
               {Fixture("cover.mp3"), "mp3"}};
  for (const auto& c : cases)
  {
    Inspected file(c.file);
    EXPECT_EQ(c.container, file.part.format) << c.file;
    EXPECT_EQ(c.container, file.partKey("container")) << c.file;
  }
}

TEST(MediaInspectorFFmpegTest, AttachedPictureMarksTheThumbnailAndMakesNoStream)
{
  Inspected file(Fixture("cover.mp3"));
  EXPECT_EQ("1", file.partKey("hasThumbnail"));
  EXPECT_EQ(-1, file.inspector.videoStream());
  ASSERT_EQ(1u, file.part.mediaStreams.size());
  EXPECT_EQ(STREAM_AUDIO, file.stream(0).streamTypeId);
  EXPECT_EQ("mp3", file.stream(0).codec);
  EXPECT_TRUE(file.part.videoCodec.empty());
}

TEST(MediaInspectorFFmpegTest, MainAudioStreamHasTheMostChannelsFirstOfEquals)
{
  Inspected twoAndSix(Fixture("audio-2-6.mkv"));
  EXPECT_EQ(1, twoAndSix.inspector.audioStream());
  EXPECT_EQ(6, twoAndSix.part.audioChannels);
  EXPECT_EQ("5.1", twoAndSix.streamKey(1, "audioChannelLayout"));

  Inspected sixAndSix(Fixture("audio-6-6.mkv"));
  EXPECT_EQ(0, sixAndSix.inspector.audioStream());
  EXPECT_EQ("First", sixAndSix.streamKey(0, "title"));
}

TEST(MediaInspectorFFmpegTest, PcmVariantIsStoredAsItsProfile)
{
  Inspected file(Fixture("pcm24.mkv"));
  EXPECT_EQ("pcm", file.part.audioCodec);
  EXPECT_EQ("pcm", file.stream(0).codec);
  EXPECT_EQ("pcm_s24le", file.streamKey(0, "profile"));
  EXPECT_EQ("24", file.streamKey(0, "bitDepth"));
}

TEST(MediaInspectorFFmpegTest, DtsIsStoredAsDcaWithItsProfile)
{
  Inspected file(Fixture("dts.mkv"));
  EXPECT_EQ("dca", file.stream(0).codec);
  EXPECT_EQ("dts", file.streamKey(0, "profile"));
}

TEST(MediaInspectorFFmpegTest, ProfileNamesAreCleaned)
{
  const struct
  {
    const char* library;
    const char* stored;
  } cases[] = {{"DTS-HD MA", "ma"},     {"DTS-HD HRA", "hra"},          {"DTS-ES", "es"},
               {"DTS 96/24", "96/24"},  {"DTS", "dts"},                 {"Advanced Simple Profile", "advanced simple"},
               {"High 10", "high 10"},  {"Constrained Baseline", "constrained baseline"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.stored, MediaInspectorFFmpeg::CleanProfileName(c.library)) << c.library;
}

TEST(MediaInspectorFFmpegTest, SubtitlesLanguagesAndDroppedStreams)
{
  Inspected file(Fixture("subtitles.mkv"));
  // The attachment stream makes no record.
  ASSERT_EQ(2u, file.part.mediaStreams.size());
  EXPECT_EQ("", file.stream(0).language) << "und is no language";
  const MediaAnalysisStream& subtitle = file.stream(1);
  EXPECT_EQ(STREAM_SUBTITLE, subtitle.streamTypeId);
  EXPECT_EQ("srt", subtitle.codec);
  EXPECT_EQ("ger", subtitle.language);
  EXPECT_EQ(-1, subtitle.channels);
  EXPECT_TRUE(subtitle.isForced);
  EXPECT_FALSE(subtitle.extraDataMap.has("ma", "title")) << "a title that is not UTF-8 is ignored";
}

TEST(MediaInspectorFFmpegTest, LanguagesGoThroughTheInstalledServices)
{
  auto services = std::make_shared<RecordingServices>();
  ScopedServices scope(services);
  Inspected file(Fixture("subtitles.mkv"));
  EXPECT_EQ("ger", file.stream(1).language);
  // The video stream's decoder was prepared before the stream information
  // was read, so with the profile the container alone tells (none here).
  EXPECT_EQ((std::vector<std::string>{"h264/"}), services->requests);
  EXPECT_EQ("51", file.streamKey(0, "level")) << "the picture-buffer level wins when higher";
}

TEST(MediaInspectorFFmpegTest, ADecoderThatCannotBeInstalledIsLoggedAndAnalysisGoesOn)
{
  auto services = std::make_shared<RecordingServices>();
  services->refuse = true;
  ScopedServices scope(services);
  Inspected file(Fixture("video.mkv"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "[MI] Failed to install codec h264"));
  EXPECT_EQ(2u, file.part.mediaStreams.size());
  zarn_test::TempDir dir;
  EXPECT_EQ(-1, file.inspector.extractFrame(dir.file("t.jpg"), 10, 100, 100, false, false, -1));
  EXPECT_FALSE(fs::exists(dir.file("t.jpg")));
}

TEST(MediaInspectorFFmpegTest, StreamBitrateIsNeverNegative)
{
  // The mp3 stream declares 320 kbit/s, ten times the container's average
  // over its ten seconds: subtracting it from the container's rate leaves no
  // rate for the video stream, not a negative one.
  Inspected file(Fixture("negative-estimate.mkv"));
  EXPECT_EQ(320000, file.stream(1).bitrate);
  EXPECT_LT(file.part.bitrate, 320000);
  EXPECT_EQ(0, file.stream(0).bitrate);
}

TEST(MediaInspectorFFmpegTest, MissingVideoBitrateIsEstimatedFromTheContainer)
{
  Inspected file(Fixture("mp3-audio.mkv"));
  EXPECT_EQ(64000, file.stream(1).bitrate);
  EXPECT_EQ(file.part.bitrate - 64000, file.stream(0).bitrate);
  // Without a declared audio bitrate, the estimate for audio gives up on a
  // video stream that declares none.
  Inspected aac(Fixture("video.mkv"));
  EXPECT_EQ(0, aac.stream(1).bitrate);
}

TEST(MediaInspectorFFmpegTest, RotatedPhoneVideoHasItsOrientation)
{
  Inspected file(Fixture("rotated.mp4"));
  EXPECT_EQ("6", file.streamKey(0, "orientation"));
}

TEST(MediaInspectorFFmpegTest, H264SequenceHeaderGivesReferenceFrames)
{
  Inspected file(Fixture("scaling-matrix.mkv"));
  EXPECT_EQ("high", file.streamKey(0, "profile"));
  // x264 asks for one more frame than ref=3 for its B-frame pyramid, and puts
  // its matrices in the picture parameter set, not the sequence's.
  EXPECT_EQ("4", file.streamKey(0, "refFrames"));
  EXPECT_EQ("0", file.streamKey(0, "hasScalingMatrix"));
  EXPECT_EQ("13", file.streamKey(0, "level"));
}

TEST(MediaInspectorFFmpegTest, UnnamedCodecIsStoredUnderItsTag)
{
  Inspected file(Fixture("unknown-codec.avi"));
  ASSERT_EQ(1u, file.part.mediaStreams.size());
  EXPECT_EQ("ZZZZ", file.stream(0).codec);

  Inspected drm(Fixture("drm.mp4"));
  EXPECT_EQ("drmi", drm.stream(0).codec);
  EXPECT_EQ("1", drm.partKey("drm"));
}

TEST(MediaInspectorFFmpegTest, DiscImagesHaveNoDuration)
{
  zarn_test::TempDir dir;
  for (const char* name : {"movie.vob", "movie.ISO"})
  {
    fs::copy_file(Fixture("video.ts"), dir.file(name));
    Inspected file(dir.file(name));
    EXPECT_EQ(0, file.part.duration) << name;
    EXPECT_EQ("mpegts", file.part.format) << name;
  }
}

TEST(MediaInspectorFFmpegTest, SubsamplingNames)
{
  const struct
  {
    AVPixelFormat format;
    const char* name;
  } cases[] = {{AV_PIX_FMT_YUV420P, "4:2:0"},
               {AV_PIX_FMT_YUV422P, "4:2:2"},
               {AV_PIX_FMT_YUV444P, "4:4:4"},
               {AV_PIX_FMT_YUVA420P, "4:2:0:4"},
               {AV_PIX_FMT_YUV411P, "4:1:1"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.name, MediaInspectorFFmpeg::GetSubsamplingName(av_pix_fmt_desc_get(c.format))) << c.name;
}

// A thread that lets go of its inspector while another thread holds the
// monitor goes on at once: its input is closed by the next opening, which
// takes the monitor anyway, or when the thread ends. Waiting for the monitor
// twice per file kept the video thread, which ends every first scan, waiting
// on the track threads' openings.
TEST(MediaInspectorFFmpegTest, AnInputClosedWhileTheMonitorIsTakenIsClosedByTheNextOpening)
{
  const std::string first = Fixture("video.mkv");
  const std::string second = Fixture("cover.mp3");
  // Each step of the worker waits for its go, and says when it is done.
  std::promise<void> release, released, reopen, reopened, finish, finished;
  std::future<void> releasedDone = released.get_future(), reopenedDone = reopened.get_future(),
                    finishedDone = finished.get_future();
  std::future<void> releaseGo = release.get_future(), reopenGo = reopen.get_future(), finishGo = finish.get_future();
  auto inspector = std::make_unique<MediaInspectorFFmpeg>(first);
  std::thread worker([&] {
    releaseGo.wait();
    inspector.reset();
    released.set_value();
    reopenGo.wait();
    auto next = std::make_unique<MediaInspectorFFmpeg>(second);
    reopened.set_value();
    finishGo.wait();
    next.reset();
    finished.set_value();
  });
  {
    std::lock_guard<std::mutex> held(MediaInspectorFFmpeg::Monitor());
    release.set_value();
    ASSERT_EQ(std::future_status::ready, releasedDone.wait_for(std::chrono::seconds(30)))
      << "the release waited for the monitor";
    EXPECT_TRUE(IsOpenInThisProcess(first));
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "[MI] Closing input file: " + first));
  }
  reopen.set_value();
  ASSERT_EQ(std::future_status::ready, reopenedDone.wait_for(std::chrono::seconds(30)));
  EXPECT_FALSE(IsOpenInThisProcess(first));
  EXPECT_TRUE(IsOpenInThisProcess(second));

  // The worker lets go of its second inspector while the monitor is taken
  // again, and ends: the input is closed as the thread ends.
  {
    std::lock_guard<std::mutex> held(MediaInspectorFFmpeg::Monitor());
    finish.set_value();
    ASSERT_EQ(std::future_status::ready, finishedDone.wait_for(std::chrono::seconds(30)))
      << "the release waited for the monitor";
    EXPECT_TRUE(IsOpenInThisProcess(second));
  }
  worker.join();
  EXPECT_FALSE(IsOpenInThisProcess(second));
}

// Inputs let go of while the monitor is taken wait for whichever thread
// takes it next, however many: the video thread, whose next files are opened
// on a helper, closes one per file and would otherwise wait for each of the
// helper's openings.
TEST(MediaInspectorFFmpegTest, InputsClosedWhileTheMonitorIsTakenAreClosedByAnotherThreadsOpening)
{
  const std::string first = Fixture("video.mkv");
  const std::string second = Fixture("cover.mp3");
  auto one = std::make_unique<MediaInspectorFFmpeg>(first);
  auto two = std::make_unique<MediaInspectorFFmpeg>(second);
  // The worker lets go of both while this thread holds the monitor, and
  // stays until this thread has opened a file: its end would close them.
  std::promise<void> release, released, finish;
  std::future<void> releaseGo = release.get_future(), releasedDone = released.get_future(),
                    finishGo = finish.get_future();
  std::thread worker([&] {
    releaseGo.wait();
    one.reset();
    two.reset();
    released.set_value();
    finishGo.wait();
  });
  {
    std::lock_guard<std::mutex> held(MediaInspectorFFmpeg::Monitor());
    release.set_value();
    EXPECT_EQ(std::future_status::ready, releasedDone.wait_for(std::chrono::seconds(30)))
      << "a release waited for the monitor";
    EXPECT_TRUE(IsOpenInThisProcess(first));
    EXPECT_TRUE(IsOpenInThisProcess(second));
  }
  // This thread's opening closes both, though another thread let them go.
  {
    MediaInspectorFFmpeg third(Fixture("video.avi"));
    EXPECT_FALSE(IsOpenInThisProcess(first));
    EXPECT_FALSE(IsOpenInThisProcess(second));
  }
  finish.set_value();
  worker.join();
}

namespace
{
// What FFmpeg's own opening makes of a file: its demuxer and streams, or the
// error it fails with.
struct Opened
{
  explicit Opened(const std::string& file)
  {
    AVFormatContext* context = nullptr;
    result = avformat_open_input(&context, file.c_str(), nullptr, nullptr);
    if (result < 0)
      return;
    format = context->iformat;
    streams = context->nb_streams;
    avformat_close_input(&context);
  }

  int result = 0;
  const AVInputFormat* format = nullptr;
  unsigned streams = 0;
};
} // namespace

// The inspector finds an input's format before it takes the monitor; what it
// opens must be what FFmpeg's own opening finds, whatever the file's name
// says, and what FFmpeg cannot open fails with FFmpeg's own error.
TEST(MediaInspectorFFmpegTest, AnInputsFormatIsTheOneFFmpegsOwnOpeningFinds)
{
  zarn_test::TempDir dir;
  auto copy = [&](const std::string& fixture, const std::string& name) {
    fs::copy_file(Fixture(fixture), dir.file(name));
    return dir.file(name);
  };
  std::string noise(64 * 1024, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string truncated;
  {
    std::ifstream in(Fixture("video.mkv"), std::ios::binary);
    truncated.assign(std::istreambuf_iterator<char>(in), {});
    truncated.resize(300);
  }
  const std::string files[] = {
    Fixture("video.mkv"),
    Fixture("faststart.mp4"),
    Fixture("dated.mov"),
    Fixture("video.ts"),
    Fixture("video.avi"),
    Fixture("cover.mp3"),
    Fixture("large-cover.mp3"),
    Fixture("audio.mka"),
    copy("cover.mp3", "song.mkv"),          // the content wins over the name
    copy("video.mkv", "clip.mp3"),
    copy("video.ts", "recording.mp4"),
    copy("video.mkv", "frame%03d.png"),     // a name that alone picks a format
    dir.write("noise.mp3", noise),          // no format recognises it
    dir.write("empty.mkv", ""),
    dir.write("short.mkv", truncated),
    dir.file("missing.mkv"),
  };
  for (const std::string& file : files)
  {
    const Opened expected(file);
    if (expected.result < 0)
    {
      try
      {
        MediaInspectorFFmpeg inspector(file);
        ADD_FAILURE() << file << " opened; FFmpeg fails with " << expected.result;
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("(error=" + std::to_string(expected.result) + ")"))
          << file << ": " << e.what();
      }
      continue;
    }
    MediaInspectorFFmpeg inspector(file);
    ASSERT_NE(nullptr, inspector.formatContext()) << file;
    EXPECT_EQ(expected.format, inspector.formatContext()->iformat)
      << file << ": " << inspector.formatContext()->iformat->name << " instead of " << expected.format->name;
    EXPECT_EQ(expected.streams, inspector.formatContext()->nb_streams) << file;
  }
}

// Finding the format reads the file, and for a small file it is most of the
// opening: it runs before the monitor is taken, so the other threads' openings
// do not wait on it.
TEST(MediaInspectorFFmpegTest, AnInputsFormatIsFoundWithoutTheMonitor)
{
  zarn_test::TempDir dir;
  const std::string file = dir.file("song.mp3");
  fs::copy_file(Fixture("large-cover.mp3"), file);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_LE(0, watch);
  ASSERT_LE(0, inotify_add_watch(watch, file.c_str(), IN_CLOSE_NOWRITE));

  // Whether the file was opened and closed again within the time.
  auto readAndClosed = [&](std::chrono::seconds within) {
    pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(within).count())) != 1)
      return false;
    char events[4096];
    return read(watch, events, sizeof(events)) > 0;
  };

  std::future<std::string> opened;
  {
    std::lock_guard<std::mutex> held(MediaInspectorFFmpeg::Monitor());
    opened = std::async(std::launch::async, [&] {
      MediaInspectorFFmpeg inspector(file);
      return std::string(inspector.formatContext()->iformat->name);
    });
    EXPECT_TRUE(readAndClosed(std::chrono::seconds(20))) << "the file was not read while the monitor was taken";
    EXPECT_EQ(std::future_status::timeout, opened.wait_for(std::chrono::milliseconds(50)))
      << "the opening did not wait for the monitor";
  }
  EXPECT_EQ("mp3", opened.get());
  close(watch);
}
