/*
 * Converts the setting enumerations to and from their texts through one table for each. A text's
 * position in its table is the enumerator's value, so table and enumeration must change together;
 * Unknown has no entry.
 */
#include "ClientProfile/MediaSettingValues.h"

namespace
{
const char* const kSubtitleTexts[] = {"auto", "burn", "none", "sidecar", "embedded", "segmented"};
const char* const kAdvancedSubtitleTexts[] = {"burn", "text"};
const char* const kLocationTexts[] = {"lan", "wan", "cellular"};

// The index of the match becomes the enumerator: "sidecar" is found at 3, which is Sidecar.
template <typename Enum, size_t N>
Enum ParseText(const char* const (&texts)[N], const std::string& text, Enum unknown)
{
  for (size_t i = 0; i < N; ++i)
    if (text == texts[i])
      return static_cast<Enum>(i);
  return unknown;
}

template <size_t N>
std::string TextOf(const char* const (&texts)[N], int value)
{
  // Unknown equals the table size (6 for subtitles), so it falls just past the last entry and
  // gives the empty text.
  return value >= 0 && static_cast<size_t>(value) < N ? texts[value] : "";
}
} // namespace

SubtitleMediaSetting::Enum SubtitleMediaSetting::Parse(const std::string& text)
{
  return ParseText(kSubtitleTexts, text, Unknown);
}

AdvancedSubtitlesMediaSetting::Enum AdvancedSubtitlesMediaSetting::Parse(const std::string& text)
{
  return ParseText(kAdvancedSubtitleTexts, text, Unknown);
}

ClientLocation::Enum ClientLocation::Parse(const std::string& text)
{
  return ParseText(kLocationTexts, text, Unknown);
}

std::string ToString(SubtitleMediaSetting::Enum value)
{
  return TextOf(kSubtitleTexts, value);
}

std::string ToString(AdvancedSubtitlesMediaSetting::Enum value)
{
  return TextOf(kAdvancedSubtitleTexts, value);
}

std::string ToString(ClientLocation::Enum value)
{
  return TextOf(kLocationTexts, value);
}
