// Choosing a codec for a stream, the linked libavcodec's own decoders, and
// trial opens. Nothing here reaches the online codec service.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Preferences.h"
#include "Transcoder/CodecCatalogue.h"
#include "Transcoder/CodecManager.h"
#include "Transcoder/CodecRequirements.h"
#include "tests/support/CodecSandbox.h"

namespace fs = boost::filesystem;
using zarn_test::CodecSandbox;
using zarn_test::HasLogLine;

namespace
{
// The queued DEBUG lines that begin with the prefix, in order.
std::vector<std::string> DebugLinesStartingWith(const std::string& prefix)
{
  // rfind with position 0 tests the start of the string alone. The log keeps growing within a
  // test, so callers compare the complete list or the difference of two counts.
  std::vector<std::string> lines;
  for (const auto& item : Log::Get()->queuedItems())
    if (item->level == LOG_LEVEL_DEBUG && std::string(item->msg).rfind(prefix, 0) == 0)
      lines.push_back(item->msg);
  return lines;
}

class DecoderChoiceTest : public ::testing::Test
{
protected:
  CodecSandbox sandbox;
};
} // namespace

TEST_F(DecoderChoiceTest, DecodersFromTheCatalogue)
{
  // Maps a stream's codec name and profile to the lavc name of its decoder, which can differ, as
  // with "srt" and "subrip" or "eia_608" and "cc_dec".
  struct Case
  {
    const char* codecName;
    const char* profile;
    const char* decoder;
  };
  const Case cases[] = {
      {"h264", "high", "h264"},     // rows without profiles accept any profile
      {"h264", "", "h264"},         {"msmpeg4v3", "", "msmpeg4"}, {"flac", "", "flac"},
      {"srt", "", "subrip"},        {"eia_608", "", "cc_dec"},    {"vc1image", "", "vc1image"},
      {"8svx_fib", "", "eightsvx_fib"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.decoder, CodecManager::chooseAndPrepareDecoder(c.codecName, c.profile)) << c.codecName;

  // Every one of them is part of the linked libavcodec: nothing was fetched.
  EXPECT_TRUE(fs::is_empty(CodecManager::Get()->codecDir()));
}

TEST_F(DecoderChoiceTest, UnknownCodecHasNoDecoder)
{
  // Names match exactly: "H264" fails for its case, and "libx264" is the lavc name of an encoder,
  // not a codec name. The empty name gives an error line that ends in a space.
  for (const char* name : {"no-such-codec", "H264", "libx264", ""})
  {
    EXPECT_EQ("", CodecManager::chooseAndPrepareDecoder(name, "")) << name;
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, std::string("CodecManager: did not find decoder for ") + name)) << name;
  }
}

TEST_F(DecoderChoiceTest, InternalCodecsNeedNoFile)
{
  CodecManager manager;
  for (const char* name : {"flac", "png", "subrip", "libzvbi_teletext"})
  {
    EXPECT_TRUE(manager.hasCodec(name, CodecManager::Decoder)) << name;
    EXPECT_TRUE(manager.prepareCodec(name, CodecManager::Decoder)) << name;
  }
  // Unlike the internal codecs above, the QXV encoder is refused by prepareCodec with an error,
  // and hasCodec reports it as absent.
  EXPECT_FALSE(manager.prepareCodec("aac_qxv", CodecManager::Encoder));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "CodecManager: can only use QXV codecs from server"));
  EXPECT_FALSE(manager.hasCodec("aac_qxv", CodecManager::Encoder)) << "no audio encoder installed";
  EXPECT_TRUE(fs::is_empty(manager.codecDir()));
}

TEST_F(DecoderChoiceTest, LinkedDecodersUnderTheirOwnOrTheirCodecIdsName)
{
  struct Case
  {
    const char* lavcName;
    const char* linkedName;
  };
  // libavcodec registers the first group under these very names and the
  // second under other names, found through the codec id.
  const Case cases[] = {
      {"h264", "h264"},       {"msmpeg4", "msmpeg4"},           {"aac", "aac"},
      {"subrip", "subrip"},   {"fourxm", "4xm"},                {"eightbps", "8bps"},
      {"bink", "binkvideo"},  {"eightsvx_exp", "8svx_exp"},     {"eightsvx_fib", "8svx_fib"},
      {"cscd", "camstudio"},  {"interplay_video", "interplayvideo"}, {"ffwavesynth", "wavesynth"},
  };
  for (const Case& c : cases)
  {
    // A name that libavcodec does not register is resolved through the codec id: "eightbps" leads
    // to "8bps". The ASSERT that follows guards the dereferences after it.
    const AVCodec* codec = CodecManager::FindLinkedDecoder(c.lavcName);
    ASSERT_NE(nullptr, codec) << c.lavcName;
    EXPECT_STREQ(c.linkedName, codec->name) << c.lavcName;
    EXPECT_TRUE(av_codec_is_decoder(codec)) << c.lavcName;
  }
  EXPECT_EQ(nullptr, CodecManager::FindLinkedDecoder("no-such-codec"));
  EXPECT_FALSE(CodecManager::LinkedLibraryProvides("no-such-codec", CodecManager::Decoder));
  EXPECT_FALSE(CodecManager::LinkedLibraryProvides("libx264", CodecManager::Encoder)) << "decoders only";

  // A user without the online service still analyses every common codec.
  for (int i = 0; i < 18; ++i)
    EXPECT_TRUE(CodecManager::LinkedLibraryProvides(CodecCatalogue::Decoders[i].lavcName, CodecManager::Decoder))
        << CodecCatalogue::Decoders[i].lavcName;
}

TEST_F(DecoderChoiceTest, SoftwareChoiceNeverTriesACodec)
{
  // The first argument, false, leaves hardware rows out, and the software row is named from the
  // catalogue without being opened.
  EXPECT_EQ("libx264", CodecManager::chooseCodec(CodecRequirements(false, "h264", CodecManager::Encoder, "")));
  EXPECT_EQ("libmp3lame", CodecManager::chooseCodec(CodecRequirements(false, "mp3", CodecManager::Encoder, "")));
  EXPECT_EQ("", CodecManager::chooseCodec(CodecRequirements(false, "mpeg2video", CodecManager::Encoder, "")))
      << "only a hardware row, and hardware is not enabled";
  EXPECT_TRUE(DebugLinesStartingWith("Codecs: testing").empty());
}

TEST_F(DecoderChoiceTest, SystemChoiceTriesHardwareRowsInOrderThenFallsBack)
{
  // No hardware device on a test machine: every hardware encoder fails its trial.
  ASSERT_TRUE(Preferences::Get().setStringValue("HardwareDevicePath", sandbox.file("no-such-device")));
  // The three hardware rows fail in table order and libx264 is returned. It has no testing line of
  // its own, so the fallback is chosen without a trial.
  EXPECT_EQ("libx264", CodecManager::chooseCodec(CodecRequirements(true, "h264", CodecManager::Encoder, "")));
  std::vector<std::string> expected = {"Codecs: testing h264_qsv (encoder)", "Codecs: testing h264_vaapi (encoder)",
                                       "Codecs: testing h264_nvenc (encoder)"};
  EXPECT_EQ(expected, DebugLinesStartingWith("Codecs: testing"));

  // A failed trial is kept for the process, except for the encoders whose
  // device can come and go: those are tried again.
  EXPECT_EQ("libx264", CodecManager::chooseCodec(CodecRequirements(true, "h264", CodecManager::Encoder, "")));
  // The second choice adds one line: the failures of h264_qsv and h264_vaapi are remembered, while
  // h264_nvenc is tried again, which makes four lines in all.
  expected.push_back("Codecs: testing h264_nvenc (encoder)");
  EXPECT_EQ(expected, DebugLinesStartingWith("Codecs: testing"));
}

TEST_F(DecoderChoiceTest, TrialOpens)
{
  EXPECT_TRUE(CodecManager::TestCodec("flac", CodecManager::Decoder));
  EXPECT_TRUE(CodecManager::TestCodec("h264", CodecManager::Decoder));
  EXPECT_TRUE(CodecManager::TestCodec("eightsvx_exp", CodecManager::Decoder)) << "found through its codec id";
  EXPECT_TRUE(CodecManager::TestCodec("flac", CodecManager::Encoder));
  EXPECT_TRUE(CodecManager::TestCodec("aac_qxv", CodecManager::Encoder)) << "never tried here";

  EXPECT_FALSE(CodecManager::TestCodec("no-such-codec", CodecManager::Decoder));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Failed to find decoder 'no-such-codec'"));
  // HWAccel is searched among the encoders, so the error names an encoder although the request was
  // not for one.
  EXPECT_FALSE(CodecManager::TestCodec("no-such-codec", CodecManager::HWAccel));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Failed to find encoder 'no-such-codec'"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Codecs: testing no-such-codec (decoder)")) << "HWAccel logs as decoder";

  // Cached per name and type.
  EXPECT_TRUE(CodecManager::CodecIsFunctional("pcm_s16le", CodecManager::Decoder));
  // Answered from the cache, so the count below stays at one line.
  EXPECT_TRUE(CodecManager::CodecIsFunctional("pcm_s16le", CodecManager::Decoder));
  EXPECT_EQ(1u, DebugLinesStartingWith("Codecs: testing pcm_s16le").size());
}

TEST_F(DecoderChoiceTest, HardwareContexts)
{
  // For videotoolbox 1920 by 1088 is still accepted. One more line fails, and so does one more
  // column, even at a height of 1080.
  EXPECT_TRUE(CodecManager::CreateHwContexts("videotoolbox", 1920, 1088));
  EXPECT_FALSE(CodecManager::CreateHwContexts("videotoolbox", 1920, 1089));
  EXPECT_FALSE(CodecManager::CreateHwContexts("videotoolbox", 1921, 1080));
  EXPECT_FALSE(CodecManager::CreateHwContexts("glide", 1280, 720));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "unknown hwaccel type 'glide'"));

  ASSERT_TRUE(Preferences::Get().setStringValue("HardwareDevicePath", sandbox.file("no-such-device")));
  // Opening vaapi uses the device at the configured path, so pointing the preference at a missing
  // file forces the failure even on a machine that has such a device.
  EXPECT_FALSE(CodecManager::CreateHwContexts("vaapi", 1280, 720));
  EXPECT_EQ(1u, DebugLinesStartingWith("Codecs: hardware transcoding: opening hw device failed").size());
}

TEST_F(DecoderChoiceTest, HardwareDecodingProfilesAreExactPieces)
{
  ASSERT_TRUE(Preferences::Get().setStringValue("HardwareDevicePath", sandbox.file("no-such-device")));
  // A row qualifies when the profile is one of its pieces; only then is its
  // interface set up (and fails here, without a device).
  struct Case
  {
    const char* decoder;
    const char* profile;
    bool qualifies;
  };
  // The profile is compared as a whole, case included, with the pieces of the row's list: "high"
  // matches h264, "Main" does not, and "main,high" is no single piece. An empty profile does not
  // qualify for h264 either.
  const Case cases[] = {
      {"h264", "main", true},  {"h264", "high", true},   {"h264", "Main", false},
      {"h264", "", false},     {"h264", "main,high", false}, {"hevc", "main", true},
      {"hevc", "main10", false}, {"flac", "main", false}, {"no-such-codec", "main", false},
  };
  for (const Case& c : cases)
  {
    // chooseHWAccel returns "" for a qualifying row too, since no device opens, so the added log
    // line is what shows that the profile qualified. Lines of earlier cases stay in the log, hence
    // the difference of two counts.
    size_t before = DebugLinesStartingWith("Codecs: hardware transcoding: testing API vaapi").size();
    CodecRequirements requirements(false, c.decoder, CodecManager::Decoder, c.profile);
    requirements.res = MediaResolution(1280, 720);
    EXPECT_EQ("", CodecManager::chooseHWAccel(c.decoder, requirements)) << c.decoder << " " << c.profile;
    size_t after = DebugLinesStartingWith("Codecs: hardware transcoding: testing API vaapi").size();
    EXPECT_EQ(c.qualifies ? 1u : 0u, after - before) << c.decoder << " " << c.profile;
  }
}

TEST_F(DecoderChoiceTest, RequirementsOfParticularRows)
{
  // The row is filled by position, so its values depend on the order of the fields in Codec.
  Codec aacMf = {"aac", 0, "aac_mf", "aac_mf", nullptr, 2, nullptr};
  CodecRequirements audio(false, "aac", CodecManager::Decoder, "");
  audio.channelLayout = AV_CH_LAYOUT_5POINT1;
  audio.samplingRate = 48000;
  EXPECT_TRUE(CodecManager::CodecSatisfiesRequirements(aacMf, audio));
  // 48000 Hz was accepted with the same layout and 48001 is refused, so the limit includes its
  // end.
  audio.samplingRate = 48001;
  EXPECT_FALSE(CodecManager::CodecSatisfiesRequirements(aacMf, audio));
  // Brings the rate back under the limit just tested, so that the refusal points to the 7.1 layout
  // and not to an excessive rate.
  audio.samplingRate = 8000;
  audio.channelLayout = AV_CH_LAYOUT_7POINT1;
  EXPECT_FALSE(CodecManager::CodecSatisfiesRequirements(aacMf, audio));

  Codec toolbox = {"h264", 0, "h264_videotoolbox", "h264_videotoolbox", nullptr, 2, nullptr};
  CodecRequirements video(true, "h264", CodecManager::Encoder, "");
  video.res = MediaResolution(32, 480);
  EXPECT_TRUE(CodecManager::CodecSatisfiesRequirements(toolbox, video));
  // The height decides: 32 by 480 passed despite its small width, while 1920 by 479 fails for one
  // missing line.
  video.res = MediaResolution(1920, 479);
  EXPECT_FALSE(CodecManager::CodecSatisfiesRequirements(toolbox, video));
  // The same 479 lines suit this other row, so the minimum height belongs to the videotoolbox row
  // and not to encoders in general. The index relies on the order of the table.
  EXPECT_TRUE(CodecManager::CodecSatisfiesRequirements(CodecCatalogue::Encoders[15], video));
}
