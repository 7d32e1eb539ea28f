#pragma once
// Text helpers used everywhere: path hooks, ASCII case folding, diacritics,
// UTF-8 tests, URL encoding, and the quiet text-to-value conversions.
//
// Case folding is ASCII-only and nothing here reads or changes the process's
// global locale, so results never depend on the environment.

#include <cstdio>
#include <string>
#include <string_view>

#include <boost/optional/optional.hpp>

namespace boost
{
namespace filesystem
{
class path;
}
} // namespace boost

// ---------------------------------------------------------------------------
// Path and text hooks (identity on this platform).

boost::filesystem::path pathify(const std::string& p, bool force = false);
boost::filesystem::path pathify(const boost::filesystem::path& p, bool force = false);
std::string separator();
std::string utf8MacToUtf8(const std::string& input);
std::string precompose(const std::string& s);

// ---------------------------------------------------------------------------
// Text tests and transforms.

// Only A-Z change; every other byte (UTF-8 included) is kept.
std::string toLower(const std::string& s);
inline char AsciiToLower(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Whether text begins with prefix, ignoring ASCII letter case.
bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix);
// Whether text ends with suffix, byte for byte.
bool EndsWith(std::string_view text, std::string_view suffix);
// Whether the texts are equal, ignoring ASCII letter case.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
// Every byte is printable ASCII (0x20-0x7E). The empty text is safe.
bool isAsciiSafeText(const std::string& txt);
// Latin letters with diacritics become their base letter, combining marks are
// dropped, undecodable bytes are dropped, and a NUL byte ends the text.
std::string removeDiacritics(const std::string& str);
// Whether the NUL-terminated UTF-8 text converts to the named character set
// without error; with "UTF-8" this is a strict validity test.
bool IsValidUnicode(const char* str, const std::string& encoding);
// Whether the text is exactly one code point. Throws std::out_of_range on
// malformed UTF-8 within the first four bytes.
bool IsSingleCharacter(const std::string& str);
// What DecodeUtf8 returns for a sequence it rejects.
constexpr char32_t kInvalidCodePoint = 0xFFFFFFFFu;
// Decodes one code point at p (p < end). Rejects what a strict decoder must:
// stray continuation bytes, truncated sequences, overlong forms, surrogates
// and values past U+10FFFF. On success *length is the sequence's byte count.
char32_t DecodeUtf8(const unsigned char* p, const unsigned char* end, int* length);

// fopen of the path; null with errno on failure. shareWriteDelete has no effect here.
FILE* safe_fopen(const boost::filesystem::path& filename, const char* mode, bool shareWriteDelete = false);

// ---------------------------------------------------------------------------
// URL encoding.

// Percent-encodes control and non-ASCII bytes, the reserved characters
// % / \ space , . ? + & = # : > < and any byte of extraCharactersToEncode
// (may be null), with upper-case hex digits.
std::string UrlEncode(std::string_view str, const char* extraCharactersToEncode = nullptr);
// Decodes %XX escapes ("%%" is a literal "%"); with decodePlus "+" becomes a
// blank. A "%" not followed by two hex digits fails: false, and out holds what
// was decoded before that escape.
bool UrlDecode(std::string_view in, std::string& out, bool decodePlus = false);
// The decoded text, or the empty text when decoding fails.
std::string UrlDecode(std::string_view in);

// ---------------------------------------------------------------------------
// Quiet conversions. The whole text must match the target's rule (no blanks,
// no trailing characters, within range); failure is reported only through the
// result, nothing is logged or thrown. Supported targets: bool ("0"/"1" with
// optional sign and leading zeros), int, long, long long, unsigned long, double
// and std::string (always succeeds).

namespace unicode_utils_detail
{
bool ParseValue(std::string_view s, bool& out);
bool ParseValue(std::string_view s, int& out);
bool ParseValue(std::string_view s, long& out);
bool ParseValue(std::string_view s, long long& out);
bool ParseValue(std::string_view s, unsigned long& out);
bool ParseValue(std::string_view s, double& out);
inline bool ParseValue(std::string_view s, std::string& out)
{
  out.assign(s.data(), s.size());
  return true;
}
} // namespace unicode_utils_detail

// On success stores the value and returns true; otherwise target is untouched.
template <typename T>
bool safe_lexical_cast(std::string_view source, T& target)
{
  T value{};
  if (!unicode_utils_detail::ParseValue(source, value))
    return false;
  target = std::move(value);
  return true;
}

// The value, or an empty optional.
template <typename T>
boost::optional<T> safe_lexical_cast(std::string_view source)
{
  T value{};
  if (!unicode_utils_detail::ParseValue(source, value))
    return boost::none;
  return value;
}

// The value, or defaultValue. For a string target the source itself comes back.
template <typename T>
T safe_lexical_cast_default(std::string_view source, const T& defaultValue)
{
  T value{};
  if (!unicode_utils_detail::ParseValue(source, value))
    return defaultValue;
  return value;
}

inline std::string safe_lexical_cast_default(std::string_view source, const char* /*defaultValue*/)
{
  return std::string(source);
}

// Checks at start-up that the environment names a usable locale; when it does
// not, a warning is logged and path conversions fall back to UTF-8.
class Pathifier
{
public:
  Pathifier();
};
