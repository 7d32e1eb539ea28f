/*
 * Moves playback settings between their forms: query arguments are parsed over the defaults of a
 * fresh object, the object is written out as attributes or as a query string, and its caps become
 * upper-bound limitations for video, music and photos. INT_MAX marks a bitrate without a cap, and
 * parsing folds values below 1 into it, so the writers and limitation builders test for that one
 * marker. Quality, size and count settings are written only when they differ from their neutral
 * values.
 */
#include "ClientProfile/MediaSettings.h"

#include <algorithm>
#include <cmath>

#include "ClientProfile/SimpleQueryStringParser.h"
#include "SerializationFormatter.h"
#include "ZarnClient/QueryStringBuilder.h"

namespace
{
// Music may use half as much again as its nominal cap.
const float kMusicFudgeFactor = 1.5f;

// A cap below 1 is no cap.
int CapOrUnlimited(int bitrate)
{
  // Both 0 and -5 become INT_MAX, which loses every std::min against a real cap and is skipped by
  // the writers.
  return bitrate < 1 ? INT_MAX : bitrate;
}
} // namespace

MediaSettingsPtr MediaSettings::FromQueryString(const std::map<std::string, std::string>& arguments)
{
  const SimpleQueryStringParser parser(arguments);
  return Parse(parser);
}

// Each field passes its own current value as the fallback, so the defaults live in the class alone
// and are not repeated here.
MediaSettingsPtr MediaSettings::Parse(const SimpleQueryStringParser& parser)
{
  auto settings = std::make_shared<MediaSettings>();
  MediaSettings& s = *settings;
  s.directPlay = parser.get<bool>("directPlay", s.directPlay);
  // The argument "directStream" governs video only; audio has its own argument, and neither
  // implies the other.
  s.directStreamVideo = parser.get<bool>("directStream", s.directStreamVideo);
  s.directStreamAudio = parser.get<bool>("directStreamAudio", s.directStreamAudio);
  s.autoAdjustQuality = parser.get<bool>("autoAdjustQuality", s.autoAdjustQuality);
  s.videoResolution = parser.get("videoResolution", s.videoResolution);
  s.videoQuality = parser.get<int>("videoQuality", s.videoQuality);
  // The result also decides whether the second name is consulted: videoBitrate=0 turns into
  // INT_MAX, so maxVideoBitrate=4000 then gives 4000, while videoBitrate=2000 stands whatever the
  // other says.
  s.videoBitrate = CapOrUnlimited(parser.get<int>("videoBitrate", s.videoBitrate));
  // A valid "videoBitrate" wins over "maxVideoBitrate".
  if (s.videoBitrate == INT_MAX)
    s.videoBitrate = CapOrUnlimited(parser.get<int>("maxVideoBitrate", s.videoBitrate));
  s.audioChannelCount = parser.get<int>("audioChannelCount", s.audioChannelCount);
  s.musicBitrate = CapOrUnlimited(parser.get<int>("musicBitrate", s.musicBitrate));
  s.peakBitrate = CapOrUnlimited(parser.get<int>("peakBitrate", s.peakBitrate));
  s.photoResolution = parser.get("photoResolution", s.photoResolution);
  s.photoQuality = parser.get<int>("photoQuality", s.photoQuality);
  s.subtitles = parser.get("subtitles", s.subtitles);
  s.advancedSubtitles = parser.get("advancedSubtitles", s.advancedSubtitles);
  s.subtitleSize = parser.get<int>("subtitleSize", s.subtitleSize);
  s.audioBoost = parser.get<int>("audioBoost", s.audioBoost);
  s.secondsPerSegment = parser.get<int>("secondsPerSegment", s.secondsPerSegment);
  s.disableResolutionRotation = parser.get<bool>("disableResolutionRotation", s.disableResolutionRotation);
  // The location, bandwidth, hasMDE and mediaBufferSize arguments are read here, but neither
  // writer below puts them out, so they do not survive a round trip.
  s.clientLocation = parser.get("location", s.clientLocation);
  s.bandwidth = parser.get<int>("bandwidth", s.bandwidth);
  s.hasMDE = parser.get<bool>("hasMDE", s.hasMDE);
  s.mediaBufferSizeInKB = parser.get<int>("mediaBufferSize", s.mediaBufferSizeInKB);
  return settings;
}

// Writes only what departs from the neutral state, so a reader must assume the same neutral values
// for absent attributes: direct play and direct streaming on, automatic quality off, sizes and
// boost at 100.
void MediaSettings::doSerialize(const SerializationFormatterPtr& formatter)
{
  if (!directPlay)
    serializeAttribute(formatter, "directPlay", false);
  if (!directStreamVideo)
    serializeAttribute(formatter, "directStream", false);
  if (!directStreamAudio)
    serializeAttribute(formatter, "directStreamAudio", false);
  if (autoAdjustQuality)
    serializeAttribute(formatter, "autoAdjustQuality", true);
  if (videoQuality != MediaQualityLevel_Unknown)
    serializeAttribute(formatter, "videoQuality", videoQuality);
  if (videoBitrate != INT_MAX)
  {
    // One cap goes out under both names that Parse accepts, with the same number, so it is found
    // under either.
    serializeAttribute(formatter, "videoBitrate", videoBitrate);
    serializeAttribute(formatter, "maxVideoBitrate", videoBitrate);
  }
  if (musicBitrate != INT_MAX)
    serializeAttribute(formatter, "musicBitrate", musicBitrate);
  if (peakBitrate != INT_MAX)
    serializeAttribute(formatter, "peakBitrate", peakBitrate);
  if (photoQuality != MediaQualityLevel_Unknown)
    serializeAttribute(formatter, "photoQuality", photoQuality);
  if (subtitles != SubtitleMediaSetting::Unknown)
    serializeAttribute(formatter, "subtitles", ToString(subtitles));
  if (advancedSubtitles != AdvancedSubtitlesMediaSetting::Unknown)
    serializeAttribute(formatter, "advancedSubtitles", ToString(advancedSubtitles));
  if (videoResolution.isActualResolution())
    serializeAttribute(formatter, "videoResolution", videoResolution.toString());
  if (photoResolution.isActualResolution())
    serializeAttribute(formatter, "photoResolution", photoResolution.toString());
  if (audioChannelCount > 0)
    serializeAttribute(formatter, "audioChannelCount", audioChannelCount);
  if (subtitleSize != 100)
    serializeAttribute(formatter, "subtitleSize", subtitleSize);
  if (audioBoost != 100)
    serializeAttribute(formatter, "audioBoost", audioBoost);
  if (secondsPerSegment > 0)
    serializeAttribute(formatter, "secondsPerSegment", secondsPerSegment);
  if (disableResolutionRotation)
    serializeAttribute(formatter, "disableResolutionRotation", true);
}

// Unlike doSerialize, this spells out the first four switches whether on or off, so the receiver
// need not know their defaults. The video cap goes out only as videoBitrate, the name Parse reads
// first.
std::string MediaSettings::toQueryString() const
{
  QueryStringBuilder arguments;
  arguments["directPlay"] = directPlay ? "1" : "0";
  arguments["directStream"] = directStreamVideo ? "1" : "0";
  arguments["directStreamAudio"] = directStreamAudio ? "1" : "0";
  arguments["autoAdjustQuality"] = autoAdjustQuality ? "1" : "0";
  if (videoQuality != MediaQualityLevel_Unknown)
    arguments["videoQuality"] = std::to_string(videoQuality);
  if (photoQuality != MediaQualityLevel_Unknown)
    arguments["photoQuality"] = std::to_string(photoQuality);
  if (videoBitrate != INT_MAX)
    arguments["videoBitrate"] = std::to_string(videoBitrate);
  if (musicBitrate != INT_MAX)
    arguments["musicBitrate"] = std::to_string(musicBitrate);
  if (peakBitrate != INT_MAX)
    arguments["peakBitrate"] = std::to_string(peakBitrate);
  if (subtitles != SubtitleMediaSetting::Unknown)
    arguments["subtitles"] = ToString(subtitles);
  if (advancedSubtitles != AdvancedSubtitlesMediaSetting::Unknown)
    arguments["advancedSubtitles"] = ToString(advancedSubtitles);
  if (videoResolution.isActualResolution())
    arguments["videoResolution"] = videoResolution.toString();
  if (photoResolution.isActualResolution())
    arguments["photoResolution"] = photoResolution.toString();
  if (audioChannelCount > 0)
    arguments["audioChannelCount"] = std::to_string(audioChannelCount);
  if (secondsPerSegment > 0)
    arguments["secondsPerSegment"] = std::to_string(secondsPerSegment);
  if (subtitleSize != 100)
    arguments["subtitleSize"] = std::to_string(subtitleSize);
  if (audioBoost != 100)
    arguments["audioBoost"] = std::to_string(audioBoost);
  // Sent only when set, unlike the switches at the top; absence stands for off.
  if (disableResolutionRotation)
    arguments["disableResolutionRotation"] = "1";
  return arguments.toString(true, true);
}

bool MediaSettings::operator!=(const MediaSettings& o) const
{
  // A field counts as a change only if it is listed here, so a newly added one has to join the
  // list. Sampling rate and media selection are compared although Parse does not set them.
  return videoQuality != o.videoQuality || videoBitrate != o.videoBitrate || musicBitrate != o.musicBitrate ||
         photoQuality != o.photoQuality || peakBitrate != o.peakBitrate || secondsPerSegment != o.secondsPerSegment ||
         videoResolution != o.videoResolution || photoResolution != o.photoResolution ||
         audioChannelCount != o.audioChannelCount || audioSamplingRate != o.audioSamplingRate ||
         disableResolutionRotation != o.disableResolutionRotation || subtitleSize != o.subtitleSize ||
         audioBoost != o.audioBoost || subtitles != o.subtitles || directPlay != o.directPlay ||
         directStreamVideo != o.directStreamVideo || directStreamAudio != o.directStreamAudio ||
         mediaSelection != o.mediaSelection || clientLocation != o.clientLocation || hasMDE != o.hasMDE ||
         mediaBufferSizeInKB != o.mediaBufferSizeInKB || autoAdjustQuality != o.autoAdjustQuality;
}

// Builds a limitation that states what is allowed: a width bound of 1920 accepts 1920 and is
// violated by 1921. The number is stored as text, with hasValue marking it as present and the
// value types admitting text, double and integer. The reason code keeps its default unless the
// caller replaces it.
ProfileLimitationPtr MediaSettings::CreateUpperBound(LimitationScope scope, const std::string& attribute, int value)
{
  auto limitation = std::make_shared<ProfileLimitation>();
  limitation->scope = scope;
  limitation->operation = LessThanOrEqualsOperation;
  limitation->attribute = attribute;
  limitation->value = std::to_string(value);
  limitation->hasValue = true;
  limitation->valueTypes = StringType | DoubleType | IntegerType;
  return limitation;
}

// Width and height become two independent bounds and the sides are never swapped: with a cap of
// 1920x1080, a 1080x1920 picture passes on width but violates height.
void MediaSettings::AddResolutionLimitations(LimitationScope scope, const MediaResolution& resolution,
                                             ProfileLimitationList& limitations)
{
  if (!resolution.isActualResolution())
    return;
  limitations.push_back(CreateUpperBound(scope, "width", resolution.x));
  limitations.push_back(CreateUpperBound(scope, "height", resolution.y));
}

void MediaSettings::AddChannelCountLimitations(LimitationScope scope, int channelCount,
                                               ProfileLimitationList& limitations)
{
  // Zero or less means no cap, so 0 adds nothing instead of a bound that would reject all audio.
  if (channelCount > 0)
    limitations.push_back(CreateUpperBound(scope, "channels", channelCount));
}

void MediaSettings::AddSampleRateLimitations(LimitationScope scope, int sampleRate, ProfileLimitationList& limitations)
{
  // As with channels, a rate of 0 or below leaves the list unchanged.
  if (sampleRate > 0)
    limitations.push_back(CreateUpperBound(scope, "samplingRate", sampleRate));
}

void MediaSettings::toVideoLimitations(ProfileLimitationList& limitations) const
{
  AddResolutionLimitations(VideoScope, videoResolution, limitations);
  if (videoBitrate != INT_MAX || peakBitrate != INT_MAX)
  {
    // An unset cap is INT_MAX, so the minimum is the stricter of those set: 8000 with no peak
    // gives 8000, and 8000 with a peak of 6000 gives 6000.
    ProfileLimitationPtr bitrate = CreateUpperBound(VideoScope, "bitrate", std::min(videoBitrate, peakBitrate));
    // Makes a decision based on this bound name bandwidth as the cause. The music bitrate bound
    // below keeps the default code instead.
    bitrate->limitReason = MediaDecisionCode::DPInsufficientBandwidth;
    limitations.push_back(bitrate);
  }
  AddChannelCountLimitations(AudioScope, audioChannelCount, limitations);
  AddSampleRateLimitations(AudioScope, audioSamplingRate, limitations);
}

void MediaSettings::toMusicLimitations(ProfileLimitationList& limitations) const
{
  // A negative music cap is no cap either: it would forbid every bitrate.
  const bool musicCapSet = musicBitrate != INT_MAX && musicBitrate >= 0;
  // Zero counts as a set cap here, though Parse never leaves one, as it turns 0 into INT_MAX.
  if (musicCapSet || peakBitrate != INT_MAX)
  {
    // Starts from the peak cap, which applies as it stands; the extra allowance is granted to the
    // music cap only.
    int bound = peakBitrate;
    if (musicCapSet)
    {
      // A cap of 320 allows 480, and with a peak of 400 the bound is 400. Fractions are dropped:
      // 129 gives 193.5, hence 193.
      const float musicCap = std::trunc(musicBitrate * kMusicFudgeFactor);
      // Converting a float outside the int range is undefined behaviour. INT_MAX as a float rounds
      // up to 2147483648, so the strict comparison admits only products that fit; a larger one
      // leaves the peak bound as it is.
      if (musicCap < float(INT_MAX))
        bound = std::min(bound, static_cast<int>(musicCap));
    }
    limitations.push_back(CreateUpperBound(AudioScope, "bitrate", bound));
  }
  AddChannelCountLimitations(AudioScope, audioChannelCount, limitations);
  AddSampleRateLimitations(AudioScope, audioSamplingRate, limitations);
}

void MediaSettings::toPhotoLimitations(ProfileLimitationList& limitations) const
{
  // MediaScope makes the evaluation read width and height from the media object, not from a stream
  // as for video. Photo quality adds no limitation.
  AddResolutionLimitations(MediaScope, photoResolution, limitations);
}
