// Per-section settings: what each kind of section lists, their texts, and
// how stored values read back.
#include "Library/Records/LibrarySection.h"

#include <gtest/gtest.h>

#include "HTTP/HttpRequest.h"

namespace
{
// (key, value) of each listed setting, in order.
std::vector<std::pair<std::string, std::string>> Listed(LibrarySection& section)
{
  // The request carries an empty user pointer, so the settings must be listed without anyone
  // signed in.
  HttpRequest request{UserPtr()};
  std::vector<PreferencePtr> prefs;
  section.getPreferenceList(request, prefs, 0);
  std::vector<std::pair<std::string, std::string>> listed;
  for (const PreferencePtr& p : prefs)
    listed.emplace_back(p->getKey(), p->value());
  return listed;
}

// Order matters when two of these lists are compared, so the tests also fix the sequence in which
// settings are presented.
typedef std::vector<std::pair<std::string, std::string>> Settings;
} // namespace

TEST(LibrarySectionPreferencesTest, EachKindListsItsSettingsWithDefaults)
{
  struct Case
  {
    int type;
    Settings expected;
  };
  // The last two types have no settings of their own and list just the one that all the kinds here
  // share. Nothing has been stored in these sections, so the values are defaults.
  const Case cases[] = {
    {1, {{"includeInGlobal", "true"}, {"enableCinemaTrailers", "true"}, {"enableBIFGeneration", "true"}}},
    {2,
     {{"includeInGlobal", "true"}, {"enableBIFGeneration", "true"}, {"flattenSeasons", "0"}, {"episodeSort", "-1"}}},
    {8,
     {{"includeInGlobal", "true"},
      {"respectTags", "false"},
      {"albumSort", "-1"},
      {"enableTrackOffsets", "false"}}},
    {13, {{"includeInGlobal", "true"}, {"enableBIFGeneration", "true"}}},
    {14, {{"includeInGlobal", "true"}}},
    {-1, {{"includeInGlobal", "true"}}},
  };
  for (const Case& c : cases)
  {
    LibrarySection section(c.type);
    EXPECT_EQ(c.expected, Listed(section)) << "type " << c.type;
  }
}

TEST(LibrarySectionPreferencesTest, KindsAndDefaultsOfTheListedRecords)
{
  LibrarySection music(8);
  HttpRequest request{UserPtr()};
  std::vector<PreferencePtr> prefs;
  music.getPreferenceList(request, prefs, 0);
  // Ends the test if the count is off, since the lines below index into the list.
  ASSERT_EQ(4u, prefs.size());
  EXPECT_EQ(PREF_TYPE_BOOL, prefs[1]->getType());
  EXPECT_EQ("false", prefs[1]->getDefaultValue());
  EXPECT_EQ(PREF_TYPE_INT, prefs[2]->getType());
  EXPECT_EQ("-1", prefs[2]->getDefaultValue());
  // The integer setting is marked as synthetic and carries neither group nor name. Its texts come
  // from getPreferenceStrings instead, which has its own test below.
  EXPECT_TRUE(prefs[2]->synthetic());
  EXPECT_EQ("", prefs[2]->getGroup());
  EXPECT_EQ("", prefs[2]->getName());
  // Twice into one vector gives every setting twice.
  music.getPreferenceList(request, prefs, 0);
  // The list is appended to, not replaced, so a caller that reuses a vector has to clear it first.
  EXPECT_EQ(8u, prefs.size());
}

TEST(LibrarySectionPreferencesTest, OnlyOneAndZeroConvertForBools)
{
  LibrarySection music(8);
  music.setPreference("respectTags", "1", 0);
  music.setPreference("includeInGlobal", "0", 0);
  music.setPreference("albumSort", "2", 0);
  // The stored text stays "1" as it was given. The change to "true" happens when the settings are
  // listed.
  EXPECT_EQ("1", music.extraDataMap.get("pr", "respectTags"));
  Settings listed = Listed(music);
  EXPECT_EQ(std::make_pair(std::string("respectTags"), std::string("true")), listed[1]);
  EXPECT_EQ(std::make_pair(std::string("includeInGlobal"), std::string("false")), listed[0]);
  EXPECT_EQ(std::make_pair(std::string("albumSort"), std::string("2")), listed[2]);

  // None of these texts counts as a bool, not even "true" itself, so the listing falls back to the
  // default. The two settings have opposite defaults, false and true, which shows that a bad value
  // is not simply read as false.
  for (const char* unconvertible : {"true", "yes", "01", "", " 1"})
  {
    music.setPreference("respectTags", unconvertible, 0);
    music.setPreference("includeInGlobal", unconvertible, 0);
    // The letter in front keeps texts such as "01" and " 1" from being read as numbers, so the
    // integer setting also falls back to its default, -1.
    music.setPreference("albumSort", std::string("x") + unconvertible, 0);
    listed = Listed(music);
    EXPECT_EQ("false", listed[1].second) << unconvertible;
    EXPECT_EQ("true", listed[0].second) << unconvertible;
    EXPECT_EQ("-1", listed[2].second) << unconvertible;
  }

  LibrarySection shows(2);
  shows.setPreference("flattenSeasons", "7", 0);
  // Seven is not among the choices offered for this setting, yet it is stored and listed. An
  // integer is checked for being a number, not for being a valid choice.
  EXPECT_EQ("7", shows.extraDataMap.get("pr", "flattenSeasons"));
  EXPECT_EQ("7", Listed(shows)[2].second);

  // Stored under the section's own namespace, whatever the key.
  shows.setPreference("anything", "v", 0);
  EXPECT_EQ("v", shows.extraDataMap.get("pr", "anything"));
  // An empty key is dropped without an error, so nothing is stored under it.
  shows.setPreference("", "v", 0);
  EXPECT_FALSE(shows.extraDataMap.has("pr", ""));
}

TEST(LibrarySectionPreferencesTest, AutoPhotoTagsAreNeverListed)
{
  LibrarySection photos(13);
  // The setting takes effect through its own query although the listing leaves it out, so a client
  // cannot learn its state from the list.
  photos.setPreference("enableAutoPhotoTags", "1", 0);
  EXPECT_TRUE(photos.arePhotoAutoTagsEnabled());
  for (const auto& setting : Listed(photos))
    EXPECT_NE("enableAutoPhotoTags", setting.first);
  // A fresh section has the tags switched off, so the true above came from the stored value.
  EXPECT_FALSE(LibrarySection(13).arePhotoAutoTagsEnabled());
}

TEST(LibrarySectionPreferencesTest, TextsForEverySetting)
{
  HttpRequest request{UserPtr()};
  std::map<std::string, std::string> titles, descrs;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> values;
  LibrarySection(1).getPreferenceStrings(request, titles, descrs, values);
  // The texts cover all settings, not just those of the section's kind: a section of type 1 lists
  // three settings but gives eleven titles.
  EXPECT_EQ(11u, titles.size());
  EXPECT_EQ(11u, descrs.size());
  EXPECT_EQ("Include in dashboard", titles["includeInGlobal"]);
  EXPECT_EQ("Tag photos", titles["enableAutoPhotoTags"]);
  EXPECT_EQ("Analyze and tag photos based on their content.", descrs["enableAutoPhotoTags"]);
  EXPECT_EQ("Delete episodes after watching", titles["autoDeletionItemPolicyWatchedLibrary"]);
  // The size is asserted first because the next check reads element 6, the last of the seven.
  ASSERT_EQ(7u, values["autoDeletionItemPolicyUnwatchedLibrary"].size());
  EXPECT_EQ(std::make_pair(std::string("-30"), std::string("Episodes from the past 30 days")),
            values["autoDeletionItemPolicyUnwatchedLibrary"][6]);
  // The choices keep a display order of their own, 0, 2, 1, so they must not be sorted by value.
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
              {"0", "Show"}, {"2", "Hide for single-season series"}, {"1", "Hide"}}),
            values["flattenSeasons"]);
  // Five of the eleven settings offer choices. The others have a title and a description alone.
  EXPECT_EQ(5u, values.size());

  // Labels are replaced, choices appended.
  titles["includeInGlobal"] = "changed";
  // The maps filled by the first call are passed in again, this time with a section of another
  // type.
  LibrarySection(8).getPreferenceStrings(request, titles, descrs, values);
  EXPECT_EQ("Include in dashboard", titles["includeInGlobal"]);
  // The six entries are the total after two calls, so a caller that wants each choice once should
  // pass in empty maps.
  EXPECT_EQ(6u, values["albumSort"].size());
}
