/*
 * Checks three container helpers by what they return: a map lookup with a default, a membership
 * test, and a set insert that tells new items from known ones. The lookup tests share a fixture
 * map of text hints, while the other tests build their own small containers.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CommonContainers.h"

namespace
{
// Hints of a scanned media object as the scanners hand them over.
class FindInMapTest : public ::testing::Test
{
protected:
  std::map<std::string, std::string> m_hints{{"year", "2004"}, {"bad_year", "2004a"}, {"empty", ""},
                                              {"guid", ""},     {"title", "Up"},       {"originally_available_at", "2004-05-06"}};
};
} // namespace

TEST_F(FindInMapTest, IntDefaultServesForAbsentOrInvalidValues)
{
  // The type of the default decides the type of the result, so 1999 asks for a number. "2004"
  // converts, but "2004a" is rejected as a whole instead of being read as 2004, and "Year" misses
  // because keys are case-sensitive.
  const struct
  {
    const char* key;
    int expected;
  } cases[] = {{"year", 2004}, {"missing", 1999}, {"empty", 1999}, {"bad_year", 1999}, {"Year", 1999}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, FindInMap(m_hints, c.key, 1999)) << c.key;
}

TEST_F(FindInMapTest, TextLookups)
{
  EXPECT_EQ("", FindInMap(m_hints, "missing"));
  EXPECT_EQ("Up", FindInMap(m_hints, "title"));
  EXPECT_EQ("2004-05-06", FindInMap(m_hints, "originally_available_at"));
  // A present empty value wins over the default.
  EXPECT_EQ("", FindInMap(m_hints, "guid", std::string("g")));
  // A bare literal as default has to behave just like a std::string one.
  EXPECT_EQ("", FindInMap(m_hints, "guid", "g"));
  EXPECT_EQ("g", FindInMap(m_hints, "missing", "g"));
  EXPECT_EQ("2004a", FindInMap(m_hints, std::string("bad_year"), std::string("x")));
}

TEST(ContainsTest, VectorOfStrings)
{
  const std::vector<std::string> names{"mp4", "mkv"};
  EXPECT_TRUE(Contains(names, std::string("mkv")));
  EXPECT_FALSE(Contains(names, std::string("MKV")));
  EXPECT_FALSE(Contains(std::vector<std::string>(), std::string("")));
}

TEST(InsertIfNotContainsTest, ReportsWhetherTheItemWasNew)
{
  std::set<int> ints;
  EXPECT_TRUE(InsertIfNotContains(ints, 3));
  EXPECT_FALSE(InsertIfNotContains(ints, 3));
  EXPECT_EQ(1u, ints.size());
  std::set<std::string> strings;
  EXPECT_TRUE(InsertIfNotContains(strings, std::string("a")));
  EXPECT_FALSE(InsertIfNotContains(strings, std::string("a")));
  // Case counts here too, so "A" is new beside "a".
  EXPECT_TRUE(InsertIfNotContains(strings, std::string("A")));
}
