// The client capability text: what a client declares it decodes, in one line
// the server reads back with HttpRequest::ParseCapabilities:
//   protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:720&level:41};audioDecoders=aac{channels:2},mp3
// Sections are separated by ";", a section's name from its values by "=",
// values by ",", properties by "&" and a property's key from its value by
// ":"; "{" and "}" enclose a value's properties. There is no escaping, so a
// codec name or bound holding one of these characters would change the
// meaning of the rest of the line: such a piece is left out (and logged).

#include <algorithm>
#include <cstring>

#include "ClientProfile/ClientProfile.h"
#include "Log.h"

namespace
{
const char* const kReservedCharacters = ";=,{}&:";

bool IsSafeToken(const std::string& text)
{
  return text.find_first_of(kReservedCharacters) == std::string::npos;
}

// The value of the first upper bound of the attribute in the scope, or ""
// when the profile has none. found tells whether one exists.
std::string UpperBound(const CodecProfile& profile, LimitationScope scope, const char* attribute, bool& found)
{
  const ProfileLimitationPtr limitation = profile.getLimitation(scope, LessThanAll, attribute);
  found = limitation != nullptr;
  if (!limitation)
    return std::string();
  if (!IsSafeToken(limitation->value))
  {
    Log::Out(LOG_LEVEL_ERROR, "ClientProfile: the %s bound '%s' cannot be written into a capability text", attribute,
             limitation->value.c_str());
    found = false;
    return std::string();
  }
  return limitation->value;
}

std::string AudioDecoder(const std::string& codec, const CodecProfileMap& profiles)
{
  std::string decoder = codec;
  const auto profile = profiles.find(codec);
  if (profile == profiles.end() || !profile->second)
    return decoder;
  bool found = false;
  const std::string bitrate = UpperBound(*profile->second, AudioScope, "bitrate", found);
  const std::string channels = UpperBound(*profile->second, AudioScope, "channels", found);
  if (bitrate.empty() && channels.empty())
    return decoder;
  decoder += "{";
  if (!bitrate.empty())
    decoder += "bitrate:" + bitrate;
  if (!bitrate.empty() && !channels.empty())
    decoder += "&";
  if (!channels.empty())
    decoder += "channels:" + channels;
  decoder += "}";
  return decoder;
}
} // namespace

std::string ClientProfile::buildCapabilityString() const
{
  std::string text = "protocols=http-streaming-video";

  const auto video = std::find_if(directPlayVideoProfiles.begin(), directPlayVideoProfiles.end(),
                                  [](const AudioVideoProfileCollection& profile) {
                                    return profile.protocol == "http" &&
                                           std::find(profile.videoCodecs.begin(), profile.videoCodecs.end(),
                                                     "h264") != profile.videoCodecs.end();
                                  });
  if (video == directPlayVideoProfiles.end())
    return text;

  std::string height = "1080";
  std::string level = "41";
  const auto h264 = videoCodecProfiles.find("h264");
  if (h264 != videoCodecProfiles.end() && h264->second)
  {
    bool found = false;
    const std::string levelBound = UpperBound(*h264->second, VideoScope, "level", found);
    if (found)
      level = levelBound;
    const std::string heightBound = UpperBound(*h264->second, VideoScope, "height", found);
    if (found)
      height = heightBound;
  }
  text += ";videoDecoders=h264{profile:high&resolution:" + height + "&level:" + level + "}";

  std::string audio;
  for (const std::string& codec : video->audioCodecs)
  {
    if (!IsSafeToken(codec) || codec.empty())
    {
      Log::Out(LOG_LEVEL_ERROR, "ClientProfile: the audio codec '%s' cannot be written into a capability text",
               codec.c_str());
      continue;
    }
    if (!audio.empty())
      audio += ",";
    audio += AudioDecoder(codec, videoAudioCodecProfiles);
  }
  if (!audio.empty())
    text += ";audioDecoders=" + audio;
  return text;
}
