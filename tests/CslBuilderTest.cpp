#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CslBuilder.h"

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
  fromSet.add(std::set<int>{3, 1, 2});
  EXPECT_EQ("1,2,3", static_cast<const std::string&>(fromSet));

  CslBuilder fromVector;
  fromVector.add(std::vector<int>{3, 1, 3});
  EXPECT_EQ("3,1,3", static_cast<const std::string&>(fromVector));
  EXPECT_EQ(3, fromVector.count());

  CslBuilder negative;
  negative.add(-5);
  negative.add(std::int64_t{-9223372036854775807LL - 1});
  EXPECT_EQ("-5,-9223372036854775808", static_cast<const std::string&>(negative));
}

TEST(CslBuilderTest, SeparatorFollowsTheTextNotTheCount)
{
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
