#pragma once
// Reading the hints a scanner gives with each media object (name, year,
// show, season, released_at, ...): an absent hint and an empty one are alike.

#include <map>
#include <string>

namespace ScannerHints
{
// The hint's text into value; false (value untouched) when absent or empty.
inline bool Get(const std::map<std::string, std::string>& hints, const char* name, std::string& value)
{
  auto found = hints.find(name);
  if (found == hints.end() || found->second.empty())
    return false;
  value = found->second;
  return true;
}

// The hint's text, "" when absent.
inline std::string Text(const std::map<std::string, std::string>& hints, const char* name)
{
  std::string value;
  Get(hints, name, value);
  return value;
}
} // namespace ScannerHints
