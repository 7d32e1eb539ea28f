/*
 * Table tests for small text helpers: file extensions, number parsing, raw query lookup,
 * capitalizing and merging delimited lists. Only the number parser reports bad input by throwing;
 * the lookups return empty text when nothing is found.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZarnClient/StringUtils.h"

TEST(StringUtilsTest, GetExtension)
{
  // Only a dot after the last slash or backslash counts, so "/a.b/c" has no extension. A leading
  // dot does count, and a final dot gives ".".
  const struct
  {
    const char* name;
    const char* extension;
  } cases[] = {{"movie.mkv", ".mkv"}, {"archive.tar.gz", ".gz"}, {"name.", "."},    {".hidden", ".hidden"},
               {"/a.b/c", ""},        {"a.b\\c", ""},           {"noext", ""},     {"", ""},
               {"/m/x.y/z.avi", ".avi"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.extension, StringUtils::GetExtension(c.name)) << c.name;
}

TEST(StringUtilsTest, AsInteger)
{
  // Leading white space and one sign are accepted, and reading stops at the first character that
  // is no digit, so "0x10" gives 0. The lowest int is written as a subtraction because 2147483648
  // does not fit an int.
  const struct
  {
    const char* text;
    int value;
  } cases[] = {{"42", 42},
               {" -7x", -7},
               {"+5", 5},
               {"\t\n12 34", 12},
               {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1},
               {"0x10", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(c.value, StringUtils::AsInteger(c.text)) << c.text;

  // These have no digit directly after the optional sign, or lie outside the int range, by one in
  // the case of "2147483648".
  for (const char* bad : {"", "abc", "99999999999", "2147483648", "-2147483649", "- 5", "+", " "})
    EXPECT_THROW(StringUtils::AsInteger(bad), BadStringConversion) << bad;

  try
  {
    StringUtils::AsInteger("abc");
    FAIL();
  }
  catch (const BadStringConversion& e)
  {
    EXPECT_STREQ("StringUtils::asInteger(\"abc\")", e.what());
  }
}

TEST(StringUtilsTest, ExtractQueryParam)
{
  // The value is returned still encoded, and a missing parameter cannot be told from an empty one.
  const struct
  {
    const char* query;
    const char* param;
    const char* value;
  } cases[] = {{"a=1&url=x%2Fy&b=2", "url", "x%2Fy"},
               {"url=", "url", ""},
               {"a=1", "url", ""},
               {"zarn://x?url=http%3A%2F%2Fh&z=1", "url", "http%3A%2F%2Fh"},
               {"url=last", "url", "last"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.value, StringUtils::ExtractQueryParam(c.query, c.param)) << c.query;
}

TEST(StringUtilsTest, ExtractQueryParamMatchesWholeNamesOnly)
{
  EXPECT_EQ("", StringUtils::ExtractQueryParam("myurl=5", "url"));
  EXPECT_EQ("7", StringUtils::ExtractQueryParam("myurl=5&url=7", "url"));
}

TEST(StringUtilsTest, CapitalizeString)
{
  EXPECT_EQ("Action", StringUtils::CapitalizeString("action"));
  EXPECT_EQ("Action", StringUtils::CapitalizeString("Action"));
  EXPECT_EQ("1st", StringUtils::CapitalizeString("1st"));
  EXPECT_EQ("", StringUtils::CapitalizeString(""));
  // The first byte of a multi-byte UTF-8 character is left as it is.
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", StringUtils::CapitalizeString("\xC3\xA9t\xC3\xA9"));
}

TEST(StringUtilsTest, UniqueAppendWithDelimiter)
{
  // A list with one entry is compared with the whole added text, ignoring case, so "Rock" plus
  // "pop,rock" keeps both. A longer list is compared entry by entry: "pop" is found in "Rock,Pop"
  // and only "jazz" is added, in lower case. Added entries are not compared with each other, as
  // "c,c" shows.
  const struct
  {
    const char* input;
    const char* value;
    const char* result;
  } cases[] = {{"13", "12", "13,12"},
               {"", "Pop,Rock", "Pop,Rock"},
               {"Rock", "ROCK", "Rock"},
               {"Rock", "pop,rock", "Rock,pop,rock"},
               {"Rock,Pop", "pop,JAZZ", "Rock,Pop,jazz"},
               {"a,b", "c,c", "a,b,c,c"},
               {"a,b", "c,", "a,b,c,"},
               {"13,12", "12", "13,12"}};
  for (const auto& c : cases)
  {
    std::string input = c.input;
    StringUtils::UniqueAppendWithDelimiter(input, c.value, ",");
    EXPECT_EQ(c.result, input) << c.input << " + " << c.value;
  }
}
