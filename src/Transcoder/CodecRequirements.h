#pragma once
// What a caller asks of a codec when it chooses one: the codec name as media
// analysis reports it, decoder or encoder, the stream's profile, and the frame
// size and audio shape that some hardware codecs are limited to.

#include <cstdint>
#include <string>

#include "Transcoder/CodecManager.h"
#include "ZarnClient/MediaResolution.h"

struct CodecRequirements
{
  CodecRequirements(bool enableSystem_, const std::string& name_, CodecManager::Type type_,
                    const std::string& profile_)
      : enableSystem(enableSystem_), name(name_), type(type_), profile(profile_)
  {
  }

  bool enableSystem; // hardware codecs are considered only when set
  std::string name;
  CodecManager::Type type;
  MediaResolution res; // 0x0: not given
  uint64_t channelLayout = 0;
  int samplingRate = 0;
  std::string profile;
};
