// The folder walk with the Python bridge and the project's movie module over
// a real folder tree: a module that raises fails its folder and makes the
// walk incomplete (so the section scan removes nothing), a file named with
// bytes that are not UTF-8 is stored with its exact path, and the filter
// module keeps exactly the stored parts, so unchanged folders are skipped.
// Folders offered ahead are scanned once, in the walk's order, and an answer
// made ahead from a listing that no longer holds is not used.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/PythonScanner.h"
#include "Library/Scanner/ScannerOperation.h"
#include "Library/Records/SectionLocation.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/PythonTestEnvironment.h"
#include "tests/support/RecordingWalkFiling.h"
#include "tests/support/StoringWalkFiling.h"

namespace
{
class PythonScannerWalkTest : public zarn_test::MediaLibraryTest
{
protected:
  PythonScannerWalkTest()
  {
    env.writeUserModule("Movies", "zarn_walk_scanner",
                        "import ZarnMovieScanning\n"
                        "def Scan(path, files, mediaList, subdirs):\n"
                        "    if path == 'Broken (1990)':\n"
                        "        raise RuntimeError('cannot read ' + path)\n"
                        "    ZarnMovieScanning.Scan(path, files, mediaList, subdirs)\n");
    tree.write("Good (2001)/Good (2001).mkv", "g");
    tree.write("Good (2001)/Good (2001).nfo", "n");
    tree.write("Am\xe9lie (2001)/Am\xe9lie (2001).mkv", "a");
    tree.write("Broken (1990)/Broken (1990).mkv", "b");
    run("insert into library_sections (id, name, section_type, scanner, language) "
        "values (1, 'Films', 1, 'zarn_walk_scanner', 'en')");
    run("insert into section_locations (id, library_section_id, root_path, available) values (1, 1, '" +
        tree.path() + "', 1)");
    section = LibrarySection::Find(db, 1);
    location = SectionLocation::Find(db, 1);
  }

  zarn_test::PythonTestEnvironment& env = zarn_test::PythonTestEnvironment::Get();
  zarn_test::TempDir tree;
  zarn_test::RecordingWalkFiling filing;
  LibrarySectionPtr section;
  SectionLocationPtr location;
};

TEST_F(PythonScannerWalkTest, RaisingModuleFailsItsFolderAndTheWalkIsIncomplete)
{
  ASSERT_TRUE(section && location);
  auto scanner = std::make_shared<PythonScanner>("zarn_walk_scanner", "en");
  ScannerOperation walk(section, location, scanner, false, filing);
  std::map<int, bool> directories;
  std::map<int, bool> unseen = {{99, true}};
  ScannerOperation::DirectoryTimes times;

  testing::internal::CaptureStdout();
  bool complete = walk.scan(db, &directories, &unseen, times, "");
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(complete) << "an incomplete walk is what keeps the section scan from removing anything";
  EXPECT_EQ(unseen.count(99), 1u);
  // The folder comes second, so the module ran it ahead of its turn too,
  // where its failure is not reported: it is reported once, at its turn.
  const std::string report = "Error in Python: Running scanner:\n";
  ASSERT_NE(out.find(report), std::string::npos) << out;
  EXPECT_EQ(out.find(report, out.find(report) + 1), std::string::npos) << out;
  EXPECT_NE(out.find("RuntimeError: cannot read Broken (1990)"), std::string::npos) << out;

  std::map<std::string, std::string> names;
  for (const auto& a : filing.assimilated)
  {
    ASSERT_EQ(a.item->mediaParts.size(), 1u);
    names[a.item->mediaParts[0]->file] = a.hints.at("name") + " " + a.hints.at("year");
  }
  EXPECT_EQ(names, (std::map<std::string, std::string>{
                     {tree.path() + "/Am\xe9lie (2001)/Am\xe9lie (2001).mkv", "Am\xc3\xa9lie 2001"},
                     {tree.path() + "/Good (2001)/Good (2001).mkv", "Good 2001"}}));
}

// While the walk files a new folder's items, the module scans the folder
// that comes next on a thread of the scanner's own; the walk takes that
// answer only for the very listing it makes at the folder's turn.
class PythonScannerAheadTest : public zarn_test::MediaLibraryTest
{
protected:
  PythonScannerAheadTest()
  {
    run("insert into library_sections (id, name, section_type, scanner, language) "
        "values (1, 'Films', 1, 'Zarn Movie Scanner', 'en')");
    run("insert into section_locations (id, library_section_id, root_path, available) values (1, 1, '" +
        tree.path() + "', 1)");
  }

  // A module that notes each call (the folder and its thread) and makes one
  // movie of each file, after running `before` (Python, with path and files
  // at hand).
  void writeModule(const std::string& name, const std::string& before)
  {
    env.writeUserModule("Movies", name,
                        "import os, threading, ZarnMedia\n"
                        "def Scan(path, files, mediaList, subdirs):\n"
                        "    with open('" + calls.path() + "/calls', 'a') as log:\n"
                        "        log.write('%s %d\\n' % (path or '.', threading.get_ident()))\n" +
                          before +
                          "    for f in files:\n"
                          "        mediaList.append(ZarnMedia.Movie(os.path.basename(f)).add_part(f))\n");
  }

  void writeTree(const std::vector<std::string>& files)
  {
    for (const std::string& file : files)
      tree.write(file, "x");
  }

  bool walk(const std::string& module)
  {
    auto scanner = std::make_shared<PythonScanner>(module, "en");
    ScannerOperation operation(LibrarySection::Find(db, 1), SectionLocation::Find(db, 1), scanner, false,
                               filing);
    std::map<int, bool> directories;
    std::map<int, bool> unseen;
    ScannerOperation::DirectoryTimes times;
    return operation.scan(db, &directories, &unseen, times, "");
  }

  // The module's calls in the order they began: each folder, and "scan" or
  // "ahead" for the thread it ran on (the root is scanned on the walk's).
  std::vector<std::string> moduleCalls() const
  {
    std::vector<std::string> lines;
    std::ifstream in(calls.path() + "/calls");
    std::string folder;
    std::string thread;
    std::string walkThread;
    while (in >> folder >> thread)
    {
      if (walkThread.empty())
        walkThread = thread;
      lines.push_back(folder + (thread == walkThread ? " scan" : " ahead"));
    }
    return lines;
  }

  std::vector<std::string> filed() const
  {
    std::vector<std::string> files;
    for (const auto& a : filing.assimilated)
      for (const auto& part : a.item->mediaParts)
        files.push_back(part->file.substr(tree.path().size() + 1));
    return files;
  }

  zarn_test::PythonTestEnvironment& env = zarn_test::PythonTestEnvironment::Get();
  zarn_test::TempDir tree;
  zarn_test::TempDir calls;
  zarn_test::RecordingWalkFiling filing;
};

TEST_F(PythonScannerAheadTest, EachFolderIsScannedOnceInTheWalksOrderTheNextOnesAhead)
{
  writeTree({"A/A.mkv", "B/B.mkv", "C/C.mkv", "D/D.mkv"});
  writeModule("zarn_ahead_scanner", "");
  ASSERT_TRUE(walk("zarn_ahead_scanner"));

  // The root and the first folder are scanned at their turn; each folder
  // after one without subfolders is scanned while that one is filed.
  EXPECT_EQ(moduleCalls(), (std::vector<std::string>{". scan", "A scan", "B ahead", "C ahead", "D ahead"}));
  EXPECT_EQ(filed(), (std::vector<std::string>{"A/A.mkv", "B/B.mkv", "C/C.mkv", "D/D.mkv"}));
}

TEST_F(PythonScannerAheadTest, AFolderScannedAheadIsFollowedIntoTheSubfolderTheWalkEntersFirst)
{
  // Folders of folders, as artists' albums and shows' seasons are.
  writeTree({"X/X1/a.mkv", "X/X2/b.mkv", "Y/Y1/c.mkv", "Y/Y1/d.mkv", "Y/Y2/e.mkv", "Z/z.mkv", "Z/Z1/f.mkv"});
  writeModule("zarn_ahead_deep_scanner", "");
  ASSERT_TRUE(walk("zarn_ahead_deep_scanner"));

  EXPECT_EQ(moduleCalls(), (std::vector<std::string>{". scan", "X scan", "X/X1 scan", "X/X2 ahead", "Y ahead",
                                                     "Y/Y1 ahead", "Y/Y2 ahead", "Z ahead", "Z/Z1 ahead"}));
  EXPECT_EQ(filed(), (std::vector<std::string>{"X/X1/a.mkv", "X/X2/b.mkv", "Y/Y1/c.mkv", "Y/Y1/d.mkv", "Y/Y2/e.mkv",
                                               "Z/z.mkv", "Z/Z1/f.mkv"}));
}

TEST_F(PythonScannerAheadTest, InMusicTheFollowedSubfolderIsTheMostRecentlyModified)
{
  // Music folders are walked the most recently modified first, on every scan.
  run("update library_sections set section_type = 8");
  writeTree({"P/P1/a.mp3", "P/P2/b.mp3", "Q/Q1/c.mp3", "Q/Q2/d.mp3"});
  for (const auto& [folder, time] : std::vector<std::pair<std::string, std::time_t>>{
         {"P/P1", 1500}, {"P/P2", 1800}, {"Q/Q1", 3000}, {"Q/Q2", 2500}, {"P", 1000}, {"Q", 2000}})
    boost::filesystem::last_write_time(tree.path() + "/" + folder, time);
  writeModule("zarn_ahead_music_scanner", "");
  ASSERT_TRUE(walk("zarn_ahead_music_scanner"));

  EXPECT_EQ(moduleCalls(), (std::vector<std::string>{". scan", "Q scan", "Q/Q1 scan", "Q/Q2 ahead", "P ahead",
                                                     "P/P2 ahead", "P/P1 ahead"}));
  EXPECT_EQ(filed(), (std::vector<std::string>{"Q/Q1/c.mp3", "Q/Q2/d.mp3", "P/P2/b.mp3", "P/P1/a.mp3"}));
}

TEST_F(PythonScannerAheadTest, AFolderThatChangedAfterItsScanAheadIsScannedAgainFromTheWalksListing)
{
  writeTree({"A/A.mkv", "B/B.mkv", "C/C.mkv", "D/D.mkv"});
  writeModule("zarn_ahead_changing_scanner", "");
  // B gains a file while A is filed, once the module has begun B ahead (and
  // so after B was listed for it): the walk's own listing of B, made after
  // A, holds one more file than the one the module was given.
  filing.onAssimilate = [this](const Database&, const zarn_test::RecordingWalkFiling::Assimilation& a, int&) {
    if (a.relativeDir == "A")
    {
      for (int i = 0; i < 500 && moduleCalls().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      tree.write("B/late.mkv", "l");
    }
    return std::shared_ptr<MediaItem>();
  };
  ASSERT_TRUE(walk("zarn_ahead_changing_scanner"));

  EXPECT_EQ(moduleCalls(),
            (std::vector<std::string>{". scan", "A scan", "B ahead", "B scan", "C ahead", "D ahead"}));
  EXPECT_EQ(filed(), (std::vector<std::string>{"A/A.mkv", "B/B.mkv", "B/late.mkv", "C/C.mkv", "D/D.mkv"}));
}

class PythonScannerWalkStoringTest : public zarn_test::MediaLibraryTest
{
protected:
  PythonScannerWalkStoringTest()
  {
    tree.write("Am\xe9lie (2001)/Am\xe9lie (2001).mkv", "a");
    tree.write("Am\xe9lie (2001)/Am\xe9lie (2001).nfo", "n");
    tree.write("Am\xe9lie (2001)/amelie-sample.mkv", "s");
    tree.write("Am\xe9lie (2001)/Extras/Making of.mkv", "e");
    tree.write("Heat (1995)/Heat.1995.1080p.BluRay.x264-GRP.mkv", "h");
    tree.write("Heat (1995)/Subs/Heat.srt", "t");
    tree.write("Collection/Alien (1979).avi", "x");
    tree.write("Collection/Aliens (1986).avi", "y");
    tree.write("Collection/poster.jpg", "p");
    run("insert into library_sections (id, name, section_type, scanner, language) "
        "values (1, 'Films', 1, 'Zarn Movie Scanner', 'en')");
    run("insert into section_locations (id, library_section_id, root_path, available) values (1, 1, '" +
        tree.path() + "', 1)");
  }

  bool walk()
  {
    auto scanner = std::make_shared<PythonScanner>("Zarn Movie Scanner", "en");
    ScannerOperation operation(LibrarySection::Find(db, 1), SectionLocation::Find(db, 1), scanner, false,
                               filing);
    std::map<int, bool> directories;
    std::map<int, bool> unseen;
    ScannerOperation::DirectoryTimes times;
    return operation.scan(db, &directories, &unseen, times, "");
  }

  zarn_test::PythonTestEnvironment& env = zarn_test::PythonTestEnvironment::Get();
  zarn_test::TempDir tree;
  zarn_test::StoringWalkFiling filing;
};

TEST_F(PythonScannerWalkStoringTest, ExactPathsAreStoredAndUnchangedFoldersAreSkipped)
{
  ASSERT_TRUE(walk());
  EXPECT_EQ(filing.stored, 4);
  EXPECT_EQ(value("select count(*) from media_parts where file='" + tree.path() +
                  "/Am\xe9lie (2001)/Am\xe9lie (2001).mkv'"),
            "1");

  // Nothing changed: every folder passes the skip test, so the module is
  // handed no file at all the second time.
  filing.assimilated.clear();
  ASSERT_TRUE(walk());
  EXPECT_TRUE(filing.assimilated.empty());
  for (const char* folder : {"Am\xe9lie (2001)", "Heat (1995)", "Collection"})
    EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, std::string("Skipping over directory '") + folder +
                                                                     "', as nothing has changed"))
      << folder;

  // A new movie in one folder: only that folder is scanned again.
  tree.write("Collection/Heat (1995).avi", "z");
  ASSERT_TRUE(walk());
  ASSERT_EQ(filing.assimilated.size(), 3u);
  for (const auto& a : filing.assimilated)
    EXPECT_EQ(a.relativeDir, "Collection");
  EXPECT_EQ(filing.stored, 5);
}
} // namespace
