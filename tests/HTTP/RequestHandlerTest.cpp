/*
 * Checks how argument text is split into decoded name and value pairs, kept as an ordered list or
 * merged into a map. Parsing stops at the first bad piece: the list keeps the pairs before it,
 * while the map stays as it was.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HTTP/RequestHandler.h"
#include "tests/support/TestSupport.h"

using Pairs = std::vector<HttpHeader>;

TEST(ParseArgumentsTest, DecodesPairsInOrder)
{
  // A plus becomes a space except in the values of a few names, where only percent escapes are
  // decoded: x%20y+z gives "x y+z". The name is decoded before that choice, so %2D in it changes
  // nothing. A piece needs exactly one '=', so an empty piece, as after a trailing '&', fails too.
  const struct
  {
    const char* text;
    bool ok;
    Pairs pairs;
  } cases[] = {
      {"a=1&b=x%20y+z", true, {{"a", "1"}, {"b", "x y z"}}},
      {"a=1&X-Zarn-Access-Key=x%20y+z", true, {{"a", "1"}, {"X-Zarn-Access-Key", "x y+z"}}},
      {"X-Zarn-Access-Code=a+b", true, {{"X-Zarn-Access-Code", "a+b"}}},
      {"X-Zarn-Client-Profile-Extra=a+b", true, {{"X-Zarn-Client-Profile-Extra", "a+b"}}},
      {"X-Zarn-Access%2DKey=a+b", true, {{"X-Zarn-Access-Key", "a+b"}}},
      {"my+name=v", true, {{"my name", "v"}}},
      {"a=", true, {{"a", ""}}},
      {"=b", true, {{"", "b"}}},
      {"a=%41%zz", true, {{"a", "A"}}},
      {"a=1&a=2", true, {{"a", "1"}, {"a", "2"}}},
      {"a=1&&b=2", false, {{"a", "1"}}},
      {"a=1&", false, {{"a", "1"}}},
      {"&a=1", false, {}},
      {"a=b=c", false, {}},
      {"a", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases)
  {
    Pairs pairs;
    EXPECT_EQ(c.ok, RequestHandler::ParseArguments(c.text, pairs)) << c.text;
    EXPECT_EQ(c.pairs, pairs) << c.text;
  }
}

TEST(ParseArgumentsTest, MalformedPieceIsLoggedEvenWhenQuiet)
{
  // The third argument asks for quiet, yet the line must still be logged, and it names just the
  // bad piece.
  Pairs pairs;
  EXPECT_FALSE(RequestHandler::ParseArguments("ok=1&broken", pairs, true));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Had trouble breaking broken"));
}

// Existing entries survive a successful parse, and a repeated name takes its last value.
TEST(ParseArgumentsTest, MapTakesTheLastValueAndIsUntouchedOnFailure)
{
  std::map<std::string, std::string> map{{"keep", "me"}};
  EXPECT_TRUE(RequestHandler::ParseArguments("a=1&a=2&b=3", map));
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}, {"keep", "me"}}), map);

  std::map<std::string, std::string> untouched{{"keep", "me"}};
  Pairs list;
  EXPECT_FALSE(RequestHandler::ParseArguments("a=1&bad", list, untouched));
  EXPECT_EQ((std::map<std::string, std::string>{{"keep", "me"}}), untouched);
  EXPECT_EQ((Pairs{{"a", "1"}}), list);
}
