/*
 * Checks the builder that joins numbers, strings and item ids into comma-separated text while
 * counting what was added. The tests read the text through the conversion to a string reference
 * and compare it with count(), since the two can differ when empty strings are added. Items go in
 * by their rating key, and one without a usable key must leave both text and count unchanged.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CslBuilder.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/TestSupport.h"

TEST(CslBuilderTest, Integers)
{
  CslBuilder csl;
  EXPECT_EQ("", static_cast<const std::string&>(csl));
  csl.add(1);
  csl.add(2);
  csl.add(3);
  EXPECT_EQ("1,2,3", static_cast<const std::string&>(csl));
  EXPECT_EQ(3, csl.count());

  CslBuilder fromSet;
  // The set hands over its numbers sorted and without duplicates, while the vector below keeps its
  // order and its repeated 3.
  fromSet.add(std::set<int>{3, 1, 2});
  EXPECT_EQ("1,2,3", static_cast<const std::string&>(fromSet));

  CslBuilder fromVector;
  fromVector.add(std::vector<int>{3, 1, 3});
  EXPECT_EQ("3,1,3", static_cast<const std::string&>(fromVector));
  EXPECT_EQ(3, fromVector.count());

  CslBuilder negative;
  negative.add(-5);
  // The smallest 64-bit value is written as a subtraction because 9223372036854775808 does not fit
  // in a long long literal.
  negative.add(std::int64_t{-9223372036854775807LL - 1});
  EXPECT_EQ("-5,-9223372036854775808", static_cast<const std::string&>(negative));
}

TEST(CslBuilderTest, SeparatorFollowsTheTextNotTheCount)
{
  // A comma is written when the text so far is not empty. An empty first entry therefore leaves no
  // trace in the text, although it is counted, while an empty last one leaves a trailing comma.
  CslBuilder emptyFirst;
  emptyFirst.add("");
  emptyFirst.add("a");
  EXPECT_EQ("a", static_cast<const std::string&>(emptyFirst));
  EXPECT_EQ(2, emptyFirst.count());

  CslBuilder emptyLast;
  emptyLast.add("a");
  emptyLast.add(std::string());
  EXPECT_EQ("a,", static_cast<const std::string&>(emptyLast));
  EXPECT_EQ(2, emptyLast.count());
}

namespace
{
// A null ratingKey leaves the attribute unset, which is not the same case as an empty one.
ZarnItemPtr ItemWithRatingKey(const char* ratingKey)
{
  auto item = std::make_shared<ZarnItem>(ZarnClientPtr(), ZarnItemMovie, "/library/sections/1/all");
  if (ratingKey)
    item->set("ratingKey", ratingKey);
  return item;
}
} // namespace

TEST(CslBuilderTest, ItemsAddTheirMetadataId)
{
  CslBuilder csl;
  EXPECT_TRUE(csl.add(ItemWithRatingKey("12")));
  EXPECT_TRUE(csl.add(ItemWithRatingKey("0")));
  EXPECT_EQ("12,0", static_cast<const std::string&>(csl));
  EXPECT_EQ(2, csl.count());
}

TEST(CslBuilderTest, ItemWithoutUsableRatingKeyIsIgnoredWithAWarning)
{
  // The cast gives the list elements one common type; a bare nullptr among string literals would
  // not compile here.
  for (const char* ratingKey : {static_cast<const char*>(nullptr), "", "12abc", "-1"})
  {
    CslBuilder csl;
    // A good entry goes in first, so that a stray comma or a changed count would show after the
    // refused item.
    csl.add(3);
    EXPECT_FALSE(csl.add(ItemWithRatingKey(ratingKey))) << (ratingKey ? ratingKey : "(absent)");
    EXPECT_EQ("3", static_cast<const std::string&>(csl));
    EXPECT_EQ(1, csl.count());
  }
  // A null item is refused in the same way instead of being dereferenced.
  EXPECT_FALSE(CslBuilder().add(ZarnItemPtr()));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_WARNING, "Ignoring item without ratingKey attribute"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "get - invalid ratingKey value: 12abc"));
}
