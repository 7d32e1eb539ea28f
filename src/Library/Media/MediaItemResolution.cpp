// Conditions on the size class of media, for the filters of the query language.

#include "CommonStrings.h"
#include "Library/Media/MediaItem.h"
#include "ZarnClient/MediaResolution.h"

// Turns a resolution name into SQL text over the width and height columns. Either side reaching
// the lower bound is enough, but both must stay under the upper one, so classes sharing a boundary
// never overlap. mediaPrefix must bring its own dot.
std::string MediaItem::ResolutionToConstraints(const std::string& resolution, const std::string& mediaPrefix)
{
  MediaResolution lower, upper;
  if (!MediaResolution::GetResolutionBounds(resolution, lower, upper))
    return "width>0";
  const char* prefix = mediaPrefix.c_str();
  std::string condition;
  if (lower.isActualResolution())
    condition = StringFormat("(%swidth>=%d or %sheight>=%d)", prefix, lower.x, prefix, lower.y);
  if (upper.isActualResolution())
  {
    if (!condition.empty())
      condition += " and ";
    condition += StringFormat("%swidth<%d and %sheight<%d", prefix, upper.x, prefix, upper.y);
  }
  // Still empty when neither bound is an actual resolution.
  return condition;
}
