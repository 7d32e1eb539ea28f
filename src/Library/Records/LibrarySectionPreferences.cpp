// The per-section settings of LibrarySection: which settings a section lists,
// their texts in the requester's language, and storing a changed value.

#include "Library/Records/LibrarySection.h"

#include <boost/locale/message.hpp>

#include "HTTP/HttpRequest.h"
#include "Log.h"
#include "MetadataType.h"
#include "UnicodeUtils.h"

namespace
{
// First half of the key under which these settings sit in the extra data. Reads and writes here
// share it; with a different text, values already stored would no longer be found and the defaults
// would apply.
const char* const kNamespace = "pr";

// The English texts of one setting. choices pairs a stored number with its label and is empty for
// a setting that has no fixed list of values.
struct SettingText
{
  const char* key;
  const char* label;
  const char* summary;
  std::vector<std::pair<int, const char*>> choices;
};

// Every setting a section has texts for, in the order the texts are given;
// the last three are never listed by a section.
const std::vector<SettingText>& SettingTexts()
{
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference.
  static const std::vector<SettingText> texts = {
    {"includeInGlobal", "Include in dashboard",
     "Include content from this library in On Deck, Recently Added, and global slideshows.", {}},
    {"enableCinemaTrailers", "Enable Cinema Trailers", "Allow Cinema Trailers to play before items in this library.",
     {}},
    {"enableBIFGeneration", "Enable video preview thumbnails",
     "Generate video preview thumbnails for items in this library when enabled in server settings.", {}},
    {"respectTags", "Use embedded tags", "When scanning this library, use embedded tags if present.", {}},
    {"enableTrackOffsets", "Store track progress", "The server will keep a record of your progress through a track.",
     {}},
    {"enableAutoPhotoTags", "Tag photos", "Analyze and tag photos based on their content.", {}},
    {"autoDeletionItemPolicyUnwatchedLibrary", "Keep",
     "Set the maximum number of unwatched episodes to keep for the show.",
     {{0, "All episodes"},
      {5, "5 episodes"},
      {3, "3 episodes"},
      {1, "1 episode"},
      {-3, "Episodes from the past 3 days"},
      {-7, "Episodes from the past 7 days"},
      {-30, "Episodes from the past 30 days"}}},
    {"autoDeletionItemPolicyWatchedLibrary", "Delete episodes after watching",
     "Choose how quickly episodes are removed after the server admin has watched them.",
     {{0, "Never"}, {1, "After a day"}, {7, "After a week"}}},
    {"flattenSeasons", "Seasons", "Choose whether to display seasons.",
     {{0, "Show"}, {2, "Hide for single-season series"}, {1, "Hide"}}},
    {"episodeSort", "Episode order", "How to sort the episodes for this show.",
     {{0, "Oldest first"}, {1, "Newest first"}}},
    {"albumSort", "Album order", "How to sort the albums for an artist.",
     {{0, "Newest first"}, {1, "Oldest first"}, {2, "By name"}}},
  };
  return texts;
}

// The English text itself is the message key. If the catalogs of the request's locale have no
// entry for it, Boost.Locale gives the English text back, so rewording an entry in the table also
// detaches it from its translations.
std::string Translate(const HttpRequest& req, const char* english)
{
  return boost::locale::translate(english).str(req.locale);
}

// Only "1" and "0" convert; anything else is the default.
bool ReadBool(const ExtraDataMap& map, const std::string& key, bool defaultValue)
{
  std::string text = map.get(kNamespace, key);
  if (text == "1")
    return true;
  if (text == "0")
    return false;
  return defaultValue;
}

int ReadInt(const ExtraDataMap& map, const std::string& key, int defaultValue)
{
  // Stored numbers are decimal text, so "-3" reads as -3; text that is no number gives the
  // default.
  return safe_lexical_cast_default<int>(map.get(kNamespace, key), defaultValue);
}
} // namespace

// Off until "1" is stored under this key.
bool LibrarySection::arePhotoAutoTagsEnabled() const
{
  return ReadBool(extraDataMap, "enableAutoPhotoTags", false);
}

// Appends to prefs without clearing it. Which settings appear depends on the section type: a movie
// section gets includeInGlobal, enableCinemaTrailers and enableBIFGeneration, in that order.
void LibrarySection::getPreferenceList(HttpRequest&, std::vector<PreferencePtr>& prefs, const int&)
{
  // The default goes in twice, as the setting's default and as the fallback of the read. With
  // nothing stored, includeInGlobal therefore has default true and value true; after "0" is stored
  // it has default true and value false.
  auto addBool = [&](const char* key, bool defaultValue) {
    prefs.push_back(std::make_shared<PreferenceSynthetic>(key, defaultValue, ReadBool(extraDataMap, key, defaultValue),
                                                          PREF_FLAGS_NONE));
  };
  auto addInt = [&](const char* key, int defaultValue) {
    prefs.push_back(std::make_shared<PreferenceSynthetic>(key, defaultValue, ReadInt(extraDataMap, key, defaultValue),
                                                          PREF_FLAGS_NONE));
  };

  addBool("includeInGlobal", true);
  if (sectionType == METADATA_MOVIE)
    addBool("enableCinemaTrailers", true);
  if (sectionType == METADATA_MOVIE || sectionType == METADATA_SHOW || sectionType == METADATA_PHOTO)
    addBool("enableBIFGeneration", true);
  if (sectionType == METADATA_ARTIST)
  {
    addBool("respectTags", false);
    // -1 is none of the choices 0, 1 and 2, so an order nobody has chosen stays distinct from a
    // chosen 0, "Newest first".
    addInt("albumSort", -1);
    addBool("enableTrackOffsets", false);
  }
  if (sectionType == METADATA_SHOW)
  {
    // Here the default 0 is itself a choice, "Show".
    addInt("flattenSeasons", 0);
    addInt("episodeSort", -1);
  }
}

void LibrarySection::getPreferenceStrings(
  HttpRequest& req, std::map<std::string, std::string>& titles, std::map<std::string, std::string>& descrs,
  std::map<std::string, std::vector<std::pair<std::string, std::string>>>& values) const
{
  // Texts are given for the whole table whatever the section type, so the maps can hold keys that
  // getPreferenceList did not list for this section.
  for (const SettingText& setting : SettingTexts())
  {
    titles[setting.key] = Translate(req, setting.label);
    descrs[setting.key] = Translate(req, setting.summary);
    // Choices keep the order of the table and are appended, so a second call with the same map
    // would double them. A setting without choices gets no entry in values.
    for (const auto& choice : setting.choices)
      values[setting.key].emplace_back(std::to_string(choice.first), Translate(req, choice.second));
  }
}

// Keeps the value as text without checking it against the setting's choices; it is interpreted
// when ReadBool or ReadInt reads it.
void LibrarySection::setPreference(const std::string& name, const std::string& value, const int&)
{
  if (name.empty())
  {
    // The extra data has no entry without a name.
    Log::Out(LOG_LEVEL_WARNING, "Ignoring a setting without a name for section %d.", id);
    return;
  }
  extraDataMap.set(kNamespace, name, value);
}
