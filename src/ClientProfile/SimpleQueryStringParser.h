#pragma once
// Typed reads of query arguments (a name-to-value map). An empty or missing
// value gives the default silently; a value that does not convert gives the
// default and one ERROR line naming the key and the rejected text.
//
// Keeps a reference to the map: the map must outlive the parser.

#include <map>
#include <string>

#include "ClientProfile/MediaSettingValues.h"

class MediaResolution;

class SimpleQueryStringParser
{
public:
  explicit SimpleQueryStringParser(const std::map<std::string, std::string>& query) : m_query(query) {}
  virtual ~SimpleQueryStringParser() = default;

  virtual bool has(const std::string& name) const;
  // The value, or "" when absent.
  virtual std::string getValue(const std::string& name) const;

  // bool: only "0" and "1"; int: the whole text within the range of int.
  template <typename T>
  T get(const std::string& name, const T& defaultValue) const;

  MediaResolution get(const std::string& name, MediaResolution& defaultValue) const;
  SubtitleMediaSetting::Enum get(const std::string& name, SubtitleMediaSetting::Enum defaultValue) const;
  AdvancedSubtitlesMediaSetting::Enum get(const std::string& name,
                                          AdvancedSubtitlesMediaSetting::Enum defaultValue) const;
  ClientLocation::Enum get(const std::string& name, ClientLocation::Enum defaultValue) const;

protected:
  const std::map<std::string, std::string>& m_query;
};

template <>
bool SimpleQueryStringParser::get<bool>(const std::string& name, const bool& defaultValue) const;
template <>
int SimpleQueryStringParser::get<int>(const std::string& name, const int& defaultValue) const;
