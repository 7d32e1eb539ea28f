// The folder walk with the Python bridge and the project's movie module over
// a real folder tree: a module that raises fails its folder and makes the
// walk incomplete (so the section scan removes nothing), a file named with
// bytes that are not UTF-8 is stored with its exact path, and the filter
// module keeps exactly the stored parts, so unchanged folders are skipped.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Scanner/LibrarySection.h"
#include "Library/Scanner/PythonScanner.h"
#include "Library/Scanner/ScannerOperation.h"
#include "Library/Scanner/SectionLocation.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/PythonTestEnvironment.h"
#include "tests/support/RecordingLibraryHooks.h"
#include "tests/support/StoringLibraryHooks.h"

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
  zarn_test::RecordingLibraryHooks hooks;
  LibrarySectionPtr section;
  SectionLocationPtr location;
};

TEST_F(PythonScannerWalkTest, RaisingModuleFailsItsFolderAndTheWalkIsIncomplete)
{
  ASSERT_TRUE(section && location);
  auto scanner = std::make_shared<PythonScanner>("zarn_walk_scanner", "en");
  ScannerOperation walk(section, location, scanner, false);
  std::map<int, bool> directories;
  std::map<int, bool> unseen = {{99, true}};
  ScannerOperation::DirectoryTimes times;

  testing::internal::CaptureStdout();
  bool complete = walk.scan(db, &directories, &unseen, times, "");
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(complete) << "an incomplete walk is what keeps the section scan from removing anything";
  EXPECT_EQ(unseen.count(99), 1u);
  EXPECT_NE(out.find("Error in Python: Running scanner:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("RuntimeError: cannot read Broken (1990)"), std::string::npos) << out;

  std::map<std::string, std::string> names;
  for (const auto& a : hooks.assimilated)
  {
    ASSERT_EQ(a.item->mediaParts.size(), 1u);
    names[a.item->mediaParts[0]->file] = a.hints.at("name") + " " + a.hints.at("year");
  }
  EXPECT_EQ(names, (std::map<std::string, std::string>{
                     {tree.path() + "/Am\xe9lie (2001)/Am\xe9lie (2001).mkv", "Am\xc3\xa9lie 2001"},
                     {tree.path() + "/Good (2001)/Good (2001).mkv", "Good 2001"}}));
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
    ScannerOperation operation(LibrarySection::Find(db, 1), SectionLocation::Find(db, 1), scanner, false);
    std::map<int, bool> directories;
    std::map<int, bool> unseen;
    ScannerOperation::DirectoryTimes times;
    return operation.scan(db, &directories, &unseen, times, "");
  }

  zarn_test::PythonTestEnvironment& env = zarn_test::PythonTestEnvironment::Get();
  zarn_test::TempDir tree;
  zarn_test::StoringLibraryHooks hooks;
};

TEST_F(PythonScannerWalkStoringTest, ExactPathsAreStoredAndUnchangedFoldersAreSkipped)
{
  ASSERT_TRUE(walk());
  EXPECT_EQ(hooks.stored, 4);
  EXPECT_EQ(value("select count(*) from media_parts where file='" + tree.path() +
                  "/Am\xe9lie (2001)/Am\xe9lie (2001).mkv'"),
            "1");

  // Nothing changed: every folder passes the skip test, so the module is
  // handed no file at all the second time.
  hooks.assimilated.clear();
  ASSERT_TRUE(walk());
  EXPECT_TRUE(hooks.assimilated.empty());
  for (const char* folder : {"Am\xe9lie (2001)", "Heat (1995)", "Collection"})
    EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, std::string("Skipping over directory '") + folder +
                                                                     "', as nothing has changed"))
      << folder;

  // A new movie in one folder: only that folder is scanned again.
  tree.write("Collection/Heat (1995).avi", "z");
  ASSERT_TRUE(walk());
  ASSERT_EQ(hooks.assimilated.size(), 3u);
  for (const auto& a : hooks.assimilated)
    EXPECT_EQ(a.relativeDir, "Collection");
  EXPECT_EQ(hooks.stored, 5);
}
} // namespace
