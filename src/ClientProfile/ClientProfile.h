#pragma once
// What one kind of client device can play: containers and codecs it plays
// directly over each protocol, the transcodes that apply to it and under
// which limitations, per-codec, per-container and per-protocol limitations,
// DLNA media profiles, and the rules that recognise the device. The server
// picks a profile for a client and asks it whether a file plays directly,
// which transcode to use, and what the client decodes (its capability text).
//
// A profile is filled once (ClientProfileReader, or code) and read-only
// afterwards, shared through ClientProfilePtr; the one mutable member is the
// capability text, built on first request under its own mutex. Lookups that
// find nothing return false or an empty pointer; nothing here logs or throws.
// Operations that read media information live in LimitationEvaluation.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientProfile/AudioVideoProfile.h"
#include "ClientProfile/ClientIdentification.h"
#include "ClientProfile/LimitationProfile.h"
#include "ClientProfile/TranscodeProfile.h"
#include "ZarnClient/MediaResolution.h"

class MediaInformation;

enum RandomAccessDataModel : int
{
  RandomAccessDataModel_Full = 0,
  RandomAccessDataModel_Limited = 1
};

class ClientProfile
{
public:
  ClientProfile() = default;
  virtual ~ClientProfile() = default;
  ClientProfile(const ClientProfile&) = delete;
  ClientProfile& operator=(const ClientProfile&) = delete;

  // "*" on either side matches; otherwise equal ignoring ASCII case.
  static bool ProtocolsMatch(const std::string& first, const std::string& second);
  // The profile's context shares a bit with context and the protocols match.
  static bool MatchesContextAndProtocol(const TranscodeAudioVideoProfilePtr& profile, TranscodeContext context,
                                        const std::string& protocol);
  static bool MatchesContextAndProtocol(const TranscodeTargetProfilePtr& profile, TranscodeContext context,
                                        const std::string& protocol);

  // An empty audio or subtitle codec is not asked about.
  bool hasDirectPlayVideoProfile(const std::string& protocol, const std::string& container,
                                 const std::string& videoCodec, const std::string& audioCodec,
                                 const std::string& subtitleCodec) const;
  // An empty audio codec matches only a list holding "" or "*".
  bool hasDirectPlayMusicProfile(const std::string& protocol, const std::string& container,
                                 const std::string& audioCodec) const;
  bool hasDirectPlayPhotoProfile(const std::string& container) const;
  bool hasDirectPlaySubtitleProfile(const std::string& protocol, const std::string& container,
                                    const std::string& subtitleCodec) const;

  // The first target of the list whose context and protocol match.
  TranscodeTargetProfilePtr getAudioVideoTranscodeTargetProfile(
      TranscodeContext context, const std::string& protocol,
      const std::vector<TranscodeTargetProfilePtr>& profiles) const;
  TranscodeTargetProfilePtr getVideoTranscodeTargetProfile(TranscodeContext context,
                                                           const std::string& protocol) const;
  TranscodeTargetProfilePtr getMusicTranscodeTargetProfile(TranscodeContext context,
                                                           const std::string& protocol) const;

  // The first transcode profile whose context and protocol match and whose
  // limitations the media does not violate (while transcoding).
  TranscodeAudioVideoProfilePtr getTranscodeAudioVideoProfile(
      TranscodeContext context, const std::string& protocol, const MediaInformation& media,
      const std::vector<TranscodeAudioVideoProfilePtr>& profiles) const;

  // Removes every limitation of the same scope and attribute (exact), of any
  // operation.
  static void RemoveMatchingLimitations(ProfileLimitationList& limitations, const ProfileLimitation& limitation);

  // The client capability text, built on the first call and kept: later
  // changes to the profile do not show in it. Any thread; callers get copies.
  std::string getCapabilityString();

  std::string name;
  std::string redirect;
  ProtocolInfo protocolInfo;
  DeviceDescriptionPtr deviceDescription;
  std::vector<ClientIdentificationHeaderMechanismPtr> identificationHeaders;
  std::vector<IdentificationDeviceDescriptionPtr> identificationDeviceDescriptions;
  std::vector<std::string> considerProfiles;
  uint32_t flags = 0;
  RandomAccessDataModel randomAccessDataModel = RandomAccessDataModel_Full;
  std::string albumArtPN;
  MediaResolution iconResolution;
  MediaResolution albumArtResolution;
  int timelineBufferOffset = 0;

  std::vector<AudioVideoProfileCollection> directPlayVideoProfiles;
  std::vector<AudioVideoProfileCollection> directPlayMusicProfiles;
  std::vector<AudioVideoProfileCollection> directPlayPhotoProfiles;
  std::vector<AudioVideoProfileCollection> directPlaySubtitleProfiles;

  // In order of preference.
  std::vector<TranscodeAudioVideoProfilePtr> transcodeVideoProfiles;
  std::vector<TranscodeAudioVideoProfilePtr> transcodeMusicProfiles;
  std::vector<TranscodeAudioVideoProfilePtr> transcodePhotoProfiles;
  std::vector<TranscodeAudioVideoProfilePtr> transcodeSubtitleProfiles;

  CodecProfileMap videoCodecProfiles;
  CodecProfileMap videoAudioCodecProfiles;
  CodecProfileMap musicCodecProfiles;
  CodecProfileMap subtitleCodecProfiles;

  ContainerProfileMap videoContainerProfiles;
  ContainerProfileMap musicContainerProfiles;
  ContainerProfileMap photoContainerProfiles;

  std::vector<TranscodeTargetProfilePtr> videoTranscodeTargetProfiles;
  std::vector<TranscodeTargetProfilePtr> musicTranscodeTargetProfiles;

  ProtocolProfileMap protocolProfiles;

  std::vector<DlnaMediaProfilePtr> videoDlnaMediaProfiles;
  std::vector<DlnaMediaProfilePtr> musicDlnaMediaProfiles;
  std::vector<DlnaMediaProfilePtr> photoDlnaMediaProfiles;

private:
  std::string buildCapabilityString() const;

  std::string capabilityString;
  std::mutex capabilityStringMutex;
};

typedef std::shared_ptr<ClientProfile> ClientProfilePtr;
