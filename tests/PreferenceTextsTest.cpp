// The texts of the server's preferences: every key's label and summary, the
// choice lists as the registry stores their values, and translation through
// a message catalogue of the request's locale (a catalogue written here).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/locale/generator.hpp>

#include "HTTP/HttpRequest.h"
#include "Preferences.h"

namespace
{
// Maps a preference key to its choices as pairs of stored value and label. A vector keeps them in
// the order of presentation, which the tests below check by index.
typedef std::map<std::string, std::vector<std::pair<std::string, std::string>>> ChoiceMap;

// The three containers that getPreferenceStrings fills by reference. A key without a summary or
// without choices has no entry in the matching map.
struct Texts
{
  std::map<std::string, std::string> titles;
  std::map<std::string, std::string> descrs;
  ChoiceMap values;
};

// Starts from empty containers on each call. That matters for the choice lists, since
// getPreferenceStrings appends to whatever they already hold.
Texts Read(HttpRequest& request)
{
  Texts texts;
  Preferences::Get().getPreferenceStrings(request, texts.titles, texts.descrs, texts.values);
  return texts;
}

// A GNU message catalogue with the given entries (no hash table).
void WriteCatalogue(const boost::filesystem::path& file, const std::map<std::string, std::string>& entries)
{
  // An output stream does not create missing folders, so the parents must exist before the file is
  // opened.
  boost::filesystem::create_directories(file.parent_path());
  const uint32_t count = static_cast<uint32_t>(entries.size());
  // The header is seven 4-byte words, hence 28, and each table entry is two words, hence 8. With
  // five entries the originals table starts at 28, the translations table at 68 and the strings at
  // 108.
  const uint32_t originals = 28, translations = originals + 8 * count;
  uint32_t offset = translations + 8 * count;
  // The words are the magic number, format revision, entry count, offsets of both tables, and the
  // size and offset of the hash table. They are written in host byte order, which a reader
  // recognises from the magic number.
  std::vector<uint32_t> header = {0x950412de, 0, count, originals, translations, 0, offset};
  std::vector<uint32_t> table;
  std::string strings;
  // The first pass writes the original texts and the second the translations. Both walk the same
  // map, so entry i of one table belongs to entry i of the other, and the map supplies the sorted
  // originals that the format requires for lookup.
  for (int side = 0; side < 2; ++side)
    for (const auto& entry : entries)
    {
      const std::string& text = side == 0 ? entry.first : entry.second;
      // The length leaves out the terminating zero byte, and the offset is taken before the text
      // is appended. With an empty first key and "Friendly name" second, the entries are length 0
      // at 108 and length 13 at 109, and the next text starts at 123.
      table.push_back(static_cast<uint32_t>(text.size()));
      table.push_back(offset + static_cast<uint32_t>(strings.size()));
      strings += text;
      strings += '\0';
    }
  // Binary mode prevents newline translation, which would shift the offsets. The three writes must
  // follow the order header, tables, strings for the same reason.
  std::ofstream out(file.string(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), header.size() * 4);
  out.write(reinterpret_cast<const char*>(table.data()), table.size() * 4);
  out.write(strings.data(), strings.size());
}

// The order matters: HasSummary refers to these keys by position, so inserting or moving one means
// adjusting its ranges as well.
const char* const kKeys[] = {
  "FriendlyName", "collectUsageData", "FSEventLibraryUpdatesEnabled", "FSEventLibraryPartialScanEnabled",
  "ScheduledLibraryUpdatesEnabled", "ScheduledLibraryUpdateInterval", "autoEmptyTrash", "watchMusicSections",
  "allowMediaDeletion", "OnDeckWindow", "GenerateBIFBehavior", "GenerateChapterThumbBehavior", "CinemaTrailersType",
  "CinemaTrailersFromLibrary", "CinemaTrailersFromTheater", "CinemaTrailersFromBluRay", "CinemaTrailersPrerollID",
  "disableCapabilityChecking", "MachineIdentifier", "ConfigurationUrl", "AcceptedEULA", "LanguageInCloud",
  "ArticleStrings", "TranscoderCanOnlyRemuxVideo", "TranscoderVideoResolutionLimit", "EnableIPv6",
  "secureConnections", "customCertificatePath", "customCertificateKey", "customCertificateDomain", "GdmEnabled",
  "PublishServerOnZarnOnlineKey", "TranscoderQuality", "TranscoderLogLevel", "SegmentedTranscoderTimeout",
  "TranscoderTempDirectory", "TranscoderDefaultDuration", "TranscoderPruneBuffer", "TranscoderThrottleBuffer",
  "HardwareAcceleratedCodecs", "PluginsLaunchTimeout", "BackgroundTranscodeLowPriority", "ScannerLowPriority",
  "TranscoderH264BackgroundPreset", "WanPerStreamMaxUploadRate", "WanTotalMaxUploadRate", "WanPerUserStreamCount",
  "CloudSyncMaxUploadRate", "TranscodeCountLimit", "LanNetworksBandwidth", "LogNumFiles", "logDebug", "LogVerbose",
  "logTokens", "customConnections", "allowedNetworks", "enableHttpPipelining", "WebHooksEnabled", "ButlerStartHour",
  "ButlerEndHour", "ButlerTaskBackupDatabase", "ButlerDatabaseBackupPath", "ButlerTaskOptimizeDatabase",
  "ButlerTaskCleanOldBundles", "ButlerTaskCleanOldCacheFiles", "ButlerTaskRefreshLocalMedia",
  "ButlerTaskRefreshLibraries", "ButlerTaskUpgradeMediaAnalysis", "ButlerTaskCheckForUpdates",
  "ButlerTaskRefreshPeriodicMetadata", "ButlerTaskDeepMediaAnalysis", "ButlerTaskGenerateAutoTags",
  "ButlerTaskRefreshEpgGuides", "ButlerUpdateChannel"};

// The keys (1-based positions in kKeys) that carry a summary.
bool HasSummary(int n)
{
  // Both ends of a range are inclusive. The ranges cover 40 positions in total, matching the
  // summary count the test expects; position 62, for instance, is ButlerDatabaseBackupPath.
  const std::vector<std::pair<int, int>> ranges = {{1, 4},   {8, 12},  {15, 18}, {27, 27}, {28, 28},
                                                   {30, 33}, {35, 40}, {44, 50}, {54, 60}, {62, 62}};
  for (const auto& range : ranges)
    if (n >= range.first && n <= range.second)
      return true;
  return false;
}
} // namespace

TEST(PreferenceTextsTest, EveryKeyHasItsLabelAndTheKeysWithASummaryHaveOne)
{
  // The texts need no user, so a null one will do. With parentheses instead of braces this line
  // would declare a function.
  HttpRequest request{UserPtr()};
  Texts texts = Read(request);
  // Stops the test if the array no longer matches the loop bound of 74 below. There is one label
  // fewer because TranscoderLogLevel has choices but no label.
  ASSERT_EQ(74u, sizeof(kKeys) / sizeof(kKeys[0]));
  EXPECT_EQ(73u, texts.titles.size());
  EXPECT_EQ(40u, texts.descrs.size());
  for (int n = 1; n <= 74; ++n)
  {
    const std::string key = kKeys[n - 1];
    // Presence is tested with count, because operator[] would insert an empty entry for a missing
    // key.
    EXPECT_EQ(key != "TranscoderLogLevel", texts.titles.count(key) == 1) << key;
    EXPECT_EQ(HasSummary(n), texts.descrs.count(key) == 1) << key;
    if (texts.descrs.count(key))
    {
      // A length above 20 characters tells a real sentence from an empty or token text without
      // repeating all summaries here.
      EXPECT_GT(texts.descrs[key].size(), 20u) << key;
    }
    // Every key is a preference the registry defines.
    EXPECT_TRUE(Preferences::Get().hasPref(key)) << key;
  }
  EXPECT_EQ("Friendly name", texts.titles["FriendlyName"]);
  EXPECT_EQ("The directory in which database backups are stored.", texts.descrs["ButlerDatabaseBackupPath"]);
  EXPECT_EQ("Perform refresh of program guide data.", texts.titles["ButlerTaskRefreshEpgGuides"]);
}

TEST(PreferenceTextsTest, ChoiceListsInTheirOrder)
{
  HttpRequest request{UserPtr()};
  Texts texts = Read(request);
  struct Case
  {
    std::string key;
    std::size_t size;
    std::pair<std::string, std::string> first, last;
  };
  // Each row gives the list size and its two ends, with the stored value before the label. Stream
  // and transcode counts run from 0 to 20, hence 21 entries, and a list with one choice has the
  // same first and last pair.
  const std::vector<Case> cases = {
    {"ScheduledLibraryUpdateInterval", 7, {"900", "every 15 minutes"}, {"86400", "daily"}},
    {"GenerateBIFBehavior", 3, {"never", "never"}, {"asap", "as a scheduled task and when media is added"}},
    {"GenerateChapterThumbBehavior", 3, {"never", "never"}, {"asap", "as a scheduled task and when media is added"}},
    {"CinemaTrailersType", 2, {"0", "All movies"}, {"1", "Only unwatched movies"}},
    {"secureConnections", 3, {"0", "Required"}, {"2", "Disabled"}},
    {"TranscoderQuality", 4, {"0", "Automatic"}, {"3", "Make my CPU hurt"}},
    {"TranscoderLogLevel", 8, {"quiet", ""}, {"debug", ""}},
    {"TranscoderH264BackgroundPreset", 9, {"ultrafast", "Ultra fast"}, {"veryslow", "Very slow"}},
    {"WanPerStreamMaxUploadRate", 11, {"0", "Original (No limit)"}, {"320", "320 kbps"}},
    {"WanPerUserStreamCount", 21, {"0", "Unlimited"}, {"20", "20"}},
    {"TranscodeCountLimit", 21, {"0", "Unlimited"}, {"20", "20"}},
    {"ButlerStartHour", 24, {"0", "Midnight"}, {"23", "11 pm"}},
    {"ButlerEndHour", 24, {"0", "Midnight"}, {"23", "11 pm"}},
    {"ButlerUpdateChannel", 1, {"16", "Public"}, {"16", "Public"}},
  };
  for (const Case& c : cases)
  {
    const auto& list = texts.values[c.key];
    // A missing key yields an empty list from operator[], so the size must be asserted before
    // front() and back() are used.
    ASSERT_EQ(c.size, list.size()) << c.key;
    EXPECT_EQ(c.first, list.front()) << c.key;
    EXPECT_EQ(c.last, list.back()) << c.key;
  }
  // Every row above has a non-empty list, so equal counts mean that no further key has choices.
  EXPECT_EQ(cases.size(), texts.values.size()) << "only keys with choices have a list";

  // Checks the turn from morning to afternoon: 11 is "11 am", 12 is "Noon" and 13 starts again at
  // "1 pm".
  std::vector<std::string> hours;
  for (const auto& choice : texts.values["ButlerStartHour"])
    hours.push_back(choice.first + "=" + choice.second);
  EXPECT_EQ("1=1 am", hours[1]);
  EXPECT_EQ("11=11 am", hours[11]);
  EXPECT_EQ("12=Noon", hours[12]);
  EXPECT_EQ("13=1 pm", hours[13]);

  // A second call overwrites labels and summaries and appends to every list.
  Preferences::Get().getPreferenceStrings(request, texts.titles, texts.descrs, texts.values);
  EXPECT_EQ(73u, texts.titles.size());
  // Two calls give 2 * 24 hours and 2 * 9 presets, while the label count stays at 73.
  EXPECT_EQ(48u, texts.values["ButlerStartHour"].size());
  EXPECT_EQ(18u, texts.values["TranscoderH264BackgroundPreset"].size());
}

TEST(PreferenceTextsTest, ACatalogueOfTheRequestsLocaleTranslatesLabelsButNeverValues)
{
  // The percent signs are replaced with random hex digits, so runs at the same time do not share a
  // folder.
  const boost::filesystem::path root =
    boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-messages-%%%%%%");
  // The path follows the language/LC_MESSAGES/domain.mo layout that the locale generator searches.
  // The entry with the empty key is the catalogue's own header and names the character set. The
  // two escaped bytes are a UTF-8 u with umlaut.
  WriteCatalogue(root / "de" / "LC_MESSAGES" / "zarn.mo", {{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                                           {"Friendly name", "Anzeigename"},
                                                           {"hourly", "st\xc3\xbcndlich"},
                                                           {"Midnight", "Mitternacht"},
                                                           {"Unlimited", "Unbegrenzt"}});
  boost::locale::generator generator;
  // Path and domain must be registered before the generator is called, since the catalogue is
  // loaded when the locale is made.
  generator.add_messages_path(root.string());
  generator.add_messages_domain("zarn");

  HttpRequest request{UserPtr()};
  // The catalogue lies under "de" only; the lookup falls back from de_DE to the bare language.
  request.locale = generator("de_DE.UTF-8");
  Texts texts = Read(request);
  EXPECT_EQ("Anzeigename", texts.titles["FriendlyName"]);
  EXPECT_EQ("Web Manager URL", texts.titles["ConfigurationUrl"]) << "no entry: the English id";
  // Only the label is translated; the stored value 3600 stays the same. The extra parentheses keep
  // the comma in the template arguments from splitting the macro's arguments.
  EXPECT_EQ((std::pair<std::string, std::string>("3600", "st\xc3\xbcndlich")),
            texts.values["ScheduledLibraryUpdateInterval"][2]);
  EXPECT_EQ((std::pair<std::string, std::string>("0", "Unbegrenzt")), texts.values["TranscodeCountLimit"][0]);
  // The catalogue does contain Midnight, so the English text here shows that hour labels are not
  // looked up at all.
  EXPECT_EQ("Midnight", texts.values["ButlerStartHour"][0].second) << "never translated";
  boost::filesystem::remove_all(root);
}
