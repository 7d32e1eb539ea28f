#pragma once
// The transcode side of a client profile: the conversions it accepts (with
// the limitations under which each applies) and the codecs a conversion may
// produce for it.

#include <map>
#include <memory>
#include <string>

#include "ChromaSubsampling.h"
#include "ClientProfile/AudioVideoProfile.h"
#include "ClientProfile/LimitationProfile.h"

// A bit set; TranscodeContextAll as an argument matches every profile.
enum TranscodeContext : int
{
  TranscodeContextStreaming = 1,
  TranscodeContextStatic = 2,
  TranscodeContextAll = -1
};

// "streaming", "static", "all".
std::string ToString(TranscodeContext context);

struct ClientTranscodeProfile
{
  virtual ~ClientTranscodeProfile() = default;

  TranscodeContext context = TranscodeContextStreaming;
  std::string protocol;
  std::string id;
  LimitationProfile limitationProfile;
  std::string videoEncodeFlags;
  int subtitleSize = 100;
  int audioSyncFlags = 0;
  int transcodeProfileFlags = 0;
  ChromaSubsampling jpegChromaSubsampling = ChromaSubsampling_420;
  std::string hlsExtraMultiChannelAudioStreamCodec;
  bool videoParameterResolutionChange = false;
  bool videoParameterConfigChange = false;
};

struct TranscodeAudioVideoProfile : ClientTranscodeProfile
{
  AudioVideoProfileCollection profiles;
};

struct TranscodeTargetProfile
{
  std::string protocol;
  TranscodeContext context = TranscodeContextStreaming;
  CodecProfileMap videoCodecProfiles;
  CodecProfileMap audioCodecProfiles;
};

typedef std::shared_ptr<TranscodeAudioVideoProfile> TranscodeAudioVideoProfilePtr;
typedef std::shared_ptr<TranscodeTargetProfile> TranscodeTargetProfilePtr;
