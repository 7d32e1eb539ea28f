/*
 * Checks text helpers at their edges: number parsing, URL escaping, accent removal, UTF-8
 * validity, file opening and the path locale. Most tests run a table of inputs through one
 * function; the casts share CheckCasts, which puts each row through three call forms. Random and
 * deliberately broken bytes then test rules that must hold for any input, such as output that
 * never grows. The checks for silence share the queue of log lines, so they compare its length
 * before and after the call instead of expecting it to be empty.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "UnicodeUtils.h"
#include "tests/support/BrokenUtf8.h"
#include "tests/support/HostileInput.h"
#include "tests/support/TestSupport.h"

namespace
{
// ---------------------------------------------------------------------------
// Conversions

template <typename T>
struct CastCase
{
  // Being a C string, a case can't contain an embedded NUL: the conversion to std::string would
  // stop there.
  const char* text;
  bool ok;
  // Ignored when ok is false. The tables put 0 or false there, but the checks then compare with
  // the sentinel.
  T value;
};

// Runs all three forms on every case: success stores the value, failure leaves
// the target, empties the optional and yields the default.
template <typename T>
void CheckCasts(const std::vector<CastCase<T>>& cases, T sentinel)
{
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    // Set anew for each row, so a value stored by an earlier row can't hide a missing write. The
    // sentinel should differ from the values in the table, or an untouched target would look like
    // a success.
    T target = sentinel;
    EXPECT_EQ(c.ok, safe_lexical_cast(std::string(c.text), target));
    EXPECT_EQ(c.ok ? c.value : sentinel, target);
    auto optional = safe_lexical_cast<T>(std::string(c.text));
    EXPECT_EQ(c.ok, static_cast<bool>(optional));
    // The expectation above doesn't stop the test, so the optional is read only if it holds a
    // value.
    if (optional)
    {
      EXPECT_EQ(c.value, *optional);
    }
    // The sentinel doubles as the default, so a failed conversion has to hand it back.
    EXPECT_EQ(c.ok ? c.value : sentinel, safe_lexical_cast_default(std::string(c.text), sentinel));
  }
}
} // namespace

TEST(SafeLexicalCastTest, BoolAcceptsOnlySignedZeroOneDigits)
{
  // The accepted form is an optional sign, any number of leading zeros and one last digit. "+001"
  // is therefore true, and "10" fails because text follows the 1. A minus sign is allowed only in
  // front of zero.
  CheckCasts<bool>({{"1", true, true},     {"0", true, false},     {"+1", true, true},    {"01", true, true},
                    {"+001", true, true},  {"-0", true, false},    {"00", true, false},   {"000", true, false},
                    {"-00", true, false},  {"+0", true, false},    {"true", false, false}, {"false", false, false},
                    {"yes", false, false}, {"-1", false, false},   {"2", false, false},   {"", false, false},
                    {" 1", false, false},  {"1 ", false, false},   {"+", false, false},   {"-", false, false},
                    {"10", false, false},  {"0+1", false, false},  {"+-0", false, false}},
                   true);
  // The failing cases against the other sentinel as well.
  bool target = false;
  // A bool has no third value for a sentinel. With true alone, a failure that wrongly stored true
  // would go unnoticed, so this one starts from false.
  EXPECT_FALSE(safe_lexical_cast(std::string("true"), target));
  EXPECT_FALSE(target);
  EXPECT_TRUE(safe_lexical_cast_default("yes", true));
  EXPECT_FALSE(safe_lexical_cast_default("0", true));
}

TEST(SafeLexicalCastTest, IntIsWholeTextDecimalWithinRange)
{
  // Both limits are tested together with the first number beyond them. The sentinel -99 is not 0,
  // so a parser that clears its target on failure is caught as well.
  CheckCasts<int>({{"42", true, 42},
                   {"+7", true, 7},
                   {"007", true, 7},
                   {"-0", true, 0},
                   {"-2147483648", true, std::numeric_limits<int>::min()},
                   {"2147483647", true, std::numeric_limits<int>::max()},
                   {"2147483648", false, 0},
                   {"-2147483649", false, 0},
                   {"99999999999999999999999", false, 0},
                   {"", false, 0},
                   {"+", false, 0},
                   {"-", false, 0},
                   {" 42", false, 0},
                   {"42 ", false, 0},
                   {"4 2", false, 0},
                   {"0x1A", false, 0},
                   {"1e3", false, 0},
                   {"1.0", false, 0},
                   {"1,000", false, 0},
                   {"--1", false, 0},
                   {"+-1", false, 0},
                   {"\xD9\xA3", false, 0}}, // Arabic-Indic digit three
                  -99);
}

TEST(SafeLexicalCastTest, SixtyFourBitSignedRange)
{
  // These limits hold where long has 64 bits. 4294967296 is 2 to the power of 32 and would become
  // 0 if the value passed through 32 bits; 18446744073709551616 would do the same in unchecked
  // 64-bit arithmetic.
  CheckCasts<long>({{"9223372036854775807", true, std::numeric_limits<long>::max()},
                    {"-9223372036854775808", true, std::numeric_limits<long>::min()},
                    {"9223372036854775808", false, 0},
                    {"-9223372036854775809", false, 0},
                    {"18446744073709551616", false, 0},
                    {"4294967296", true, 4294967296L}},
                   -99);
  // long long is a type of its own even where it is as wide as long, so its conversion gets its
  // own cases.
  CheckCasts<long long>({{"-9223372036854775808", true, std::numeric_limits<long long>::min()},
                         {"9223372036854775808", false, 0},
                         {"12x", false, 0}},
                        -99);
}

TEST(SafeLexicalCastTest, UnsignedLongWrapsNegativesModulo64Bits)
{
  // A minus sign negates after parsing: "-1" becomes the largest value. The digits themselves must
  // fit first, so "-18446744073709551616" fails although it would wrap to 0.
  CheckCasts<unsigned long>({{"0", true, 0},
                             {"18446744073709551615", true, std::numeric_limits<unsigned long>::max()},
                             {"-1", true, std::numeric_limits<unsigned long>::max()},
                             {"-0", true, 0},
                             {"+5", true, 5},
                             {"18446744073709551616", false, 0},
                             {"-18446744073709551616", false, 0},
                             {"", false, 0},
                             {"1 ", false, 0}},
                            7);
}

TEST(SafeLexicalCastTest, DoubleFollowsClassicNotation)
{
  // Digits may be missing on one side of the point but not on both, and an exponent needs at least
  // one digit. Too large a number fails, while too small a one becomes 0. Values are compared
  // exactly, so "+1E-2" must give the very double that the literal 0.01 does.
  CheckCasts<double>({{"1.5", true, 1.5},
                      {".5", true, 0.5},
                      {"5.", true, 5.0},
                      {"-2.25e2", true, -225.0},
                      {"+1E-2", true, 0.01},
                      {"007", true, 7.0},
                      {"1e-400", true, 0.0}, // underflow is not an error
                      {"1e999", false, 0},
                      {"-1e999", false, 0},
                      {"1e", false, 0},
                      {"1e+", false, 0},
                      {"1.5 ", false, 0},
                      {" 1.5", false, 0},
                      {"", false, 0},
                      {"+", false, 0},
                      {".", false, 0},
                      {"0x1p3", false, 0},
                      {"1,5", false, 0},
                      {"1.5.2", false, 0},
                      {"infinite", false, 0},
                      {"nanx", false, 0},
                      {"e5", false, 0}},
                     -99.0);
}

TEST(SafeLexicalCastTest, DoubleInfinityAndNaNSpellings)
{
  // These can't go through CheckCasts, because a NaN is not equal to itself and the comparison
  // would fail on a correct result.
  const struct
  {
    const char* text;
    bool isNan;
    bool negative;
  } cases[] = {{"inf", false, false},       {"-Infinity", false, true}, {"+INF", false, false},
               {"NaN", true, false},        {"-nan", true, true},       {"nan(123)", true, false},
               {"nan()", true, false}};
  for (const auto& c : cases)
  {
    double value = 0;
    // Stops the test on a failed cast, since the checks below would then judge the initial 0.
    ASSERT_TRUE(safe_lexical_cast(std::string(c.text), value)) << c.text;
    EXPECT_EQ(c.isNan, std::isnan(value)) << c.text;
    if (!c.isNan)
    {
      EXPECT_TRUE(std::isinf(value)) << c.text;
    }
    // signbit also sees the sign of a NaN, where a comparison with 0 is false either way.
    EXPECT_EQ(c.negative, std::signbit(value)) << c.text;
  }
  // An opened parenthesis must be closed; without it the whole text is refused, not read as a
  // plain nan.
  double value = 0;
  EXPECT_FALSE(safe_lexical_cast(std::string("nan(12"), value));
}

TEST(SafeLexicalCastTest, StringTargetAlwaysTakesTheSource)
{
  std::string target = "old";
  // An empty text is a valid string, so it overwrites the old value. For the same reason the
  // default "x" below is never used.
  EXPECT_TRUE(safe_lexical_cast(std::string(""), target));
  EXPECT_EQ("", target);
  EXPECT_EQ("", safe_lexical_cast_default(std::string(""), "x"));
  EXPECT_EQ(" a b ", safe_lexical_cast_default(" a b ", std::string("x")));
}

TEST(SafeLexicalCastTest, CharacterArraySourceForIntDefault)
{
  const char* text = "123";
  // The source is a pointer here and an array in the next check; both must be parsed as text.
  EXPECT_EQ(123, safe_lexical_cast_default(text, 0));
  EXPECT_EQ(-1, safe_lexical_cast_default("12a", -1));
}

TEST(SafeLexicalCastTest, OptionalForm)
{
  // Reads the optional without a test, which is valid only because "12" converts.
  EXPECT_EQ(12, *safe_lexical_cast<int>(std::string("12")));
  EXPECT_FALSE(safe_lexical_cast<int>(std::string("1a")));
}

TEST(SafeLexicalCastTest, ConversionsLogNothing)
{
  int i = 0;
  double d = 0;
  bool b = false;
  // Read before the casts. Each of the three then fails, and a failure must not add a line to the
  // queue.
  const auto before = zarn_test::QueuedLogLines().size();
  safe_lexical_cast(std::string("x"), i);
  safe_lexical_cast(std::string("x"), d);
  safe_lexical_cast(std::string("x"), b);
  EXPECT_EQ(before, zarn_test::QueuedLogLines().size());
}

// ---------------------------------------------------------------------------
// URL encoding

TEST(UrlEncodeTest, EscapesReservedControlAndNonAsciiBytes)
{
  const struct
  {
    // A std::string because one row holds a NUL byte, which a C string couldn't carry.
    std::string in;
    std::string out;
  } cases[] = {
      {"a b/c", "a%20b%2Fc"},
      {"\xC3\xBC", "%C3%BC"},
      {"\t", "%09"},
      {std::string("\0", 1), "%00"},
      {"\x7F", "%7F"},
      {"%/\\ ,.?+&=#:><", "%25%2F%5C%20%2C%2E%3F%2B%26%3D%23%3A%3E%3C"},
      {"AZaz09!\"$'()*-;@[]^_`{|}~", "AZaz09!\"$'()*-;@[]^_`{|}~"},
      {"1.2", "1%2E2"},
      {"", ""},
  };
  // nullptr means no extra characters. The dot is escaped even so, giving "1%2E2", while marks
  // such as ! and ~ stay. Hex digits come out in upper case.
  for (const auto& c : cases)
    EXPECT_EQ(c.out, UrlEncode(c.in, nullptr)) << c.in;
}

TEST(UrlEncodeTest, ExtraCharacters)
{
  // The second argument lists characters to escape on top of the usual ones. Their order in the
  // list doesn't matter, and an empty list adds nothing.
  EXPECT_EQ("a%21b", UrlEncode("a!b", "!"));
  EXPECT_EQ("%21%7E", UrlEncode("!~", "~!"));
  EXPECT_EQ("a!b", UrlEncode("a!b", ""));
  // A NUL in the text is escaped once, not matched against the set's terminator.
  EXPECT_EQ("%00", UrlEncode(std::string("\0", 1), "!"));
}

TEST(UrlDecodeTest, Table)
{
  // A percent sign directly before another one stands for itself and uses up both, so "%%41" gives
  // "%41" and not "A". The last rows put a space or a sign where a hex digit belongs, which number
  // parsers such as strtol would accept.
  const struct
  {
    const char* in;
    bool decodePlus;
    bool ok;
    // On failure this is the text decoded up to the broken escape, so "ab%4" leaves "ab".
    std::string out;
  } cases[] = {
      {"a+b", false, true, "a+b"},
      {"a+b", true, true, "a b"},
      {"%41", false, true, "A"},
      {"%4a%4A", false, true, "JJ"},
      {"%%41", false, true, "%41"},
      {"%25%%", false, true, "%%"},
      {"%C3%BC", false, true, "\xC3\xBC"},
      {"%00x", false, true, std::string("\0x", 2)},
      {"", false, true, ""},
      {"%G1", false, false, ""},
      {"ab%", false, false, "ab"},
      {"ab%4", false, false, "ab"},
      {"x% 1", false, false, "x"},
      {"x%+1", false, false, "x"},
      {"x%-1", false, false, "x"},
  };
  for (const auto& c : cases)
  {
    // Starts with old text to prove that the decoder clears its output, also in the row that fails
    // at the first byte.
    std::string out = "stale";
    EXPECT_EQ(c.ok, UrlDecode(c.in, out, c.decodePlus)) << c.in;
    EXPECT_EQ(c.out, out) << c.in;
    // The one-argument form leaves a plus sign alone, so rows that turn it into a space don't
    // apply. It also differs on failure: it returns an empty string, not the part decoded so far.
    if (!c.decodePlus)
    {
      EXPECT_EQ(c.ok ? c.out : std::string(), UrlDecode(c.in)) << c.in;
    }
  }
}

TEST(UrlDecodeTest, PartialEscapeFailsInsteadOfMakingAStrayByte)
{
  std::string out;
  // The first digit is valid and the second isn't. Decoding ends there, so the "cd" behind it
  // doesn't appear.
  EXPECT_FALSE(UrlDecode("ab%4Gcd", out, false));
  EXPECT_EQ("ab", out);
  EXPECT_EQ("", UrlDecode("%4G"));
  EXPECT_EQ("", UrlDecode("%G1"));
}

TEST(UrlDecodeTest, RoundTripsEveryByte)
{
  std::string all;
  // The counter is an int because a char could never reach 256. The loop includes NUL, the percent
  // sign and the plus sign.
  for (int c = 0; c < 256; ++c)
    all += static_cast<char>(c);
  std::string out;
  // Turning plus into space does no harm here, because the encoder writes a plus as %2B and a
  // space as %20.
  ASSERT_TRUE(UrlDecode(UrlEncode(all), out, true));
  EXPECT_EQ(all, out);
}

TEST(UrlDecodeTest, RandomBytesNeverReadPastTheTextAndDecodedTextRoundTrips)
{
  zarn_test::HostileInput input(20261212);
  for (int i = 0; i < 4000; ++i)
  {
    // Percent signs, plus signs and hex digits make escapes likely, valid or cut short; g and G
    // are the near misses that aren't hex digits.
    const std::string text = input.bytes(24, "%%+0123456789abcdefABCDEFgG");
    const bool decodePlus = (i & 1) != 0;
    std::string out;
    const bool ok = UrlDecode(text, out, decodePlus);
    // Every escape shrinks the text; a decoder that runs past a trailing "%"
    // or "%X" would show here (and to the address checker) first.
    ASSERT_LE(out.size(), text.size()) << i;
    // After a failure only the length is checked, as the output is just a part of the text.
    if (!ok)
      continue;
    std::string again;
    // The decoded text makes the round trip, not the input: "%41" decodes to "A", which encodes as
    // "A" and would not match the input.
    ASSERT_TRUE(UrlDecode(UrlEncode(out), again, decodePlus)) << i;
    ASSERT_EQ(out, again) << i;
  }
}

// ---------------------------------------------------------------------------
// Text tests and transforms

TEST(RemoveDiacriticsTest, Table)
{
  // Letters lose their accents and a combining mark is dropped, while characters without a Latin
  // base stay. Bytes that aren't valid UTF-8 vanish, and the text ends at a NUL. Some literals are
  // split in two because a hex escape would otherwise swallow a following letter from a to f.
  const struct
  {
    std::string in;
    std::string out;
  } cases[] = {
      {"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e", "Creme Brulee"},
      {"Dvo\xC5\x99\xC3\xA1k", "Dvorak"},
      {"\xC3\x86on", "Eon"},
      {"e\xCC\x81", "e"},
      {"a\xFF" "b", "ab"},
      {std::string("ab\0cd", 5), "ab"},
      {"\xE6\xBC\xA2\xE5\xAD\x97", "\xE6\xBC\xA2\xE5\xAD\x97"},
      {"\xC3\x97\xC3\xB7\xC3\x98\xC3\xBF", "x/0y"},
      {"\xC7\xB0\xC5\xBD", "jZ"},
      {"\xC3", ""},                    // truncated sequence
      {"\xC0\xAF", ""},                // overlong slash: both bytes dropped
      {"\xED\xA0\x80x", "x"},          // surrogate
      {"\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.out, removeDiacritics(c.in)) << c.in;
}

TEST(TextTest, EndsWithComparesTheLastBytes)
{
  // A suffix longer than the text has to give false instead of reading before its start. The empty
  // suffix fits everything, case counts, and a NUL is compared like any other byte.
  const struct
  {
    std::string text;
    std::string suffix;
    bool ends;
  } cases[] = {
      {"Show/allLeaves", "allLeaves", true}, {"dir/*", "/*", true},    {"a.mp4", ".MP4", false},
      {"p4", ".mp4", false},                 {"abc", "", true},        {"", "", true},
      {"", "a", false},                      {"x Profile", " Profile", true},
      {std::string("a\0b", 3), std::string("\0b", 2), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ends, EndsWith(c.text, c.suffix)) << c.text << " / " << c.suffix;
}

TEST(TextTest, ToLowerIsAsciiOnly)
{
  // The upper-case umlaut keeps both bytes, and only the B changes. In the next line @ and [ are
  // the ASCII neighbours of A and Z, which an off-by-one range would alter.
  EXPECT_EQ("\xC3\x84" "b", toLower("\xC3\x84" "B"));
  EXPECT_EQ("abc-xyz@[", toLower("ABC-XYZ@["));
}

TEST(TextTest, IsAsciiSafeText)
{
  // Space and tilde are the ends of the accepted range, 0x20 to 0x7E. Tab lies below it, 0x7F is
  // the first byte above.
  const struct
  {
    std::string text;
    bool safe;
  } cases[] = {{"", true},      {" ~Az09", true}, {"a\tb", false},
               {"\x7F", false}, {"\x80", false},  {"caf\xC3\xA9", false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.safe, isAsciiSafeText(c.text)) << c.text;
}

TEST(RemoveDiacriticsTest, RandomBytesGiveValidUtf8)
{
  // Lead bytes of every length, continuation bytes, surrogate and overlong
  // leads and Latin-1 letters, so that broken sequences meet valid ones.
  const std::string specials = "\xC3\xA9\xCC\x81\xE2\x82\xAC\xED\xA0\xF0\x9F\x98\xC0\xF4\x90\x80\xBF" "a";
  zarn_test::HostileInput input(65001);
  for (int i = 0; i < 4000; ++i)
  {
    const std::string text = input.bytes(16, specials);
    const std::string out = removeDiacritics(text);
    // Sort titles and search keys are made from this text: a half sequence
    // would corrupt them.
    ASSERT_TRUE(IsValidUnicode(out.c_str(), "UTF-8")) << i;
    // Replacing and dropping may only shorten the text, even when broken sequences stand next to
    // valid ones.
    ASSERT_LE(out.size(), text.size()) << i;
  }
}

TEST(TextTest, IsSingleCharacter)
{
  EXPECT_TRUE(IsSingleCharacter("a"));
  EXPECT_TRUE(IsSingleCharacter("\xC3\xA9"));
  // Characters are counted, not bytes: these four bytes encode one.
  EXPECT_TRUE(IsSingleCharacter("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsSingleCharacter("ab"));
  EXPECT_FALSE(IsSingleCharacter(""));
  EXPECT_FALSE(IsSingleCharacter("abcde"));
  // A continuation byte without a lead and a lead without its continuation both throw, so a caller
  // must check validity first or catch the exception.
  EXPECT_THROW(IsSingleCharacter("\x80"), std::out_of_range);
  EXPECT_THROW(IsSingleCharacter("\xC3"), std::out_of_range);
}

TEST(TextTest, BrokenBytesFailTheValidityTestAndAreDroppedOneByOne)
{
  for (const auto& c : zarn_test::BrokenUtf8Cases())
  {
    // A case without a broken byte would make the next expectation wrong, so this checks the table
    // itself first.
    ASSERT_TRUE(c.hasBrokenByte()) << c.what;
    EXPECT_FALSE(IsValidUnicode(c.bytes.c_str(), "UTF-8")) << c.what;
    std::string kept;
    // The mask marks each broken byte with "?" and holds the surviving text otherwise. What
    // remains is what removeDiacritics must return.
    for (char m : c.mask)
      if (m != '?')
        kept += m;
    EXPECT_EQ(kept, removeDiacritics(c.bytes)) << c.what;
    // The valid text after the damage is valid again on its own.
    EXPECT_TRUE(IsValidUnicode(kept.c_str(), "UTF-8")) << c.what;
  }
}

TEST(TextTest, IsValidUnicode)
{
  EXPECT_TRUE(IsValidUnicode("plain", "UTF-8"));
  EXPECT_TRUE(IsValidUnicode("\xE6\xBC\xA2", "UTF-8"));
  EXPECT_FALSE(IsValidUnicode("a\xC3z", "UTF-8"));
  EXPECT_FALSE(IsValidUnicode("\xED\xA0\x80", "UTF-8"));
  EXPECT_TRUE(IsValidUnicode("abc", "ISO-8859-1"));
  // The text is read as UTF-8 and must be expressible in the named charset. This character has no
  // Latin-1 code, although each of its three bytes would be one if taken alone.
  EXPECT_FALSE(IsValidUnicode("\xE6\xBC\xA2", "ISO-8859-1"));
  // An unknown charset name gives false for plain ASCII too, rather than an exception.
  EXPECT_FALSE(IsValidUnicode("abc", "NO-SUCH-CHARSET"));
}

TEST(TextTest, PathHooksAreIdentity)
{
  EXPECT_EQ("/a/b c", pathify(std::string("/a/b c")).string());
  EXPECT_EQ("/x", pathify(boost::filesystem::path("/x"), true).string());
  EXPECT_EQ("/", separator());
  // The letter and its combining accent stay two code points, so the result must not be compared
  // with text that uses the single composed character.
  EXPECT_EQ("e\xCC\x81", precompose("e\xCC\x81"));
  EXPECT_EQ("n", utf8MacToUtf8("n"));
}

TEST(TextTest, SafeFopen)
{
  zarn_test::TempDir dir;
  std::string path = dir.write("f.txt", "hello");
  FILE* f = safe_fopen(path, "rb");
  // Must stop the test on failure, as fread and fclose can't take a null stream.
  ASSERT_NE(nullptr, f);
  char buffer[8] = {};
  // The buffer is larger than the file, so a count of 5 also shows that nothing follows "hello".
  EXPECT_EQ(5u, fread(buffer, 1, sizeof(buffer), f));
  fclose(f);
  // Cleared so that ENOENT below can only come from the failed open and not from an earlier call.
  errno = 0;
  EXPECT_EQ(nullptr, safe_fopen(dir.file("missing"), "rb"));
  EXPECT_EQ(ENOENT, errno);
}

TEST(PathifierTest, InvalidEnvironmentLocaleLogsAWarning)
{
  // Has to be set before the Pathifier is built, because the constructor is what looks at the
  // locale and logs the warning.
  zarn_test::ScopedEnv lcAll("LC_ALL", "xx_NOPE.UTF-8");
  Pathifier pathifier;
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_WARNING, "Default locale is invalid; falling back on classic+UTF-8"));
  // Paths still convert, as UTF-8, and the environment is as it was.
  EXPECT_EQ("abc\xC3\xA9", boost::filesystem::path(L"abc\u00e9").string());
  // The fallback changes the locale used for paths, not LC_ALL, which still holds the invalid
  // name.
  EXPECT_STREQ("xx_NOPE.UTF-8", std::getenv("LC_ALL"));
}

TEST(PathifierTest, ValidEnvironmentLocaleLogsNothing)
{
  // The C locale exists on every system, so this test doesn't depend on installed locales.
  zarn_test::ScopedEnv lcAll("LC_ALL", "C");
  // Earlier tests may have left lines in the queue, so only its growth counts.
  const auto before = zarn_test::QueuedLogLines().size();
  Pathifier pathifier;
  EXPECT_EQ(before, zarn_test::QueuedLogLines().size());
}
