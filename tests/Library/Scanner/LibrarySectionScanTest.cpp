// Section scans over a real folder tree with a Python scanner module of the
// test's own: what a complete, an incomplete, an offline and a folder scan
// remove, soft or permanent removal, a re-scan of an unchanged tree, and the
// media objects the bridge rejects before they are taken in.
//
// Assimilation stores one media item per file (StoringWalkFiling); what a
// scan removes it removes for real, and each test reads from the library
// which media items a scan took for gone, and how.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Records/LibrarySection.h"
#include "Log.h"
#include "Preferences.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/PythonTestEnvironment.h"
#include "tests/support/StoringWalkFiling.h"

namespace
{
namespace fs = boost::filesystem;
using zarn_test::HasLogLine;

const char* const kIncomplete = "DEBUG Since it was an incomplete scan, we are not going to whack missing media.";

// How often the log holds this line ("LEVEL message"): the log keeps every
// line of the process, so tests compare counts taken before and after.
long LogCount(const std::string& line)
{
  std::vector<std::string> lines = zarn_test::QueuedLogLines();
  return std::count(lines.begin(), lines.end(), line);
}

// One "Movie" per file. The file "<tree>/../mode" steers it, so that a test
// can make the next scan of a folder fail or hand back a broken object:
// "raise B" raises in folder B; "notype", "badpart" and "badoffset" turn
// every object into one the bridge cannot take in.
const char* const kModule = "import os\n"
                            "class Item(object):\n"
                            "    pass\n"
                            "def Scan(path, files, mediaList, subdirs, root):\n"
                            "    try:\n"
                            "        mode = open(os.path.join(os.path.dirname(root), 'mode')).read().split()\n"
                            "    except IOError:\n"
                            "        mode = []\n"
                            "    if mode[:1] == ['raise'] and path in mode[1:]:\n"
                            "        raise RuntimeError('cannot read ' + path)\n"
                            "    for f in files:\n"
                            "        item = Item()\n"
                            "        item.parts = [f]\n"
                            "        item.name = os.path.splitext(os.path.basename(f))[0]\n"
                            "        if mode != ['notype']:\n"
                            "            item.type = 'Movie'\n"
                            "        if mode == ['badpart']:\n"
                            "            item.parts = [f, 42]\n"
                            "        if mode == ['badoffset']:\n"
                            "            item.display_offset = 'soon'\n"
                            "        mediaList.append(item)\n";

class PreferenceOverride
{
public:
  PreferenceOverride(const std::string& key, const std::string& value) : m_key(key)
  {
    m_old = Preferences::Get().getBoolValue(key) ? "1" : "0";
    Preferences::Get().setValue(key, value);
  }
  ~PreferenceOverride() { Preferences::Get().setValue(m_key, m_old); }

private:
  std::string m_key;
  std::string m_old;
};

class LibrarySectionScanTest : public zarn_test::MediaLibraryTest
{
protected:
  LibrarySectionScanTest()
  {
    env.writeUserModule("Movies", "zarn_section_scan_test", kModule);
    for (const char* file : {"A/a1.mkv", "A/a2.mkv", "A/Deep/a3.mkv", "B/b1.mkv", "B/b2.mkv"})
      write(file);
    run("insert into library_sections (id, name, section_type, scanner, language) "
        "values (1, 'Films', 1, 'zarn_section_scan_test', 'en')");
    run("insert into section_locations (id, library_section_id, root_path, available) values (1, 1, '" + root() +
        "', 1)");
    section = LibrarySection::Find(db, 1);
  }

  std::string root() const { return top.path() + "/media"; }
  void write(const std::string& name) { top.write("media/" + name, name); }
  void setMode(const std::string& mode) { top.write("mode", mode); }
  // A later time, so the folder walk sees the file as changed.
  void touch(const std::string& name)
  {
    fs::path p = root() + "/" + name;
    fs::last_write_time(p, fs::last_write_time(p) + 10);
  }

  int mediaItemOf(const std::string& name)
  {
    return std::stoi(value("select media_item_id from media_parts where file='" + root() + "/" + name + "'"));
  }

  // The ids of the media items, and of those marked deleted.
  std::set<int> mediaItems(const std::string& condition)
  {
    std::set<int> ids;
    soci::rowset<int> rows = db.get()->prepare << "select id from media_items" + condition;
    for (int id : rows)
      ids.insert(id);
    return ids;
  }

  // The media items as they stand before a scan.
  void remember()
  {
    m_stored = mediaItems("");
    m_retired = mediaItems(" where deleted_at is not null");
  }

  // What the scan since remember() removed: "destroy <id>" for a media item
  // gone, "destroySoftly <id>" for one marked deleted.
  std::vector<std::string> removals()
  {
    const std::set<int> stored = mediaItems("");
    const std::set<int> retired = mediaItems(" where deleted_at is not null");
    std::set<std::string> out;
    for (int id : m_stored)
    {
      if (stored.count(id) == 0)
        out.insert("destroy " + std::to_string(id));
      else if (retired.count(id) > 0 && m_retired.count(id) == 0)
        out.insert("destroySoftly " + std::to_string(id));
    }
    return std::vector<std::string>(out.begin(), out.end());
  }

  void fullScan()
  {
    filing.calls.clear();
    filing.assimilated.clear();
    remember();
    section->scan(db, false, filing);
  }

  std::string snapshot()
  {
    return value("select group_concat(id || ':' || coalesce(parent_directory_id, '-') || ':' || path || ':' || "
                 "coalesce(updated_at, '-') || ':' || coalesce(deleted_at, '-'), ',') from directories") +
           " | " + value("select group_concat(id || ':' || media_item_id || ':' || file, ',') from media_parts") +
           " | " + value("select count(*) from media_items") + " " + value("select count(*) from metadata_items");
  }

  zarn_test::PythonTestEnvironment& env = zarn_test::PythonTestEnvironment::Get();
  zarn_test::CapturedNotifications notifications;
  zarn_test::TempDir top;
  zarn_test::StoringWalkFiling filing;
  LibrarySectionPtr section;
  std::set<int> m_stored;
  std::set<int> m_retired;
};

TEST_F(LibrarySectionScanTest, CompleteScanRemovesWhatVanishedSoftlyUnlessTrashIsEmptiedAutomatically)
{
  struct Case
  {
    const char* autoEmptyTrash;
    const char* removal;
    const char* directoryRow; // what becomes of the vanished folder's row
  };
  for (const Case& c : {Case{"0", "destroySoftly", "marked"}, Case{"1", "destroy", "gone"}})
  {
    SCOPED_TRACE(std::string("autoEmptyTrash=") + c.autoEmptyTrash);
    PreferenceOverride trash("autoEmptyTrash", c.autoEmptyTrash);
    for (const char* table : {"media_parts", "media_items", "metadata_items", "directories"})
      run(std::string("delete from ") + table);
    fs::remove_all(root());
    for (const char* file : {"A/a1.mkv", "A/a2.mkv", "A/Deep/a3.mkv", "B/b1.mkv", "B/b2.mkv"})
      write(file);

    fullScan();
    ASSERT_EQ(filing.assimilated.size(), 5u);
    EXPECT_TRUE(removals().empty());

    const int a2 = mediaItemOf("A/a2.mkv");
    const int a3 = mediaItemOf("A/Deep/a3.mkv");
    const std::string deepId = value("select id from directories where path='A/Deep'");
    fs::remove(root() + "/A/a2.mkv");
    fs::remove_all(root() + "/A/Deep");
    fullScan();

    std::set<std::string> expected = {std::string(c.removal) + " " + std::to_string(a2),
                                      std::string(c.removal) + " " + std::to_string(a3)};
    EXPECT_EQ(removals(), std::vector<std::string>(expected.begin(), expected.end()));
    std::string deleted = value("select coalesce(deleted_at, 'live') from directories where id=" + deepId);
    EXPECT_EQ(deleted == "none" ? "gone" : deleted == "live" ? "live" : "marked", c.directoryRow);
    EXPECT_NE(value("select scanned_at from library_sections where id=1"), "NULL");
  }
}

TEST_F(LibrarySectionScanTest, IncompleteScanRemovesNothing)
{
  fullScan();
  fs::remove(root() + "/A/a1.mkv");
  touch("B/b1.mkv");
  setMode("raise B");

  const long incomplete = LogCount(kIncomplete);
  testing::internal::CaptureStdout();
  fullScan();
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_NE(out.find("RuntimeError: cannot read B"), std::string::npos) << out;
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "There were errors scanning location: " + root()));
  EXPECT_EQ(LogCount(kIncomplete), incomplete + 1);
  EXPECT_TRUE(removals().empty());
  EXPECT_EQ(value("select count(*) from directories where deleted_at is not null"), "0");
  EXPECT_NE(value("select scanned_at from library_sections where id=1"), "NULL")
    << "the scan time is written after an incomplete scan too";
}

TEST_F(LibrarySectionScanTest, OfflineLocationKeepsItsMedia)
{
  fullScan();
  const std::string before = snapshot();
  fs::rename(root(), top.path() + "/unplugged");
  const long incomplete = LogCount(kIncomplete);

  fullScan();

  EXPECT_TRUE(removals().empty());
  EXPECT_EQ(LogCount(kIncomplete), incomplete) << "an offline location is no error";
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(value("select available from section_locations where id=1"), "NULL") << "marked unavailable";
}

TEST_F(LibrarySectionScanTest, RescanOfAnUnchangedTreeChangesNothing)
{
  fullScan();
  ASSERT_EQ(filing.stored, 5);
  const std::string before = snapshot();

  fullScan();

  EXPECT_TRUE(filing.assimilated.empty()) << "every folder is skipped as unchanged";
  EXPECT_TRUE(removals().empty());
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(filing.stored, 5);
}

// Enough folders that the times are written from one read of the section's rows.
TEST_F(LibrarySectionScanTest, FolderTimesAreWrittenAndOnlyChangedOnesAgain)
{
  for (int i = 0; i < 80; ++i)
    write("Many/" + std::to_string(i) + "/m.mkv");
  auto folderTime = [this](const std::string& relative) {
    time_t t = fs::last_write_time(root() + "/" + relative);
    char text[32];
    tm local{};
    localtime_r(&t, &local);
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text);
  };
  auto storedTime = [this](const std::string& relative) {
    return value("select updated_at from directories where path='" + relative + "'");
  };

  fullScan();
  for (const char* folder : {"A", "A/Deep", "Many", "Many/0", "Many/79"})
    EXPECT_EQ(storedTime(folder), folderTime(folder)) << folder;

  fs::last_write_time(root() + "/Many/7", fs::last_write_time(root() + "/Many/7") - 3600);
  auto updates = [] {
    std::vector<std::string> lines = zarn_test::QueuedLogLines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("DEBUG Updating directory", 0) == 0; });
  };
  const long before = updates();
  fullScan();

  EXPECT_EQ(storedTime("Many/7"), folderTime("Many/7"));
  EXPECT_EQ(updates(), before + 1) << "only the folder whose time changed is saved again";
}

// The folder times of a scan are written together: a save that fails leaves
// every folder's time unwritten, so that the next scan looks into them all
// again, rather than the ones before it in the order written.
TEST_F(LibrarySectionScanTest, AFolderTimeThatCannotBeWrittenLeavesEveryTimeUnwritten)
{
  run("create trigger refuse_b before update of updated_at on directories when new.path='B' "
      "begin select raise(abort, 'B refused'); end");
  fullScan();
  EXPECT_EQ("5", value("select count(*) from media_parts"));
  EXPECT_EQ("0", value("select count(*) from directories where updated_at is not null"));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_WARNING, "Caught exception while scanning Films: "));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "B refused"));

  run("drop trigger refuse_b");
  fullScan();
  EXPECT_EQ("0", value("select count(*) from directories where updated_at is null"));
}

TEST_F(LibrarySectionScanTest, FolderScanOutsideEveryLocationChangesNothing)
{
  fullScan();
  fs::remove(root() + "/A/a1.mkv");
  const std::string before = snapshot();
  const std::string outside = top.path() + "/elsewhere";

  filing.calls.clear();
  remember();
  section->scanSubdirectory(db, outside, false, filing);

  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "'" + outside + "' was not inside any known section location, skipping."));
  EXPECT_TRUE(filing.calls.empty());
  EXPECT_TRUE(removals().empty());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(LibrarySectionScanTest, FolderScanRemovesOnlyWhatVanishedBelowIt)
{
  PreferenceOverride trash("autoEmptyTrash", "1");
  fullScan();
  const int a1 = mediaItemOf("A/a1.mkv");
  fs::remove(root() + "/A/a1.mkv");
  fs::remove(root() + "/B/b1.mkv");
  const std::string scannedAt = value("select scanned_at from library_sections where id=1");

  filing.calls.clear();
  remember();
  section->scanSubdirectory(db, root() + "/A/", false, filing);

  EXPECT_EQ(removals(), std::vector<std::string>{"destroy " + std::to_string(a1)});
  for (const auto& call : filing.calls)
    EXPECT_EQ(call.find("assimilate B"), std::string::npos) << call;
  EXPECT_EQ(value("select scanned_at from library_sections where id=1"), scannedAt);
}

// A media object that the bridge cannot turn into a media item names files
// that are still on disk: a complete scan must not take their stored media
// for gone.
TEST_F(LibrarySectionScanTest, RejectedMediaObjectsKeepTheirStoredMedia)
{
  PreferenceOverride trash("autoEmptyTrash", "0");
  for (const char* mode : {"notype", "badpart", "badoffset"})
  {
    SCOPED_TRACE(mode);
    setMode("");
    write("B/b2.mkv");
    fullScan();
    touch("A/a1.mkv");
    touch("A/a2.mkv");
    fs::remove(root() + "/B/b2.mkv");
    setMode(mode);
    const long rejected = LogCount("ERROR Scanner: failed to build media item from Python");

    fullScan();

    EXPECT_TRUE(filing.assimilated.empty());
    // The scan went on past the broken objects and is complete: only the
    // file that did vanish is taken for gone.
    EXPECT_EQ(removals(), std::vector<std::string>{"destroySoftly " + std::to_string(mediaItemOf("B/b2.mkv"))});
    // a1 and a2, and b1 as B changed too.
    EXPECT_EQ(LogCount("ERROR Scanner: failed to build media item from Python"), rejected + 3);
  }
}
} // namespace
