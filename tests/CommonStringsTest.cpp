/*
 * Checks the text helpers: printf-like formatting, URL detection, conversion between id lists and
 * text, SQL quoting, query strings and HTTP dates, plus the state of a few globals at start. Most
 * tests feed a table or a few literals to one function and compare the exact text. The list and
 * map parsers get a container that already holds something, which shows whether they append to it
 * or replace it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include "CommonGlobals.h"
#include "CommonStrings.h"

TEST(StringFormatTest, FormatsLikePrintf)
{
  EXPECT_EQ("a 1 b 2.50 0x1f", StringFormat("a %d %s %.2f %#x", 1, "b", 2.5, 31));
  EXPECT_EQ("", StringFormat("%s", ""));
  EXPECT_EQ("100%", StringFormat("%d%%", 100));
}

TEST(StringFormatTest, NoLengthLimit)
{
  // Around the internal stack buffer and far beyond 64 KiB.
  for (std::size_t length : {510u, 511u, 512u, 513u, 70000u})
  {
    std::string text(length, 'x');
    // A different last character makes a cut or shifted tail visible, not just a wrong length.
    text[length - 1] = 'y';
    std::string result = StringFormat("<%s>", text.c_str());
    ASSERT_EQ(length + 2, result.size()) << length;
    EXPECT_EQ("<" + text + ">", result);
  }
}

TEST(IsAbsoluteUrlTest, Table)
{
  // Only http and https count, in upper or lower case, and the "://" must be complete and at the
  // very start. Nothing needs to follow it.
  const struct
  {
    const char* text;
    bool absolute;
  } cases[] = {{"http://host/", true},      {"HTTPS://host/", true}, {"hTtP://", true},
               {"ftp://host/", false},      {"/library/metadata", false}, {"http:/host", false},
               {"https", false},            {"", false},             {" http://host/", false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.absolute, IsAbsoluteUrl(c.text)) << c.text;
}

TEST(IntegerListTest, IntegersToStringList)
{
  EXPECT_EQ("1,2,3", IntegersToStringList({1, 2, 3}));
  EXPECT_EQ("", IntegersToStringList({}));
  EXPECT_EQ("-1,0", IntegersToStringList({-1, 0}));
}

TEST(IntegerListTest, EveryBlankAndPunctuationCharacterSeparates)
{
  // A minus or point standing alone between blanks is a separator, so "1 - 2 . 3" gives 1, 2, 3.
  // Leading zeros are read as decimal, so "007" is 7.
  const struct
  {
    const char* text;
    std::vector<int> ids;
  } cases[] = {{"1, 2,3", {1, 2, 3}},
               {"", {}},
               {" ,, ", {}},
               {"007\t8\n", {7, 8}},
               {"4;5 6", {4, 5, 6}},
               {"(1)|[2]/3:4+5", {1, 2, 3, 4, 5}},
               {"1 - 2 . 3", {1, 2, 3}},
               {"2147483647", {2147483647}}};
  for (const auto& c : cases)
  {
    // The 99 is there to show that parsed ids are appended and earlier content is kept.
    std::vector<int> ids{99};
    StringListToIntegers(c.text, ids);
    std::vector<int> expected{99};
    expected.insert(expected.end(), c.ids.begin(), c.ids.end());
    EXPECT_EQ(expected, ids) << c.text;
  }
}

TEST(IntegerListTest, SignsAndDecimalPointsAreRefusedNotReadAsOtherIds)
{
  // A sign or point that touches a digit is an error, since splitting "1.5" there would yield ids
  // 1 and 5. 2147483648 is one more than an int can hold.
  for (const char* text : {"-5", "1.5", "1,-5", "3,1.5", "5-", "7.", ".7", "1;2-3", "a", "2147483648", "5x",
                           "5\xc3\xa9"})
  {
    std::vector<int> ids{99};
    EXPECT_THROW(StringListToIntegers(text, ids), boost::bad_lexical_cast) << text;
    // On failure the output is untouched, even for "1,-5", where the first id was good.
    EXPECT_EQ(std::vector<int>{99}, ids) << text;
  }
}

TEST(SqlListTest, QuotesEachString)
{
  EXPECT_EQ("'a','b''c'", StringsToSqlQuotedStringList({"a", "b'c"}));
  EXPECT_EQ("", StringsToSqlQuotedStringList({}));
  // Each quote inside a string is doubled and the result is wrapped in quotes: a lone quote
  // becomes four, two quotes become six.
  EXPECT_EQ("'','''',''''''", StringsToSqlQuotedStringList({"", "'", "''"}));
}

TEST(QueryStringMapTest, MapToQueryString)
{
  const std::map<std::string, std::string> plain{{"x", "1"}, {"y", "2"}};
  EXPECT_EQ("f[x]=1&f[y]=2", MapToQueryString(plain, false, "f"));
  EXPECT_EQ("x=1&y=2", MapToQueryString(plain, false, ""));
  EXPECT_EQ("", MapToQueryString({}, true, "f"));
  // With encoding on, the point is escaped too, so 1.5 becomes 1%2E5. The prefix and its brackets
  // stay as they are.
  const std::map<std::string, std::string> spaced{{"a b", "c&d"}, {"k", "1.5"}};
  EXPECT_EQ("a%20b=c%26d&k=1%2E5", MapToQueryString(spaced, true, ""));
  EXPECT_EQ("o[a%20b]=c%26d&o[k]=1%2E5", MapToQueryString(spaced, true, "o"));
  EXPECT_EQ("a b=c&d&k=1.5", MapToQueryString(spaced, false, ""));
}

TEST(QueryStringMapTest, QueryStringToMap)
{
  std::map<std::string, std::string> m{{"old", "x"}};
  // The old entry is dropped first. "b=2=3" and "c" do not have exactly one equals sign and are
  // skipped, "=4" is kept under an empty key, and the later a=5 replaces a=1.
  QueryStringToMap("a=1&b=2=3&c&=4&a=5", m);
  const std::map<std::string, std::string> expected{{"a", "5"}, {"", "4"}};
  EXPECT_EQ(expected, m);

  QueryStringToMap("", m);
  EXPECT_TRUE(m.empty());

  // Values are stored undecoded, so %41 does not turn into A, and the empty piece between the two
  // ampersands adds nothing.
  QueryStringToMap("k=%41&&e=", m);
  const std::map<std::string, std::string> undecoded{{"k", "%41"}, {"e", ""}};
  EXPECT_EQ(undecoded, m);
}

namespace
{
// 6 November 1994, 08:49:37, a Sunday.
std::tm ExampleDate(int weekday, int month)
{
  // tm_year counts from 1900 and tm_mon from 0, so 94 with month 10 means November 1994. Zeroing
  // the struct first gives the remaining fields a defined value.
  std::tm t{};
  t.tm_year = 94;
  t.tm_mon = month;
  t.tm_mday = 6;
  t.tm_hour = 8;
  t.tm_min = 49;
  t.tm_sec = 37;
  t.tm_wday = weekday;
  return t;
}
} // namespace

TEST(HttpDateTest, Rfc1123)
{
  EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", UTCTmToHTTPDate(ExampleDate(0, 10)));
  EXPECT_EQ(1994, getYear(ExampleDate(0, 10)));
}

TEST(HttpDateTest, OutOfRangeFieldsAreNormalisedNotIndexed)
{
  // The weekday is worked out from the date and the given one is ignored: 9 would be a Tuesday if
  // merely reduced modulo 7, yet Sunday is expected.
  EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", UTCTmToHTTPDate(ExampleDate(9, 10)));
  EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", UTCTmToHTTPDate(ExampleDate(-1, 10)));
  // A thirteenth month is January of the next year.
  EXPECT_EQ("Fri, 06 Jan 1995 08:49:37 GMT", UTCTmToHTTPDate(ExampleDate(0, 12)));
}

TEST(CommonGlobalsTest, ExistBeforeMain)
{
  EXPECT_TRUE(g_CommandLine.empty());
  EXPECT_TRUE(g_articles.empty());
  // Seeded from the clock, so two processes rarely agree; only check it draws.
  std::mt19937 copy = g_randomGen;
  // The copy starts from the same engine state, so its first draw must equal that of the global,
  // which advances by this call.
  EXPECT_EQ(copy(), g_randomGen());
}
