// Text bound for the terminal: names from the disk or the library shown with
// their control characters escaped, so that a name can neither command the
// user's terminal nor forge a line of output.
#include "TerminalText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/BrokenUtf8.h"
#include "tests/support/TestSupport.h"

namespace
{
bool HoldsControlBytes(const std::string& text)
{
  for (char c : text)
  {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      return true;
  }
  return false;
}
} // namespace

TEST(TerminalTextTest, EachBrokenByteIsShownEscapedOnItsOwn)
{
  static const char kDigits[] = "0123456789abcdef";
  for (const auto& c : zarn_test::BrokenUtf8Cases())
  {
    std::string expected;
    for (std::size_t i = 0; i < c.mask.size(); ++i)
    {
      const unsigned char byte = static_cast<unsigned char>(c.bytes[i]);
      if (c.mask[i] == '?')
        expected += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0x0f];
      else
        expected += c.bytes[i];
    }
    EXPECT_EQ(expected, TerminalText::Shown(c.bytes)) << c.what;
  }
}

TEST(TerminalTextTest, ControlCharactersAndBrokenBytesAreShownEscaped)
{
  const struct
  {
    std::string text;
    std::string shown;
  } cases[] = {
    {"Heat (1995)/Heat (1995).mkv", "Heat (1995)/Heat (1995).mkv"},
    {"", ""},
    {"Am\xc3\xa9lie \xe6\x98\xa0\xe7\x94\xbb \xf0\x9f\x8e\xac", "Am\xc3\xa9lie \xe6\x98\xa0\xe7\x94\xbb \xf0\x9f\x8e\xac"},
    {"C:\\Films\\x1b", "C:\\Films\\x1b"}, // backslashes stand as they are
    {"\x1b[2Jclear", "\\x1b[2Jclear"},
    {"bell\a", "bell\\x07"},
    {"two\nlines\r", "two\\x0alines\\x0d"},
    {"tab\there", "tab\\x09here"},
    {std::string("nul\0byte", 8), "nul\\x00byte"},
    {"del\x7f", "del\\x7f"},
    // C1 controls in UTF-8: U+009B is a one-character sequence start to some terminals.
    {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},
    {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
    // Not UTF-8: a Latin-1 name, a lone continuation, an overlong slash, a
    // surrogate, a cut-off sequence.
    {"Am\xe9lie", "Am\\xe9lie"},
    {"\x80", "\\x80"},
    {"\xc0\xaf", "\\xc0\\xaf"},
    {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"end\xe6\x98", "end\\xe6\\x98"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.shown, TerminalText::Shown(c.text)) << c.shown;
    EXPECT_EQ(c.shown, TerminalText::Shown(c.shown)) << "shown twice: " << c.shown;
    EXPECT_FALSE(HoldsControlBytes(TerminalText::Shown(c.text))) << c.shown;
  }
}

TEST(TerminalTextTest, LinesAreWholeLinesWhateverTheTextHolds)
{
  EXPECT_EQ("  Part: /m/\\x1b]0;title\\x07.mkv\n",
            zarn_test::Written([](std::FILE* out) { TerminalText::Line(out, "  Part: /m/\x1b]0;title\a.mkv"); }));
  EXPECT_EQ("forged\\x0aError: line\n",
            zarn_test::Written([](std::FILE* out) { TerminalText::Line(out, "forged\nError: line"); }));
  EXPECT_EQ("\n", zarn_test::Written([](std::FILE* out) { TerminalText::Line(out, ""); }));
  // A text of lines keeps its lines, each shown.
  EXPECT_EQ("Error: a\\x1b[31m\nWarning: b\n",
            zarn_test::Written([](std::FILE* out) { TerminalText::Lines(out, "Error: a\x1b[31m\nWarning: b\n"); }));
  EXPECT_EQ("one\ntwo\n", zarn_test::Written([](std::FILE* out) { TerminalText::Lines(out, "one\ntwo"); }));
  EXPECT_EQ("", zarn_test::Written([](std::FILE* out) { TerminalText::Lines(out, ""); }));
}
