/*
 * Checks how preferences are kept in an XML file: as attributes of the root element, loaded into
 * memory, and written back on every accepted change. Tests lay down a file or leave it missing,
 * then use the Preferences object, and finally compare its answers with the text on disk. A file
 * has to be in place before the first use, since later reads are answered from memory. Failed
 * writes must leave both memory and file as they were, and a file that cannot be parsed is set
 * aside before it is replaced. Two tests use threads: one for readers beside writers, and one for
 * the log writer loading the preferences itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <libxml/tree.h>

#include "LinuxPreferences.h"
#include "Preferences.h"
#include "ServerEventManager.h"
#include "XmlUtils.h"
#include "tests/support/BrokenUtf8.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLineContaining;

namespace fs = boost::filesystem;

namespace
{
// The start of any file the store writes itself, so whole files can be compared as text.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

class LinuxPreferencesTest : public ::testing::Test
{
protected:
  // Members are built in the order they are declared, so m_dir comes first and the others can use
  // its path. Naming m_file does not create it; several tests depend on its absence.
  LinuxPreferencesTest()
      : m_supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_dir.path()),
        m_noOverrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES"),
        m_file(m_dir.file("Zarn Media Server/Preferences.xml"))
  {
  }

  std::string fileContent() const { return zarn_test::ReadFile(m_file); }
  void writeFile(const std::string& content) const { m_dir.write("Zarn Media Server/Preferences.xml", content); }
  // Lists what is left of temporary files beside the preferences. The folder must exist, or the
  // iterator throws, so call it after a write that succeeded.
  std::vector<std::string> leftovers() const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(m_file).parent_path()))
      if (entry.path().filename().string().find(".tmp.") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }

  zarn_test::TempDir m_dir;
  zarn_test::ScopedEnv m_supportDir;
  zarn_test::ScopedEnv m_noOverrides;
  const std::string m_file;
};
// Records the keys of preference events, in order.
class PreferenceSink : public IServerEventSink
{
public:
  // The sink registers itself for its whole lifetime and takes itself off in the destructor, so no
  // event can reach it after it is gone.
  PreferenceSink() { ServerEventManager::Get().registerSink("zarn.event.preferences.modified", this); }
  ~PreferenceSink() override { ServerEventManager::Get().unregisterSink("zarn.event.preferences.modified", this); }
  void onPreferenceModified(const std::string& key) override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys.push_back(key);
  }
  std::vector<std::string> keys()
  {
    // Returns a copy made under the lock, so the caller can compare it while further events
    // arrive.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keys;
  }

private:
  std::mutex m_mutex;
  std::vector<std::string> m_keys;
};
} // namespace

TEST_F(LinuxPreferencesTest, EveryStoredChangeRaisesTheEvent)
{
  PreferenceSink sink;
  Preferences& prefs = Preferences::Get();
  ASSERT_TRUE(prefs.setStringValue("FriendlyName", "Den"));
  ASSERT_TRUE(prefs.setValue("logDebug", "0"));
  // Clearing a key that holds no value still rewrites the file and tells.
  ASSERT_TRUE(prefs.clearValue("LogNumFiles"));
  // One event for each change, in the order made, and the typed and the plain setter announce
  // alike.
  EXPECT_EQ((std::vector<std::string>{"FriendlyName", "logDebug", "LogNumFiles"}), sink.keys());
  EXPECT_NE(0, ServerEventManager::Get().getLastEventTime("zarn.event.preferences.modified"));
}

TEST_F(LinuxPreferencesTest, StoredTextsAreReadByType)
{
  // Each attribute tries one reading rule: a word instead of a digit for a switch, an empty
  // number, digits followed by letters, blanks before a sign, and an exponent followed by junk.
  writeFile("<Preferences collectUsageData=\"true\" autoEmptyTrash=\"0\" logTokens=\"1\" LogNumFiles=\"\" "
            "OnDeckWindow=\"12abc\" CertificateVersion=\"  -4x\" TranscoderH264MinimumCRF=\"2.5e0junk\"/>");
  Preferences& prefs = Preferences::Get();
  EXPECT_FALSE(prefs.getBoolValue("collectUsageData")) << "only \"1\" is true";
  EXPECT_FALSE(prefs.getBoolValue("autoEmptyTrash"));
  EXPECT_TRUE(prefs.getBoolValue("logTokens"));
  EXPECT_EQ(0, prefs.getIntValue("LogNumFiles")) << "an empty text is 0, not the default";
  // Numbers are read from the front as far as they go: "12abc" gives 12, "  -4x" gives -4 and
  // "2.5e0junk" gives 2.5.
  EXPECT_EQ(12, prefs.getIntValue("OnDeckWindow"));
  EXPECT_EQ(-4, prefs.getIntValue("CertificateVersion"));
  EXPECT_DOUBLE_EQ(2.5, prefs.getDoubleValue("TranscoderH264MinimumCRF"));
}

TEST_F(LinuxPreferencesTest, NoFileIsCreatedUntilTheFirstWrite)
{
  Preferences& prefs = Preferences::Get();
  // Reading gives the built-in default and must not write it to disk.
  EXPECT_TRUE(prefs.getBoolValue("logDebug"));
  EXPECT_FALSE(fs::exists(m_file));

  ASSERT_TRUE(prefs.setStringValue("FriendlyName", "Den"));
  EXPECT_EQ(std::string(kDeclaration) + "<Preferences FriendlyName=\"Den\"/>\n", fileContent());
  // No temporary file may stay behind once the new content is in place.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(LinuxPreferencesTest, FirstClearWritesTheBareRoot)
{
  // There is no such value to remove, but the change is still stored, which creates the file with
  // an empty root.
  ASSERT_TRUE(Preferences::Get().clearValue("FriendlyName"));
  EXPECT_EQ(std::string(kDeclaration) + "<Preferences/>\n", fileContent());
}

TEST_F(LinuxPreferencesTest, TypedSettersWriteTheirTextForms)
{
  Preferences& prefs = Preferences::Get();
  ASSERT_TRUE(prefs.setBoolValue("logDebug", false));
  ASSERT_TRUE(prefs.setBoolValue("LogVerbose", true));
  ASSERT_TRUE(prefs.setIntValue("LogNumFiles", -12));
  // 0.6 has no exact binary form. It is written with 17 significant digits, enough to read back
  // the very same double, hence 0.59999999999999998.
  ASSERT_TRUE(prefs.setDoubleValue("PubSubServerPing", 0.6));
  ASSERT_TRUE(prefs.setStringValue("FriendlyName", "A & <B> \"C\""));
  EXPECT_EQ(std::string(kDeclaration) +
                "<Preferences logDebug=\"0\" LogVerbose=\"1\" LogNumFiles=\"-12\" "
                "PubSubServerPing=\"0.59999999999999998\" FriendlyName=\"A &amp; &lt;B&gt; &quot;C&quot;\"/>\n",
            fileContent());
  EXPECT_EQ("A & <B> \"C\"", prefs.getStringValue("FriendlyName"));
}

TEST_F(LinuxPreferencesTest, AttributesKeepTheirPlaceAndOtherContentStays)
{
  // The root has another name and holds a comment and a child, none of which belongs to the
  // preferences. A write must change only the attributes and carry the rest over.
  writeFile("<?xml version=\"1.0\"?>\n<Settings first=\"1\" second=\"2\"><!-- note --><Child a=\"b\"/></Settings>");
  Preferences& prefs = Preferences::Get();
  ASSERT_TRUE(prefs.setStringValue("first", "one"));
  ASSERT_TRUE(prefs.setStringValue("newA", "a"));
  ASSERT_TRUE(prefs.setStringValue("newB", "b"));
  ASSERT_TRUE(prefs.clearValue("second"));

  // Parsed afresh from disk, so the checks see what was written and not what the store has in
  // memory.
  XmlDocument written(m_file, true);
  XmlNodePtr root = written.getRoot();
  EXPECT_EQ("Settings", root->name());
  std::string order;
  for (xmlAttrPtr attribute : root->getAttributes())
    order += std::string(reinterpret_cast<const char*>(attribute->name)) + ";";
  // "first" keeps its place although its value changed, the new keys are added at the end in the
  // order they were set, and "second" is gone.
  EXPECT_EQ("first;newA;newB;", order);
  EXPECT_EQ("one", root->getAttribute(std::string("first")));
  ASSERT_NE(nullptr, root->findChild("Child"));
  EXPECT_NE(std::string::npos, fileContent().find("<!-- note -->"));
}

TEST_F(LinuxPreferencesTest, ValuesThatXmlCannotHoldAreRefused)
{
  Preferences& prefs = Preferences::Get();
  // The literal is split after \xBC because a hex escape takes every hex digit that follows, and
  // the "c" of "che" is one. The tab and newline matter too: a parser turns raw ones in an
  // attribute into spaces, so they have to be escaped to come back.
  const std::string accepted = "K\xC3\xBC" "che \xF0\x9F\x8E\xAC\ttab\nline";
  ASSERT_TRUE(prefs.setStringValue("FriendlyName", accepted));
  const struct
  {
    const char* key;
    // A std::string, not a pointer, so that the value with a zero byte in the middle keeps all
    // three of its bytes.
    std::string value;
  } refused[] = {
      {"FriendlyName", "control\x01"},
      {"FriendlyName", "\xFF\xFE"},
      {"FriendlyName", "\xC0\xAF"},          // overlong "/"
      {"FriendlyName", "\xED\xA0\x80"},      // a surrogate
      {"FriendlyName", std::string("a\0b", 3)},
      {"bad key", "v"},
      {"1digit", "v"},
      {"", "v"},
  };
  // The first five have a good key and a bad value, the last three a good value and a key that
  // cannot be an attribute name: one with a blank, one starting with a digit and an empty one.
  for (const auto& r : refused)
    EXPECT_FALSE(prefs.setStringValue(r.key, r.value)) << r.key;
  // Every sequence the program's readers of text take as broken.
  for (const zarn_test::BrokenUtf8Case& c : zarn_test::BrokenUtf8Cases())
    EXPECT_EQ(!c.hasBrokenByte(), prefs.setStringValue("FriendlyName", c.bytes)) << c.what;
  // The cases without a broken byte were accepted and replaced the value, so it is set again
  // before the final checks.
  ASSERT_TRUE(prefs.setStringValue("FriendlyName", accepted));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "cannot be written as XML"));

  // The file still parses and holds the last accepted value.
  XmlDocument written(m_file, true);
  EXPECT_EQ(accepted, written.getRoot()->getAttribute(std::string("FriendlyName")));
  EXPECT_EQ(accepted, prefs.getStringValue("FriendlyName"));
}

TEST_F(LinuxPreferencesTest, FailedWriteReturnsFalseAndChangesNothing)
{
  // A folder where the file should be: the rename over it fails.
  fs::create_directories(m_file);
  Preferences& prefs = Preferences::Get();
  EXPECT_FALSE(prefs.setStringValue("FriendlyName", "Den"));
  EXPECT_FALSE(prefs.setBoolValue("logDebug", false));
  EXPECT_FALSE(prefs.clearValue("FriendlyName"));
  // The refused changes must not linger in memory either: both keys still read as if nothing had
  // been set.
  EXPECT_EQ("", prefs.getStringValue("FriendlyName"));
  EXPECT_TRUE(prefs.getBoolValue("logDebug"));
  EXPECT_TRUE(fs::is_directory(m_file));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "rename("));
  EXPECT_EQ(0, ServerEventManager::Get().getLastEventTime("zarn.event.preferences.modified"))
      << "a change that was not saved is not announced";
}

TEST_F(LinuxPreferencesTest, FailedWriteAfterFolderVanishedReturnsFalse)
{
  writeFile("<Preferences FriendlyName=\"Old\"/>");
  Preferences& prefs = Preferences::Get();
  // The file was loaded while it existed. With its folder gone the write has nowhere to go, and
  // the old value still comes from memory.
  fs::remove_all(fs::path(m_file).parent_path());
  EXPECT_FALSE(prefs.setStringValue("FriendlyName", "New"));
  EXPECT_EQ("Old", prefs.getStringValue("FriendlyName"));
}

TEST_F(LinuxPreferencesTest, MalformedFileIsKeptAsBadCopyBeforeFirstWrite)
{
  // The closing "/>" is missing, so the text does not parse, although both attributes look
  // complete.
  const std::string broken = "<Preferences FriendlyName=\"Den\" LogNumFiles=\"7\"";
  writeFile(broken);
  Preferences& prefs = Preferences::Get();
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error parsing content from file '" + m_file + "'"));
  // 5 is the default. The 7 in the broken text is not picked up, since nothing is taken from a
  // file that fails to parse.
  EXPECT_EQ(5, prefs.getIntValue("LogNumFiles"));
  EXPECT_FALSE(fs::exists(m_file + ".bad")) << "reading alone keeps the file as it is";
  EXPECT_EQ(broken, fileContent());

  ASSERT_TRUE(prefs.setStringValue("FriendlyName", "New"));
  EXPECT_EQ(broken, zarn_test::ReadFile(m_file + ".bad"));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, m_file + ".bad"));
  // The new file starts from nothing and holds only the value just set. The old values survive in
  // the copy alone.
  EXPECT_EQ(std::string(kDeclaration) + "<Preferences FriendlyName=\"New\"/>\n", fileContent());

  // Later writes leave the copy alone.
  ASSERT_TRUE(prefs.setStringValue("FriendlyName", "Newer"));
  // A second copy made at this point would put the good file over the broken text that is worth
  // keeping.
  EXPECT_EQ(broken, zarn_test::ReadFile(m_file + ".bad"));
}

TEST_F(LinuxPreferencesTest, EmptyFileIsKeptAsBadCopyToo)
{
  // An empty file has no root element and so does not parse, which makes it a broken file and not
  // a missing one.
  writeFile("");
  ASSERT_TRUE(Preferences::Get().setStringValue("FriendlyName", "New"));
  EXPECT_TRUE(fs::exists(m_file + ".bad"));
}

TEST_F(LinuxPreferencesTest, DanglingLinkIsKeptAsBadLink)
{
  fs::create_directories(fs::path(m_file).parent_path());
  // The target is never created, so the link leads nowhere.
  const std::string target = m_dir.file("elsewhere/Preferences.xml");
  ASSERT_EQ(0, symlink(target.c_str(), m_file.c_str()));
  Preferences& prefs = Preferences::Get();
  ASSERT_TRUE(prefs.setStringValue("FriendlyName", "New"));
  // The link itself is moved aside, still naming its old target. fs::exists would follow it and
  // answer false, so the check has to ask for a link.
  ASSERT_TRUE(fs::is_symlink(m_file + ".bad"));
  EXPECT_EQ(target, fs::read_symlink(m_file + ".bad").string());
  EXPECT_EQ("New", XmlDocument(m_file, true).getRoot()->getAttribute(std::string("FriendlyName")));
}

// The values are read from the root element whatever its name; one that is
// not the preferences' is named for the warning the program gives.
TEST_F(LinuxPreferencesTest, AForeignRootIsNamedAndItsAttributesAreRead)
{
  writeFile("<Settings FriendlyName=\"Den\"><Preferences FriendlyName=\"Hall\" LogNumFiles=\"9\"/></Settings>");
  Preferences& prefs = Preferences::Get();
  EXPECT_EQ("Settings", LinuxPreferences::Get()->foreignRoot());
  // "Den" comes from the root. The nested element has the expected name but holds "Hall", so
  // picking by name would be noticed.
  EXPECT_EQ("Den", prefs.getStringValue("FriendlyName"));
  EXPECT_EQ(5, prefs.getIntValue("LogNumFiles")) << "a nested element holds no preference";
  // The file did parse, so a foreign root does not count as an unreadable file.
  EXPECT_EQ("", LinuxPreferences::Get()->unreadableFile());
}

TEST_F(LinuxPreferencesTest, ThePreferencesOwnRootIsNotForeign)
{
  writeFile("<Preferences FriendlyName=\"Den\"/>");
  EXPECT_EQ("Den", Preferences::Get().getStringValue("FriendlyName"));
  EXPECT_EQ("", LinuxPreferences::Get()->foreignRoot());
}

TEST_F(LinuxPreferencesTest, MissingFileLeavesNoBadCopy)
{
  ASSERT_TRUE(Preferences::Get().setStringValue("FriendlyName", "New"));
  // Only a file that is there and cannot be read is set aside. A missing one leaves nothing to
  // keep.
  EXPECT_FALSE(fs::exists(m_file + ".bad"));
}

TEST_F(LinuxPreferencesTest, ConcurrentReadersAndWritersKeepTheFileWhole)
{
  Preferences& prefs = Preferences::Get();
  constexpr int kWriters = 4;
  constexpr int kWritesEach = 25;
  std::atomic<bool> writing{true};
  std::atomic<int> badReads{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
  {
    readers.emplace_back([&] {
      while (writing)
      {
        // Either the default or a value some writer stored.
        const int files = prefs.getIntValue("LogNumFiles");
        // Writers store 100 to 199, four times 25 values, and 5 is the default seen before the
        // first write. Anything else would be a half-made change.
        if (files != 5 && (files < 100 || files >= 100 + kWriters * kWritesEach))
          ++badReads;
        prefs.getBoolValue("logDebug");
        prefs.getStringValue("FriendlyName");
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
  {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWritesEach; ++i)
      {
        // Gives each write its own number: writer 2 at step 3 stores 100 + 50 + 3 = 153.
        const int value = 100 + w * kWritesEach + i;
        EXPECT_TRUE(prefs.setIntValue("LogNumFiles", value));
        // Each writer also has a key of its own, whose last value is certain to be 24. The shared
        // key may end with any writer's number.
        EXPECT_TRUE(prefs.setStringValue("key" + std::to_string(w), std::to_string(i)));
      }
    });
  }
  for (auto& writer : writers)
    writer.join();
  // Cleared only after the writers are done, so reads overlap all the writes. The readers loop
  // until they see it.
  writing = false;
  for (auto& reader : readers)
    reader.join();

  EXPECT_EQ(0, badReads.load());
  XmlDocument written(m_file, true);
  XmlNodePtr root = written.getRoot();
  for (int w = 0; w < kWriters; ++w)
    EXPECT_EQ(std::to_string(kWritesEach - 1), root->getAttribute("key" + std::to_string(w)));
  // Which writer came last is unknown, so the file is compared with memory: both must agree on the
  // same winner.
  EXPECT_EQ(std::to_string(prefs.getIntValue("LogNumFiles")), root->getAttribute(std::string("LogNumFiles")));
  EXPECT_TRUE(leftovers().empty());
}

// The log writer reads its switches for every line; when it is the first
// reader of the process, the store is made on the writer thread, and the
// lines the store logs while loading a broken file come straight back to the
// writer on that same thread.
TEST(LinuxPreferencesLogWriterTest, StoreMadeOnTheWriterThreadWithBrokenFileDoesNotDeadlock)
{
  // Declared first because the settings below use its path, and so removed last.
  zarn_test::TempDir dir;
  zarn_test::ScopedEnv logDir("ZARN_MEDIA_SERVER_LOG_DIR", dir.file("Logs"));
  zarn_test::ScopedEnv supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path());
  zarn_test::ScopedEnv noSyslog("ZARN_MEDIA_SERVER_USE_SYSLOG");
  zarn_test::ScopedEnv noOverrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES");
  dir.write("Zarn Media Server/Preferences.xml", "<Preferences logDebug=\"0\"");

  Log::Initialize("Preference Test");
  // Writing this line makes the writer look up its switches, which loads the broken file on the
  // writer thread.
  Log::Out(LOG_LEVEL_INFO, "first line");
  const bool flushed = Log::Flush();
  EXPECT_TRUE(flushed) << "the writer is stuck";
  // With a stuck writer the test leaves here and does not go on to the shutdown.
  if (!flushed)
    return;
  Log::Shutdown();

  const std::string written = zarn_test::ReadFile(dir.file("Logs/Preference Test.log"));
  EXPECT_NE(std::string::npos, written.find("first line"));
  Preferences& prefs = Preferences::Get();
  // The full list of preferences is there although the file gave no values, so the load finished
  // in spite of the error.
  EXPECT_EQ(121u, prefs.getPreferences().size());
  EXPECT_TRUE(prefs.getBoolValue("logDebug")) << "the broken file holds no values";
}
