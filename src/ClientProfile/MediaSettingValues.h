#pragma once
// The small vocabularies of client media settings: quality levels, subtitle
// delivery, styled-subtitle delivery and the client's network location, each
// with its text. Parse compares the whole text, case-sensitively; any other
// text gives Unknown.

#include <string>

// Values a quality field takes (a quality is an int on a 0 to 99 scale).
typedef int MediaQualityLevel;
enum MediaQualityLevels : int
{
  MediaQualityLevel_ExtremelyLow = -1000,
  MediaQualityLevel_Unknown = -1,
  MediaQualityLevel_Low = 24,
  MediaQualityLevel_Medium = 49,
  MediaQualityLevel_High = 74,
  MediaQualityLevel_Highest = 99
};

struct MediaSelectionPreference
{
  enum Enum
  {
    Quality = 0,
    Compatibility = 1
  };
};

struct SubtitleMediaSetting
{
  enum Enum
  {
    Auto = 0,
    Burn = 1,
    None = 2,
    Sidecar = 3,
    Embedded = 4,
    Segmented = 5,
    Unknown = 6
  };
  static Enum Parse(const std::string& text);
};

struct AdvancedSubtitlesMediaSetting
{
  enum Enum
  {
    Burn = 0,
    Text = 1,
    Unknown = 2
  };
  static Enum Parse(const std::string& text);
};

struct ClientLocation
{
  enum Enum
  {
    Lan = 0,
    Wan = 1,
    Cellular = 2,
    Unknown = 3
  };
  static Enum Parse(const std::string& text);
};

// "auto", "burn", ...; callers test for Unknown first (it has no text and
// gives "").
std::string ToString(SubtitleMediaSetting::Enum value);
std::string ToString(AdvancedSubtitlesMediaSetting::Enum value);
// "" for Unknown and for any value outside the enumeration.
std::string ToString(ClientLocation::Enum value);
