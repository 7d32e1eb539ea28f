/*
 * Checks the bridge that carries FFmpeg's log output into the server's own log, along with two
 * text helpers for channel layouts and error codes. The bridge tests store the two log switches,
 * start media support, send messages through av_log and look for the resulting lines.
 * FfmpegFileScope adds to this path by counting the warnings and errors sent while it is open and
 * naming the file once it closes. The helper tests need neither preferences nor start-up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "FfmpegFileScope.h"
#include "MediaCommon.h"
#include "Preferences.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// The preference store binds to its folder once per process, so the folder
// lives as long as the process.
const zarn_test::TempDir& SupportDir()
{
  // Created on the first call, which the fixture's constructor makes before a test body touches
  // Preferences. The folder comes first because s_supportDir needs its path.
  static zarn_test::TempDir s_dir;
  static zarn_test::ScopedEnv s_supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", s_dir.path());
  static zarn_test::ScopedEnv s_noOverrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES");
  return s_dir;
}

// Sets the log's switches in the preferences before media support starts.
class MediaCommonTest : public ::testing::Test
{
protected:
  MediaCommonTest() : m_dir(SupportDir()) {}

  void startWith(bool logDebug, bool logVerbose)
  {
    Preferences::Get().setBoolValue("logDebug", logDebug);
    Preferences::Get().setBoolValue("LogVerbose", logVerbose);
    MediaCommon::Initialize();
  }

  const zarn_test::TempDir& m_dir;
};

void Ffmpeg(int level, const char* text)
{
  // The fixed "%s" keeps percent signs in the text from being read as conversions, and the null
  // context means FFmpeg has no component to name in front of it.
  av_log(nullptr, level, "%s", text);
}
} // namespace

TEST_F(MediaCommonTest, StartUpSetsFfmpegsLevelFromTheLogSwitches)
{
  const struct
  {
    bool logDebug, logVerbose;
    int level;
  } cases[] = {
      {true, false, AV_LOG_DEBUG},
      {true, true, AV_LOG_DEBUG},
      {false, true, AV_LOG_VERBOSE},
      {false, false, AV_LOG_INFO},
  };
  for (const auto& c : cases)
  {
    // Media support starts once per row in the same process, so each start must apply the switches
    // anew: a level kept from the first row would still be AV_LOG_DEBUG at the third, which
    // expects AV_LOG_VERBOSE.
    startWith(c.logDebug, c.logVerbose);
    EXPECT_EQ(c.level, av_log_get_level()) << c.logDebug << c.logVerbose;
    EXPECT_EQ(c.level, MediaCommon::FfmpegLogLevel(c.logDebug, c.logVerbose));
  }
}

TEST_F(MediaCommonTest, MessagesReachTheLogAtTheMappedLevels)
{
  // Both switches on: a line of a level that is off is not logged at all.
  startWith(true, true);
  // Panic and fatal have no level of their own in the log and arrive as errors. The last row has
  // no newline and must still be logged at once, not held back for the rest of its line.
  const struct
  {
    int ffmpegLevel;
    LogLevel level;
    const char* text;
  } cases[] = {
      {AV_LOG_PANIC, LOG_LEVEL_ERROR, "panic text\n"},
      {AV_LOG_FATAL, LOG_LEVEL_ERROR, "fatal text\n"},
      {AV_LOG_ERROR, LOG_LEVEL_ERROR, "error text\n"},
      {AV_LOG_WARNING, LOG_LEVEL_WARNING, "warning text\n"},
      {AV_LOG_INFO, LOG_LEVEL_INFO, "info text\n"},
      {AV_LOG_VERBOSE, LOG_LEVEL_VERBOSE, "verbose text\n"},
      {AV_LOG_DEBUG, LOG_LEVEL_DEBUG, "debug text\n"},
      {AV_LOG_INFO, LOG_LEVEL_INFO, "a partial line"},
  };
  for (const auto& c : cases)
  {
    Ffmpeg(c.ffmpegLevel, c.text);
    EXPECT_TRUE(HasLogLine(c.level, std::string("[FFMPEG] - ") + c.text)) << c.text;
  }
}

TEST_F(MediaCommonTest, MessagesAboveFfmpegsLevelAreDropped)
{
  startWith(false, false);
  Ffmpeg(AV_LOG_VERBOSE, "verbose dropped\n");
  Ffmpeg(AV_LOG_DEBUG, "debug dropped\n");
  Ffmpeg(AV_LOG_TRACE, "trace dropped\n");
  Ffmpeg(AV_LOG_INFO, "info kept\n");
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_VERBOSE, "dropped"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_DEBUG, "dropped"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "dropped"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "[FFMPEG] - info kept\n"));
}

TEST_F(MediaCommonTest, LongMessageIsCut)
{
  startWith(false, false);
  const std::string text(6000, 'm');
  // The prefix is 11 characters long, so of the 6000 sent 4084 remain in the 4095-character line.
  Ffmpeg(AV_LOG_ERROR, text.c_str());
  // 4095 characters of FFmpeg's text, then the prefix takes its share of the log line.
  const std::string expected = ("[FFMPEG] - " + text).substr(0, 4095);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, expected));
}

TEST_F(MediaCommonTest, DemuxerErrorOnACorruptFileBecomesAnErrorLine)
{
  startWith(false, false);
  // The explicit length of 16 is needed because the literal starts with zero bytes, at which a
  // plain C string would end.
  const std::string path = m_dir.write("broken.mp4", std::string("\0\0\0\x10junkjunkjunk", 16) + std::string(64, 'x'));
  AVFormatContext* context = nullptr;
  // Naming the demuxer skips format probing, so the failure comes from the mov demuxer itself and
  // brings its message.
  const int result = avformat_open_input(&context, path.c_str(), av_find_input_format("mov"), nullptr);
  EXPECT_LT(result, 0);
  if (context)
    avformat_close_input(&context);
  // The demuxer's own text, as FFmpeg words it, behind the bridge's prefix.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "[FFMPEG] - moov atom not found\n"));
}

// FFmpeg's messages do not say which file they are about, and analyses run
// side by side: after the messages of one file, one line names it, at the
// worst level among them. Lines outside a scope, and scopes without
// warnings or errors, get no such line.
TEST_F(MediaCommonTest, TheFileBehindFfmpegsMessagesIsNamedAfterThem)
{
  startWith(false, false);
  {
    FfmpegFileScope outer("/media/broken.mkv");
    Ffmpeg(AV_LOG_WARNING, "stream 1: odd\n");
    {
      // A nested scope for the same file must not report by itself. Its error joins the outer
      // scope's warning, which gives one line with a count of 2 at error level when the outer
      // scope closes; the info message adds nothing.
      FfmpegFileScope inner("/media/broken.mkv");
      Ffmpeg(AV_LOG_ERROR, "File ended prematurely\n");
    }
    Ffmpeg(AV_LOG_INFO, "info is not counted\n");
    EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "/media/broken.mkv"));
  }
  {
    FfmpegFileScope quiet("/media/fine.mkv");
    Ffmpeg(AV_LOG_INFO, "all is well\n");
  }
  {
    FfmpegFileScope warned("/media/odd.mkv");
    Ffmpeg(AV_LOG_WARNING, "odd\n");
  }
  Ffmpeg(AV_LOG_ERROR, "outside any file\n");

  const std::vector<std::string> lines = zarn_test::QueuedLogLines();
  const std::string named = "ERROR [MI] The 2 FFmpeg messages above came from reading /media/broken.mkv";
  // A missing error line needs no check of its own: the iterator would be lines.end(), which is
  // not less than naming, and the comparison below would fail.
  auto error = std::find(lines.begin(), lines.end(), "ERROR [FFMPEG] - File ended prematurely\n");
  auto naming = std::find(lines.begin(), lines.end(), named);
  ASSERT_NE(lines.end(), naming);
  EXPECT_LT(error, naming);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "[MI] The 1 FFmpeg message above came from reading /media/odd.mkv"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_WARNING, "/media/fine.mkv"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "/media/fine.mkv"));
}

TEST(MediaCommonChannelLayoutTest, NamedLayoutsStayWholeAndUnnamedOnesGiveTheirChannels)
{
  // A mask with no name as a whole is spelled out channel by channel, joined with plus signs:
  // stereo with a top centre gives FL+FR+TC. An empty mask gives a count instead of an empty text.
  const struct
  {
    uint64_t layout;
    const char* text;
  } cases[] = {
      {AV_CH_LAYOUT_STEREO, "stereo"},
      {AV_CH_LAYOUT_MONO, "mono"},
      {AV_CH_LAYOUT_5POINT1, "5.1(side)"},
      {AV_CH_LAYOUT_5POINT1_BACK, "5.1"},
      {AV_CH_LAYOUT_QUAD, "quad"},
      {AV_CH_LAYOUT_7POINT1_WIDE_BACK, "7.1(wide)"},
      {AV_CH_LAYOUT_STEREO | AV_CH_TOP_CENTER, "FL+FR+TC"},
      {AV_CH_BOTTOM_FRONT_RIGHT, "BFR"},
      {0, "0 channels"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, MediaCommon::ChannelLayoutToString(c.layout)) << std::hex << c.layout;
}

TEST(MediaCommonErrorTextTest, ErrorCodesGiveFfmpegsDescription)
{
  char expected[64];
  // The last code is one FFmpeg does not know; av_strerror still fills the buffer with a generic
  // text, so err2str must return that too. The buffer of 64 leaves 63 characters beside the
  // terminator, hence the limit below.
  for (int code : {AVERROR_EOF, AVERROR_INVALIDDATA, AVERROR(ENOENT), -123456})
  {
    av_strerror(code, expected, sizeof(expected));
    EXPECT_EQ(expected, err2str(code)) << code;
    EXPECT_LE(err2str(code).size(), 63u);
  }
  EXPECT_EQ("End of file", err2str(AVERROR_EOF));
}
