/*
 * These tests exercise the process-wide Preferences registry: its definitions, typed reads and
 * writes, environment overrides and the list given to a request. A test first prepares the stored
 * file or the override variable and only then calls Preferences::Get(), because the registry takes
 * both into account when it is made. Reads then prefer a stored value, next an overridden default,
 * and last the built-in default. The registry is shared state that lasts for the whole process, so
 * writes remain visible to later steps of the same test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "HTTP/HttpRequest.h"
#include "HTTP/LibrarySecurityGuard.h"
#include "Network/User.h"
#include "Preferences.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::QueuedLogLines;

namespace
{
// Every test is its own process: the registry is made by the first Get() of
// the test, after the fixture has pointed the data folder at a fresh folder.
class PreferencesTest : public ::testing::Test
{
protected:
  // Deliberately does not call Preferences::Get(), which leaves the test body free to write a file
  // or set overrides first.
  PreferencesTest()
      : m_supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_dir.path()),
        m_noOverrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES")
  {
  }

  // A Preferences.xml that exists before the registry is made.
  void writePreferencesFile(const std::string& attributes)
  {
    // The attributes go into the XML unchanged, so the caller writes them as name="value" pairs,
    // already escaped. The subfolder is the one the registry uses below the support directory.
    m_dir.write("Zarn Media Server/Preferences.xml",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Preferences " + attributes + "/>\n");
  }

  // Counts matching lines, not matches, so a line that holds the text twice counts once. It serves
  // where a test must show that a message was logged exactly once, which HasLogLine cannot tell.
  size_t countLogLinesContaining(const std::string& text) const
  {
    size_t count = 0;
    for (const auto& line : QueuedLogLines())
      count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  // Declared first because the initialiser of m_supportDir uses its path, and destroyed last for
  // the same reason.
  zarn_test::TempDir m_dir;
  zarn_test::ScopedEnv m_supportDir;
  zarn_test::ScopedEnv m_noOverrides;
};

// Fixture for tests that supply default overrides. It inherits the temporary data folder, so a
// test can combine overrides with a stored file.
struct OverrideTest : PreferencesTest
{
  void setOverrides(const std::string& text)
  {
    // The final 1 lets the call replace a value that is already set. It has to run before the
    // first Get(), since the defaults are fixed when the preferences are defined.
    setenv("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES", text.c_str(), 1);
  }
};
} // namespace

TEST_F(PreferencesTest, FirstGetDefinesAllPreferencesOnceInOrder)
{
  Preferences& prefs = Preferences::Get();
  const auto& list = prefs.getPreferences();
  // An assertion rather than an expectation, because the fixed indexes below would be out of range
  // in a shorter list.
  ASSERT_EQ(121u, list.size());
  EXPECT_EQ("FriendlyName", list.front()->getKey());
  EXPECT_EQ("collectUsageData", list[1]->getKey());
  EXPECT_EQ("logDebug", list[78]->getKey());
  EXPECT_EQ("GenerateBIFBehavior", list[106]->getKey());
  EXPECT_EQ("DvrShowUnsupportedDevices", list.back()->getKey());

  std::set<std::string> keys;
  std::map<PreferenceType, int> types;
  std::map<std::string, int> groups;
  for (const auto& pref : list)
  {
    keys.insert(pref->getKey());
    ++types[pref->getType()];
    ++groups[pref->getGroup()];
  }
  EXPECT_EQ(121u, keys.size()) << "a key is defined twice";
  // The type counts add up to 121, as do the group counts below. A new preference therefore
  // changes the total, one type count and one group count.
  EXPECT_EQ((std::map<PreferenceType, int>{
                {PREF_TYPE_BOOL, 52}, {PREF_TYPE_TEXT, 36}, {PREF_TYPE_INT, 31}, {PREF_TYPE_DOUBLE, 2}}),
            types);
  EXPECT_EQ((std::map<std::string, int>{{"", 49},
                                        {"general", 8},
                                        {"library", 11},
                                        {"extras", 5},
                                        {"channels", 2},
                                        {"network", 15},
                                        {"transcoder", 17},
                                        {"butler", 14}}),
            groups);

  Preferences& again = Preferences::Get();
  // A second call must return the same object and must not append the definitions again.
  EXPECT_EQ(&prefs, &again);
  EXPECT_EQ(121u, again.getPreferences().size());
}

TEST_F(PreferencesTest, ConcurrentFirstCallsAllSeeEveryDefinition)
{
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  // Sized in advance so that each thread writes only its own element and no lock is needed.
  std::vector<size_t> seen(kThreads, 0);
  std::vector<Preferences*> registries(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
  {
    // The index is captured by value because the loop variable changes while the threads run. Each
    // thread spins until the flag is set, so that the first calls to Get() overlap as much as
    // possible.
    threads.emplace_back([&, i] {
      while (!go)
        std::this_thread::yield();
      Preferences& prefs = Preferences::Get();
      registries[i] = &prefs;
      // The size is read right after Get() returns, so a registry published before all definitions
      // were added would show up as a smaller number.
      seen[i] = prefs.getPreferences().size();
    });
  }
  go = true;
  for (auto& thread : threads)
    thread.join();
  // The results are read only after every thread has been joined, which makes their writes visible
  // here.
  for (int i = 0; i < kThreads; ++i)
  {
    EXPECT_EQ(121u, seen[i]) << "thread " << i;
    EXPECT_EQ(registries[0], registries[i]);
  }
}

TEST_F(PreferencesTest, EmptyStoreAnswersWithDefaults)
{
  // With neither a stored file nor overrides, each read below falls through to the built-in
  // default.
  Preferences& prefs = Preferences::Get();
  EXPECT_TRUE(prefs.getBoolValue("autoEmptyTrash"));
  EXPECT_TRUE(prefs.getBoolValue("logDebug"));
  EXPECT_FALSE(prefs.getBoolValue("LogVerbose"));
  EXPECT_EQ(5, prefs.getIntValue("LogNumFiles"));
  EXPECT_EQ(8000, prefs.getIntValue("AutoTagIndexThreshold"));
  EXPECT_EQ("the,das,der,a,an,el,la", prefs.getStringValue("ArticleStrings"));
  EXPECT_EQ("scheduled", prefs.getStringValue("GenerateChapterThumbBehavior"));
  EXPECT_EQ("never", prefs.getStringValue("GenerateBIFBehavior"));
  EXPECT_EQ("16", prefs.getStringValue("ButlerUpdateChannel"));
  EXPECT_EQ("0x0", prefs.getStringValue("TranscoderVideoResolutionLimit"));
  EXPECT_EQ("", prefs.getStringValue("ZarnOnlineToken"));
  EXPECT_DOUBLE_EQ(16.0, prefs.getDoubleValue("TranscoderH264MinimumCRF"));
  EXPECT_EQ("16", prefs.findPref("TranscoderH264MinimumCRF")->getDefaultValue());
  EXPECT_DOUBLE_EQ(100000.0, prefs.getDoubleValue("PubSubServerPing"));
  EXPECT_EQ("http://127.0.0.1:31900/web", prefs.getStringValue("ConfigurationUrl"));
  // These two addresses are only required to be present; their text is not fixed by the test.
  EXPECT_FALSE(prefs.getStringValue("ZarnOnlineUrl").empty());
  EXPECT_FALSE(prefs.getStringValue("PubSubServer").empty());

  PreferencePtr port = prefs.findPref("ManualPortMappingPort");
  EXPECT_EQ(PREF_TYPE_INT, port->getType());
  EXPECT_EQ(31900, prefs.getIntValue("ManualPortMappingPort"));

  // This default is derived from the data folder, so it follows the temporary directory of the
  // fixture.
  const std::string databases = m_dir.path() + "/Zarn Media Server/Plug-in Support/Databases";
  EXPECT_EQ(databases, prefs.getStringValue("ButlerDatabaseBackupPath"));
}

TEST_F(PreferencesTest, HardwareCodecsDecideOneDefaultAndTwoFlags)
{
  // This build is an ordinary desktop build.
  Preferences& prefs = Preferences::Get();
  EXPECT_FALSE(prefs.getBoolValue("HardwareAcceleratedCodecs"));
  EXPECT_EQ(PREF_FLAGS_ADVANCED, prefs.findPref("HardwareAcceleratedCodecs")->getFlags());
  EXPECT_EQ(PREF_FLAGS_NONE, prefs.findPref("TranscoderQuality")->getFlags());
  EXPECT_EQ(PREF_FLAGS_ADVANCED, prefs.findPref("TranscoderH264BackgroundPreset")->getFlags());
}

TEST_F(PreferencesTest, FlagsAndGroupsOfSampleRows)
{
  Preferences& prefs = Preferences::Get();
  // Flags are compared as a whole, so an additional flag fails just as a missing one does.
  const struct
  {
    const char* key;
    PreferenceFlags flags;
    const char* group;
  } rows[] = {
      {"FriendlyName", PREF_FLAGS_NONE, "general"},
      {"secureConnections", PREF_FLAGS_SIGNED_IN, "network"},
      {"ZarnOnlineToken", PREF_FLAGS_NO_SERIALIZATION, ""},
      {"BackgroundQueueIdleInterval", PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, ""},
      {"ButlerDatabaseBackupPath", PREF_FLAGS_ADVANCED, "butler"},
      {"TunerServicePort", PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, ""},
  };
  for (const auto& row : rows)
  {
    PreferencePtr pref = prefs.findPref(row.key);
    // Ends the test before an empty pointer is dereferenced, and names the key that was not found.
    ASSERT_TRUE(pref) << row.key;
    EXPECT_EQ(row.flags, pref->getFlags()) << row.key;
    EXPECT_EQ(row.group, pref->getGroup()) << row.key;
  }
}

TEST_F(PreferencesTest, IndexFileBehaviorFollowsStoredSwitches)
{
  // Only one case per process: the default is computed once.
  writePreferencesFile("ButlerTaskGenerateMediaIndexFiles=\"1\"");
  // The default depends on stored switches, so the file must exist before Get(). With neither
  // switch it is "never", as the empty store shows; with this one it becomes "scheduled".
  EXPECT_EQ("scheduled", Preferences::Get().getStringValue("GenerateBIFBehavior"));
}

TEST_F(PreferencesTest, IndexFileBehaviorPrefersAnalysisTime)
{
  // Both switches are on, which shows the precedence: "asap" wins over the "scheduled" that the
  // first switch alone would give.
  writePreferencesFile("ButlerTaskGenerateMediaIndexFiles=\"1\" GenerateIndexFilesDuringAnalysis=\"1\"");
  EXPECT_EQ("asap", Preferences::Get().getStringValue("GenerateBIFBehavior"));
}

TEST_F(PreferencesTest, UndefinedKeysReadZeroValuesSilently)
{
  Preferences& prefs = Preferences::Get();
  // Taken after Get(), so that messages logged while the registry is made do not count. Reading an
  // unknown key is silent, whereas setting one logs a warning.
  const size_t before = QueuedLogLines().size();
  EXPECT_FALSE(prefs.getBoolValue("noSuchKey"));
  EXPECT_EQ("", prefs.getStringValue("noSuchKey"));
  EXPECT_EQ(0, prefs.getIntValue("noSuchKey"));
  EXPECT_EQ(0.0, prefs.getDoubleValue("noSuchKey"));
  EXPECT_FALSE(prefs.hasPref("noSuchKey"));
  EXPECT_EQ(before, QueuedLogLines().size());
}

TEST_F(PreferencesTest, ReadingWithAnotherTypeGivesItsZeroValue)
{
  Preferences& prefs = Preferences::Get();
  // Nothing is stored for these keys, and a default answers only for its own type. logDebug
  // defaults to true and LogNumFiles to 5, yet neither is converted to the type asked for.
  EXPECT_EQ("", prefs.getStringValue("logDebug"));
  EXPECT_EQ(0, prefs.getIntValue("ArticleStrings"));
  EXPECT_FALSE(prefs.getBoolValue("LogNumFiles"));
}

TEST_F(PreferencesTest, StoredValueWinsOverDefaultUndefinedKeyStillReadable)
{
  // The third attribute has no definition. It can still be read because the stored text is
  // consulted even for keys the registry does not define.
  writePreferencesFile("logDebug=\"0\" LogNumFiles=\"9\" custom=\"x\"");
  Preferences& prefs = Preferences::Get();
  EXPECT_FALSE(prefs.getBoolValue("logDebug"));
  EXPECT_EQ(9, prefs.getIntValue("LogNumFiles"));
  EXPECT_EQ("x", prefs.getStringValue("custom"));
}

TEST_F(PreferencesTest, SetValueOfUndefinedKeyFailsWithOneWarning)
{
  Preferences& prefs = Preferences::Get();
  // An unknown key is reported through the return value and the log, not by an exception.
  EXPECT_FALSE(prefs.setValue("noSuchKey", "1"));
  EXPECT_EQ(1u, countLogLinesContaining("Preferences: cannot find unknown pref noSuchKey"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Preferences: cannot find unknown pref noSuchKey"));
}

TEST_F(PreferencesTest, SetValueOfBoolKeyReadsTrueOnlyForTrueOrOne)
{
  Preferences& prefs = Preferences::Get();
  // Letter case is ignored but spaces are not trimmed, so " true" reads as false. Any other text
  // is accepted and stored as false instead of being refused.
  const struct
  {
    const char* text;
    bool expected;
  } cases[] = {{"TRUE", true}, {"1", true}, {"True", true}, {"yes", false}, {"0", false}, {" true", false}};
  for (const auto& c : cases)
  {
    ASSERT_TRUE(prefs.setValue("collectUsageData", c.text)) << c.text;
    EXPECT_EQ(c.expected, prefs.getBoolValue("collectUsageData")) << c.text;
    // The store holds the normalised form 1 or 0, not the text that was passed in.
    EXPECT_EQ(c.expected ? "1" : "0", prefs.getStringValue("collectUsageData")) << c.text;
  }
  // The last case above left the value false, so reading true here shows that the empty text
  // removed the stored value.
  ASSERT_TRUE(prefs.setValue("collectUsageData", ""));
  EXPECT_TRUE(prefs.getBoolValue("collectUsageData")) << "cleared: back to the default";
}

TEST_F(PreferencesTest, SetValueOfTextKeyStoresEmptyText)
{
  Preferences& prefs = Preferences::Get();
  // For a text key the empty string is a value in its own right. It hides the default list of
  // articles, where a bool or number key would be cleared.
  ASSERT_TRUE(prefs.setValue("ArticleStrings", ""));
  EXPECT_EQ("", prefs.getStringValue("ArticleStrings"));
}

TEST_F(PreferencesTest, SetValueOfNumbersConvertsWholeTextOrThrows)
{
  Preferences& prefs = Preferences::Get();
  // The whole text must convert: trailing letters and a leading space both throw. The conversion
  // fails before anything is stored, so the default 5 still applies afterwards.
  EXPECT_THROW(prefs.setValue("LogNumFiles", "12abc"), boost::bad_lexical_cast);
  EXPECT_THROW(prefs.setValue("LogNumFiles", " 12"), boost::bad_lexical_cast);
  EXPECT_EQ(5, prefs.getIntValue("LogNumFiles"));

  ASSERT_TRUE(prefs.setValue("LogNumFiles", "-7"));
  EXPECT_EQ(-7, prefs.getIntValue("LogNumFiles"));
  // Empty text is not passed to the conversion, which would throw; it clears the stored -7 and
  // brings back the default.
  ASSERT_TRUE(prefs.setValue("LogNumFiles", ""));
  EXPECT_EQ(5, prefs.getIntValue("LogNumFiles"));

  EXPECT_THROW(prefs.setValue("TranscoderH264MinimumCRF", "x"), boost::bad_lexical_cast);
  ASSERT_TRUE(prefs.setValue("TranscoderH264MinimumCRF", "0.6"));
  // The number is stored as text with 17 significant digits. That looks different from the 0.6
  // passed in but reads back as the same double.
  EXPECT_EQ("0.59999999999999998", prefs.getStringValue("TranscoderH264MinimumCRF"));
  EXPECT_DOUBLE_EQ(0.6, prefs.getDoubleValue("TranscoderH264MinimumCRF"));
}

TEST_F(OverrideTest, OverridesChangeDefaultsAndBadPiecesAreIgnored)
{
  // The pieces cover a normalised bool, a bad number, a piece without an equals sign, a number
  // with sign and zeros, an encoded space and a piece with two equals signs.
  setOverrides("logDebug=TRUE&LogNumFiles=x&flag&OnDeckWindow=+0012&FriendlyName=Den%20TV&a=b=c");
  Preferences& prefs = Preferences::Get();
  EXPECT_EQ("true", prefs.findPref("logDebug")->getDefaultValue());
  EXPECT_EQ(5, prefs.getIntValue("LogNumFiles"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Preferences: invalid default value: LogNumFiles=x"));
  // The default keeps the text as given, while the numeric read turns it into 12.
  EXPECT_EQ("+0012", prefs.findPref("OnDeckWindow")->getDefaultValue());
  EXPECT_EQ(12, prefs.getIntValue("OnDeckWindow"));
  EXPECT_EQ("Den TV", prefs.getStringValue("FriendlyName"));
  // A piece must have exactly one equals sign to count. Both "flag" and "a=b=c" are dropped, so
  // looking up their keys gives an empty text.
  EXPECT_EQ("", prefs.getDefaultValueFromEnvironment("flag"));
  EXPECT_EQ("", prefs.getDefaultValueFromEnvironment("a"));
}

TEST_F(OverrideTest, BoolOverrideMustBeTrueOrFalse)
{
  // The built-in defaults are false for LogVerbose and true for autoEmptyTrash. The rejected yes
  // therefore leaves false, and the accepted FALSE visibly changes the other one.
  setOverrides("LogVerbose=yes&autoEmptyTrash=FALSE");
  Preferences& prefs = Preferences::Get();
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Preferences: invalid default value: LogVerbose=yes"));
  EXPECT_FALSE(prefs.getBoolValue("LogVerbose"));
  EXPECT_EQ("false", prefs.findPref("autoEmptyTrash")->getDefaultValue());
  EXPECT_FALSE(prefs.getBoolValue("autoEmptyTrash"));
}

TEST_F(OverrideTest, OverrideOfIndexSwitchDecidesComputedDefault)
{
  // No switch is stored here. The override changes the default of the switch, and the computed
  // default of GenerateBIFBehavior is derived from that.
  setOverrides("GenerateIndexFilesDuringAnalysis=true");
  EXPECT_EQ("asap", Preferences::Get().getStringValue("GenerateBIFBehavior"));
}

TEST_F(OverrideTest, StoredValueStillWinsOverOverride)
{
  // One key has both an override and a stored value, the other only an override. The first reads 3
  // while its default reports 8; the second reads 10.0, since exponent notation is accepted for
  // doubles.
  setOverrides("LogNumFiles=8&TranscoderH264MinimumCRF=1e1");
  writePreferencesFile("LogNumFiles=\"3\"");
  Preferences& prefs = Preferences::Get();
  EXPECT_EQ(3, prefs.getIntValue("LogNumFiles"));
  EXPECT_EQ(8, prefs.findPref("LogNumFiles")->getDefaultIntValue());
  EXPECT_DOUBLE_EQ(10.0, prefs.getDoubleValue("TranscoderH264MinimumCRF"));
}

TEST_F(OverrideTest, EmptyVariableMeansNoOverrides)
{
  // An empty variable yields no pieces, so the built-in defaults true and 5 remain.
  setOverrides("");
  Preferences& prefs = Preferences::Get();
  EXPECT_TRUE(prefs.getBoolValue("logDebug"));
  EXPECT_EQ(5, prefs.getIntValue("LogNumFiles"));
}

namespace
{
// Denies administrator access to every request, so that the list for an ordinary user can be
// tested without real tokens.
class NoAdminGuard : public LibrarySecurityGuard
{
public:
  bool hasAdminTokenAccess(const HttpRequest&) const override { return false; }
};

// Collects the keys in the order in which the registry lists them. It passes a new vector each
// time because getPreferenceList adds to the one it is given.
std::vector<std::string> ListedKeys(Preferences& prefs, HttpRequest& req)
{
  std::vector<PreferencePtr> list;
  prefs.getPreferenceList(req, list, 0);
  std::vector<std::string> keys;
  for (const auto& pref : list)
    keys.push_back(pref->getKey());
  return keys;
}
} // namespace

TEST_F(PreferencesTest, ListForAdministratorFollowsDefinitionOrder)
{
  Preferences& prefs = Preferences::Get();
  // This request has no token and no guard assigned, and the registry lists for it what an
  // administrator may see.
  HttpRequest admin(std::make_shared<User>(1));
  std::vector<std::string> keys = ListedKeys(prefs, admin);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ("FriendlyName", keys.front());
  EXPECT_EQ("DvrShowUnsupportedDevices", keys.back());
  // Captures keys by reference, so after keys is assigned again below the same lambda searches the
  // new list.
  auto has = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  EXPECT_FALSE(has("ZarnOnlineToken")) << "not for clients";
  EXPECT_FALSE(has("secureConnections")) << "only while signed in";
  EXPECT_TRUE(has("TranscoderQuality"));
  // Counts the preferences that have neither of the two excluding flags. The hidden flag alone
  // does not keep a preference out of the list.
  size_t expected = 0;
  for (const auto& pref : prefs.getPreferences())
    expected += (pref->getFlags() & (PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_SIGNED_IN)) ? 0 : 1;
  EXPECT_EQ(expected, keys.size());

  // A stored token is what makes the server count as signed in, so preferences limited to that
  // state now appear.
  ASSERT_TRUE(prefs.setStringValue("ZarnOnlineToken", "token"));
  keys = ListedKeys(prefs, admin);
  EXPECT_TRUE(has("secureConnections"));

  // Appends without clearing.
  std::vector<PreferencePtr> twice;
  prefs.getPreferenceList(admin, twice, 0);
  prefs.getPreferenceList(admin, twice, 0);
  // Two calls on one vector give every entry twice.
  EXPECT_EQ(2 * keys.size(), twice.size());
}

TEST_F(PreferencesTest, ListForOtherUsersHoldsOnlyUsageReporting)
{
  Preferences& prefs = Preferences::Get();
  // Declared before the request, which keeps only a pointer to it, so the guard is destroyed after
  // the request.
  NoAdminGuard guard;
  HttpRequest req(std::make_shared<User>(2));
  req.args["X-Zarn-Token"] = "someone";
  req.librarySecurityGuard = &guard;
  // Comparing the whole list shows both that this one key is present and that nothing else gets
  // through.
  EXPECT_EQ(std::vector<std::string>{"collectUsageData"}, ListedKeys(prefs, req));
}
