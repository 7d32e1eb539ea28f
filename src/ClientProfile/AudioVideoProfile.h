#pragma once
// What a client plays: a collection of containers and codecs over one
// protocol (a direct-play or transcode profile), and the one combination a
// playback decision settled on.

#include <memory>
#include <string>
#include <vector>

// In a codec list "*" stands for every codec; containers have no wildcard.
struct AudioVideoProfileCollection
{
  std::string protocol;
  std::vector<std::string> containers;
  std::vector<std::string> videoCodecs;
  std::vector<std::string> audioCodecs;
  std::vector<std::string> subtitleCodecs;
};

struct AudioVideoProfile
{
  std::string protocol;
  std::string container;
  std::string videoCodec;
  std::string audioCodec;
  std::string subtitleCodec;
};

typedef std::shared_ptr<AudioVideoProfile> AudioVideoProfilePtr;
