/*
 * Answers what a client plays, and which transcode serves it, by walking the profile's lists in
 * order and stopping at the first entry that fits. The lookups share a few matchers: protocols
 * match by wildcard or ignoring case, containers exactly, codecs exactly or by "*". They read the
 * public lists without a lock, so those must not change while other threads ask. Only the
 * capability text is made during use, behind its mutex.
 */
#include "ClientProfile/ClientProfile.h"

#include <algorithm>

#include "ClientProfile/LimitationEvaluation.h"
#include "UnicodeUtils.h"

namespace
{
// Case counts: "MKV" is not found in a list that holds "mkv".
bool Holds(const std::vector<std::string>& list, const std::string& text)
{
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A codec is accepted when it is "*", or the list holds it or "*".
bool AcceptsCodec(const std::vector<std::string>& codecs, const std::string& codec)
{
  // An asked "*" passes even when the list is empty.
  return codec == "*" || Holds(codecs, codec) || Holds(codecs, "*");
}

template <typename Profile>
bool MatchesContextAndProtocolOf(const Profile& profile, TranscodeContext context, const std::string& protocol)
{
  // The pointer is tested first, so an empty entry in a list is passed over instead of
  // dereferenced. Contexts are bit masks: 3 & 2 is not zero and matches, 1 & 2 is zero and does
  // not.
  return profile && (profile->context & context) && ClientProfile::ProtocolsMatch(profile->protocol, protocol);
}
} // namespace

bool ClientProfile::ProtocolsMatch(const std::string& first, const std::string& second)
{
  return first == "*" || second == "*" || EqualsNoCaseAscii(first, second);
}

bool ClientProfile::MatchesContextAndProtocol(const TranscodeAudioVideoProfilePtr& profile, TranscodeContext context,
                                              const std::string& protocol)
{
  return MatchesContextAndProtocolOf(profile, context, protocol);
}

bool ClientProfile::MatchesContextAndProtocol(const TranscodeTargetProfilePtr& profile, TranscodeContext context,
                                              const std::string& protocol)
{
  return MatchesContextAndProtocolOf(profile, context, protocol);
}

bool ClientProfile::hasDirectPlayVideoProfile(const std::string& protocol, const std::string& container,
                                              const std::string& videoCodec, const std::string& audioCodec,
                                              const std::string& subtitleCodec) const
{
  // One collection must meet every condition by itself; a container from one and a codec from
  // another do not add up. The video codec is always asked about, so an empty one needs "" or "*"
  // in the list.
  for (const AudioVideoProfileCollection& profile : directPlayVideoProfiles)
    if (ProtocolsMatch(profile.protocol, protocol) && Holds(profile.containers, container) &&
        AcceptsCodec(profile.videoCodecs, videoCodec) &&
        (audioCodec.empty() || AcceptsCodec(profile.audioCodecs, audioCodec)) &&
        (subtitleCodec.empty() || AcceptsCodec(profile.subtitleCodecs, subtitleCodec)))
      return true;
  return false;
}

bool ClientProfile::hasDirectPlayMusicProfile(const std::string& protocol, const std::string& container,
                                              const std::string& audioCodec) const
{
  for (const AudioVideoProfileCollection& profile : directPlayMusicProfiles)
    if (ProtocolsMatch(profile.protocol, protocol) && Holds(profile.containers, container) &&
        AcceptsCodec(profile.audioCodecs, audioCodec))
      return true;
  return false;
}

bool ClientProfile::hasDirectPlayPhotoProfile(const std::string& container) const
{
  // The container alone decides; the collection's protocol and codecs are not looked at.
  for (const AudioVideoProfileCollection& profile : directPlayPhotoProfiles)
    if (Holds(profile.containers, container))
      return true;
  return false;
}

bool ClientProfile::hasDirectPlaySubtitleProfile(const std::string& protocol, const std::string& container,
                                                 const std::string& subtitleCodec) const
{
  for (const AudioVideoProfileCollection& profile : directPlaySubtitleProfiles)
    if (ProtocolsMatch(profile.protocol, protocol) && Holds(profile.containers, container) &&
        AcceptsCodec(profile.subtitleCodecs, subtitleCodec))
      return true;
  return false;
}

TranscodeTargetProfilePtr ClientProfile::getAudioVideoTranscodeTargetProfile(
    TranscodeContext context, const std::string& protocol, const std::vector<TranscodeTargetProfilePtr>& profiles) const
{
  for (const TranscodeTargetProfilePtr& profile : profiles)
    if (MatchesContextAndProtocol(profile, context, protocol))
      return profile;
  return TranscodeTargetProfilePtr();
}

TranscodeTargetProfilePtr ClientProfile::getVideoTranscodeTargetProfile(TranscodeContext context,
                                                                        const std::string& protocol) const
{
  return getAudioVideoTranscodeTargetProfile(context, protocol, videoTranscodeTargetProfiles);
}

TranscodeTargetProfilePtr ClientProfile::getMusicTranscodeTargetProfile(TranscodeContext context,
                                                                        const std::string& protocol) const
{
  return getAudioVideoTranscodeTargetProfile(context, protocol, musicTranscodeTargetProfiles);
}

TranscodeAudioVideoProfilePtr ClientProfile::getTranscodeAudioVideoProfile(
    TranscodeContext context, const std::string& protocol, const MediaInformation& media,
    const std::vector<TranscodeAudioVideoProfilePtr>& profiles) const
{
  // The match must stay ahead of the limitation test: it is false for an empty pointer, which the
  // test would dereference. A profile whose limitations apply is passed over, and the search goes
  // on to the next.
  for (const TranscodeAudioVideoProfilePtr& profile : profiles)
    if (MatchesContextAndProtocol(profile, context, protocol) &&
        !DoLimitationsApply(profile->limitationProfile.limitations, AllScopes, true, media, false))
      return profile;
  return TranscodeAudioVideoProfilePtr();
}

void ClientProfile::RemoveMatchingLimitations(ProfileLimitationList& limitations, const ProfileLimitation& limitation)
{
  // Copies: the limitation may be one of the list's own, released below.
  const LimitationScope scope = limitation.scope;
  const std::string attribute = limitation.attribute;
  // remove_if moves the kept pointers forward and erase drops the tail. That move may overwrite
  // the last pointer to the limitation before the scan ends, so the predicate compares with the
  // copies.
  limitations.erase(std::remove_if(limitations.begin(), limitations.end(),
                                   [&](const ProfileLimitationPtr& candidate) {
                                     // Each pointer in the list must be set, as it is read without
                                     // a test.
                                     return candidate->scope == scope && candidate->attribute == attribute;
                                   }),
                    limitations.end());
}

std::string ClientProfile::getCapabilityString()
{
  // Held during the build as well as the copy, so that two first callers do not both write the
  // text.
  std::lock_guard<std::mutex> lock(capabilityStringMutex);
  // Empty stands for not built yet; a build that gives "" is therefore run again on the next call.
  if (capabilityString.empty())
    capabilityString = buildCapabilityString();
  return capabilityString;
}
