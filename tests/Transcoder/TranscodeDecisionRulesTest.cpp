// The transcode rules over resolutions, client settings and stream decisions.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "Transcoder/TranscodeDecisionRules.h"
#include "tests/support/TestSupport.h"

using namespace TranscodeKnowledge;

namespace
{
// Leaves effectiveAVProfile null when both codecs are empty, so a call with two empty strings
// stands for a decision without a profile. The encoder is stored in either case, which lets the
// subtitle checks pass an encoder alone.
MediaStreamDecisionInfoPtr Decision(MediaStreamType type, const std::string& video, const std::string& audio,
                                    const std::string& encoder = "")
{
  auto decision = std::make_shared<MediaStreamDecisionInfo>();
  decision->type = type;
  // One codec is enough to create the profile; the other is then stored as an empty string.
  if (!video.empty() || !audio.empty())
  {
    decision->effectiveAVProfile = std::make_shared<AudioVideoProfile>();
    decision->effectiveAVProfile->videoCodec = video;
    decision->effectiveAVProfile->audioCodec = audio;
  }
  decision->encoder = encoder;
  return decision;
}
} // namespace

TEST(TranscodeDecisionRulesTest, StreamDecisions)
{
  // The stream type picks which codec of the profile is looked at: the same hevc and ac3 pair
  // gives a video parameter here and an audio one in the next check.
  EXPECT_EQ("hev1.1.2.L93.B0", GetCodecParameter(Decision(STREAM_VIDEO, "hevc", "ac3")));
  EXPECT_EQ("ac-3", GetCodecParameter(Decision(STREAM_AUDIO, "hevc", "ac3")));
  EXPECT_EQ("mp4a.40.2", GetCodecParameter(Decision(STREAM_AUDIO, "h264", "aac")));
  // A subtitle stream has no codec parameter even with a filled profile. The two checks after it
  // take away first the profile and then the decision itself, and both must end in an empty
  // string, not a null dereference.
  EXPECT_EQ("", GetCodecParameter(Decision(STREAM_SUBTITLE, "h264", "aac")));
  EXPECT_EQ("", GetCodecParameter(Decision(STREAM_VIDEO, "", "")));
  EXPECT_EQ("", GetCodecParameter(MediaStreamDecisionInfoPtr()));

  // Only the encoder name is set here, so the estimate can't depend on a profile. The bitmap
  // format costs 128, while srt and a null decision both get the minimum of 1.
  EXPECT_EQ(128, EstimateSubtitleBitrate(Decision(STREAM_SUBTITLE, "", "", "dvb_subtitle")));
  EXPECT_EQ(1, EstimateSubtitleBitrate(Decision(STREAM_SUBTITLE, "", "", "srt")));
  EXPECT_EQ(1, EstimateSubtitleBitrate(MediaStreamDecisionInfoPtr()));
}

TEST(TranscodeDecisionRulesTest, CanConvertSubtitles)
{
  using Advanced = AdvancedSubtitlesMediaSetting;
  const struct
  {
    const char* sourceCodec;
    // The container counts as much as the codec: srt to webvtt converts into mkv and into webvtt,
    // but not into mpegts.
    const char* destContainer;
    // An asterisk is accepted for an empty source codec, whereas a named codec such as srt is
    // refused for it.
    const char* destCodec;
    // Decides the outcome for ass and ssa sources, which convert only in the rows with Text. The
    // rows with other sources pass Burn throughout, so their results come from codec and container
    // alone.
    Advanced::Enum advanced;
    bool converts;
  } cases[] = {
      {"ass", "mkv", "srt", Advanced::Burn, false},
      {"ass", "mkv", "srt", Advanced::Text, true},
      {"ssa", "mkv", "ssa", Advanced::Unknown, false}, // advanced text needs Text, even into itself
      {"pgs", "mp4", "vobsub", Advanced::Burn, true},
      {"pgs", "mkv", "pgs", Advanced::Burn, true},     // same codec into mkv
      {"pgs", "mp4", "pgs", Advanced::Burn, false},
      {"dvb_subtitle", "avi", "vobsub", Advanced::Burn, false},
      {"pgs", "mkv", "srt", Advanced::Burn, false},    // bitmap to text
      {"srt", "mkv", "vobsub", Advanced::Burn, false}, // text to bitmap
      {"srt", "mp4", "mov_text", Advanced::Burn, true},
      {"srt", "mov", "tx3g", Advanced::Burn, true},
      {"srt", "mp4", "srt", Advanced::Burn, false},
      {"srt", "mkv", "webvtt", Advanced::Burn, true},
      {"srt", "mkv", "dvd_subtitle", Advanced::Burn, false},
      {"srt", "srt", "srt", Advanced::Burn, true},
      {"ass", "ass", "ass", Advanced::Text, true},
      {"subrip", "subrip", "subrip", Advanced::Burn, true}, // a sidecar of its own codec
      {"srt", "webvtt", "webvtt", Advanced::Burn, true},
      {"srt", "mpegts", "webvtt", Advanced::Burn, false},
      {"", "mkv", "*", Advanced::Burn, true},
      {"", "mkv", "srt", Advanced::Burn, false},
  };
  // The source container is mkv for each row, so no row shows an effect of it. The streamed text
  // names the row, since the table has no other label.
  for (const auto& c : cases)
    EXPECT_EQ(c.converts, CanConvertSubtitles("mkv", c.sourceCodec, c.destContainer, c.destCodec, c.advanced))
        << c.sourceCodec << " -> " << c.destCodec << " in " << c.destContainer;

  // A caller that breaks the rule gets no for an answer, and a log line.
  EXPECT_FALSE(CanConvertSubtitles("mkv", "srt", "mkv", "", Advanced::Text));
  // Must come after the call above, which is what puts the error line in the log. The empty
  // destination codec is refused even though advanced is Text.
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "CanConvertSubtitles: no destination codec"));
}

TEST(TranscodeDecisionRulesTest, VideoEstimates)
{
  // Each row is checked against both estimates. The byPixels values work out as pixels / 100 *
  // (0.3 + 0.7 * quality / 99), cut to a whole number: 720x480 is 345600 pixels, so quality 49
  // gives 3456 * 0.6465 = 2234.
  const struct
  {
    MediaResolution resolution;
    int quality;
    // Moves in steps of picture size: one line less than 1280x720 already falls to a lower step,
    // with 800 at quality 0. An empty resolution still gets a bitrate here, while byPixels gives
    // 0.
    int bySize;
    int byPixels;
  } cases[] = {
      {MediaResolution(1920, 1080), 0, 8000, 6220},   {MediaResolution(1920, 1080), 99, 20000, 20736},
      {MediaResolution(1280, 720), 99, 9000, 9216},   {MediaResolution(1280, 719), 0, 800, 2760},
      {MediaResolution(720, 480), 49, 1394, 2234},    {MediaResolution(320, 240), 0, 200, 230},
      {MediaResolution(160, 120), 99, 150, 192},      {MediaResolution(), 50, 101, 0},
      {MediaResolution(INT_MAX, INT_MAX), 99, 20000, INT_MAX},
  };
  // The INT_MAX row guards the arithmetic: width times height doesn't fit an int, so byPixels has
  // to saturate at INT_MAX, and bySize stays at the 20000 of its top step.
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.bySize, EstimateVideoBitrate("h264", c.resolution, c.quality)) << c.resolution.toString();
    EXPECT_EQ(c.byPixels, EstimateVideoBitrateByPixels("h264", c.resolution, c.quality)) << c.resolution.toString();
  }

  EXPECT_EQ(73, MinimumBitrateForMetadataType(1, "libx264", "aac")); // 23 audio at 8 kHz mono, 50 video
  // An empty codec name means that stream is absent and adds nothing, so the 73 above splits into
  // 50 here and 23 in the next check.
  EXPECT_EQ(50, MinimumBitrateForMetadataType(4, "libx264", ""));
  EXPECT_EQ(23, MinimumBitrateForMetadataType(12, "", "aac"));
  EXPECT_EQ(0, MinimumBitrateForMetadataType(1, "", ""));
  EXPECT_EQ(96, MinimumBitrateForMetadataType(10, "", "libmp3lame"));
  // INT_MAX is the answer for a type without a minimum, so a comparison with a real bitrate comes
  // out as too little.
  EXPECT_EQ(INT_MAX, MinimumBitrateForMetadataType(13, "libx264", "aac"));

  // The sum of both streams at quality 0: 921600 pixels give 2764 for video, and two aac channels
  // add 96. The following checks drop one stream at a time, by an empty resolution or by zero
  // channels.
  EXPECT_EQ(2860, GetLowQualityVideoAudioBitrate("h264", MediaResolution(1280, 720), "aac", 2, 48000));
  EXPECT_EQ(96, GetLowQualityVideoAudioBitrate("h264", MediaResolution(), "aac", 2, 48000));
  EXPECT_EQ(2764, GetLowQualityVideoAudioBitrate("h264", MediaResolution(1280, 720), "aac", 0, 48000));
  EXPECT_EQ(0, GetLowQualityVideoAudioBitrate("h264", MediaResolution(), "aac", 0, 48000));
}

TEST(TranscodeDecisionRulesTest, QualityOfABitrate)
{
  const MediaResolution hd(1280, 720);
  // The scale starts at the low end of 2860 and spans 6612 up to 9472, so 6000 lies 3140 above the
  // start. The result is cut down, not rounded up.
  EXPECT_EQ(47, GetVideoAudioQuality(6000, "h264", hd, "aac", 2, 48000)); // 3140 * 99 / 6612
  EXPECT_EQ(0, GetVideoAudioQuality(2860, "h264", hd, "aac", 2, 48000));
  // One below the low end is already -1, which keeps "does not fit" apart from quality 0, the
  // worst that does.
  EXPECT_EQ(-1, GetVideoAudioQuality(2859, "h264", hd, "aac", 2, 48000));
  EXPECT_EQ(99, GetVideoAudioQuality(INT_MAX, "h264", hd, "aac", 2, 48000)) << "no cap: no overflow";
  // Nothing to scale between: no streams at all, or audio whose bounds clamp
  // both ends to one value. Any bitrate that reaches it buys the best quality.
  EXPECT_EQ(99, GetVideoAudioQuality(0, "h264", MediaResolution(), "aac", 0, 48000));
  EXPECT_EQ(99, GetVideoAudioQuality(700, "", MediaResolution(), "ac3", 6, 48000));
  // Equal ends don't make every bitrate acceptable: 0 is below the single value, so the answer is
  // -1, while the 700 above reaches it.
  EXPECT_EQ(-1, GetVideoAudioQuality(0, "", MediaResolution(), "ac3", 6, 48000));
}

TEST(TranscodeDecisionRulesTest, ConstrainQualityForBitrates)
{
  // Enough for 1080p with six channels.
  {
    int quality = 0, maxVideo = 0, channels = 6, maxAudio = 0;
    MediaResolution resolution(1920, 1080);
    // Quality, resolution, channels and both caps are passed by reference and carry the results.
    // The bitrate suffices here, so resolution and channels must come back as they went in.
    EXPECT_TRUE(ConstrainQualityForBitrates(1, 12000, quality, "libx264", maxVideo, resolution, "aac", channels,
                                            maxAudio));
    EXPECT_EQ(MediaResolution(1920, 1080), resolution);
    EXPECT_EQ(6, channels);
    // The expected values come from the estimate functions, fed with the resolution and quality
    // that the call returned. This ties the outputs to each other, so a change of the scale needs
    // no new numbers here.
    EXPECT_EQ(GetVideoAudioQuality(12000, "libx264", resolution, "aac", 6, 48000), quality);
    EXPECT_EQ(EstimateVideoBitrateByPixels("libx264", resolution, quality), maxVideo);
    EXPECT_EQ(EstimateVideoAudioBitrate("aac", 6, 48000, quality), maxAudio);
  }
  // Too little for 1080p or 720p: the first reference size that fits.
  {
    int quality = 0, maxVideo = 0, channels = 6, maxAudio = 0;
    MediaResolution resolution(1920, 1080);
    // 1500 is under the 2764 that 1280x720 needs for video alone, so the search has to go on to a
    // smaller size. The channels drop from six to two as well.
    EXPECT_TRUE(ConstrainQualityForBitrates(4, 1500, quality, "libx264", maxVideo, resolution, "aac", channels,
                                            maxAudio));
    // Calculated rather than written as 720x480, because that box is 3:2 and the source is 16:9.
    const MediaResolution expected = MediaResolution(1920, 1080).getConstrainedResolution(MediaResolution(720, 480));
    EXPECT_EQ(expected, resolution) << resolution.toString();
    EXPECT_EQ(2, channels);
    EXPECT_EQ(GetVideoAudioQuality(1500, "libx264", expected, "aac", 2, 48000), quality);
    // The comparison above would also hold if both sides were -1; this line makes sure that the
    // size really fits.
    EXPECT_GE(quality, 0);
    EXPECT_EQ(EstimateVideoAudioBitrate("aac", 2, 48000, quality), maxAudio);
  }
  // Nothing fits: quality -1, size and channels kept.
  {
    int quality = 0, maxVideo = 0, channels = 6, maxAudio = 0;
    MediaResolution resolution(1920, 1080);
    // A bitrate of 20 is below even the 23 that aac alone needs for this type, so no smaller
    // picture could help.
    EXPECT_FALSE(ConstrainQualityForBitrates(12, 20, quality, "libx264", maxVideo, resolution, "aac", channels,
                                             maxAudio));
    EXPECT_EQ(-1, quality);
    EXPECT_EQ(MediaResolution(1920, 1080), resolution);
    EXPECT_EQ(6, channels);
  }
  // Music: the quality of the bitrate, which is also the audio cap.
  {
    int quality = 0, maxVideo = -7, channels = 2, maxAudio = 0;
    MediaResolution resolution;
    // The video codec and the resolution are empty, and maxVideo starts at -7 so that any write to
    // it would show.
    EXPECT_TRUE(ConstrainQualityForBitrates(10, 192, quality, "", maxVideo, resolution, "libmp3lame", channels,
                                            maxAudio));
    EXPECT_EQ(80, quality);
    EXPECT_EQ(192, maxAudio);
    EXPECT_EQ(-7, maxVideo);
  }
  // Photos and other types: no answer, nothing written.
  {
    int quality = 5, maxVideo = 6, channels = 7, maxAudio = 8;
    MediaResolution resolution(1, 1);
    // Four different start values make both a stray write and a mix-up between the outputs
    // visible.
    EXPECT_FALSE(ConstrainQualityForBitrates(13, 192, quality, "", maxVideo, resolution, "aac", channels, maxAudio));
    EXPECT_EQ(5, quality);
    EXPECT_EQ(6, maxVideo);
    EXPECT_EQ(7, channels);
    EXPECT_EQ(8, maxAudio);
  }
  // No streams and no bitrate: no division by zero.
  {
    int quality = 0, maxVideo = 0, channels = 0, maxAudio = 0;
    MediaResolution resolution;
    // With no streams both ends of the scale are 0, and a bitrate of 0 reaches them. The call
    // therefore succeeds with the best quality, in line with GetVideoAudioQuality above.
    EXPECT_TRUE(ConstrainQualityForBitrates(1, 0, quality, "", maxVideo, resolution, "", channels, maxAudio));
    EXPECT_EQ(99, quality);
  }
}
