/*
 * Feeds whole URLs, bare paths and bare queries to the parser and compares both the arguments it
 * kept and its validity flag. The two are independent: a damaged query still yields its readable
 * pairs while isValid turns false. The later tests send text from the builder through the parser
 * and back, so the encoding rules of the two classes must stay in step.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ZarnClient/QueryStringBuilder.h"
#include "ZarnClient/QueryStringParser.h"
#include "tests/support/HostileInput.h"

namespace
{
typedef std::map<std::string, std::string> Arguments;

// Copies the pairs into a plain map, so that a test can compare all of them at once and regardless
// of the parser's own order.
Arguments ArgumentsOf(const QueryStringParser& parser)
{
  return Arguments(parser.begin(), parser.end());
}
} // namespace

TEST(QueryStringParserTest, Table)
{
  // A second "=" discards the pair, a repeated name keeps its last value, and "%%" stands for one
  // percent sign, so "%25%%" gives "%%". The fragment "#top" is cut from an absolute URI but stays
  // in the value after a bare path.
  const struct
  {
    const char* text;
    Arguments arguments;
    bool valid;
  } cases[] = {
      {"/library/sections?type=1&title=A%2Bb+c", {{"type", "1"}, {"title", "A+b+c"}}, true},
      {"type=1", {{"type", "1"}}, true},
      {"http://127.0.0.1:31900/library?type=1#top", {{"type", "1"}}, true},
      {"path?type=1#top", {{"type", "1#top"}}, true},
      {"http://host/path", {}, false},
      {"http://host/path?", {}, false},
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}, false},
      {"a=1&b", {{"a", "1"}}, false},
      {"a=1=2", {}, false},
      {"a=%25%%", {{"a", "%%"}}, true},
      {"a=1&a=2", {{"a", "2"}}, true},
      {"", {}, false},
      {"path?", {}, false},
      {"a=1&", {{"a", "1"}}, false},
      {"%41%62=%C3%BC", {{"Ab", "\xC3\xBC"}}, true},
      {"=v", {{"", "v"}}, true},
      {"k=", {{"k", ""}}, true},
      {"http://h/?a=b c", {{"a", "b c"}}, true}, // not a valid URI: read after the "?"
  };
  for (const auto& c : cases)
  {
    QueryStringParser parser(c.text);
    EXPECT_EQ(c.arguments, ArgumentsOf(parser)) << c.text;
    EXPECT_EQ(c.valid, parser.isValid) << c.text;
  }
}

TEST(QueryStringParserTest, UndecodablePairIsSkippedAndMarksTheQueryInvalid)
{
  // "%4" ends too early and "%4G" has a digit that is not hexadecimal. Only the pair concerned is
  // lost, whether the damage is in its name or its value.
  const struct
  {
    const char* text;
    Arguments arguments;
  } cases[] = {
      {"a=%4", {}},
      {"a=%4G&b=2", {{"b", "2"}}},
      {"a=1&b=%G1", {{"a", "1"}}},
      {"%ZZ=1&c=3", {{"c", "3"}}},
  };
  for (const auto& c : cases)
  {
    QueryStringParser parser(c.text);
    EXPECT_EQ(c.arguments, ArgumentsOf(parser)) << c.text;
    EXPECT_FALSE(parser.isValid) << c.text;
  }
}

TEST(QueryStringParserTest, Lookups)
{
  QueryStringParser parser("/x?a=1&empty=");
  EXPECT_TRUE(parser.has("a"));
  EXPECT_FALSE(parser.has("A"));
  EXPECT_TRUE(parser.has("empty"));
  EXPECT_EQ("1", parser.get("a"));
  EXPECT_EQ("", parser.get("missing"));
  // The preset text shows that a failed lookup leaves the caller's variable alone.
  std::string value = "kept";
  EXPECT_FALSE(parser.get("missing", value));
  EXPECT_EQ("kept", value);
  EXPECT_TRUE(parser.get("a", value));
  EXPECT_EQ("1", value);
}

TEST(QueryStringParserTest, StripQueryString)
{
  EXPECT_EQ("a", QueryStringParser::StripQueryString("a?b?c"));
  EXPECT_EQ("/library/sections", QueryStringParser::StripQueryString("/library/sections"));
  EXPECT_EQ("", QueryStringParser::StripQueryString("?x=1"));
}

TEST(QueryStringParserTest, RoundTripThroughTheBuilder)
{
  QueryStringBuilder builder;
  builder["title"] = "A & B = C?";
  builder["path"] = "/media/\xC3\xBC.mkv";
  builder["X-Zarn-Token"] = "tok+en";
  // The "+" in the token has to travel as an escape, since the parser reads a bare "+" as a space.
  QueryStringParser parser("http://127.0.0.1:31900/library" + builder.toString(true, true));
  EXPECT_TRUE(parser.isValid);
  EXPECT_EQ(Arguments(builder.begin(), builder.end()), ArgumentsOf(parser));
  // A parsed query can be emitted again.
  EXPECT_EQ(builder.toString(true, false), parser.toString(true, false));
}

TEST(QueryStringParserTest, NulByteInAnAbsoluteUriDoesNotHideTheRestOfTheQuery)
{
  // The length is given because the literal would otherwise end at its NUL: 14 bytes before it,
  // the NUL itself and 4 after make 19.
  QueryStringParser parser(std::string("http://h/p?a=1\0&b=2", 19));
  EXPECT_EQ((Arguments{{"a", std::string("1\0", 2)}, {"b", "2"}}), ArgumentsOf(parser));
  EXPECT_TRUE(parser.isValid);
}

TEST(QueryStringParserTest, RandomBytesParseToArgumentsThatSurviveAnotherRound)
{
  zarn_test::HostileInput input(31900);
  for (int i = 0; i < 4000; ++i)
  {
    // Every other text is behind an absolute URI, which takes the URI parser's path.
    const std::string text = (i % 2 ? "http://h/p?" : "") + input.bytes(32, "?&=#%+:/ahx0F");
    QueryStringParser parser(text);
    // Whatever was read is written back as a clean query that reads the same.
    QueryStringBuilder kept;
    // The builder writes no argument with an empty value, so keeping one here would make the two
    // maps differ.
    for (const auto& argument : parser)
      if (!argument.second.empty())
        kept[argument.first] = argument.second;
    QueryStringParser reread(kept.toString(true, true));
    ASSERT_EQ(Arguments(kept.begin(), kept.end()), ArgumentsOf(reread)) << i;
  }
}
