#pragma once
// Whether the limitations of a client profile apply to a piece of media, that
// is, whether the media violates them, and the decision reason when it does.
// The media is seen through MediaInformation: the selected part and streams,
// each a set of named text attributes.
//
// Nothing here fails: a missing object or attribute reads as the empty text,
// which only a required limitation counts as a violation; a text compared
// with an operation other than equality is logged and ignored. Log lines
// about violations are DEBUG, and only when an item title is known (quiet
// evaluation has none).

#include <string>
#include <vector>

#include "ClientProfile/LimitationProfile.h"
#include "MediaDecisionReason.h"

class MediaInformation;
class PropertyContainer;

// The core: onlyTranscodes limitations count only while transcoding; an
// empty value violates only a required limitation. With a title, reason
// receives "<scope>.<attribute> limitation applies: <value> <opposite> <comparand>".
bool DoesLimitationApply(const ProfileLimitation& limitation, const std::string& value, bool transcoding,
                         const std::string& title, std::string& reason);
bool DoesLimitationApply(const ProfileLimitation& limitation, const std::string& value, bool transcoding,
                         const std::string& title);
// The value is the container's attribute named by the limitation.
bool DoesLimitationApply(const ProfileLimitation& limitation, bool transcoding, const PropertyContainer* container,
                         const std::string& title, std::string& reason);
// The containers come from the limitation's scope: the part, the media, the
// selected stream of the kind (every stream of the part's kind with
// allStreams), or the synthetic values.
bool DoesLimitationApply(const ProfileLimitation& limitation, bool transcoding, const MediaInformation& media,
                         bool quiet, std::string& reason);
// Synthetic values: only "videoStreamCount", the part's number of video streams.
bool DoesSyntheticLimitationApply(const ProfileLimitation& limitation, bool transcoding,
                                  const MediaInformation& media, const std::string& title, std::string& reason);

// Some limitation of the list whose scope shares a bit with scope applies.
bool DoLimitationsApply(const ProfileLimitationList& limitations, LimitationScope scope, bool transcoding,
                        const PropertyContainer* container, const std::string& title);
bool DoLimitationsApply(const ProfileLimitationList& limitations, LimitationScope scope, bool transcoding,
                        const MediaInformation& media, bool quiet);

// The reason of the first limitation (in list order, scope sharing a bit)
// that applies; a reason of code None when none does.
MediaDecisionReason GetLimitationReason(const ProfileLimitationList& limitations, LimitationScope scope,
                                        bool transcoding, const MediaInformation& media, bool quiet);

// The first profile whose container, video codec and audio codec each equal
// the media's or are "*", and whose limitations the media does not violate.
DlnaMediaProfilePtr GetDlnaMediaProfile(const std::vector<DlnaMediaProfilePtr>& profiles, bool transcoding,
                                        const MediaInformation& media);
