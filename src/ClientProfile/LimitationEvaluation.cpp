/*
 * Decides whether media breaks a profile's limitations by narrowing each question down to one text
 * comparison. The list functions walk the limitations in order and stop at the first that applies;
 * the scope then picks the part, media, stream or synthetic count to look at, and the value form
 * holds the rules for transcoding, empty values and the reason text. True means violated, so the
 * DLNA lookup, which wants media that fits, negates the answer. No state is kept between calls.
 */
#include "ClientProfile/LimitationEvaluation.h"

#include "Log.h"
#include "UnicodeUtils.h"
#include "ZarnClient/MediaInformation.h"
#include "ZarnClient/ZarnItem.h"
#include "ZarnClient/ZarnObject.h"

// The transcoding filter comes first, so a required limitation marked onlyTranscodes does not
// count against an empty value outside a transcode. The caller's reason is written only when a
// non-empty value violates the limitation and a title is given; otherwise it keeps its old text.
bool DoesLimitationApply(const ProfileLimitation& limitation, const std::string& value, bool transcoding,
                         const std::string& title, std::string& reason)
{
  if (limitation.onlyTranscodes && !transcoding)
    return false;

  // An empty value never reaches appliesTo: the required flag alone settles it, and reason stays
  // untouched even when the answer is true.
  if (value.empty())
  {
    if (limitation.isRequired && !title.empty())
      Log::Out(LOG_LEVEL_DEBUG, "%s: unable to obtain value for %s.%s", title.c_str(),
               ToString(limitation.scope).c_str(), limitation.attribute.c_str());
    return limitation.isRequired;
  }

  if (!limitation.appliesTo(value))
    return false;
  if (!title.empty())
  {
    // The limitation states what is allowed while the text states what was found, hence the
    // opposite operator: a height limited to lessThanOrEquals 1080 and found to be 2160 is
    // reported with 2160 first and 1080 last.
    reason = ToString(limitation.scope) + "." + limitation.attribute + " limitation applies: " + value + " " +
             ToOppositeString(limitation.operation) + " " + limitation.comparandText();
    Log::Out(LOG_LEVEL_DEBUG, "%s - %s", title.c_str(), reason.c_str());
  }
  return true;
}

bool DoesLimitationApply(const ProfileLimitation& limitation, const std::string& value, bool transcoding,
                         const std::string& title)
{
  std::string reason;
  return DoesLimitationApply(limitation, value, transcoding, title, reason);
}

bool DoesLimitationApply(const ProfileLimitation& limitation, bool transcoding, const PropertyContainer* container,
                         const std::string& title, std::string& reason)
{
  const std::string value = container ? container->get(limitation.attribute) : std::string();
  return DoesLimitationApply(limitation, value, transcoding, title, reason);
}

namespace
{
// The selected stream of the kind (a missing one reads as a stream without
// attributes), or with allStreams every stream of that type in the part.
bool DoesStreamLimitationApply(const ProfileLimitation& limitation, bool transcoding, const MediaInformation& media,
                               MediaStreamType type, const ZarnStreamPtr& selected, const std::string& title,
                               std::string& reason)
{
  if (!limitation.allStreams)
    return DoesLimitationApply(limitation, transcoding, selected.get(), title, reason);
  // With allStreams, no part or no stream of this type means no violation, even for a required
  // limitation. The selected-stream path above differs: there a null stream is judged as an empty
  // value.
  const ZarnPartPtr part = media.getPart();
  if (!part)
    return false;
  // Stops at the first violating stream, so reason describes that one: heights 720, 2160 and 4320
  // against an upper bound of 1080 report 2160.
  for (const ZarnStreamPtr& stream : part->streams)
    if (stream && stream->getType() == type &&
        DoesLimitationApply(limitation, transcoding, stream.get(), title, reason))
      return true;
  return false;
}
} // namespace

bool DoesLimitationApply(const ProfileLimitation& limitation, bool transcoding, const MediaInformation& media,
                         bool quiet, std::string& reason)
{
  // Quiet evaluation works through the empty title, which switches off both the violation log
  // lines and the reason text further down.
  const std::string title = quiet ? std::string() : media.item("title");
  switch (limitation.scope)
  {
  case PartScope: return DoesLimitationApply(limitation, transcoding, media.getPart().get(), title, reason);
  case MediaScope: return DoesLimitationApply(limitation, transcoding, media.getMedia().get(), title, reason);
  case VideoScope:
    return DoesStreamLimitationApply(limitation, transcoding, media, STREAM_VIDEO, media.getVideo(), title, reason);
  case AudioScope:
    return DoesStreamLimitationApply(limitation, transcoding, media, STREAM_AUDIO, media.getAudio(), title, reason);
  case SubtitleScope:
    return DoesStreamLimitationApply(limitation, transcoding, media, STREAM_SUBTITLE, media.getSubtitle(), title,
                                     reason);
  case SyntheticScope: return DoesSyntheticLimitationApply(limitation, transcoding, media, title, reason);
  default: return false; // a combination of scopes names no object
  }
}

bool DoesSyntheticLimitationApply(const ProfileLimitation& limitation, bool transcoding,
                                  const MediaInformation& media, const std::string& title, std::string& reason)
{
  const ZarnPartPtr part = media.getPart();
  // Without a part, or with another attribute name, the answer is false even for a required
  // limitation.
  if (!part || !EqualsNoCaseAscii(limitation.attribute, "videoStreamCount"))
    return false;
  std::vector<ZarnStreamPtr> videoStreams;
  // A part without video streams yields the text "0", which is a value and not an empty text, so
  // the comparison decides and the required flag plays no role.
  part->getStreams(STREAM_VIDEO, videoStreams);
  return DoesLimitationApply(limitation, std::to_string(videoStreams.size()), transcoding, title, reason);
}

bool DoLimitationsApply(const ProfileLimitationList& limitations, LimitationScope scope, bool transcoding,
                        const PropertyContainer* container, const std::string& title)
{
  for (const ProfileLimitationPtr& limitation : limitations)
  {
    std::string reason;
    if (limitation && (limitation->scope & scope) &&
        DoesLimitationApply(*limitation, transcoding, container, title, reason))
      return true;
  }
  return false;
}

bool DoLimitationsApply(const ProfileLimitationList& limitations, LimitationScope scope, bool transcoding,
                        const MediaInformation& media, bool quiet)
{
  // Derived from the reason search so that both give the same answer; an applying limitation must
  // therefore carry a code other than None.
  return GetLimitationReason(limitations, scope, transcoding, media, quiet).code != MediaDecisionCode::None;
}

MediaDecisionReason GetLimitationReason(const ProfileLimitationList& limitations, LimitationScope scope,
                                        bool transcoding, const MediaInformation& media, bool quiet)
{
  for (const ProfileLimitationPtr& limitation : limitations)
  {
    // When quiet, this text stays empty, so the returned reason carries the limitation's code
    // without a description.
    std::string reason;
    if (limitation && (limitation->scope & scope) &&
        DoesLimitationApply(*limitation, transcoding, media, quiet, reason))
      return MediaDecisionReason::ReasonWithClientProfileLimitation(limitation->limitReason, reason);
  }
  return MediaDecisionReason();
}

DlnaMediaProfilePtr GetDlnaMediaProfile(const std::vector<DlnaMediaProfilePtr>& profiles, bool transcoding,
                                        const MediaInformation& media)
{
  const std::string container = media.part("container");
  const std::string videoCodec = media.video("codec");
  const std::string audioCodec = media.audio("codec");
  // Equality here is case-sensitive, and "*" also accepts an empty text, so such a profile can
  // match media that has no audio codec.
  const auto matches = [](const std::string& wanted, const std::string& actual) {
    return wanted == "*" || wanted == actual;
  };
  // List order is the priority, so specific profiles must precede wildcard ones. Limitations are
  // checked last and quietly: a candidate that is passed over leaves no violation line in the log.
  for (const DlnaMediaProfilePtr& profile : profiles)
    if (profile && matches(profile->container, container) && matches(profile->videoCodec, videoCodec) &&
        matches(profile->audioCodec, audioCodec) &&
        !DoLimitationsApply(profile->limitations, AllScopes, transcoding, media, true))
      return profile;
  return DlnaMediaProfilePtr();
}
