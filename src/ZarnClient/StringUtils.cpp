/*
 * Stateless text helpers: file extensions, reading an int, finding a raw query argument,
 * capitalizing, and merging values into a delimited list. Capitalizing and reading digits work on
 * ASCII bytes and do not depend on the locale.
 */
#include "ZarnClient/StringUtils.h"

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "UnicodeUtils.h"

BadStringConversion::~BadStringConversion() = default;

namespace
{
bool IsStreamBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits at every character of delimiters; empty tokens are kept.
std::vector<std::string> SplitAtAny(const std::string& text, const std::string& delimiters)
{
  // "a,,b" split at "," gives "a", "" and "b"; an empty text gives one empty token, so the result
  // is never empty.
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (true)
  {
    std::size_t at = text.find_first_of(delimiters, start);
    tokens.emplace_back(text, start, at == std::string::npos ? std::string::npos : at - start);
    if (at == std::string::npos)
      break;
    start = at + 1;
  }
  return tokens;
}
} // namespace

std::string StringUtils::GetExtension(const std::string& strFileName)
{
  std::size_t dot = strFileName.rfind('.');
  // In "dir.d/file" the last dot belongs to the folder, so there is no extension. The dot is part
  // of the result: "name." gives ".".
  if (dot == std::string::npos || strFileName.find_first_of("/\\", dot) != std::string::npos)
    return std::string();
  return strFileName.substr(dot);
}

int StringUtils::AsInteger(const std::string& valueAsString)
{
  std::size_t i = 0;
  const std::size_t size = valueAsString.size();
  while (i < size && IsStreamBlank(valueAsString[i]))
    ++i;
  bool negative = false;
  if (i < size && (valueAsString[i] == '+' || valueAsString[i] == '-'))
    negative = valueAsString[i++] == '-';
  // Wider than int, so that the digits can pass the int limit before the range is checked.
  std::int64_t value = 0;
  bool anyDigit = false;
  bool overflow = false;
  for (; i < size && valueAsString[i] >= '0' && valueAsString[i] <= '9'; ++i)
  {
    anyDigit = true;
    if (!overflow)
    {
      value = value * 10 + (valueAsString[i] - '0');
      // The limit is one above the largest int, to let -2147483648 through. Past it the flag stops
      // the accumulation, so a long run of digits cannot overflow the 64-bit value.
      overflow = value > static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1;
    }
  }
  if (negative)
    value = -value;
  // "12abc" gives 12, while "", "-" and "abc" throw for want of a digit. 2147483648 passes the
  // loop but fails here unless it had a minus sign.
  if (!anyDigit || overflow || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
    throw BadStringConversion("StringUtils::asInteger(\"" + valueAsString + "\")");
  return static_cast<int>(value);
}

std::string StringUtils::ExtractQueryParam(const std::string& query, const std::string& param)
{
  // Only a whole argument name matches: looking for "url" must not pick up
  // the value of "myurl".
  const std::string needle = param + "=";
  std::size_t at = 0;
  while ((at = query.find(needle, at)) != std::string::npos)
  {
    // In "myurl=a&url=b" the search for "url" first hits position 2, after a "y", and goes on; the
    // hit at 8 follows "&" and yields "b".
    if (at == 0 || query[at - 1] == '&' || query[at - 1] == '?')
    {
      std::size_t valueStart = at + needle.size();
      std::size_t valueEnd = query.find('&', valueStart);
      return query.substr(valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
    }
    ++at;
  }
  // An absent argument and one with an empty value look the same to the caller.
  return std::string();
}

std::string StringUtils::CapitalizeString(const std::string& s)
{
  std::string result(s);
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z')
    result[0] = static_cast<char>(result[0] - 'a' + 'A');
  return result;
}

void StringUtils::UniqueAppendWithDelimiter(std::string& input, const std::string& appendValue,
                                            const std::string& delimiter)
{
  if (input.empty())
  {
    // An empty list takes the value as it stands, neither split nor lower-cased.
    input = appendValue;
    return;
  }
  const std::string lowerValue = toLower(appendValue);
  const std::vector<std::string> tokens = SplitAtAny(lowerValue, delimiter);

  if (input.find(delimiter) == std::string::npos)
  {
    // A one-item list is compared with the whole value, not with its tokens.
    if (toLower(input) == lowerValue)
      return;
    for (const std::string& token : tokens)
      input += delimiter + token;
    return;
  }

  // Both sides are lower-cased, so the lookup ignores case: "a,b" plus "B,c" with "," becomes
  // "a,b,c".
  const std::vector<std::string> existingList = SplitAtAny(toLower(input), delimiter);
  const std::set<std::string> existing(existingList.begin(), existingList.end());
  for (const std::string& token : tokens)
    if (existing.count(token) == 0)
      input += delimiter + token;
}
