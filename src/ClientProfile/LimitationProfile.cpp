/*
 * Searches a profile's limitations from the front, by scope, operation and name or by the value
 * they would reject. Entries must not be null, as both loops dereference them directly.
 */
#include "ClientProfile/LimitationProfile.h"

#include <boost/algorithm/string/predicate.hpp>

ProfileLimitationPtr LimitationProfile::getLimitation(LimitationScope scope, LimitationOperation operation,
                                                      const std::string& attribute) const
{
  for (const ProfileLimitationPtr& limitation : limitations)
    if ((limitation->scope & scope) && (limitation->operation & operation) &&
        boost::algorithm::iequals(limitation->attribute, attribute))
      return limitation;
  return ProfileLimitationPtr();
}

// An empty value goes straight to appliesTo, without the onlyTranscodes and required checks that
// DoesLimitationApply makes first.
bool LimitationProfile::doLimitationsApply(LimitationScope scope, const std::string& attribute,
                                           const std::string& mediaValue) const
{
  for (const ProfileLimitationPtr& limitation : limitations)
    if ((limitation->scope & scope) && boost::algorithm::iequals(limitation->attribute, attribute) &&
        limitation->appliesTo(mediaValue))
      return true;
  return false;
}
