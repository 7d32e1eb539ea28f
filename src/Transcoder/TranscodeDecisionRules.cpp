/*
 * Works out what quality, picture size and channel count a bitrate can carry, and which subtitle
 * conversions are possible. The estimates build on each other: ConstrainQualityForBitrates asks
 * GetVideoAudioQuality what a bitrate buys, and that compares it with the summed audio and video
 * estimates at quality 0 and quality 99. When the bitrate is too low, smaller reference sizes are
 * tried in turn. Nothing is kept between calls but the constant list of those sizes. Sums are
 * formed in 64 bits, and those returned as int are clamped first.
 */
#include "Transcoder/TranscodeDecisionRules.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "Log.h"
#include "MetadataType.h"

namespace
{
// Saturates instead of wrapping, so an oversized estimate stays a large number that still compares
// correctly with a bitrate; a plain cast of 3000000000 would come out negative.
int ClampToInt(int64_t value)
{
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

bool IsVideoType(int metadataType)
{
  return metadataType == METADATA_MOVIE || metadataType == METADATA_EPISODE || metadataType == METADATA_CLIP;
}

// One step of the fallback: an upper bound for the picture and the most channels that go with it.
struct ReferenceSize
{
  MediaResolution resolution;
  int channels;
};

// Tried in order when a bitrate is too low for the media as it is. Built on
// first use, after the named resolutions of another file are initialised.
const std::vector<ReferenceSize>& ReferenceResolutionsAndChannels()
{
  // Ordered from large to small. The search stops at the first size that fits, so an entry out of
  // order would give away picture size or channels that the bitrate could still carry.
  static const std::vector<ReferenceSize> sizes = {
      {MediaResolution::Resolution1080p, 8}, {MediaResolution::Resolution720p, 6},
      {MediaResolution::Resolution480p, 2},  {MediaResolution::Resolution320p, 2},
      {MediaResolution::Resolution240p, 2},  {MediaResolution::Resolution120p, 1}};
  return sizes;
}
} // namespace

namespace TranscodeKnowledge
{
std::string GetCodecParameter(const MediaStreamDecisionInfoPtr& streamDecision)
{
  if (!streamDecision || !streamDecision->effectiveAVProfile)
    return std::string();
  const AudioVideoProfile& profile = *streamDecision->effectiveAVProfile;
  return GetCodecParameter(streamDecision->type,
                           streamDecision->type == STREAM_VIDEO ? profile.videoCodec : profile.audioCodec);
}

int EstimateSubtitleBitrate(const MediaStreamDecisionInfoPtr& streamDecision)
{
  // A null decision is answered like a text codec, with 1.
  return streamDecision && IsBitmappedSubtitleCodec(streamDecision->encoder) ? 128 : 1;
}

bool CanConvertSubtitles(const std::string& /*sourceContainer*/, const std::string& sourceCodec,
                         const std::string& destContainer, const std::string& destCodec,
                         AdvancedSubtitlesMediaSetting::Enum advancedSubtitles)
{
  // A stream without a codec name can only meet the wildcard; no later rule could judge it.
  if (sourceCodec.empty())
    return destCodec == "*";
  if (destCodec.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "CanConvertSubtitles: no destination codec for a %s subtitle stream",
             sourceCodec.c_str());
    return false;
  }
  // Stands before the mkv rule on purpose of order: with any setting but Text, advanced text is
  // refused even where source and destination codec are the same.
  if (advancedSubtitles != AdvancedSubtitlesMediaSetting::Text && IsAdvancedTextSubtitleCodec(sourceCodec))
    return false;
  // An unchanged codec in mkv needs no encoder, so this also admits codecs that the list of
  // encodable ones below lacks.
  if (destContainer == "mkv" && sourceCodec == destCodec)
    return true;
  const bool bitmapSource = IsBitmappedSubtitleCodec(sourceCodec);
  // Neither direction between bitmap and text is possible; past this point both codecs are of the
  // same kind.
  if (bitmapSource != IsBitmappedSubtitleCodec(destCodec))
    return false;
  if (bitmapSource)
    return destCodec == "vobsub" && (destContainer == "mkv" || destContainer == "mp4" || destContainer == "mov");

  const bool canEncode = destCodec == "ass" || destCodec == "ssa" || destCodec == "srt" || destCodec == "webvtt" ||
                         destCodec == "xsub" || IsMovText(destCodec);
  if (destContainer == "mp4" || destContainer == "mov")
    return canEncode && IsMovText(destCodec);
  if (destContainer == "mkv")
    return canEncode;
  // The second half lets a text codec outside the encodable list through when it is merely copied.
  if (destContainer == destCodec) // a sidecar file, such as "srt" in "srt"
    return canEncode || sourceCodec == destCodec;
  return false;
}

int EstimateVideoBitrate(const std::string& /*codec*/, const MediaResolution& resolution, int quality)
{
  // The range for heights below 240. Classes go by the lower bound, so a height of 719 still falls
  // into 800 to 2000.
  int low = 50, high = 150;
  if (resolution.y >= 1080)
    low = 8000, high = 20000;
  else if (resolution.y >= 720)
    low = 2500, high = 9000;
  else if (resolution.y >= 480)
    low = 800, high = 2000;
  else if (resolution.y >= 240)
    low = 200, high = 750;
  return ApplyQualityToRange(quality, low, high, true);
}

int EstimateVideoBitrateByPixels(const std::string& /*codec*/, const MediaResolution& resolution, int quality)
{
  // 64-bit: 10 bits per 1000 pixels of any claimed size.
  const int64_t pixels = int64_t(resolution.x) * resolution.y;
  // Multiplying before dividing keeps small pictures from rounding to 0 too early. 1920x1080 has
  // 2073600 pixels, which gives a range of 6220 to 20736.
  return ApplyQualityToRange(quality, ClampToInt(pixels * 3 / 1000), ClampToInt(pixels * 10 / 1000), true);
}

int MinimumBitrateForMetadataType(int metadataType, const std::string& videoEncoder, const std::string& audioEncoder)
{
  // A low starting rate, which the next call may change to one that suits the encoder.
  int minSamplingRate = 8000;
  AdjustAudioSamplingRateForTranscode(audioEncoder, minSamplingRate);
  if (IsVideoType(metadataType))
  {
    // An empty encoder name leaves its part out, so two empty names give 0. Audio is counted as
    // one channel at quality 0.
    int64_t bitrate = 0;
    if (!audioEncoder.empty())
      bitrate += EstimateVideoAudioBitrate(audioEncoder, 1, minSamplingRate, 0);
    if (!videoEncoder.empty())
      bitrate += EstimateVideoBitrate(videoEncoder, MediaResolution::Resolution120p, 0);
    return ClampToInt(bitrate);
  }
  // Music is estimated with two channels, where the video types above use one.
  if (metadataType == METADATA_TRACK)
    return EstimateVideoAudioBitrate(audioEncoder, 2, minSamplingRate, 0);
  return INT_MAX;
}

int GetLowQualityVideoAudioBitrate(const std::string& videoCodec, const MediaResolution& resolution,
                                   const std::string& audioCodec, int channelCount, int samplingRate)
{
  int64_t bitrate = 0;
  if (channelCount > 0)
    bitrate += EstimateVideoAudioBitrate(audioCodec, channelCount, samplingRate, 0);
  if (resolution.isActualResolution())
    bitrate += EstimateVideoBitrateByPixels(videoCodec, resolution, 0);
  return ClampToInt(bitrate);
}

MediaQualityLevel GetVideoAudioQuality(int bitrate, const std::string& videoCodec, const MediaResolution& resolution,
                                       const std::string& audioEncoder, int channelCount, int samplingRate)
{
  // Quality is the bitrate's place between the two estimates. With a low of 1000 and a high of
  // 5000, a bitrate of 3000 gives 2000 * 99 / 4000 = 49; a bitrate equal to the low gives 0.
  const int64_t low = GetLowQualityVideoAudioBitrate(videoCodec, resolution, audioEncoder, channelCount, samplingRate);
  if (bitrate < low)
    return MediaQualityLevel_Unknown;
  int64_t high = 0;
  if (channelCount > 0)
    high += EstimateVideoAudioBitrate(audioEncoder, channelCount, samplingRate, 99);
  if (resolution.isActualResolution())
    high += EstimateVideoBitrateByPixels(videoCodec, resolution, 99);
  // Nothing to scale between (no streams, or bounds that clamp both ends to
  // one value): the bitrate reaches the only estimate there is.
  if (high <= low)
    return MediaQualityLevel_Highest;
  // 64-bit: an unlimited bitrate is INT_MAX.
  return static_cast<MediaQualityLevel>(std::min<int64_t>((bitrate - low) * 99 / (high - low), 99));
}

// Resolution and channelCount are both input and output, and change only when a reference size
// fits. For an unsupported type no output is written. When nothing fits, the caps are still
// written, from the unknown quality, so check the result before using them.
bool ConstrainQualityForBitrates(int metadataType, int bitrate, MediaQualityLevel& quality,
                                 const std::string& videoEncoder, int& maxVideoBitrate, MediaResolution& resolution,
                                 const std::string& audioEncoder, int& channelCount, int& maxAudioBitrate)
{
  int samplingRate = 48000;
  AdjustAudioSamplingRateForTranscode(audioEncoder, samplingRate);

  // Music gives its whole bitrate to audio: the video cap, the resolution and the channel count
  // are left as they were, and the answer is true whatever the quality.
  if (metadataType == METADATA_TRACK)
  {
    quality = EstimateAudioQuality(audioEncoder, bitrate);
    maxAudioBitrate = bitrate;
    return true;
  }
  if (!IsVideoType(metadataType))
    return false;

  // The media's own size and channels come first; the references matter only when this fails.
  quality = GetVideoAudioQuality(bitrate, videoEncoder, resolution, audioEncoder, channelCount, samplingRate);
  if (quality == MediaQualityLevel_Unknown)
  {
    for (const ReferenceSize& reference : ReferenceResolutionsAndChannels())
    {
      // Each try starts from the caller's resolution, not from the previous try, and only shrinks:
      // a picture already inside the reference, or without an actual size, is kept.
      const MediaResolution testResolution =
          resolution.isActualResolution() && !resolution.isContainedWithin(reference.resolution)
              ? resolution.getConstrainedResolution(reference.resolution)
              : resolution;
      // A source with 6 channels keeps 6 for the first two references, has 2 for the next three
      // and 1 for the last.
      const int testChannelCount = std::min(reference.channels, channelCount);
      quality =
          GetVideoAudioQuality(bitrate, videoEncoder, testResolution, audioEncoder, testChannelCount, samplingRate);
      if (quality != MediaQualityLevel_Unknown)
      {
        resolution = testResolution;
        channelCount = testChannelCount;
        break;
      }
    }
  }

  // Both caps use the resolution, channel count and quality settled above, so they belong
  // together.
  maxVideoBitrate = EstimateVideoBitrateByPixels(videoEncoder, resolution, quality);
  maxAudioBitrate = EstimateVideoAudioBitrate(audioEncoder, channelCount, samplingRate, quality);
  return quality >= 0;
}
} // namespace TranscodeKnowledge
