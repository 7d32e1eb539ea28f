/*
 * Turns the text of query arguments into typed values. The typed reads fetch their text through
 * getValue, which is virtual, so a derived class that overrides it changes the source for all of
 * them. The int and bool reads share one helper and the enum reads another, while the resolution
 * read takes the same steps by itself.
 */
#include "ClientProfile/SimpleQueryStringParser.h"

#include "Log.h"
#include "UnicodeUtils.h"
#include "ZarnClient/MediaResolution.h"

namespace
{
template <typename T>
T ReadNumber(const SimpleQueryStringParser& parser, const std::string& name, const T& defaultValue)
{
  const std::string value = parser.getValue(name);
  if (value.empty())
    return defaultValue;
  T result{};
  if (safe_lexical_cast(value, result))
    return result;
  Log::Out(LOG_LEVEL_ERROR, "Invalid value for %s property: %s", name.c_str(), value.c_str());
  return defaultValue;
}

// Each Parse reports a text it does not know by returning its Unknown value; the caller passes
// that value so that a bad text can be told from a real setting. The kind only words the log line.
template <typename Enum>
Enum ReadEnum(const SimpleQueryStringParser& parser, const std::string& name, Enum defaultValue,
              Enum (*parse)(const std::string&), Enum unknown, const char* kind)
{
  const std::string value = parser.getValue(name);
  if (value.empty())
    return defaultValue;
  const Enum result = parse(value);
  if (result != unknown)
    return result;
  Log::Out(LOG_LEVEL_ERROR, "Invalid value for '%s' %s attribute: %s", name.c_str(), kind, value.c_str());
  return defaultValue;
}
} // namespace

bool SimpleQueryStringParser::has(const std::string& name) const
{
  return m_query.count(name) != 0;
}

// A missing key and a key with an empty value look the same here; only has tells them apart.
std::string SimpleQueryStringParser::getValue(const std::string& name) const
{
  const auto found = m_query.find(name);
  return found == m_query.end() ? std::string() : found->second;
}

// The header gives the template no body, so a further type needs its own specialisation like these
// two.
template <>
bool SimpleQueryStringParser::get<bool>(const std::string& name, const bool& defaultValue) const
{
  return ReadNumber(*this, name, defaultValue);
}

template <>
int SimpleQueryStringParser::get<int>(const std::string& name, const int& defaultValue) const
{
  return ReadNumber(*this, name, defaultValue);
}

MediaResolution SimpleQueryStringParser::get(const std::string& name, MediaResolution& defaultValue) const
{
  const std::string value = getValue(name);
  if (value.empty())
    return defaultValue;
  // Parsed into a fresh object, so a failed parse cannot leave a half-changed resolution in the
  // default, which comes in by non-const reference.
  MediaResolution result;
  if (result.parse(value))
    return result;
  Log::Out(LOG_LEVEL_ERROR, "Invalid value for '%s' resolution attribute: %s", name.c_str(), value.c_str());
  return defaultValue;
}

SubtitleMediaSetting::Enum SimpleQueryStringParser::get(const std::string& name,
                                                        SubtitleMediaSetting::Enum defaultValue) const
{
  return ReadEnum(*this, name, defaultValue, &SubtitleMediaSetting::Parse, SubtitleMediaSetting::Unknown,
                  "subtitle");
}

AdvancedSubtitlesMediaSetting::Enum SimpleQueryStringParser::get(const std::string& name,
                                                                 AdvancedSubtitlesMediaSetting::Enum defaultValue) const
{
  return ReadEnum(*this, name, defaultValue, &AdvancedSubtitlesMediaSetting::Parse,
                  AdvancedSubtitlesMediaSetting::Unknown, "advanced subtitle");
}

ClientLocation::Enum SimpleQueryStringParser::get(const std::string& name, ClientLocation::Enum defaultValue) const
{
  return ReadEnum(*this, name, defaultValue, &ClientLocation::Parse, ClientLocation::Unknown,
                  "client location");
}
