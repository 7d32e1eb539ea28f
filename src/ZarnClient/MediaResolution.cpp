/*
 * Parses, names, compares and scales a width and height pair. The naming methods test the pair
 * against the Bound constants from largest to smallest, and GetResolutionBounds hands out the same
 * thresholds as ranges. The fitting methods multiply in 64 bits and clamp back to int. A pair with
 * a zero or negative side counts as no size, which gives an empty name, a zero count or an
 * unchanged value.
 */
#include "ZarnClient/MediaResolution.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

#include "UnicodeUtils.h"

const MediaResolution MediaResolution::Resolution1080p(1920, 1080);
const MediaResolution MediaResolution::Resolution720p(1280, 720);
const MediaResolution MediaResolution::Resolution480p(720, 480);
const MediaResolution MediaResolution::Resolution320p(480, 320);
const MediaResolution MediaResolution::Resolution240p(320, 240);
const MediaResolution MediaResolution::Resolution120p(160, 120);
// Lower edges of the size classes. They must not increase down this list, since the naming methods
// take the first one reached. Those for 1080, 720 and 480 lie below the plain sizes above, so a
// slightly cropped 1904x800 still counts as 1080.
const MediaResolution MediaResolution::Resolution16KBound(15296, 8576);
const MediaResolution MediaResolution::Resolution8KBound(7616, 4288);
const MediaResolution MediaResolution::Resolution4KBound(3776, 2112);
const MediaResolution MediaResolution::Resolution2_7KBound(2688, 1472);
const MediaResolution MediaResolution::Resolution2KBound(2032, 1072);
const MediaResolution MediaResolution::Resolution1080pBound(1904, 1072);
const MediaResolution MediaResolution::Resolution720pBound(1264, 704);
const MediaResolution MediaResolution::Resolution576pBound(688, 560);
const MediaResolution MediaResolution::Resolution480pBound(624, 464);

namespace
{
int ClampToInt(std::int64_t value)
{
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}
} // namespace

MediaResolution::MediaResolution(const std::string& resolution)
{
  // parse keeps x and y on failure and they hold no value yet, so they must be zeroed first.
  clear();
  parse(resolution);
}

void MediaResolution::invert()
{
  std::swap(x, y);
}

int MediaResolution::pixels() const
{
  // 50000x50000 is 2500000000 pixels and returns 2147483647; the comparison operators use the
  // 64-bit count and still tell such sizes apart.
  return ClampToInt(pixels64());
}

bool MediaResolution::parse(const std::string& resolution)
{
  // Every separator splits, so "1920xx1080" has three pieces and fails.
  std::vector<std::string> pieces(1);
  // pieces starts with one empty string, so back() is valid before the first separator. Text
  // without a separator leaves one piece and is rejected below.
  for (char c : resolution)
  {
    if (c == 'x' || c == ':')
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  // Locals hold the numbers until both have passed, so "1280x0" fails without changing the width
  // already stored.
  int width = 0;
  int height = 0;
  if (pieces.size() != 2 || !safe_lexical_cast(pieces[0], width) || !safe_lexical_cast(pieces[1], height))
    return false;
  if (width <= 0 || height <= 0)
    return false;
  x = width;
  y = height;
  return true;
}

std::string MediaResolution::toString() const
{
  if (!isActualResolution())
    return "";
  // Two positive ints take at most ten digits each, so 22 bytes with the x and the terminator are
  // enough.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%dx%d", x, y);
  return buffer;
}

std::string MediaResolution::toResolutionString() const
{
  if (!isActualResolution())
    return "";
  if (reaches(Resolution16KBound))
    return "16k";
  if (reaches(Resolution8KBound))
    return "8k";
  if (reaches(Resolution4KBound))
    return "4k";
  if (reaches(Resolution2_7KBound))
    return "2.7k";
  // 2k and 1080 share the bound height 1072, so width alone separates them: 2048x1080 gives "2k",
  // 1920x1080 gives "1080".
  if (reaches(Resolution1080pBound))
    return x >= Resolution2KBound.x ? "2k" : "1080";
  if (reaches(Resolution720pBound))
    return "720";
  if (reaches(Resolution576pBound))
    return "576";
  if (reaches(Resolution480pBound))
    return "480";
  return "sd";
}

std::string MediaResolution::toBroadcastString() const
{
  if (!isActualResolution())
    return "";
  if (reaches(Resolution16KBound))
    return "16K";
  if (reaches(Resolution8KBound))
    return "8K";
  if (reaches(Resolution4KBound))
    return "4K";
  // There is no step for 2.7k, 2k or 576 here: 2704x1520 gives "1080p" and 720x576 gives "480p".
  if (reaches(Resolution1080pBound))
    return "1080p";
  if (reaches(Resolution720pBound))
    return "720p";
  if (reaches(Resolution480pBound))
    return "480p";
  return "SD";
}

bool MediaResolution::GetResolutionBounds(const std::string& resolutionString, MediaResolution& lowerResolutionBound,
                                          MediaResolution& upperResolutionBound)
{
  // The table copies the Bound constants on the first call, so they must be initialized by then. A
  // 0x0 entry marks a class with no bound on that side. The upper bound of 1080 joins the 2k width
  // to the 2.7k height, because only width turns 1080 into 2k.
  static const struct
  {
    const char* name;
    MediaResolution lower;
    MediaResolution upper;
  } classes[] = {
      {"16k", Resolution16KBound, MediaResolution()},
      {"8k", Resolution8KBound, Resolution16KBound},
      {"4k", Resolution4KBound, Resolution8KBound},
      {"2.7k", Resolution2_7KBound, Resolution4KBound},
      {"2k", Resolution2KBound, Resolution2_7KBound},
      {"1080", Resolution1080pBound, MediaResolution(Resolution2KBound.x, Resolution2_7KBound.y)},
      {"720", Resolution720pBound, Resolution1080pBound},
      {"576", Resolution576pBound, Resolution720pBound},
      {"480", Resolution480pBound, Resolution576pBound},
      {"sd", MediaResolution(), Resolution480pBound},
  };
  for (const auto& c : classes)
  {
    // The match is exact and case-sensitive, so "4K" or "1080p" from toBroadcastString finds
    // nothing.
    if (resolutionString == c.name)
    {
      lowerResolutionBound = c.lower;
      upperResolutionBound = c.upper;
      return true;
    }
  }
  return false;
}

double MediaResolution::getAspectRatio() const
{
  return isActualResolution() ? static_cast<double>(x) / static_cast<double>(y) : 0.0;
}

void MediaResolution::matchAspectRatio(const MediaResolution& storageResolution, MediaResolution pixelRatio,
                                       bool upscale)
{
  if (!isActualResolution() || !storageResolution.isActualResolution())
    return;
  if (!pixelRatio.isActualResolution())
    pixelRatio = MediaResolution(1, 1);

  // The display shape is the stored size times the pixel shape: 720x576 with 16:15 pixels gives
  // 11520x8640, which is 4:3.
  const std::int64_t sx = std::int64_t(storageResolution.x) * pixelRatio.x;
  const std::int64_t sy = std::int64_t(storageResolution.y) * pixelRatio.y;
  // Rounded to nearest, halves up; both divisors are positive.
  const int tmpX = ClampToInt((std::int64_t(y) * sx + sy / 2) / sy);
  // Both candidates come from the old x and y, so they must be computed before either is assigned.
  // For a 1920x1080 box and a 4:3 shape both are 1440: shrinking gives 1440x1080, growing gives
  // 1920x1440.
  const int tmpY = ClampToInt((std::int64_t(x) * sy + sx / 2) / sx);
  if (upscale)
  {
    x = std::max(tmpX, x);
    y = std::max(tmpY, y);
  }
  else
  {
    x = std::min(tmpX, x);
    y = std::min(tmpY, y);
  }
}

MediaResolution MediaResolution::getConstrainedResolution(const MediaResolution& boundingResolution) const
{
  const MediaResolution& bound = boundingResolution;
  // A value without a side to scale by has no constrained form.
  if (!bound.isActualResolution() || !isActualResolution())
    return *this;

  MediaResolution r = *this;
  // A portrait value is laid on its side for a landscape bound, or the reverse, and turned back at
  // the end: 1080x1920 within 1280x720 becomes 720x1280.
  const bool swapped = (bound.x > bound.y && r.y > r.x) || (bound.y > bound.x && r.x > r.y);
  if (swapped)
    r.invert();

  // The other side follows from the side actually kept, so a value that
  // already fits keeps its size and the aspect ratio is never distorted.
  std::int64_t width;
  std::int64_t height;
  bool heightComputed;
  // The relatively wider shape is limited by width, the other by height. 1920x800 within 1280x720
  // keeps width 1280 and computes height 533, which is then raised to 534.
  if (r.getAspectRatio() > bound.getAspectRatio())
  {
    width = std::min(r.x, bound.x);
    height = std::int64_t(r.y) * width / r.x;
    heightComputed = true;
  }
  else
  {
    height = std::min(r.y, bound.y);
    width = std::int64_t(r.x) * height / r.y;
    heightComputed = false;
  }

  // The computed side is made even (encoders want even sizes): up by one, or
  // down by one where going up would leave the int range.
  std::int64_t& computed = heightComputed ? height : width;
  // Only the computed side is adjusted; an odd kept side stays odd.
  if (computed % 2 != 0)
    computed += computed < INT_MAX ? 1 : -1;
  // A sliver (1x10000) still comes out as a size a caller can use.
  if (computed <= 0)
    computed = 2;

  MediaResolution result(ClampToInt(width), ClampToInt(height));
  if (swapped)
    result.invert();
  return result;
}

bool MediaResolution::isContainedWithin(const MediaResolution& boundingResolution) const
{
  // Sides are compared as they lie, without turning: 720x1280 is not within 1280x720, although
  // getConstrainedResolution would return it unchanged for that bound.
  return isActualResolution() && boundingResolution.isActualResolution() && boundingResolution.x >= x &&
         boundingResolution.y >= y;
}

MediaResolution GetLowerActualResolution(const MediaResolution& first, const MediaResolution& second)
{
  // A first that is not actual counts as 0 pixels and would win the comparison, hence the check
  // before it. Ties go to second, and so does the case where neither is actual.
  if (first.isActualResolution() && (!second.isActualResolution() || first < second))
    return first;
  return second;
}
