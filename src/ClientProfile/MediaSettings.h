#pragma once
// A client's playback settings: quality levels, bitrate caps, resolutions,
// audio limits, subtitle handling, direct-play and direct-stream switches,
// the client's network location and buffer size. Read from query arguments,
// written back as query text or as the attributes of an element, compared,
// and turned into the limitations that cap what the client may be sent.
//
// Bitrates are kbit/s; INT_MAX means no cap, and a parsed bitrate below 1
// is taken as no cap. A value that does not convert never fails a parse: the
// field keeps its default and one ERROR line names the key and the text.

#include <climits>
#include <map>
#include <memory>
#include <string>

#include "ClientProfile/MediaSettingValues.h"
#include "ClientProfile/ProfileLimitation.h"
#include "Serializable.h"
#include "ZarnClient/MediaResolution.h"

class SimpleQueryStringParser;
class MediaSettings;
typedef std::shared_ptr<MediaSettings> MediaSettingsPtr;

class MediaSettings : public Serializable
{
public:
  MediaSettings() = default;

  std::string className() const override { return "MediaSettings"; }
  // The settings that differ from the neutral values, as attributes; the
  // defaults write only "subtitles" and "advancedSubtitles".
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Never an empty pointer.
  static MediaSettingsPtr FromQueryString(const std::map<std::string, std::string>& arguments);
  static MediaSettingsPtr Parse(const SimpleQueryStringParser& parser);
  // "?" and the arguments in name order, URL-encoded; see the definition for
  // which appear when.
  std::string toQueryString() const;

  // advancedSubtitles, bandwidth and copyAllStreams take no part.
  bool operator!=(const MediaSettings& other) const;
  bool operator==(const MediaSettings& other) const { return !(*this != other); }

  // "name <= value" in scope, admitting every kind of comparison.
  static ProfileLimitationPtr CreateUpperBound(LimitationScope scope, const std::string& attribute, int value);
  // "width" and "height" bounds of an actual resolution.
  static void AddResolutionLimitations(LimitationScope scope, const MediaResolution& resolution,
                                       ProfileLimitationList& limitations);
  // A "channels" bound when the count is above 0.
  static void AddChannelCountLimitations(LimitationScope scope, int channelCount, ProfileLimitationList& limitations);
  // A "samplingRate" bound when the rate is above 0.
  static void AddSampleRateLimitations(LimitationScope scope, int sampleRate, ProfileLimitationList& limitations);

  // Each appends to the list, in a fixed order, and removes nothing.
  void toVideoLimitations(ProfileLimitationList& limitations) const;
  void toMusicLimitations(ProfileLimitationList& limitations) const;
  void toPhotoLimitations(ProfileLimitationList& limitations) const;

  MediaQualityLevel videoQuality = MediaQualityLevel_Unknown;
  int videoBitrate = INT_MAX;
  int musicBitrate = INT_MAX;
  MediaQualityLevel photoQuality = MediaQualityLevel_Unknown;
  int peakBitrate = INT_MAX;
  int secondsPerSegment = 0; // 0 or less: not set
  MediaResolution videoResolution;
  MediaResolution photoResolution;
  int audioChannelCount = 0; // 0 or less: no limit
  int audioSamplingRate = 0; // 0 or less: no limit
  bool disableResolutionRotation = false;
  int subtitleSize = 100;
  int audioBoost = 100;
  SubtitleMediaSetting::Enum subtitles = SubtitleMediaSetting::Auto;
  AdvancedSubtitlesMediaSetting::Enum advancedSubtitles = AdvancedSubtitlesMediaSetting::Burn;
  bool directPlay = true;
  bool directStreamVideo = true; // key "directStream"
  bool directStreamAudio = true;
  MediaSelectionPreference::Enum mediaSelection = MediaSelectionPreference::Compatibility;
  ClientLocation::Enum clientLocation = ClientLocation::Unknown; // key "location"
  int bandwidth = -1;                                            // -1: not given
  bool hasMDE = false;
  int mediaBufferSizeInKB = 5000; // key "mediaBufferSize"
  bool autoAdjustQuality = false;
  bool copyAllStreams = false;
};
