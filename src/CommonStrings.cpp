#include "CommonStrings.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <typeinfo>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include "CslBuilder.h"
#include "UnicodeUtils.h"

std::string StringFormatV(const char* format, va_list args)
{
  // Most texts fit on the stack; longer ones are formatted a second time
  // straight into the result, so there is never a length limit.
  char stackBuffer[512];
  va_list measureArgs;
  va_copy(measureArgs, args);
  int length = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, measureArgs);
  va_end(measureArgs);
  if (length < 0)
    return std::string();
  if (static_cast<std::size_t>(length) < sizeof(stackBuffer))
    return std::string(stackBuffer, static_cast<std::size_t>(length));

  std::string result(static_cast<std::size_t>(length), '\0');
  va_list formatArgs;
  va_copy(formatArgs, args);
  // Writing the terminating NUL at data()[size()] is allowed.
  int written = std::vsnprintf(result.data(), result.size() + 1, format, formatArgs);
  va_end(formatArgs);
  if (written < 0)
    return std::string();
  result.resize(std::min(result.size(), static_cast<std::size_t>(written)));
  return result;
}

std::string StringFormat(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string result = StringFormatV(format, args);
  va_end(args);
  return result;
}

namespace
{
bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Blanks and punctuation of the "C" classification; other bytes (letters,
// bytes of multi-byte characters) belong to a token and make it invalid.
bool IsListSeparator(char c)
{
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isspace(u) || std::ispunct(u));
}

// A minus sign or a decimal point next to a digit is part of a number the
// list cannot hold, not a separator.
bool IsNumberMark(const std::string& str, std::size_t i)
{
  if (str[i] != '-' && str[i] != '.')
    return false;
  return (i > 0 && IsDigit(str[i - 1])) || (i + 1 < str.size() && IsDigit(str[i + 1]));
}
} // namespace

bool IsAbsoluteUrl(const std::string& text)
{
  return StartsWithNoCaseAscii(text, "http://") || StartsWithNoCaseAscii(text, "https://");
}

std::string IntegersToStringList(const std::vector<int>& integers)
{
  CslBuilder csl;
  csl.add(integers);
  return std::move(static_cast<std::string&>(csl));
}

void StringListToIntegers(const std::string& str, std::vector<int>& integers)
{
  // Reading "-5" as 5 or "1.5" as 1 and 5 would act on items nobody named, so
  // those marks refuse the list; every other punctuation separates.
  std::vector<int> parsed;
  std::size_t i = 0;
  const std::size_t size = str.size();
  while (i < size)
  {
    if (IsNumberMark(str, i))
      throw boost::bad_lexical_cast(typeid(std::string), typeid(int));
    if (IsListSeparator(str[i]))
    {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < size && !IsListSeparator(str[i]))
      ++i;
    std::string_view token(str.data() + start, i - start);
    int value = 0;
    if (token[0] < '0' || token[0] > '9' || !safe_lexical_cast(token, value))
      throw boost::bad_lexical_cast(typeid(std::string), typeid(int));
    parsed.push_back(value);
  }
  integers.insert(integers.end(), parsed.begin(), parsed.end());
}

std::string StringsToSqlQuotedStringList(const std::vector<std::string>& strings)
{
  CslBuilder csl;
  std::string quoted;
  for (const std::string& s : strings)
  {
    quoted.assign(1, '\'');
    for (char c : s)
    {
      if (c == '\'')
        quoted += '\'';
      quoted += c;
    }
    quoted += '\'';
    csl.add(quoted);
  }
  return std::move(static_cast<std::string&>(csl));
}

std::string MapToQueryString(const std::map<std::string, std::string>& map, bool uriEncode, const std::string& obj)
{
  std::string result;
  std::string name;
  for (const auto& entry : map)
  {
    if (obj.empty())
      name = entry.first;
    else
      name = obj + "[" + entry.first + "]";
    if (!result.empty())
      result += '&';
    if (uriEncode)
    {
      result += UrlEncode(name);
      result += '=';
      result += UrlEncode(entry.second);
    }
    else
    {
      result += name;
      result += '=';
      result += entry.second;
    }
  }
  return result;
}

void QueryStringToMap(const std::string& queryString, std::map<std::string, std::string>& map)
{
  map.clear();
  if (queryString.empty())
    return;
  std::string_view rest(queryString);
  while (true)
  {
    std::size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos)
      map[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
    if (amp == std::string_view::npos)
      break;
    rest.remove_prefix(amp + 1);
  }
}

int getYear(const std::tm& timeAndDate)
{
  return timeAndDate.tm_year + 1900;
}

std::string UTCTmToHTTPDate(const std::tm& date)
{
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t = date;
  if (t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11)
  {
    // Out-of-range fields would index past the name tables; let the C
    // library normalise the date and work out its weekday instead.
    timegm(&t);
    if (t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11)
      return std::string();
  }
  return StringFormat("%s, %02d %s %4d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon],
                      t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}
