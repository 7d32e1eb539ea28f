#pragma once
// The decision about one stream of a playback: its kind, the audio-video
// combination it is delivered in (empty when none was settled) and the
// encoder or codec chosen for it.

#include <memory>
#include <string>

#include "ClientProfile/AudioVideoProfile.h"
#include "MediaStreamType.h"

struct MediaStreamDecisionInfo
{
  MediaStreamType type = STREAM_NONE;
  AudioVideoProfilePtr effectiveAVProfile;
  std::string encoder;
};

typedef std::shared_ptr<MediaStreamDecisionInfo> MediaStreamDecisionInfoPtr;
