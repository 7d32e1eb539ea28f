/*
 * Checks MediaResolution, a width and height pair: parsing and printing, naming of size classes,
 * comparison, and fitting one size into another. Most tests walk a table of inputs and expected
 * texts and compare through Text(), which prints both sides as they are. Two themes run through
 * them: a size with a side of zero or less counts as unset, and products of sides must not wrap at
 * 32 bits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ZarnClient/MediaResolution.h"

namespace
{
// Unlike toString(), which is empty for an unset size, this shows values such as 0x0 or 0x7, so
// the tests can tell them apart.
std::string Text(const MediaResolution& r)
{
  return std::to_string(r.x) + "x" + std::to_string(r.y);
}
} // namespace

TEST(MediaResolutionTest, ParseAcceptsOnlyTwoPositiveInts)
{
  for (const char* good : {"1920x1080", "1920:1080"})
  {
    MediaResolution r;
    EXPECT_TRUE(r.parse(good)) << good;
    EXPECT_EQ("1920x1080", Text(r)) << good;
  }
  // "0x1080" fails because its width is zero, and the last entry because its width exceeds the int
  // range.
  for (const char* bad : {"1920X1080", "1920x", "x1080", "1920xx1080", "1920x1080x25", "0x1080", "-1920x1080",
                          " 1920x1080", "1920x1080 ", "", "axb", "99999999999x1"})
  {
    // Starts with a real size to show that a failed parse leaves the old value alone.
    MediaResolution r(640, 360);
    EXPECT_FALSE(r.parse(bad)) << bad;
    EXPECT_EQ("640x360", Text(r)) << bad;
  }
  // The constructor cannot report a failure; bad text gives 0x0.
  EXPECT_EQ("0x0", Text(MediaResolution(std::string("nonsense"))));
  EXPECT_EQ("720x480", Text(MediaResolution(std::string("720x480"))));
}

TEST(MediaResolutionTest, TextFormAndActuality)
{
  EXPECT_EQ("", MediaResolution().toString());
  EXPECT_EQ("", MediaResolution(0, 1080).toString());
  EXPECT_EQ("640x360", MediaResolution(640, 360).toString());
  EXPECT_FALSE(MediaResolution(-1, 5).isActualResolution());
  // The sides multiply to 9, but a size with negative sides has no pixels.
  EXPECT_EQ(0, MediaResolution(-3, -3).pixels());
  EXPECT_EQ(1920 * 1080, MediaResolution::Resolution1080p.pixels());
  MediaResolution r(1, 2);
  r.invert();
  EXPECT_EQ("2x1", Text(r));
  r.clear();
  EXPECT_EQ("0x0", Text(r));
}

TEST(MediaResolutionTest, SizeClasses)
{
  // One side is enough to reach a class: 1904x800 is 1080 by its width, 1000x1472 is 2.7k by its
  // height, while 1903x1071 misses both 1080 limits by one and drops to 720. The class 2k is
  // different: 1920x1200 stays 1080 although its height is above 1072, so there the width decides.
  const struct
  {
    int x, y;
    const char* resolution;
    // The broadcast names are coarser: 2k and 2.7k both become 1080p, and 576 and 480 both become
    // 480p.
    const char* broadcast;
  } cases[] = {
      {1904, 800, "1080", "1080p"}, {1903, 1071, "720", "720p"},  {2032, 1000, "2k", "1080p"},
      {1000, 1472, "2.7k", "1080p"}, {15296, 1, "16k", "16K"},    {623, 463, "sd", "SD"},
      {0, 1080, "", ""},            {1920, 1200, "1080", "1080p"}, {2048, 858, "2k", "1080p"},
      {1280, 720, "720", "720p"},   {1263, 703, "576", "480p"},   {2688, 1512, "2.7k", "1080p"},
      {720, 576, "576", "480p"},    {7616, 1, "8k", "8K"},        {3840, 2160, "4k", "4K"},
      {640, 480, "480", "480p"},
  };
  for (const auto& c : cases)
  {
    MediaResolution r(c.x, c.y);
    EXPECT_EQ(c.resolution, r.toResolutionString()) << Text(r);
    EXPECT_EQ(c.broadcast, r.toBroadcastString()) << Text(r);
  }
}

TEST(MediaResolutionTest, ResolutionBounds)
{
  // The upper bound of a class is the lower bound of the next one, and 0x0 above 16k means no
  // upper limit. 1080 is the exception: it ends at the width of 2k but at the height of 2.7k,
  // 2032x1472, which matches the naming of 1920x1200 above.
  const struct
  {
    const char* name;
    MediaResolution lower, upper;
  } cases[] = {
      {"16k", {15296, 8576}, {0, 0}},     {"8k", {7616, 4288}, {15296, 8576}},  {"4k", {3776, 2112}, {7616, 4288}},
      {"2.7k", {2688, 1472}, {3776, 2112}}, {"2k", {2032, 1072}, {2688, 1472}}, {"1080", {1904, 1072}, {2032, 1472}},
      {"720", {1264, 704}, {1904, 1072}},  {"576", {688, 560}, {1264, 704}},    {"480", {624, 464}, {688, 560}},
      {"sd", {0, 0}, {624, 464}},
  };
  for (const auto& c : cases)
  {
    // Set to 1x1 so that an expected 0x0 can only come from the call.
    MediaResolution lower(1, 1), upper(1, 1);
    ASSERT_TRUE(MediaResolution::GetResolutionBounds(c.name, lower, upper)) << c.name;
    EXPECT_EQ(Text(c.lower), Text(lower)) << c.name;
    EXPECT_EQ(Text(c.upper), Text(upper)) << c.name;
  }
  // Only the exact class names are known; broadcast names are not accepted, and both outputs keep
  // their values on failure.
  for (const char* unknown : {"1080p", "4K", "SD", "", "2,7k"})
  {
    MediaResolution lower(1, 2), upper(3, 4);
    EXPECT_FALSE(MediaResolution::GetResolutionBounds(unknown, lower, upper)) << unknown;
    EXPECT_EQ("1x2", Text(lower));
    EXPECT_EQ("3x4", Text(upper));
  }
}

TEST(MediaResolutionTest, ComparisonsByPixelCount)
{
  // wide and tall both have 10000 pixels, so <= and >= both hold, yet == compares the sides and is
  // false. Neither being smaller therefore does not mean they are equal.
  MediaResolution wide(1000, 10), tall(10, 1000), small(10, 10);
  EXPECT_TRUE(small < wide);
  EXPECT_TRUE(wide <= tall);
  EXPECT_TRUE(wide >= tall);
  EXPECT_FALSE(wide == tall);
  EXPECT_TRUE(wide != tall);
  // Unset sizes count as zero pixels, so these two rank the same.
  EXPECT_FALSE(MediaResolution(0, 5) < MediaResolution(-1, 0));
  EXPECT_TRUE(MediaResolution(0, 5) <= MediaResolution(-1, 0));
  // Huge sizes compare by their real pixel counts, not by a wrapped int.
  EXPECT_TRUE(MediaResolution(65536, 65536) > MediaResolution(65536, 32768));
  // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits; pixels() stops at INT_MAX.
  EXPECT_EQ(INT_MAX, MediaResolution(65536, 65536).pixels());

  // A real size wins over an unset one on either side. If both are unset, or both have the same
  // pixel count, the second argument is returned.
  EXPECT_EQ("1280x720", Text(GetLowerActualResolution({1280, 720}, {0, 0})));
  EXPECT_EQ("1280x720", Text(GetLowerActualResolution({0, 0}, {1280, 720})));
  EXPECT_EQ("0x7", Text(GetLowerActualResolution({0, 0}, {0, 7})));
  EXPECT_EQ("20x10", Text(GetLowerActualResolution({10, 20}, {20, 10})));
  EXPECT_EQ("10x10", Text(GetLowerActualResolution({10, 10}, {20, 10})));

  EXPECT_TRUE(MediaResolution(1280, 720).isContainedWithin(MediaResolution::Resolution1080p));
  // One line too high is enough to fail, even though the width fits.
  EXPECT_FALSE(MediaResolution(1280, 1081).isContainedWithin(MediaResolution::Resolution1080p));
  EXPECT_FALSE(MediaResolution().isContainedWithin(MediaResolution::Resolution1080p));
}

TEST(MediaResolutionTest, MatchAspectRatio)
{
  // The target shape is storage times pixel ratio. 640x480 with square pixels is 4:3, so in a
  // 1920x1080 box the width shrinks to 1080 * 4 / 3 = 1440; with upscale the width stays and the
  // height grows to 1920 * 3 / 4 = 1440. For the PAL case, 720 * 64 to 576 * 45 is 46080 to 25920,
  // exactly 16:9, so the box stays as it is.
  const struct
  {
    MediaResolution box, storage, pixel;
    bool upscale;
    const char* expected;
  } cases[] = {
      {{1920, 1080}, {640, 480}, {1, 1}, false, "1440x1080"},
      {{1920, 1080}, {640, 480}, {1, 1}, true, "1920x1440"},
      {{1920, 1080}, {640, 480}, {0, 0}, false, "1440x1080"}, // no pixel ratio: square pixels
      {{1920, 1080}, {0, 480}, {1, 1}, false, "1920x1080"},   // no storage size: unchanged
      {{0, 0}, {640, 480}, {1, 1}, false, "0x0"},
      {{1920, 1080}, {720, 576}, {64, 45}, false, "1920x1080"}, // anamorphic 16:9 PAL
      // Products that overflow 32 bits stay exact.
      {{2000000000, 2000000000}, {100000, 50000}, {3, 3}, false, "2000000000x1000000000"},
  };
  for (const auto& c : cases)
  {
    MediaResolution r = c.box;
    r.matchAspectRatio(c.storage, c.pixel, c.upscale);
    EXPECT_EQ(c.expected, Text(r)) << Text(c.box) << " to " << Text(c.storage);
  }
}

TEST(MediaResolutionTest, ConstrainedResolution)
{
  // The side that exceeds its bound the most sets the scale. 2000x800 is limited by width, giving
  // 800 * 1920 / 2000 = 768; 3000x2000 is limited by height, giving 3000 * 1080 / 2000 = 1620.
  const struct
  {
    MediaResolution value, bound;
    const char* expected;
  } cases[] = {
      {{3840, 2160}, {1920, 1080}, "1920x1080"},
      {{2000, 800}, {1920, 1080}, "1920x768"},
      {{1080, 1920}, {1280, 720}, "720x1280"}, // portrait turned to the bound and back
      {{1280, 720}, {0, 0}, "1280x720"},       // no bound: unchanged
      {{0, 0}, {1280, 720}, "0x0"},            // no size: unchanged, no division by zero
      {{1919, 1080}, {1280, 720}, "1280x720"}, // 1279.3 truncates to 1279, made even
      {{3000, 2000}, {1920, 1080}, "1620x1080"},
      {{1000, 1000}, {800, 800}, "800x800"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Text(c.value.getConstrainedResolution(c.bound))) << Text(c.value) << " in "
                                                                           << Text(c.bound);
}

TEST(MediaResolutionTest, ConstrainedResolutionKeepsTheAspectRatioOfASmallerValue)
{
  // A value that already fits is returned unchanged, never enlarged. The portrait 720x1280 fits
  // because the bound is turned to 1080x1920 first.
  const struct
  {
    MediaResolution value, bound;
    const char* expected;
  } cases[] = {
      {{1280, 720}, {1920, 1080}, "1280x720"},
      {{640, 480}, {1920, 1080}, "640x480"},
      {{2000, 400}, {3840, 2160}, "2000x400"},
      {{720, 1280}, {1920, 1080}, "720x1280"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Text(c.value.getConstrainedResolution(c.bound))) << Text(c.value) << " in "
                                                                           << Text(c.bound);
}

TEST(MediaResolutionTest, ConstrainedResolutionComputesWithoutOverflow)
{
  // 40000 * 60000 does not fit 32 bits: the product must not wrap.
  MediaResolution big(60000, 40000);
  // The shape is 3:2, so the height limits it: 60000 * 1080 / 40000 = 1620.
  EXPECT_EQ("1620x1080", Text(big.getConstrainedResolution({1920, 1080})));
  MediaResolution huge(INT_MAX, INT_MAX / 2);
  MediaResolution r = huge.getConstrainedResolution({INT_MAX, INT_MAX - 1});
  // The side taken from the bound keeps its odd value; only the computed side is made even.
  EXPECT_EQ(INT_MAX, r.x);
  EXPECT_EQ(INT_MAX / 2 + 1, r.y); // 1073741823 made even
  // An odd computed side at the top of the int range is made even downwards.
  MediaResolution odd(INT_MAX, INT_MAX);
  // Here the width is the computed side. Rounding up as elsewhere would need 2147483648, which no
  // longer fits an int.
  EXPECT_EQ("2147483646x2147483647", Text(odd.getConstrainedResolution({INT_MAX, INT_MAX})));
}
