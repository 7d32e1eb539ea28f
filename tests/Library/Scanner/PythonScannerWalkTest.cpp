// The folder walk with the Python bridge and the project's movie module over
// a real folder tree: a module that raises fails its folder and makes the
// walk incomplete (so the section scan removes nothing), and a file named
// with bytes that are not UTF-8 reaches the library with its exact path.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Library/MediaItem.h"
#include "Library/MediaPart.h"
#include "Library/Scanner/LibrarySection.h"
#include "Library/Scanner/PythonScanner.h"
#include "Library/Scanner/ScannerOperation.h"
#include "Library/Scanner/SectionLocation.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/PythonTestEnvironment.h"
#include "tests/support/RecordingLibraryHooks.h"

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
} // namespace
