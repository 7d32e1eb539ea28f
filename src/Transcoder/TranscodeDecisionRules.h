#pragma once
// The transcode rules that read resolutions, client settings and stream
// decisions: video and combined bitrate estimates, the quality, resolution
// and channel count that fit a bitrate, and whether a subtitle stream can be
// delivered in a given codec and container. The rules over plain names and
// numbers are in TranscodeKnowledge.h, in the same namespace.
//
// Stateless; any thread. The named resolutions are constants, so the
// reference sizes tried when a bitrate is too low need no set-up.

#include <string>

#include "ClientProfile/MediaSettingValues.h"
#include "ClientProfile/MediaStreamDecisionInfo.h"
#include "TranscodeKnowledge.h"
#include "ZarnClient/MediaResolution.h"

namespace TranscodeKnowledge
{
// From the codec parameter of the decision's effective profile: its video
// codec for a video stream, its audio codec otherwise; "" without a profile.
std::string GetCodecParameter(const MediaStreamDecisionInfoPtr& streamDecision);
// 128 when the decision's encoder is a bitmap subtitle codec, else 1.
int EstimateSubtitleBitrate(const MediaStreamDecisionInfoPtr& streamDecision);

// Whether a subtitle stream of sourceCodec can be delivered as destCodec in
// destContainer. An empty destination codec for a non-empty source codec is
// a caller's error: it is logged and answered with false.
bool CanConvertSubtitles(const std::string& sourceContainer, const std::string& sourceCodec,
                         const std::string& destContainer, const std::string& destCodec,
                         AdvancedSubtitlesMediaSetting::Enum advancedSubtitles);

// By the height: a range per size class, quality mapped onto it.
int EstimateVideoBitrate(const std::string& codec, const MediaResolution& resolution, int quality);
// 3 to 10 bit per 1000 pixels, quality mapped onto it.
int EstimateVideoBitrateByPixels(const std::string& codec, const MediaResolution& resolution, int quality);
// The least bitrate a playback of this metadata type needs (movies, episodes
// and clips video with audio, tracks music); INT_MAX for any other type.
int MinimumBitrateForMetadataType(int metadataType, const std::string& videoEncoder, const std::string& audioEncoder);
// The bitrate of the lowest quality: audio when there are channels, video
// when the resolution is actual; 0 when neither.
int GetLowQualityVideoAudioBitrate(const std::string& videoCodec, const MediaResolution& resolution,
                                   const std::string& audioCodec, int channelCount, int samplingRate);
// The quality a bitrate buys (-1 when it is below the lowest quality), at
// most 99. When the lowest and highest estimates coincide, any bitrate that
// reaches them buys 99.
MediaQualityLevel GetVideoAudioQuality(int bitrate, const std::string& videoCodec, const MediaResolution& resolution,
                                       const std::string& audioEncoder, int channelCount, int samplingRate);
// The quality, and if need be a smaller resolution and fewer channels, that
// fit a bitrate; writes the caps of video and audio. False when the type is
// not a movie, episode, clip or track, or nothing fits.
bool ConstrainQualityForBitrates(int metadataType, int bitrate, MediaQualityLevel& quality,
                                 const std::string& videoEncoder, int& maxVideoBitrate, MediaResolution& resolution,
                                 const std::string& audioEncoder, int& channelCount, int& maxAudioBitrate);
} // namespace TranscodeKnowledge
