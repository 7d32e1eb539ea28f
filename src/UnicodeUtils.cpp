/*
 * Supplies the text helpers of the program: UTF-8 decoding and checks, ASCII case handling,
 * removal of accents, URL escaping, strict number parsing and the locale used for paths. The
 * functions on text keep no state of their own, and the tables they read are compile-time
 * constants. Number parsing passes through the ParseValue overloads, whose integer forms share one
 * digit reader and write their result only on success. The Pathifier object at the end does its
 * work in its constructor, during static initialisation.
 */
#include "UnicodeUtils.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <stdexcept>

#include <locale.h>

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/locale/encoding.hpp>

#include "Log.h"

namespace fs = boost::filesystem;

// ---------------------------------------------------------------------------
// The program's one UTF-8 decoder: the text tests here, the terminal, the
// serialisers, the spelling keys and the preferences' check of what they
// write all read with it, so that they agree on which bytes are broken.

char32_t DecodeUtf8(const unsigned char* p, const unsigned char* end, int* length)
{
  // The caller must pass p < end, as the first byte is read unchecked. On failure *length is left
  // alone, so the caller decides how far to skip. Example: E2 82 AC starts with 0x2, becomes 0x82
  // after the second byte and 0x20AC after the third, with a length of 3.
  unsigned char lead = *p;
  if (lead < 0x80)
  {
    *length = 1;
    return lead;
  }
  int extra;
  char32_t cp;
  char32_t minimum;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII; 80 to BF are
  // continuation bytes and cannot lead.
  if (lead >= 0xC2 && lead <= 0xDF)
  {
    extra = 1;
    cp = lead & 0x1F;
    minimum = 0x80;
  }
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    extra = 2;
    cp = lead & 0x0F;
    minimum = 0x800;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    extra = 3;
    cp = lead & 0x07;
    minimum = 0x10000;
  }
  else
    return kInvalidCodePoint;

  // Tested before any continuation byte is read: with extra = 2 at least three bytes must remain.
  if (end - p <= extra)
    return kInvalidCodePoint;
  for (int i = 1; i <= extra; ++i)
  {
    unsigned char c = p[i];
    if ((c & 0xC0) != 0x80)
      return kInvalidCodePoint;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The lead byte alone does not rule out these cases: E0 80 80 is an overlong 0, F4 90 80 80
  // would be 0x110000, and ED A0 80 is the surrogate 0xD800.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return kInvalidCodePoint;
  *length = extra + 1;
  return cp;
}

namespace
{

bool IsValidUtf8(const unsigned char* p, const unsigned char* end)
{
  while (p < end)
  {
    // ASCII bytes skip the decoder, a shortcut that does not change the result. Empty text is
    // valid.
    if (*p < 0x80)
    {
      ++p;
      continue;
    }
    int length = 0;
    if (DecodeUtf8(p, end, &length) == kInvalidCodePoint)
      return false;
    p += length;
  }
  return true;
}

// Ignores case, hyphens and underscores, so "UTF-8", "utf_8" and "Utf8" all match.
bool IsUtf8CharsetName(const std::string& name)
{
  std::string folded;
  for (char c : name)
  {
    if (c == '-' || c == '_')
      continue;
    folded += AsciiToLower(c);
  }
  return folded == "utf8";
}

// Latin-1 supplement letters U+00C0..U+00FF to their base letters.
constexpr char kLatin1Table[] = "AAAAAAECEEEEIIIIDNOOOOOx0UUUUYPsaaaaaaeceeeeiiiiOnooooo/0uuuuypy";
// 64 letters and the terminating zero. The count keeps the index cp - 0xC0 within the letters:
// U+00E9 gives index 41, which holds 'e'.
static_assert(sizeof(kLatin1Table) == 65, "one letter per code point U+00C0..U+00FF");

struct Replacement
{
  char32_t codePoint;
  char letter;
};

// Sorted by code point for a binary search.
constexpr Replacement kReplacements[] = {
    {0x0101, 'a'}, {0x010C, 'C'}, {0x010D, 'c'}, {0x010E, 'D'}, {0x010F, 'd'}, {0x0113, 'e'},
    {0x011A, 'E'}, {0x011B, 'e'}, {0x012B, 'i'}, {0x013D, 'L'}, {0x013E, 'l'}, {0x0147, 'N'},
    {0x0148, 'n'}, {0x014D, 'o'}, {0x0158, 'R'}, {0x0159, 'r'}, {0x0160, 'S'}, {0x0161, 's'},
    {0x0164, 'T'}, {0x0165, 't'}, {0x016B, 'u'}, {0x017D, 'Z'}, {0x017E, 'z'}, {0x01CD, 'A'},
    {0x01CE, 'a'}, {0x01CF, 'I'}, {0x01D0, 'i'}, {0x01D1, 'O'}, {0x01D2, 'o'}, {0x01D3, 'U'},
    {0x01D4, 'u'}, {0x01E6, 'G'}, {0x01E7, 'g'}, {0x01E8, 'K'}, {0x01E9, 'k'}, {0x01F0, 'j'},
};
// Only the number of rows is checked, not their order: a row inserted out of order compiles, but
// can make the binary search miss letters.
static_assert(sizeof(kReplacements) / sizeof(kReplacements[0]) == 36, "36 single replacements");

// Finds the first row whose code point is not below cp, then tests it for equality. The answer 0
// means no replacement, which removeDiacritics uses directly as its condition.
char ReplacementLetter(char32_t cp)
{
  std::size_t lo = 0;
  std::size_t hi = sizeof(kReplacements) / sizeof(kReplacements[0]);
  while (lo < hi)
  {
    std::size_t mid = (lo + hi) / 2;
    if (kReplacements[mid].codePoint < cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  // For a code point past the last row lo equals the table size, so the bound must be tested
  // before the row is read.
  if (lo < sizeof(kReplacements) / sizeof(kReplacements[0]) && kReplacements[lo].codePoint == cp)
    return kReplacements[lo].letter;
  return 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Path and text hooks.

fs::path pathify(const std::string& p, bool /*force*/)
{
  // The force flag has no effect here; the bytes are taken as the path as they stand.
  return fs::path(p);
}

fs::path pathify(const fs::path& p, bool /*force*/)
{
  return p;
}

std::string separator()
{
  return "/";
}

std::string utf8MacToUtf8(const std::string& input)
{
  return input;
}

// No normalisation takes place: a letter followed by a combining mark stays two code points.
std::string precompose(const std::string& s)
{
  return s;
}

std::string toLower(const std::string& s)
{
  std::string result(s);
  for (char& c : result)
    c = AsciiToLower(c);
  return result;
}

// The size test must come first, because the subtraction would otherwise wrap. An empty suffix
// matches any text.
bool EndsWith(std::string_view text, std::string_view suffix)
{
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix)
{
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiToLower(text[i]) != AsciiToLower(prefix[i]))
      return false;
  return true;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b)
{
  // With equal sizes the prefix test covers the whole text.
  return a.size() == b.size() && StartsWithNoCaseAscii(a, b);
}

bool isAsciiSafeText(const std::string& txt)
{
  // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where it
  // is unsigned they fail the second. Tabs and line breaks are refused too, and empty text passes.
  for (char c : txt)
    if (c < 0x20 || c > 0x7E)
      return false;
  return true;
}

std::string removeDiacritics(const std::string& str)
{
  std::string out;
  // Enough for the whole result, since a replacement is one byte and is shorter than the sequence
  // it stands for.
  out.reserve(str.size());
  const auto* p = reinterpret_cast<const unsigned char*>(str.data());
  const auto* end = p + str.size();
  // A zero byte ends the text even when the string continues behind it.
  while (p < end && *p != 0)
  {
    if (*p < 0x80)
    {
      out += static_cast<char>(*p++);
      continue;
    }
    int length = 0;
    char32_t cp = DecodeUtf8(p, end, &length);
    if (cp == kInvalidCodePoint)
    {
      // Only one byte is dropped, so that a good character right after a broken lead survives: E2
      // 41 gives "A".
      ++p;
      continue;
    }
    // Precomposed letters come from the tables, while combining marks are dropped and leave their
    // base letter behind. Thus U+00E9 and "e" with U+0301 both become "e". Other characters are
    // copied unchanged.
    if (cp >= 0xC0 && cp <= 0xFF)
      out += kLatin1Table[cp - 0xC0];
    else if (cp >= 0x300 && cp <= 0x36F)
    {
      // combining mark: dropped
    }
    else if (char letter = ReplacementLetter(cp))
      out += letter;
    else
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    p += length;
  }
  return out;
}

// The text itself is taken as UTF-8 whatever the encoding; the name says which charset it must be
// expressible in. Null is invalid, empty text is checked like any other.
bool IsValidUnicode(const char* str, const std::string& encoding)
{
  if (!str)
    return false;
  std::string_view text(str);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  if (IsUtf8CharsetName(encoding))
    return IsValidUtf8(begin, begin + text.size());
  try
  {
    // The converted text is thrown away; only success counts. The stop method makes broken input
    // or a character the charset lacks throw, and an unknown charset name throws as well, so all
    // three answer false.
    boost::locale::conv::from_utf(text.data(), text.data() + text.size(), encoding, boost::locale::conv::stop);
    return true;
  }
  catch (const std::exception&)
  {
    return false;
  }
}

// Counts code points, not visible characters: "e" with a combining accent is two and gives false.
// Broken UTF-8 of one to four bytes throws, while longer strings are refused before any decoding.
bool IsSingleCharacter(const std::string& str)
{
  if (str.empty() || str.size() > 4)
    return false;
  const auto* p = reinterpret_cast<const unsigned char*>(str.data());
  const auto* end = p + str.size();
  int count = 0;
  while (p < end)
  {
    int length = 0;
    if (DecodeUtf8(p, end, &length) == kInvalidCodePoint)
      throw std::out_of_range("Invalid UTF-8 sequence encountered while trying to encode UTF-32 character");
    p += length;
    ++count;
  }
  return count == 1;
}

// Returns null when the file cannot be opened, as fopen does; otherwise the caller must close it.
// The sharing flag has no effect here.
FILE* safe_fopen(const fs::path& filename, const char* mode, bool /*shareWriteDelete*/)
{
  return std::fopen(pathify(filename).string().c_str(), mode);
}

// ---------------------------------------------------------------------------
// URL encoding.

namespace
{
// 1 for every byte that UrlEncode always escapes.
struct UrlEscapeTable
{
  unsigned char escape[256] = {};
  constexpr UrlEscapeTable()
  {
    for (int c = 0; c < 256; ++c)
      escape[c] = (c < 0x20 || c > 0x7E) ? 1 : 0;
    for (char c : std::string_view("%/\\ ,.?+&=#:><"))
      escape[static_cast<unsigned char>(c)] = 1;
  }
};
// Filled at compile time, so it is ready even for calls made during static initialisation.
constexpr UrlEscapeTable kUrlEscape;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}
} // namespace

// Copies stretches of unescaped bytes in one go: run marks the first byte not yet written. "a b/c"
// becomes "a%20b%2Fc". The extra characters, which may be null, add to the table and cannot exempt
// anything from it.
std::string UrlEncode(std::string_view str, const char* extraCharactersToEncode)
{
  std::string out;
  out.reserve(str.size() + str.size() / 2 + 8);
  const bool haveExtra = extraCharactersToEncode && *extraCharactersToEncode;
  const char* run = str.data();
  const char* end = str.data() + str.size();
  for (const char* p = run; p < end; ++p)
  {
    const auto c = static_cast<unsigned char>(*p);
    // The test on c is there because strchr also finds the zero that ends the list.
    if (!kUrlEscape.escape[c] && !(haveExtra && std::strchr(extraCharactersToEncode, c) && c != 0))
      continue;
    out.append(run, static_cast<std::size_t>(p - run));
    // The byte's upper and lower four bits each pick a digit: 0x2F gives '2' and 'F'.
    const char escaped[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
    out.append(escaped, 3);
    run = p + 1;
  }
  // Writes what follows the last escape, or the whole text when nothing was escaped.
  out.append(run, static_cast<std::size_t>(end - run));
  return out;
}

// The input must not be a view of out, which is cleared first. On false, out holds whatever was
// decoded before the bad escape.
bool UrlDecode(std::string_view in, std::string& out, bool decodePlus)
{
  out.clear();
  out.reserve(in.size());
  const std::size_t size = in.size();
  for (std::size_t i = 0; i < size; ++i)
  {
    const char c = in[i];
    if (c == '%')
    {
      // A doubled percent sign stands for one, and the second is consumed: "%%41" gives "%41", not
      // "%A".
      if (i + 1 < size && in[i + 1] == '%')
      {
        out += '%';
        ++i;
        continue;
      }
      // A partial escape ("%4G") is refused rather than turned into a stray
      // byte: it would silently change names and values read from requests.
      if (i + 2 >= size)
        return false;
      const int high = HexValue(in[i + 1]);
      const int low = HexValue(in[i + 2]);
      if (high < 0 || low < 0)
        return false;
      out += static_cast<char>((high << 4) | low);
      i += 2;
    }
    else if (c == '+' && decodePlus)
      out += ' ';
    else
      out += c;
  }
  return true;
}

std::string UrlDecode(std::string_view in)
{
  // A malformed text gives an empty result, which looks the same as decoding an empty one; use the
  // other overload to tell them apart. A plus sign stays a plus sign.
  std::string out;
  if (!UrlDecode(in, out, false))
    out.clear();
  return out;
}

// ---------------------------------------------------------------------------
// Quiet conversions.

namespace
{
// Optional sign then one or more ASCII digits, nothing else. The magnitude is
// returned unsigned; false when it overflows 64 bits or the text is malformed.
bool ParseSignedDigits(std::string_view s, bool& negative, std::uint64_t& magnitude)
{
  std::size_t i = 0;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
  {
    negative = s[i] == '-';
    ++i;
  }
  // Refuses empty text and a sign with no digits.
  if (i == s.size())
    return false;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i)
  {
    const char c = s[i];
    if (c < '0' || c > '9')
      return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap unnoticed. The largest value is
    // 18446744073709551615: after 1844674407370955161 a final 5 passes, while a 6 lowers the limit
    // to 1844674407370955160 and fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  magnitude = value;
  return true;
}

// Brings the unsigned magnitude into the range of T, leaving out untouched on failure.
template <typename T>
bool ParseSigned(std::string_view s, T& out)
{
  static_assert(std::numeric_limits<T>::is_signed, "signed targets only");
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ParseSignedDigits(s, negative, magnitude))
    return false;
  const auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (negative)
  {
    // The most negative value has a magnitude one past the largest positive.
    if (magnitude > maxPositive + 1)
      return false;
    // For int, "-2147483648" has the magnitude 2147483648, which does not fit a positive int, so
    // the minimum is assigned directly instead of being negated.
    out = magnitude == maxPositive + 1 ? std::numeric_limits<T>::min() : -static_cast<T>(magnitude);
  }
  else
  {
    if (magnitude > maxPositive)
      return false;
    out = static_cast<T>(magnitude);
  }
  return true;
}

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Infinity and NaN spellings after an optional sign; false when the body is
// not one of them.
bool ParseInfNan(std::string_view body, bool negative, double& out)
{
  if (EqualsNoCaseAscii(body, "inf") || EqualsNoCaseAscii(body, "infinity"))
  {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body.size() >= 3 && EqualsNoCaseAscii(body.substr(0, 3), "nan"))
  {
    // After "nan" either nothing or a closed pair of parentheses may follow: "nan(1)" passes,
    // "nanx" does not. The content of the parentheses is ignored.
    std::string_view rest = body.substr(3);
    if (!rest.empty() && !(rest.size() >= 2 && rest.front() == '(' && rest.back() == ')'))
      return false;
    out = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    return true;
  }
  return false;
}

// Created once and kept for the life of the process. Using it keeps the decimal point a '.'
// whatever locale the program has set.
locale_t ClassicCLocale()
{
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return cLocale;
}
} // namespace

namespace unicode_utils_detail
{
bool ParseValue(std::string_view s, bool& out)
{
  if (s.empty())
    return false;
  // The last character decides the value, and all before it may only be a sign and zeros: "1",
  // "+1", "001" and "-0" pass, while "-1", "10" and "2" fail.
  const char last = s.back();
  if (last != '0' && last != '1')
    return false;
  std::size_t i = 0;
  if (s.size() > 1 && (s[0] == '+' || s[0] == '-'))
  {
    if (s[0] == '-' && last != '0')
      return false;
    i = 1;
  }
  for (; i + 1 < s.size(); ++i)
    if (s[i] != '0')
      return false;
  out = last == '1';
  return true;
}

bool ParseValue(std::string_view s, int& out)
{
  return ParseSigned(s, out);
}

bool ParseValue(std::string_view s, long& out)
{
  return ParseSigned(s, out);
}

bool ParseValue(std::string_view s, long long& out)
{
  return ParseSigned(s, out);
}

bool ParseValue(std::string_view s, unsigned long& out)
{
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t), "64-bit unsigned long");
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ParseSignedDigits(s, negative, magnitude))
    return false;
  // A negative number wraps modulo 2^64 instead of failing, so "-1" gives 18446744073709551615.
  out = negative ? static_cast<unsigned long>(0 - magnitude) : static_cast<unsigned long>(magnitude);
  return true;
}

bool ParseValue(std::string_view s, double& out)
{
  if (s.empty())
    return false;
  std::size_t i = 0;
  const bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-')
    i = 1;
  std::string_view body = s.substr(i);
  if (body.empty())
    return false;
  // Text starting with neither a digit nor a dot can only be infinity or NaN; spaces in front are
  // therefore refused.
  if (!IsDigit(body[0]) && body[0] != '.')
    return ParseInfNan(body, negative, out);

  // Check the classic decimal form by hand: from_chars alone would also take
  // hex floats and leave a partial match to be noticed.
  std::size_t j = 0;
  // Counts digits on both sides of the dot, so "5." and ".5" pass but "." alone fails.
  std::size_t digits = 0;
  while (j < body.size() && IsDigit(body[j]))
    ++j, ++digits;
  if (j < body.size() && body[j] == '.')
  {
    ++j;
    while (j < body.size() && IsDigit(body[j]))
      ++j, ++digits;
  }
  if (digits == 0)
    return false;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E'))
  {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-'))
      ++j;
    // An exponent mark must be followed by a digit: "1e" and "1e+" are refused.
    std::size_t expDigits = 0;
    while (j < body.size() && IsDigit(body[j]))
      ++j, ++expDigits;
    if (expDigits == 0)
      return false;
  }
  // Anything left over fails, such as the x of "0x10" or a trailing space.
  if (j != body.size())
    return false;

  // from_chars takes no "+" sign; a "-" is kept.
  const char* first = negative ? s.data() : body.data();
  const char* last = s.data() + s.size();
  double value = 0;
  auto result = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars reports overflow and underflow alike and leaves value unset, so strtod_l tells them
  // apart: "1e999" becomes infinity and is refused, "1e-999" becomes 0 and is accepted. The copy
  // supplies the terminating zero that a view need not have.
  if (result.ec == std::errc::result_out_of_range)
  {
    // Overflow fails; underflow is accepted as the nearest representable value.
    std::string copy(first, last);
    errno = 0;
    value = strtod_l(copy.c_str(), nullptr, ClassicCLocale());
    if (std::isinf(value))
      return false;
  }
  else if (result.ec != std::errc() || result.ptr != last)
    return false;
  out = value;
  return true;
}
} // namespace unicode_utils_detail

// ---------------------------------------------------------------------------

Pathifier::Pathifier()
{
  try
  {
    // Built only as a test: the constructor throws when the environment names a locale the system
    // does not have.
    std::locale environmentLocale("");
    (void)environmentLocale;
  }
  catch (const std::exception&)
  {
    Log::Out(LOG_LEVEL_WARNING, "Default locale is invalid; falling back on classic+UTF-8");
    // Boost.Filesystem builds its first path locale from the environment even
    // inside imbue, so the broken name would throw again there. Name the
    // classic locale for that one call and restore the environment at once;
    // this runs during static initialisation, before any other thread exists.
    const char* oldValue = std::getenv("LC_ALL");
    const bool hadValue = oldValue != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string savedValue = hadValue ? oldValue : "";
    setenv("LC_ALL", "C", 1);
    // Caught here so that the environment is restored below in any case; an exception leaving a
    // static initialiser would end the program.
    try
    {
      // The locale takes ownership of the facet and deletes it, so there is no matching delete.
      fs::path::imbue(std::locale(std::locale::classic(), new fs::detail::utf8_codecvt_facet));
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Could not set the path locale: %s", e.what());
    }
    // A variable that was unset is removed again, not left behind as an empty one.
    if (hadValue)
      setenv("LC_ALL", savedValue.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
}

// Defined for the effect of its constructor, which settles the path locale during static
// initialisation.
Pathifier g_pathifier;
