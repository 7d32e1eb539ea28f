#include "TranscodeKnowledge.h"

#include <string>

#include <boost/algorithm/string/predicate.hpp>

#include "AppVersion.h"
#include "CommonMachine.h"

bool TranscodeKnowledge::RequireHardwareVideoCodecs()
{
  return boost::algorithm::starts_with(GetDistribution(), "wd-pr") ||
         boost::algorithm::starts_with(std::string(GetBuildType()), "android");
}
