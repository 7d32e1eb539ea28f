// The transcode rules over names and numbers, and the H.264 level rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "TranscodeKnowledge.h"
#include "tests/support/TestSupport.h"

using namespace TranscodeKnowledge;

namespace
{
// One rule applied to one input: what it gave and what it must give.
struct TextCase
{
  const char* what;
  // Filled while the table is being built, so every rule in a table has run before the first
  // comparison is made.
  std::string actual;
  std::string expected;
};
// The numeric twin of TextCase. Results are widened to long long, so limits such as INT_MAX are
// compared unchanged.
struct NumberCase
{
  const char* what;
  long long actual;
  long long expected;
};

// Callers spell out the vector's element type, which selects between this overload and the numeric
// one.
void Check(const std::vector<TextCase>& cases)
{
  // EXPECT rather than ASSERT: a failing row is reported under its label and the remaining rows
  // are still compared.
  for (const TextCase& c : cases)
    EXPECT_EQ(c.expected, c.actual) << c.what;
}
void Check(const std::vector<NumberCase>& cases)
{
  for (const NumberCase& c : cases)
    EXPECT_EQ(c.expected, c.actual) << c.what;
}
} // namespace

// Guards the shape of the table that the level lookups walk. Levels are written as ten times their
// number, so 10 is level 1 and 52 is level 5.2.
TEST(TranscodeKnowledgeTest, LevelTableAscends)
{
  const auto& levels = TranscodeKnowledge::H264Levels;
  EXPECT_EQ(10, levels.front().level);
  EXPECT_EQ(52, levels.back().level);
  // Starts at 1 because each row is compared with the one before it. Levels must rise strictly,
  // which also rules out duplicates, while dpbSize may stay equal between neighbours.
  for (size_t i = 1; i < levels.size(); ++i)
  {
    EXPECT_LT(levels[i - 1].level, levels[i].level) << i;
    EXPECT_LE(levels[i - 1].dpbSize, levels[i].dpbSize) << "the walk down relies on this, row " << i;
  }
}

// The picture is measured in 16x16 macroblocks, multiplied by the reference frames, and the lowest
// level that holds the product is the answer. For 1280x720 that is 80 x 45 = 3600 macroblocks:
// five frames need 18000 and fit level 31, six need 21600 and move up to level 40. At 1281x721 the
// rounding gives 81 x 46 = 3726, and five frames, now 18630, no longer fit level 31.
TEST(TranscodeKnowledgeTest, MinLevelForDPB)
{
  struct Case
  {
    int width;
    int height;
    // Zero frames need no storage, so the lowest level, 10, is the answer.
    int refFrames;
    // 53 lies past the last table row and means that no level fits. Zero or negative sizes give it
    // too, and so does INT_MAX by INT_MAX, whose macroblock count must not overflow into a small
    // number. 7680x4320 has 129600 macroblocks: one frame fits level 51, two fit nowhere.
    int level;
  };
  const Case cases[] = {
      {1920, 1080, 4, 40}, // 8160 macroblocks: level 40 holds 4, level 32 only 2
      {1920, 1080, 2, 31}, {1920, 1080, 16, 51}, {1920, 1080, 22, 51},
      {1920, 1080, 23, 53}, // level 52 holds 22
      {176, 144, 4, 10},     // 99 macroblocks: level 10 holds exactly 4
      {176, 144, 5, 11},     {1, 1, 1, 10},        {1, 1, 0, 10},
      {1280, 720, 5, 31},    {1280, 720, 6, 40},   {1281, 721, 5, 32}, // sizes round up to whole macroblocks
      {7680, 4320, 1, 51},   {7680, 4320, 2, 53},
      {INT_MAX, INT_MAX, 1, 53}, {0, 1080, 1, 53}, {-16, 1080, 1, 53},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.level, TranscodeKnowledge::GetMinLevelForDPB(c.width, c.height, c.refFrames))
        << c.width << "x" << c.height << " refs " << c.refFrames;
}

// Each value is lowered to the limit of its level and never raised. The limits grow by a quarter
// for the exact profile name "high": 14000 x 1.25 = 17500 at level 31, and 300000 at level 52. A
// level absent from the table leaves both values alone.
TEST(TranscodeKnowledgeTest, VBVLimitsOfALevel)
{
  struct Case
  {
    const char* profile;
    int level;
    int maxrate;
    int bufsize;
    // The row for main at level 40 is the one whose two limits differ, 20000 for the rate and
    // 25000 for the buffer, so it shows whether the two have been mixed up.
    int expectedMaxrate;
    int expectedBufsize;
  };
  const Case cases[] = {
      {"high", 31, 50000, 50000, 17500, 17500}, // a quarter above the table's 14000
      {"main", 31, 50000, 50000, 14000, 14000},
      {"High", 31, 50000, 50000, 14000, 14000}, // the profile is compared exactly
      {"high", 31, 8000, 9000, 8000, 9000},     // already below: unchanged
      {"main", 40, 30000, 30000, 20000, 25000},
      {"high", 33, 50000, 50000, 50000, 50000}, // no such level
      {"high", 52, INT_MAX, INT_MAX, 300000, 300000},
  };
  for (const Case& c : cases)
  {
    // The call changes both numbers in place, so it works on copies and the const row keeps its
    // inputs.
    int maxrate = c.maxrate;
    int bufsize = c.bufsize;
    TranscodeKnowledge::AdjustH264VBVForTranscode(maxrate, bufsize, c.profile, c.level);
    EXPECT_EQ(c.expectedMaxrate, maxrate) << c.profile << " " << c.level;
    EXPECT_EQ(c.expectedBufsize, bufsize) << c.profile << " " << c.level;
  }
}

TEST(TranscodeKnowledgeTest, ContainersProtocolsAndExtensions)
{
  // Container names match in any case, but a name without a translation comes back in its own
  // spelling, as Mp4 does. The two directions are not exact inverses: mka and mks both become
  // matroska, which maps back to mkv. A protocol changes the extension only for some containers:
  // hls turns mpegts into m3u8 and leaves mkv alone. The guesses by extension need the leading dot
  // and give an empty text when nothing matches. For .wma the stream type decides: video gives
  // wmv2, while audio and even STREAM_NONE give wmav2.
  Check(std::vector<TextCase>{
      {"TranslateContainer jpeg", TranslateContainer("jpeg"), "jpg"},
      {"TranslateContainer MKV", TranslateContainer("MKV"), "matroska"},
      {"TranslateContainer mka", TranslateContainer("mka"), "matroska"},
      {"TranslateContainer mks", TranslateContainer("mks"), "matroska"},
      {"TranslateContainer Mp4", TranslateContainer("Mp4"), "Mp4"},
      {"UntranslateContainer JPG", UntranslateContainer("JPG"), "jpeg"},
      {"UntranslateContainer matroska", UntranslateContainer("matroska"), "mkv"},
      {"UntranslateContainer avi", UntranslateContainer("avi"), "avi"},
      {"GetExtensionForContainer mpegts hls", GetExtensionForContainer("mpegts", "HLS"), "m3u8"},
      {"GetExtensionForContainer mpegts ''", GetExtensionForContainer("MPEGTS", ""), "ts"},
      {"GetExtensionForContainer jpeg", GetExtensionForContainer("jpeg", ""), "jpg"},
      {"GetExtensionForContainer mkv", GetExtensionForContainer("mkv", "hls"), "mkv"},
      {"GuessContainerForExtension .MP3", GuessContainerForExtension(".MP3"), "mp3"},
      {"GuessContainerForExtension .wma", GuessContainerForExtension(".wma"), "asf"},
      {"GuessContainerForExtension .m4a", GuessContainerForExtension(".m4a"), "mp4"},
      {"GuessContainerForExtension .M4B", GuessContainerForExtension(".M4B"), "mp4"},
      {"GuessContainerForExtension .wav", GuessContainerForExtension(".wav"), "wav"},
      {"GuessContainerForExtension mp3", GuessContainerForExtension("mp3"), ""},
      {"GuessContainerForExtension .flac", GuessContainerForExtension(".flac"), ""},
      {"GuessCodecForExtension video .wma", GuessCodecForExtension(STREAM_VIDEO, ".wma"), "wmv2"},
      {"GuessCodecForExtension audio .wma", GuessCodecForExtension(STREAM_AUDIO, ".wma"), "wmav2"},
      {"GuessCodecForExtension none .WMA", GuessCodecForExtension(STREAM_NONE, ".WMA"), "wmav2"},
      {"GuessCodecForExtension .mp3", GuessCodecForExtension(STREAM_AUDIO, ".mp3"), "mp3"},
      {"GuessCodecForExtension .m4b", GuessCodecForExtension(STREAM_AUDIO, ".m4b"), "aac"},
      {"GuessCodecForExtension .wav", GuessCodecForExtension(STREAM_AUDIO, ".wav"), "pcm"},
      {"GuessCodecForExtension wav", GuessCodecForExtension(STREAM_AUDIO, "wav"), ""},
  });
  // Segmented protocols are recognised in any case, as the capitals of HLS show.
  EXPECT_TRUE(IsProtocolSegmented("HLS"));
  EXPECT_TRUE(IsProtocolSegmented("dash"));
  EXPECT_TRUE(IsProtocolSegmented("slss"));
  EXPECT_FALSE(IsProtocolSegmented("http"));
  // The answer depends on the pair: h264 may not be copied into avi, while mkv accepts mpeg4.
  EXPECT_FALSE(IsValidVideoRemux("AVI", "h264"));
  EXPECT_TRUE(IsValidVideoRemux("mkv", "mpeg4"));
  // An empty sidecar file passes for srt whatever the case of the first argument, but not when srt
  // is paired with ass.
  EXPECT_TRUE(IsZeroSizedSidecarValid("SRT", "srt"));
  EXPECT_FALSE(IsZeroSizedSidecarValid("srt", "ass"));
}

TEST(TranscodeKnowledgeTest, CodecParametersAndNames)
{
  // Codec parameters are looked up by exact spelling: AC3 misses the ac3 row and gets the same
  // audio answer as aac, while a subtitle stream gets an empty text. The hardware type is taken
  // from the name's lower-case suffix, h264_vaapi giving vaapi, and that type is the input for the
  // title lookup, which hands back types it has no title for, such as amf. The session is the text
  // before the first dash, so s1-x-y.ac3 gives s1 and a name without a dash gives nothing.
  // Escaping puts one backslash before brackets, backslashes, quotes, colons, equals signs and
  // spaces; slashes stay.
  Check(std::vector<TextCase>{
      {"GetCodecParameter hevc", GetCodecParameter(STREAM_VIDEO, "hevc"), "hev1.1.2.L93.B0"},
      {"GetCodecParameter ac3", GetCodecParameter(STREAM_AUDIO, "ac3"), "ac-3"},
      {"GetCodecParameter eac3", GetCodecParameter(STREAM_AUDIO, "eac3"), "ec-3"},
      {"GetCodecParameter truehd", GetCodecParameter(STREAM_AUDIO, "truehd"), "mlpa"},
      {"GetCodecParameter dca", GetCodecParameter(STREAM_AUDIO, "dca"), "dtsc"},
      {"GetCodecParameter video h264", GetCodecParameter(STREAM_VIDEO, "h264"), "avc1.42c00d"},
      {"GetCodecParameter audio aac", GetCodecParameter(STREAM_AUDIO, "aac"), "mp4a.40.2"},
      {"GetCodecParameter audio AC3", GetCodecParameter(STREAM_AUDIO, "AC3"), "mp4a.40.2"},
      {"GetCodecParameter subtitle srt", GetCodecParameter(STREAM_SUBTITLE, "srt"), ""},
      {"UntranslateCodec LIBX264", UntranslateCodec("LIBX264"), "h264"},
      {"UntranslateCodec libmp3lame", UntranslateCodec("libmp3lame"), "mp3"},
      {"UntranslateCodec libopus", UntranslateCodec("libopus"), "libopus"},
      {"MapHwCodecNameToType h264_vaapi", MapHwCodecNameToType("h264_vaapi"), "vaapi"},
      {"MapHwCodecNameToType aac_mf", MapHwCodecNameToType("aac_mf"), "mf"},
      {"MapHwCodecNameToType hevc_qsv", MapHwCodecNameToType("hevc_qsv"), "qsv"},
      {"MapHwCodecNameToType h264_nvenc", MapHwCodecNameToType("h264_nvenc"), "nvenc"},
      {"MapHwCodecNameToType h264_dxva2", MapHwCodecNameToType("h264_dxva2"), "dxva2"},
      {"MapHwCodecNameToType h264_mediacodecndk", MapHwCodecNameToType("h264_mediacodecndk"), "mediacodecndk"},
      {"MapHwCodecNameToType h264_videotoolbox", MapHwCodecNameToType("h264_videotoolbox"), "videotoolbox"},
      {"MapHwCodecNameToType H264_VAAPI", MapHwCodecNameToType("H264_VAAPI"), ""},
      {"MapHwCodecNameToType libx264", MapHwCodecNameToType("libx264"), ""},
      {"MapHwCodecTypeToTitle vaapi", MapHwCodecTypeToTitle("vaapi"), "Intel (VA API)"},
      {"MapHwCodecTypeToTitle qsv", MapHwCodecTypeToTitle("qsv"), "Intel (QuickSync)"},
      {"MapHwCodecTypeToTitle nvenc", MapHwCodecTypeToTitle("nvenc"), "NVIDIA"},
      {"MapHwCodecTypeToTitle mediacodecndk", MapHwCodecTypeToTitle("mediacodecndk"), "Android"},
      {"MapHwCodecTypeToTitle dxva2", MapHwCodecTypeToTitle("dxva2"), "Windows (DXVA2)"},
      {"MapHwCodecTypeToTitle mf", MapHwCodecTypeToTitle("mf"), "Windows (Media Foundation)"},
      {"MapHwCodecTypeToTitle videotoolbox", MapHwCodecTypeToTitle("videotoolbox"), "macOS (VideoToolbox)"},
      {"MapHwCodecTypeToTitle amf", MapHwCodecTypeToTitle("amf"), "amf"},
      {"GetQxvFilenamePrefix", GetQxvFilenamePrefix("abc"), "abc-"},
      {"QxvFilenameExtractSessionUuid two dashes", QxvFilenameExtractSessionUuid("s1-x-y.ac3"), "s1"},
      {"QxvFilenameExtractSessionUuid none", QxvFilenameExtractSessionUuid("s1.ac3"), ""},
      {"EscapeWithBackslashes", EscapeWithBackslashes("/a b/[x]:y"), "/a\\ b/\\[x\\]\\:y"},
      {"EscapeWithBackslashes all", EscapeWithBackslashes("[]\\\"':= "), "\\[\\]\\\\\\\"\\'\\:\\=\\ "},
      {"EscapeWithBackslashes plain", EscapeWithBackslashes("/var/lib/codecs/"), "/var/lib/codecs/"},
  });
  // Case handling differs between these checks and is part of what they pin: the MPEG-4 test and
  // the frame rate bound ignore case, the thumbnail test does not.
  EXPECT_TRUE(IsMpeg4("MSMPEG4V3"));
  EXPECT_TRUE(IsMpeg4("msmpeg4v1"));
  EXPECT_FALSE(IsMpeg4("h264"));
  EXPECT_TRUE(IsProbableThumbnailStream("mjpeg"));
  EXPECT_TRUE(IsProbableThumbnailStream("png"));
  EXPECT_FALSE(IsProbableThumbnailStream("PNG"));
  // MPEG-1 and MPEG-2 video may not go below 16 frames per second; 0 means that the codec sets no
  // lower bound.
  EXPECT_EQ(16, GetVideoCodecFramerateLowerBound("MPEG2VIDEO"));
  EXPECT_EQ(16, GetVideoCodecFramerateLowerBound("mpeg1video"));
  EXPECT_EQ(0, GetVideoCodecFramerateLowerBound("h264"));
  // The _qxv suffix makes the difference here: the plain eac3 name does not count.
  EXPECT_TRUE(IsDolbyEncoderOrDecoder("eac3_qxv"));
  EXPECT_FALSE(IsDolbyEncoderOrDecoder("eac3"));
}

TEST(TranscodeKnowledgeTest, EncodersChannelsAndSubtitles)
{
  // These checks take encoder names, not codec names. The VBR test ignores case, so LIBMP3LAME is
  // accepted.
  EXPECT_TRUE(CheckEncoderVBRSupport("LIBMP3LAME"));
  EXPECT_FALSE(CheckEncoderVBRSupport("aac"));
  EXPECT_TRUE(CheckEncoderCQSupport("libx264"));
  EXPECT_FALSE(CheckEncoderCQSupport("h264_vaapi"));
  // Constrained VBR is accepted unless the encoder is known to lack it. The vaapi name is matched
  // in any case, the mf name only in lower case, so h264_MF counts as supported.
  EXPECT_FALSE(CheckEncoderConstrainedVBRSupport("H264_VAAPI"));
  EXPECT_FALSE(CheckEncoderConstrainedVBRSupport("h264_mf"));
  EXPECT_TRUE(CheckEncoderConstrainedVBRSupport("h264_MF"));
  EXPECT_TRUE(CheckEncoderConstrainedVBRSupport("libx264"));

  // INT_MAX stands for no known channel limit. The channel lookup is case-sensitive, so AAC gets
  // it although aac is limited to 6. The encoder matters as well as the format: eac3 stops at 6
  // channels and eac3_qxv at 8. The comparison is negative when its first codec is preferred and 0
  // when both rank alike. It ignores case, as AAC_AT shows, puts lossless codecs last, and ranks
  // an empty name with libmp3lame.
  Check(std::vector<NumberCase>{
      {"channels libmp3lame", GetAudioCodecChannelsUpperBound("libmp3lame"), 2},
      {"channels wmav2", GetAudioCodecChannelsUpperBound("wmav2"), 2},
      {"channels mp2", GetAudioCodecChannelsUpperBound("mp2"), 2},
      {"channels aac_mf", GetAudioCodecChannelsUpperBound("aac_mf"), 2},
      {"channels ac3_mf", GetAudioCodecChannelsUpperBound("ac3_mf"), 2},
      {"channels aac", GetAudioCodecChannelsUpperBound("aac"), 6},
      {"channels aac_at", GetAudioCodecChannelsUpperBound("aac_at"), 6},
      {"channels ac3", GetAudioCodecChannelsUpperBound("ac3"), 6},
      {"channels ac3_qxv", GetAudioCodecChannelsUpperBound("ac3_qxv"), 6},
      {"channels eac3", GetAudioCodecChannelsUpperBound("eac3"), 6},
      {"channels dca", GetAudioCodecChannelsUpperBound("dca"), 6},
      {"channels alac", GetAudioCodecChannelsUpperBound("alac"), 8},
      {"channels libvorbis", GetAudioCodecChannelsUpperBound("libvorbis"), 8},
      {"channels libopus", GetAudioCodecChannelsUpperBound("libopus"), 8},
      {"channels eac3_qxv", GetAudioCodecChannelsUpperBound("eac3_qxv"), 8},
      {"channels AAC", GetAudioCodecChannelsUpperBound("AAC"), INT_MAX},
      {"channels flac", GetAudioCodecChannelsUpperBound("flac"), INT_MAX},
      {"compare libopus aac", CompareAudioTranscodeCodecs("libopus", "aac"), -1},
      {"compare flac aac", CompareAudioTranscodeCodecs("flac", "aac"), 1},
      {"compare flac alac", CompareAudioTranscodeCodecs("flac", "alac"), 0},
      {"compare vorbis aac", CompareAudioTranscodeCodecs("vorbis", "aac"), -1},
      {"compare vorbis libopus", CompareAudioTranscodeCodecs("vorbis", "libopus"), 1},
      {"compare AAC_AT aac", CompareAudioTranscodeCodecs("AAC_AT", "aac"), -1},
      {"compare '' libmp3lame", CompareAudioTranscodeCodecs("", "libmp3lame"), 0},
      {"compare aac aac", CompareAudioTranscodeCodecs("aac", "aac"), 0},
  });
  // Sorting with "less than zero" only works if the comparison is a consistent strict order. These
  // six codecs all rank differently, so the result is fully determined even though std::sort does
  // not keep equal elements in order.
  std::vector<std::string> encoders = {"flac", "aac", "libopus", "libmp3lame", "libvorbis", "aac_at"};
  std::sort(encoders.begin(), encoders.end(),
            [](const std::string& a, const std::string& b) { return CompareAudioTranscodeCodecs(a, b) < 0; });
  EXPECT_EQ((std::vector<std::string>{"libopus", "libvorbis", "aac_at", "aac", "libmp3lame", "flac"}), encoders);

  // Lossless names are matched in lower case only; FLAC in capitals is treated as lossy.
  EXPECT_TRUE(IsAudioCodecLossless("flac"));
  EXPECT_TRUE(IsAudioCodecLossless("wmalossless"));
  EXPECT_FALSE(IsAudioCodecLossless("FLAC"));
  // Subtitle formats fall into separate groups: these are pictures, ass and ssa are styled text,
  // and srt belongs to none of the three groups checked here.
  for (const char* bitmap : {"vobsub", "pgs", "dvb_subtitle", "dvb_teletext"})
    EXPECT_TRUE(IsBitmappedSubtitleCodec(bitmap)) << bitmap;
  EXPECT_FALSE(IsBitmappedSubtitleCodec("PGS"));
  EXPECT_FALSE(IsBitmappedSubtitleCodec("srt"));
  EXPECT_TRUE(IsAdvancedTextSubtitleCodec("ass"));
  EXPECT_TRUE(IsAdvancedTextSubtitleCodec("ssa"));
  EXPECT_FALSE(IsAdvancedTextSubtitleCodec("srt"));
  // Four spellings stand for the same MP4 text format, and this check ignores case, unlike the
  // bitmap one above.
  for (const char* movText : {"mov_text", "TX3G", "ttxt", "text"})
    EXPECT_TRUE(IsMovText(movText)) << movText;
  EXPECT_FALSE(IsMovText("srt"));
}

TEST(TranscodeKnowledgeTest, QualityScales)
{
  // Quality runs from 0 to 99 and is mapped linearly onto the range, then rounded: 800 + 1200 x 49
  // / 99 = 1393.9 gives 1394. The last argument tells whether the low end is the worst quality;
  // with false, 0 gives 2000. Qualities outside the scale extend the line, so -1 gives 787.9,
  // rounded to 788, and results beyond int are clamped. For libmp3lame -1 means the best quality
  // instead: the straight line from 9 to 0 would have given 9, the worst.
  Check(std::vector<NumberCase>{
      {"range 49 800..2000", ApplyQualityToRange(49, 800, 2000, true), 1394},
      {"range 99 800..2000", ApplyQualityToRange(99, 800, 2000, true), 2000},
      {"range 0 800..2000", ApplyQualityToRange(0, 800, 2000, true), 800},
      {"range 0 worst is high", ApplyQualityToRange(0, 800, 2000, false), 2000},
      {"range -1 below the worst end", ApplyQualityToRange(-1, 800, 2000, true), 788},
      {"range -1000 far below", ApplyQualityToRange(-1000, 96, 256, true), -1520},
      {"range half away from zero", ApplyQualityToRange(33, 0, 3, true), 1},
      {"range beyond int clamps", ApplyQualityToRange(INT_MAX, 0, INT_MAX, true), INT_MAX},
      {"qscale 0", CalculateQScale(0), 31},
      {"qscale 99", CalculateQScale(99), 1},
      {"crf 0", CalculateCrf(0), 24},
      {"crf 99", CalculateCrf(99), 16},
      {"vbr libmp3lame 0", CalculateVbrQuality("libmp3lame", 0), 9},
      {"vbr LIBMP3LAME 99", CalculateVbrQuality("LIBMP3LAME", 99), 0},
      {"vbr libmp3lame -1 is best", CalculateVbrQuality("libmp3lame", -1), 0},
      {"vbr aac 0", CalculateVbrQuality("aac", 0), 5},
      {"vbr aac 49", CalculateVbrQuality("aac", 49), 3},
      {"vbr opus", CalculateVbrQuality("libopus", 50), 0},
  });
  // The libopus row above returned 0, which for libmp3lame is the best setting. Only this log line
  // shows that the codec was not recognised, and it exists because building that table made the
  // call.
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "CalculateVbrQuality - Codec not known to support VBR: libopus"));

  // A staircase, not a line: a bitrate takes the quality of the highest step it reaches. So 159
  // still counts as 128 and gives 50, while 160 gives 60. Anything under 48, including zero and
  // negative rates, gives 3, and anything from 320 up gives 99.
  const std::pair<int, int> audio[] = {{320, 99}, {1000, 99}, {256, 95}, {224, 90}, {192, 80}, {176, 70}, {160, 60},
                                       {159, 50}, {128, 50}, {112, 40}, {96, 30}, {64, 20}, {48, 10}, {47, 3},
                                       {0, 3},    {-5, 3}};
  for (const auto& a : audio)
    EXPECT_EQ(a.second, EstimateAudioQuality("mp3", a.first)) << a.first;
}

TEST(TranscodeKnowledgeTest, AudioBitratesAndSamplingRates)
{
  // Arguments are codec, bitrate in kbit/s, channels and sampling rate. The bitrate is raised or
  // lowered into the codec's range, and for some codecs the range depends on channels and sampling
  // rate: opus allows 256 per channel, so stereo stops at 512. Huge inputs must saturate at
  // INT_MAX instead of wrapping. The video-audio estimates scale by channel, for aac from 48 at
  // quality 0 to 128 at 99: six channels give 288 and, with -1 meaning best, 768. Zero channels
  // count as two, hence 96, and ac3 still ends at its 640 ceiling.
  Check(std::vector<NumberCase>{
      {"ac3 900", AdjustAudioBitrateForTranscode("ac3", 900, 6, 48000), 640},
      {"ac3 4", AdjustAudioBitrateForTranscode("ac3", 4, 6, 48000), 8},
      {"dca 6ch 48k 300", AdjustAudioBitrateForTranscode("dca", 300, 6, 48000), 652},
      {"dca 2ch 48k 2000", AdjustAudioBitrateForTranscode("dca", 2000, 2, 48000), 1510},
      {"aac 2ch 48k 512", AdjustAudioBitrateForTranscode("aac", 512, 2, 48000), 281},
      {"aac 2ch 48k 128", AdjustAudioBitrateForTranscode("aac", 128, 2, 48000), 128},
      {"eac3 48k 20", AdjustAudioBitrateForTranscode("eac3", 20, 6, 48000), 20},
      {"eac3 48k 2000", AdjustAudioBitrateForTranscode("eac3", 2000, 6, 48000), 1000},
      {"mp3 16", AdjustAudioBitrateForTranscode("mp3", 16, 2, 44100), 32},
      {"mp3 500", AdjustAudioBitrateForTranscode("mp3", 500, 2, 44100), 320},
      {"vorbis 2ch 48k 600", AdjustAudioBitrateForTranscode("vorbis", 600, 2, 48000), 500},
      {"vorbis 6ch 48k 40", AdjustAudioBitrateForTranscode("vorbis", 40, 6, 48000), 84},
      {"vorbis 1ch 8k 100", AdjustAudioBitrateForTranscode("vorbis", 100, 1, 8000), 42},
      {"vorbis 2ch 22050 5", AdjustAudioBitrateForTranscode("vorbis", 5, 2, 22050), 30},
      {"opus 2ch 900", AdjustAudioBitrateForTranscode("opus", 900, 2, 48000), 512},
      {"other 5000", AdjustAudioBitrateForTranscode("flac", 5000, 2, 48000), 4096},
      {"other 10", AdjustAudioBitrateForTranscode("libfdk_aac", 10, 2, 48000), 32},
      // Unknown channels or sampling rate bound nothing: never a bitrate of 0.
      {"aac rate 0", AdjustAudioBitrateForTranscode("aac", 192, 2, 0), 192},
      {"aac channels 0", AdjustAudioBitrateForTranscode("aac", 192, 0, 48000), 192},
      {"eac3 rate 0", AdjustAudioBitrateForTranscode("eac3", 384, 6, 0), 384},
      {"vorbis channels 0", AdjustAudioBitrateForTranscode("vorbis", 128, 0, 48000), 128},
      {"opus channels -1", AdjustAudioBitrateForTranscode("opus", 128, -1, 48000), 128},
      {"aac huge rate", AdjustAudioBitrateForTranscode("aac", INT_MAX, INT_MAX, INT_MAX), INT_MAX},
      {"dca huge rate", AdjustAudioBitrateForTranscode("dca", 300, INT_MAX, INT_MAX), INT_MAX},
      {"video-audio aac 2ch q99", EstimateVideoAudioBitrate("aac", 2, 48000, 99), 256},
      {"video-audio aac 6ch q-1", EstimateVideoAudioBitrate("aac", 6, 48000, -1), 768},
      {"video-audio aac 6ch q0", EstimateVideoAudioBitrate("aac", 6, 48000, 0), 288},
      {"video-audio aac 0ch", EstimateVideoAudioBitrate("aac", 0, 48000, 0), 96},
      {"video-audio ac3 8ch", EstimateVideoAudioBitrate("ac3", 8, 48000, 99), 640},
      {"video-audio libopus takes the last row", EstimateVideoAudioBitrate("libopus", 2, 48000, 99), 256},
      {"video-audio aac rate 0", EstimateVideoAudioBitrate("aac", 2, 0, 99), 256},
  });

  // A rate the encoder lacks moves up to the next one it has, and beyond the highest it comes
  // down: aac turns 50000 into 64000 and 100000 into 96000. A rate of 0 picks the highest for aac,
  // libopus and eac3, but the lowest, 8000, for libvorbis. High flac rates go up to a multiple of
  // ten, 65535 becoming 65540, and stop at 655340. Encoders without a rule, such as pcm_s16le and
  // the capitalised AAC, keep the rate they were given.
  const struct
  {
    const char* encoder;
    int rate;
    int expected;
  } rates[] = {
      {"aac", 50000, 64000},       {"aac", 0, 96000},           {"aac", 100000, 96000},     {"aac", 7000, 7350},
      {"aac", 44100, 44100},       {"libopus", 44100, 48000},   {"libopus", 0, 48000},      {"libopus", 9000, 12000},
      {"aac_at", 96000, 48000},    {"aac_mf", 22050, 44100},    {"libmp3lame", 96000, 48000},
      {"mp3_mf", 8000, 32000},     {"ac3", 22050, 32000},       {"eac3", 0, 48000},         {"libvorbis", 0, 8000},
      {"libvorbis", 96000, 48000}, {"libvorbis", 22050, 22050}, {"flac", 65535, 65540},     {"flac", 65540, 65540},
      {"flac", 44100, 44100},      {"flac", 700000, 655340},    {"flac", 655339, 655340},   {"ac3_qxv", 44100, 48000},
      {"eac3_qxv", 8000, 48000},   {"ac3_mf", 96000, 48000},    {"wmav2", 96000, 48000},    {"wmav2", 22050, 22050},
      {"pcm_s16le", 12345, 12345}, {"AAC", 50000, 50000},
  };
  for (const auto& r : rates)
  {
    // Adjusted in place, so the row's own rate stays available for the failure message.
    int rate = r.rate;
    AdjustAudioSamplingRateForTranscode(r.encoder, rate);
    EXPECT_EQ(r.expected, rate) << r.encoder << " " << r.rate;
  }
}

TEST(TranscodeKnowledgeTest, HardwareCodecsFollowThePlatformAndThePreference)
{
  // This build is neither a "wd-pr" distribution nor an android one.
  EXPECT_FALSE(RequireHardwareVideoCodecs());
  // Neither call takes an argument, so both answers come from the build and from process-wide
  // state. A test that changes that state has to restore it.
  EXPECT_FALSE(HardwareVideoCodecsEnabled());
}
