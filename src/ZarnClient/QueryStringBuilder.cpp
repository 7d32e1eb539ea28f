/*
 * Writes the map's arguments as query text: both toString variants run through appendPairs, which
 * takes the separators and the encoding from its caller.
 */
#include "ZarnClient/QueryStringBuilder.h"

#include <cstring>

#include "UnicodeUtils.h"

namespace
{
bool IsZarnHeaderName(const std::string& name)
{
  // A name shorter than six characters compares unequal, so it counts as an ordinary argument.
  return name.compare(0, 6, "X-Zarn") == 0;
}
} // namespace

void QueryStringBuilder::appendPairs(std::string& out, bool encode, const char* firstSeparator,
                                     bool alwaysAmpersand) const
{
  // Identifying arguments go last so that logged and cached URLs read the
  // same whatever the token.
  for (int pass = 0; pass < 2; ++pass)
  {
    // Map order holds within each pass: X-Zarn-A=1, a=2 and b=3 come out as a=2&b=3&X-Zarn-A=1.
    const bool wantZarn = pass == 1;
    for (const auto& argument : *this)
    {
      // Skipped before any separator is written, so empty values leave no stray "&".
      if (argument.second.empty() || IsZarnHeaderName(argument.first) != wantZarn)
        continue;
      if (alwaysAmpersand || !out.empty())
        out += '&';
      else
        out += firstSeparator;
      if (encode)
      {
        out += UrlEncode(argument.first);
        out += '=';
        out += UrlEncode(argument.second);
      }
      else
      {
        out += argument.first;
        out += '=';
        out += argument.second;
      }
    }
  }
}

std::string QueryStringBuilder::toString(bool encode, bool includeUrlSeparator) const
{
  std::string result;
  appendPairs(result, encode, includeUrlSeparator ? "?" : "", false);
  return result;
}
