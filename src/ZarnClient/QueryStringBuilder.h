#pragma once
// The query part of URLs in the one format used towards the server and the
// online services: name=value pairs joined by "&", opened by "?", with every
// argument whose name begins with "X-Zarn" after all the others.

#include <map>
#include <string>

// Arguments by name, ordered byte-wise; set one with builder["name"] = value.
class QueryStringBuilder : public std::map<std::string, std::string>
{
public:
  QueryStringBuilder() = default;

  // The pairs with non-empty values; encode sends names and values through
  // UrlEncode; includeUrlSeparator opens a non-empty result with "?".
  std::string toString(bool encode, bool includeUrlSeparator) const;

protected:
  // Appends the pairs, each preceded by firstSeparator when out is empty and
  // by "&" otherwise (or always by "&" when alwaysAmpersand is set).
  void appendPairs(std::string& out, bool encode, const char* firstSeparator, bool alwaysAmpersand) const;
};
