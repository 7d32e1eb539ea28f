/*
 * Gathers the fixed facts and small calculations needed to set up a transcode: container and codec
 * names, encoder limits, quality scales, bitrates, sampling rates and H.264 levels. A quality from
 * 0 to 99 passes through ApplyQualityToRange to reach an encoder's own scale; for audio bitrates,
 * EstimateVideoAudioBitrate then hands the result to AdjustAudioBitrateForTranscode, which applies
 * the codec's bounds. The functions keep no state between calls, though some read a preference or
 * the build's identity. Some name comparisons ignore ASCII case and others are exact, so check
 * which one a function uses before passing it a name in another spelling.
 */
#include "TranscodeKnowledge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <boost/algorithm/string/predicate.hpp>

#include "AppVersion.h"
#include "CommonMachine.h"
#include "Log.h"
#include "Preferences.h"
#include "UnicodeUtils.h"

namespace
{
bool IsOneOf(const std::string& text, std::initializer_list<const char*> names)
{
  for (const char* name : names)
    if (text == name)
      return true;
  return false;
}

bool IsOneOfNoCase(const std::string& text, std::initializer_list<const char*> names)
{
  for (const char* name : names)
    if (EqualsNoCaseAscii(text, name))
      return true;
  return false;
}

int ClampToInt(int64_t value)
{
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Products of channel counts, frame sizes and sampling rates that a hostile
// header may claim exceed 64 bits: they are formed in 128 and clamped back.
int64_t ClampToInt64(__int128 value)
{
  return static_cast<int64_t>(std::clamp<__int128>(value, INT64_MIN, INT64_MAX));
}

// Allowed sampling rates of the encoders that take only some, ascending.
const std::initializer_list<int> kOpusRates = {8000, 12000, 16000, 24000, 48000};
const std::initializer_list<int> kAacRates = {7350,  8000,  11025, 12000, 16000, 22050, 24000,
                                              32000, 44100, 48000, 64000, 88200, 96000};
const std::initializer_list<int> kAacAtRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
const std::initializer_list<int> kAacMfRates = {44100, 48000};
const std::initializer_list<int> kMp3Rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
const std::initializer_list<int> kMp3MfRates = {32000, 44100, 48000};
const std::initializer_list<int> kAc3Rates = {32000, 44100, 48000};

// 0 takes the highest rate; any other rate goes up to the next allowed one,
// or down to the highest.
int FitToRates(const std::initializer_list<int>& rates, int rate)
{
  const int highest = *(rates.end() - 1);
  if (rate == 0)
    rate = highest;
  // The last entry is left out because it is also the fallback below. With kAc3Rates, 44000
  // becomes 44100 and 96000 becomes 48000. The list must be ascending and not empty.
  for (auto it = rates.begin(); it + 1 != rates.end(); ++it)
    if (*it >= rate)
      return *it;
  return highest;
}

struct VorbisBounds
{
  int min;
  int max;
};

// Per-channel bitrate bounds of the Vorbis encoder by sampling rate.
VorbisBounds VorbisPerChannel(int sampleRate, int channels)
{
  // Every channel count other than 2 takes the second set of bounds; six channels differ from the
  // rest only from 40000 Hz up. The caller multiplies the bounds by the channel count.
  const bool stereo = channels == 2;
  if (sampleRate < 9000)
    return stereo ? VorbisBounds{6, 32} : VorbisBounds{8, 42};
  if (sampleRate < 15000)
    return stereo ? VorbisBounds{8, 44} : VorbisBounds{12, 50};
  if (sampleRate < 19000)
    return stereo ? VorbisBounds{12, 86} : VorbisBounds{16, 100};
  if (sampleRate < 26000)
    return stereo ? VorbisBounds{15, 86} : VorbisBounds{16, 90};
  if (sampleRate < 40000)
    return stereo ? VorbisBounds{18, 190} : VorbisBounds{30, 190};
  if (stereo)
    return {23, 250};
  return channels == 6 ? VorbisBounds{14, 240} : VorbisBounds{32, 240};
}
} // namespace

namespace TranscodeKnowledge
{
// The order matters: CompareAudioTranscodeCodecs ranks codecs by their place in this text, so
// moving a name changes which codec is preferred.
const char* const HighQualityCodecs = "libmp3lame,aac,aac_at,libvorbis,libopus";

bool IsProtocolSegmented(const std::string& protocol)
{
  return IsOneOfNoCase(protocol, {"hls", "dash", "slss"});
}

std::string TranslateContainer(const std::string& container)
{
  if (EqualsNoCaseAscii(container, "jpeg"))
    return "jpg";
  if (IsOneOfNoCase(container, {"mkv", "mka", "mks"}))
    return "matroska";
  return container;
}

// Undoes TranslateContainer only in part: mka and mks both turn into matroska there, and come back
// from here as mkv.
std::string UntranslateContainer(const std::string& container)
{
  if (EqualsNoCaseAscii(container, "jpg"))
    return "jpeg";
  if (EqualsNoCaseAscii(container, "matroska"))
    return "mkv";
  return container;
}

std::string GetExtensionForContainer(const std::string& container, const std::string& protocol)
{
  // Over HLS the extension is that of the playlist, not of a segment. The protocol plays no part
  // for other containers.
  if (EqualsNoCaseAscii(container, "mpegts"))
    return EqualsNoCaseAscii(protocol, "hls") ? "m3u8" : "ts";
  if (EqualsNoCaseAscii(container, "jpeg"))
    return "jpg";
  return container;
}

std::string GuessContainerForExtension(const std::string& extension)
{
  // Extensions are expected with their leading dot. An empty result means there is no guess.
  if (EqualsNoCaseAscii(extension, ".mp3"))
    return "mp3";
  if (EqualsNoCaseAscii(extension, ".wma"))
    return "asf";
  if (IsOneOfNoCase(extension, {".m4a", ".m4b"}))
    return "mp4";
  if (EqualsNoCaseAscii(extension, ".wav"))
    return "wav";
  return std::string();
}

std::string GuessCodecForExtension(MediaStreamType type, const std::string& extension)
{
  if (EqualsNoCaseAscii(extension, ".mp3"))
    return "mp3";
  // Only for .wma does the stream type decide the codec; the other extensions give the same answer
  // for any type.
  if (EqualsNoCaseAscii(extension, ".wma"))
    return type == STREAM_VIDEO ? "wmv2" : "wmav2";
  if (IsOneOfNoCase(extension, {".m4a", ".m4b"}))
    return "aac";
  if (EqualsNoCaseAscii(extension, ".wav"))
    return "pcm";
  return std::string();
}

bool IsValidVideoRemux(const std::string& srcContainer, const std::string& /*videoCodec*/)
{
  return !EqualsNoCaseAscii(srcContainer, "avi");
}

bool IsZeroSizedSidecarValid(const std::string& container, const std::string& codec)
{
  return EqualsNoCaseAscii(container, "srt") && EqualsNoCaseAscii(codec, "srt");
}

std::string GetCodecParameter(MediaStreamType type, const std::string& codec)
{
  // The named codecs are tested before the stream type, since the fallbacks further down would
  // label them as AVC or AAC. These comparisons are case-sensitive.
  if (codec == "hevc")
    return "hev1.1.2.L93.B0";
  if (codec == "ac3")
    return "ac-3";
  if (codec == "eac3")
    return "ec-3";
  if (codec == "truehd")
    return "mlpa";
  if (codec == "dca")
    return "dtsc";
  if (type == STREAM_VIDEO)
    return "avc1.42c00d";
  if (type == STREAM_AUDIO)
    return "mp4a.40.2";
  return std::string();
}

std::string UntranslateCodec(const std::string& codec)
{
  if (EqualsNoCaseAscii(codec, "libx264"))
    return "h264";
  if (EqualsNoCaseAscii(codec, "libmp3lame"))
    return "mp3";
  return codec;
}

bool IsMpeg4(const std::string& codec)
{
  return IsOneOfNoCase(codec, {"mpeg4", "msmpeg4v1", "msmpeg4v2", "msmpeg4v3"});
}

bool IsProbableThumbnailStream(const std::string& videoCodec)
{
  // Embedded cover art commonly appears as a video stream in one of these picture codecs.
  return IsOneOf(videoCodec, {"mjpeg", "png"});
}

int GetVideoCodecFramerateLowerBound(const std::string& codec)
{
  return IsOneOfNoCase(codec, {"mpeg1video", "mpeg2video"}) ? 16 : 0;
}

bool CheckEncoderVBRSupport(const std::string& encoder)
{
  return EqualsNoCaseAscii(encoder, "libmp3lame");
}

bool CheckEncoderCQSupport(const std::string& encoder)
{
  return EqualsNoCaseAscii(encoder, "libx264");
}

bool CheckEncoderConstrainedVBRSupport(const std::string& encoder)
{
  return !EqualsNoCaseAscii(encoder, "h264_vaapi") && !boost::algorithm::ends_with(encoder, "_mf");
}

int ApplyQualityToRange(int quality, int low, int high, bool highIsBest)
{
  // Maps 0 to 99 linearly onto the range, with 99 at the best end. Quality 50 on 0 to 9 with low
  // as best: 50 / 99 * 9 = 4.55 rounds to 5, and 9 - 5 = 4. On 96 to 256 with high as best, the
  // offset is 81 and the result 177. A quality outside 0 to 99 lands outside the range, as the
  // clamp only protects the conversion to int.
  const double q = quality / 99.0;
  const double offset = std::round(q * (double(high) - double(low)));
  const double result = highIsBest ? double(low) + offset : double(high) - offset;
  return static_cast<int>(std::clamp(result, double(INT_MIN), double(INT_MAX)));
}

int CalculateCrf(int quality)
{
  // A hand-edited preference may hold anything; the encoder takes 0 to 51.
  const double preference = Preferences::Get().getDoubleValue("TranscoderH264MinimumCRF");
  // The finite test has to come first: clamping leaves a NaN as it is, and converting that to int
  // is undefined. With a preference of 16, quality 99 gives 16, quality 50 gives 20 and quality 0
  // gives 24.
  const int lowestCrf = std::isfinite(preference) ? static_cast<int>(std::clamp(preference, 0.0, 51.0)) : 16;
  return ApplyQualityToRange(quality, lowestCrf, 24, false);
}

int CalculateQScale(int quality)
{
  return ApplyQualityToRange(quality, 1, 31, false);
}

int CalculateVbrQuality(const std::string& encoder, int quality)
{
  // -1 is taken as the best quality, as in EstimateVideoAudioBitrate; passed on unchanged it would
  // fall just outside the scale's worst end.
  if (quality == -1)
    quality = 99;
  if (EqualsNoCaseAscii(encoder, "libmp3lame"))
    return ApplyQualityToRange(quality, 0, 9, false);
  if (EqualsNoCaseAscii(encoder, "aac"))
    return ApplyQualityToRange(quality, 0, 5, false);
  Log::Out(LOG_LEVEL_ERROR, "%s - Codec not known to support VBR: %s", "CalculateVbrQuality", encoder.c_str());
  return 0;
}

int GetAudioCodecChannelsUpperBound(const std::string& encoder)
{
  // The suffix test comes before the list with aac, so aac_mf is held to 2 channels while aac may
  // have 6. An encoder in none of the lists gets INT_MAX, that is, no limit.
  if (IsOneOf(encoder, {"libmp3lame", "wmav2", "mp2"}) || boost::algorithm::ends_with(encoder, "_mf"))
    return 2;
  if (IsOneOf(encoder, {"aac", "aac_at", "ac3", "ac3_qxv", "eac3", "dca"}))
    return 6;
  if (IsOneOf(encoder, {"alac", "libvorbis", "libopus", "eac3_qxv"}))
    return 8;
  return INT_MAX;
}

bool IsAudioCodecLossless(const std::string& codec)
{
  return IsOneOf(codec, {"flac", "alac", "wmalossless"});
}

int CompareAudioTranscodeCodecs(const std::string& codec1, const std::string& codec2)
{
  // The position in the list is the rank: later is better, absent is worst.
  static const std::string codecs = HighQualityCodecs;
  const auto rank = [](const std::string& codec) {
    const size_t position = codecs.find(toLower(codec));
    return position == std::string::npos ? -1 : static_cast<long>(position);
  };
  // The better codec compares as smaller, so an ascending sort puts it first. aac is found at
  // offset 11 and libopus at 32, so comparing libopus with aac gives -1. Two codecs absent from
  // the list compare as equal.
  const long rank1 = rank(codec1), rank2 = rank(codec2);
  if (rank1 > rank2)
    return -1;
  if (rank1 < rank2)
    return 1;
  return 0;
}

int EstimateVideoAudioBitrate(const std::string& audioEncoder, int audioChannels, int samplingRate, int quality)
{
  if (quality == -1)
    quality = 99;
  if (audioChannels == 0)
    audioChannels = 2;
  // The range of 96 to 256 is for two channels and is scaled by the channel count: quality 99 with
  // six channels gives 256 * 6 / 2 = 768, which the ac3 bound then lowers to 640. The product is
  // formed in 64 bits so that a huge channel count cannot overflow it.
  const int64_t bitrate = int64_t(ApplyQualityToRange(quality, 96, 256, true)) * audioChannels / 2;
  return AdjustAudioBitrateForTranscode(audioEncoder, ClampToInt(bitrate), audioChannels, samplingRate);
}

int AdjustAudioBitrateForTranscode(const std::string& codec, int bitrate, int channels, int sampleRate)
{
  // A channel count or sampling rate of 0 or less is unknown: the bounds
  // derived from it are not applied, so an unknown value never turns into a
  // bitrate of 0.
  const bool knownChannels = channels > 0;
  const bool knownRate = sampleRate > 0;
  int64_t minBitrate = 8;
  // Starting from the request itself means that a branch which skips its bounds leaves no upper
  // limit, only the minimum of 8.
  int64_t maxBitrate = bitrate;
  if (codec == "aac")
  {
    // Stereo at 48000 Hz gives 2 * 3 * 48000 / 1024 = 281, so a request for 320 comes down to 281.
    if (knownChannels && knownRate)
      maxBitrate = ClampToInt64(static_cast<__int128>(channels) * 3 * sampleRate / 1024);
  }
  else if (codec == "ac3")
    maxBitrate = 640;
  else if (codec == "eac3")
  {
    if (knownRate)
    {
      // At 48000 Hz the bounds are 188 / 64 = 2 and 48000 * 32 / 1536 = 1000. The first division
      // rounds up, the others down.
      minBitrate = ((int64_t(sampleRate) + 255) / 256) / 64;
      maxBitrate = int64_t(sampleRate) * 32 / 1536;
    }
  }
  else if (codec == "dca")
  {
    // Layouts of 3 and 6 channels are counted as having a low-frequency channel, which needs far
    // fewer bits than a full one.
    const int lfeChannel = (channels == 3 || channels == 6) ? 1 : 0;
    const int64_t fullChannels = int64_t(channels) - lfeChannel;
    // Six channels at 48000 Hz: 5 * 1389 + 72 + 132 = 7149 bits, which makes the minimum 652.
    const int64_t minFrameBits = fullChannels * 1389 + lfeChannel * 72 + 132;
    minBitrate = ClampToInt64((static_cast<__int128>(minFrameBits - 32) * sampleRate + 1) / 524288 + 1);
    maxBitrate = 1510;
  }
  else if (codec == "mp3")
  {
    minBitrate = 32;
    maxBitrate = 320;
  }
  else if (codec == "vorbis")
  {
    if (knownChannels && knownRate)
    {
      // The table holds figures per channel: stereo at 44100 Hz allows 23 * 2 = 46 up to 250 * 2 =
      // 500.
      const VorbisBounds bounds = VorbisPerChannel(sampleRate, channels);
      minBitrate = int64_t(bounds.min) * channels;
      maxBitrate = int64_t(bounds.max) * channels;
    }
  }
  else if (codec == "opus")
  {
    if (knownChannels)
      maxBitrate = int64_t(channels) * 256;
  }
  else
  {
    minBitrate = 32;
    maxBitrate = 4096;
  }
  // The minimum is applied last and so wins where the bounds cross: one aac channel at 2000 Hz has
  // a maximum of 5, yet the result is 8.
  return ClampToInt(std::max(std::min<int64_t>(bitrate, maxBitrate), minBitrate));
}

// Changes rate in place, and leaves it alone for an encoder that is not named here. For the
// encoders with a rate list, 0 asks for the highest rate.
void AdjustAudioSamplingRateForTranscode(const std::string& encoder, int& rate)
{
  if (encoder == "libopus")
    rate = FitToRates(kOpusRates, rate);
  else if (encoder == "aac")
    rate = FitToRates(kAacRates, rate);
  else if (encoder == "aac_at")
    rate = FitToRates(kAacAtRates, rate);
  else if (encoder == "aac_mf")
    rate = FitToRates(kAacMfRates, rate);
  else if (encoder == "libmp3lame")
    rate = FitToRates(kMp3Rates, rate);
  else if (encoder == "mp3_mf")
    rate = FitToRates(kMp3MfRates, rate);
  else if (encoder == "ac3" || encoder == "eac3")
    rate = FitToRates(kAc3Rates, rate);
  else if (encoder == "libvorbis")
    rate = std::clamp(rate, 8000, 48000);
  else if (encoder == "flac")
  {
    // From 65535 Hz up the rate must be a multiple of 10, so 88201 becomes 88210. Rounding up
    // cannot pass the cap, which is itself a multiple of 10.
    if (rate >= 655340)
      rate = 655340;
    else if (rate >= 65535 && rate % 10 != 0)
      rate += 10 - rate % 10;
  }
  else if (IsOneOf(encoder, {"ac3_qxv", "eac3_qxv", "ac3_mf"}))
    rate = 48000;
  else if (encoder == "wmav2" && rate > 48000)
    rate = 48000;
}

int EstimateAudioQuality(const std::string& /*codec*/, int bitrate)
{
  static const struct
  {
    int bitrate;
    int quality;
  } kThresholds[] = {{320, 99}, {256, 95}, {224, 90}, {192, 80}, {176, 70}, {160, 60},
                     {128, 50}, {112, 40}, {96, 30},  {64, 20},  {48, 10}};
  // The table must stay in descending order, as the first threshold reached decides: 200 passes
  // over 224 and stops at 192, giving 80. Anything below 48 gives 3.
  for (const auto& threshold : kThresholds)
    if (bitrate >= threshold.bitrate)
      return threshold.quality;
  return 3;
}

bool IsBitmappedSubtitleCodec(const std::string& codec)
{
  return IsOneOf(codec, {"vobsub", "pgs", "dvb_subtitle", "dvb_teletext"});
}

bool IsAdvancedTextSubtitleCodec(const std::string& codec)
{
  return IsOneOf(codec, {"ass", "ssa"});
}

bool IsMovText(const std::string& codec)
{
  return IsOneOfNoCase(codec, {"mov_text", "tx3g", "ttxt", "text"});
}

bool RequireHardwareVideoCodecs()
{
  // Both names are matched by prefix, so any variant that begins the same way counts too.
  return boost::algorithm::starts_with(GetDistribution(), "wd-pr") ||
         boost::algorithm::starts_with(std::string(GetBuildType()), "android");
}

bool HardwareVideoCodecsEnabled()
{
  // The preference alone is not enough: where RequireHardwareVideoCodecs is false, this stays
  // false whatever the setting.
  return Preferences::Get().getBoolValue("HardwareAcceleratedCodecs") && RequireHardwareVideoCodecs();
}

std::string MapHwCodecNameToType(const std::string& codecName)
{
  static const struct
  {
    const char* suffix;
    const char* type;
  } kFamilies[] = {{"_vaapi", "vaapi"},   {"_mf", "mf"},         {"_qsv", "qsv"},
                   {"_nvenc", "nvenc"},   {"_dxva2", "dxva2"},   {"_mediacodecndk", "mediacodecndk"},
                   {"_videotoolbox", "videotoolbox"}};
  // The type is read from the end of the name, so h264_vaapi and hevc_vaapi both give vaapi. A
  // name without a listed suffix gives an empty text.
  for (const auto& family : kFamilies)
    if (boost::algorithm::ends_with(codecName, family.suffix))
      return family.type;
  return std::string();
}

std::string MapHwCodecTypeToTitle(const std::string& codecType)
{
  static const struct
  {
    const char* type;
    const char* title;
  } kTitles[] = {{"vaapi", "Intel (VA API)"},
                 {"qsv", "Intel (QuickSync)"},
                 {"nvenc", "NVIDIA"},
                 {"mediacodecndk", "Android"},
                 {"dxva2", "Windows (DXVA2)"},
                 {"mf", "Windows (Media Foundation)"},
                 {"videotoolbox", "macOS (VideoToolbox)"}};
  for (const auto& title : kTitles)
    if (codecType == title.type)
      return title.title;
  // A type without a title of its own is shown under its raw name.
  return codecType;
}

bool IsDolbyEncoderOrDecoder(const std::string& codec)
{
  return boost::algorithm::ends_with(codec, "_qxv");
}

std::string GetQxvFilenamePrefix(const std::string& sessionUuid)
{
  return sessionUuid + "-";
}

std::string QxvFilenameExtractSessionUuid(const std::string& filename)
{
  // Cuts at the first dash, so it gives back the id passed to GetQxvFilenamePrefix only if that id
  // holds no dash. A name without a dash gives an empty id.
  const size_t dash = filename.find('-');
  return dash == std::string::npos ? std::string() : filename.substr(0, dash);
}

std::string EscapeWithBackslashes(const std::string& src)
{
  std::string escaped;
  escaped.reserve(src.size() + src.size() / 8);
  for (char c : src)
  {
    switch (c)
    {
    case '[':
    case ']':
    case '\\':
    case '"':
    case '\'':
    case ':':
    case '=':
    // The special characters get a backslash here and are then copied below like the rest, so a:b
    // becomes a\:b. The backslash is in the set itself, which keeps an original one distinct from
    // an added one.
    case ' ': escaped.push_back('\\'); break;
    default: break;
    }
    escaped.push_back(c);
  }
  return escaped;
}

// Rows hold the level times ten, the picture buffer in macroblocks, and the highest bitrate and
// buffer size. Keep them in ascending order: GetMinLevelForDPB walks them from the end and stops
// at the first one that is too small.
const std::array<H264Level, 16> H264Levels = {{
    {10, 396, 64, 175},
    {11, 900, 192, 500},
    {12, 2376, 384, 1000},
    {13, 2376, 768, 2000},
    {20, 2376, 2000, 2000},
    {21, 4752, 4000, 4000},
    {22, 8100, 4000, 4000},
    {30, 8100, 10000, 10000},
    {31, 18000, 14000, 14000},
    {32, 20480, 20000, 20000},
    {40, 32768, 20000, 25000},
    {41, 32768, 50000, 62500},
    {42, 34816, 50000, 62500},
    {50, 110400, 135000, 135000},
    {51, 184320, 240000, 240000},
    {52, 184320, 240000, 240000},
}};

void AdjustH264VBVForTranscode(int& maxrate, int& bufsize, const std::string& profile, int level)
{
  // The high profile may use 5/4 of the table's figures: level 41 then allows a maxrate of 62500
  // and a bufsize of 78125.
  const int factor = profile == "high" ? 5 : 4;
  for (const H264Level& row : H264Levels)
  {
    if (row.level != level)
      continue;
    // The limits only ever lower the caller's values. A level without a row leaves both as they
    // were.
    maxrate = std::min(maxrate, row.maxrate * factor / 4);
    bufsize = std::min(bufsize, row.bufsize * factor / 4);
    return;
  }
}

int GetMinLevelForDPB(int width, int height, int refFrames)
{
  // 64-bit: a hostile stream header may claim any size.
  const int64_t frameSize = ((int64_t(width) + 15) / 16) * ((int64_t(height) + 15) / 16);
  // One above the last row's level, returned when even that row cannot hold the frames.
  int minLevel = 53;
  if (frameSize < 1)
    return minLevel; // no frame size, no level that can be vouched for
  // The buffer never grows toward lower levels, so the walk down stops at the
  // first level too small.
  for (auto row = H264Levels.rbegin(); row != H264Levels.rend(); ++row)
  {
    // A 1920x1080 frame takes 120 * 68 = 8160 macroblocks, both sides being rounded up to whole
    // blocks. With 4 reference frames, level 40 still fits (32768 / 8160 = 4) and level 32 does
    // not (20480 / 8160 = 2), so the answer is 40. With 5 the walk already stops at level 42, and
    // the answer is 50.
    if (refFrames > row->dpbSize / frameSize)
      break;
    minLevel = row->level;
  }
  return minLevel;
}
} // namespace TranscodeKnowledge
