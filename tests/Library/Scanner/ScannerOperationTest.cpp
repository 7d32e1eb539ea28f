// The folder walk of one location: folder rows, the unchanged-folder skip,
// subfolder order, offline locations, cancellation and which file-system
// errors count as a gone folder. Runs under several time zones: the skip
// test compares file times with stored local times.
#include "Library/Scanner/ScannerOperation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include <boost/filesystem.hpp>

#include "Library/Media/MediaItem.h"
#include "Library/Records/Dir.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/NativePhotoScanner.h"
#include "Library/Records/SectionLocation.h"
#include "RunProblems.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/StoringWalkFiling.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// 2021-07-15 and 2021-01-15 at noon UTC: one in summer time, one not, in
// both hemispheres' zones.
const time_t kSummer = 1626350400;
const time_t kWinter = 1610712000;

// The photo scanner, with a say before each folder it is given.
class HookedScanner : public NativePhotoScanner
{
public:
  HookedScanner() : NativePhotoScanner("Zarn Photo Scanner", "en") {}
  int scanDirectory(const Database& db, const LibrarySectionPtr& section, const SectionLocationPtr& location,
                    const std::string& relativeDir, const std::vector<std::string>& files,
                    std::map<int, bool>* mediaItems, std::vector<fs::path>& subdirs, std::vector<int>* newIDs,
                    WalkFiling& filing) override
  {
    given.push_back(relativeDir);
    if (before && before(relativeDir) == -1)
      return -1;
    dropLeftOut(subdirs);
    return NativePhotoScanner::scanDirectory(db, section, location, relativeDir, files, mediaItems, subdirs, newIDs,
                                             filing);
  }
  bool filterDirectory(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                       const std::string& relativeDir, std::vector<std::string>& files,
                       std::vector<fs::path>& subdirs) override
  {
    if (!NativePhotoScanner::filterDirectory(section, location, relativeDir, files, subdirs))
      return false;
    files.erase(std::remove_if(files.begin(), files.end(), [&](const std::string& f) { return leftOut.count(f); }),
                files.end());
    dropLeftOut(subdirs);
    return true;
  }
  bool leftOutAsMedia(const std::string& file) const override { return leftOut.count(file) > 0; }
  void dropLeftOut(std::vector<fs::path>& subdirs)
  {
    subdirs.erase(std::remove_if(subdirs.begin(), subdirs.end(),
                                 [&](const fs::path& d) { return leftOut.count(d.string()); }),
                  subdirs.end());
  }
  std::vector<std::string> given;
  std::function<int(const std::string& relativeDir)> before;
  // Files and folders the filter leaves out, as a newer scanner leaves out
  // what an earlier one filed.
  std::set<std::string> leftOut;
};

class ScannerOperationTest : public zarn_test::MediaLibraryTest
{
protected:
  ScannerOperationTest()
  {
    section->id = 4;
    location->librarySectionId = 4;
    location->rootPath = root.path();
    location->save(db);
  }

  std::string photo(const std::string& relative, time_t modified = kSummer)
  {
    std::string path = root.write(relative, "jpeg " + relative);
    fs::last_write_time(path, modified);
    return path;
  }

  // A walk of the whole location (or of one folder) with the maps as the
  // section scan would make them.
  bool walk(const std::string& theRootPath = "", bool refreshing = false)
  {
    mediaItems.clear();
    int id = 0;
    soci::rowset<int> items = db.get()->prepare << "select id from media_items";
    for (int item : items)
      mediaItems[item] = true;
    directories = Dir::BuildSectionMap(db, section->id);
    times.clear();
    ScannerOperation operation(section, location, scanner, refreshing, filing);
    (void)id;
    return operation.scan(db, &directories, &mediaItems, times, theRootPath);
  }

  // The first walk stored everything; the section counts as scanned from now on.
  void scannedOnce()
  {
    ASSERT_TRUE(walk());
    section->scannedAt = Database::Now();
    scanner->given.clear();
    filing.assimilated.clear();
  }

  std::vector<std::string> assimilatedDirs()
  {
    std::vector<std::string> dirs;
    for (const auto& a : filing.assimilated)
      dirs.push_back(a.relativeDir);
    return dirs;
  }

  int itemOf(const std::string& relative)
  {
    return std::stoi(value("select media_item_id from media_parts where file='" + root.file(relative) + "'"));
  }

  zarn_test::CapturedNotifications notifications;
  zarn_test::StoringWalkFiling filing;
  zarn_test::TempDir root;
  std::shared_ptr<HookedScanner> scanner = std::make_shared<HookedScanner>();
  LibrarySectionPtr section = std::make_shared<LibrarySection>(13);
  SectionLocationPtr location = std::make_shared<SectionLocation>();
  std::map<int, bool> mediaItems;
  std::map<int, bool> directories;
  ScannerOperation::DirectoryTimes times;
};
} // namespace

TEST(ScannerOperationPathsTest, RelativeDirectories)
{
  const std::tuple<const char*, const char*, const char*> cases[] = {
    {"/media/Movies", "/media/Movies/A/B", "A/B"},
    {"/media/Movies/", "/media/Movies/A/B", "A/B"},
    {"/media/Movies", "/media/Movies", ""},
    {"/media/Movies/", "/media/Movies/", ""},
    {"/media/Movies", "/media/Movies/A/", "A"},
    {"/media/Movies", "/media", ""},
    {"/media/Movies", "/other/place/X", "X"}, // only the numbers of components count
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::get<2>(c), ScannerOperation::ComputeRelativeDirectory(std::get<0>(c), std::get<1>(c)))
      << std::get<0>(c) << " " << std::get<1>(c);
}

TEST(ScannerOperationPathsTest, CaseInsensitiveOrderOfFirstScans)
{
  std::vector<fs::path> names = {"/r/b", "/r/A", "/r/c", "/r/\xC3\xA9t\xC3\xA9", "/r/B2", "/r/a"};
  std::stable_sort(names.begin(), names.end(), PathComesBeforePathIgnoringCase);
  std::vector<std::string> sorted;
  for (const auto& n : names)
    sorted.push_back(n.string());
  // Bytes from 0x80 sort before every ASCII character.
  EXPECT_EQ((std::vector<std::string>{"/r/\xC3\xA9t\xC3\xA9", "/r/A", "/r/a", "/r/b", "/r/B2", "/r/c"}), sorted);
  EXPECT_TRUE(PathComesBeforePathIgnoringCase("/r/b", "/r/b2"));
  EXPECT_FALSE(PathComesBeforePathIgnoringCase("/r/B", "/r/b"));
}

TEST_F(ScannerOperationTest, FirstScanMakesEveryFolderRowAndVisitsSiblingsInNameOrder)
{
  photo("b/1.jpg");
  photo("A/1.jpg", kWinter);
  photo("A/x/1.jpg");
  photo("c/1.jpg");
  photo("top.jpg");

  EXPECT_TRUE(walk());
  EXPECT_EQ((std::vector<std::string>{"", "A", "A/x", "b", "c"}), assimilatedDirs());
  for (const char* path : {"", "A", "A/x", "b", "c"})
    EXPECT_TRUE(Dir::FindByPathAndParent(db, 4, -1, path)) << path;
  DirPtr ax = Dir::FindByPathAndParent(db, 4, -1, "A/x");
  EXPECT_EQ(Dir::FindByPathAndParent(db, 4, -1, "A")->id, ax->parentDirectoryId);
  EXPECT_EQ(5u, times.size());
  EXPECT_EQ(ax->id, times["A/x"].first);
  EXPECT_TRUE(mediaItems.empty());
  // Marking the location scanned is the section scan's, once every location
  // was walked whole.
  SectionLocationPtr stored = SectionLocation::Find(db, location->id);
  EXPECT_TRUE(stored->available);
  EXPECT_TRUE(Database::TmIsNull(stored->scannedAt));
}

TEST_F(ScannerOperationTest, UnchangedFolderIsSkippedButItsSubfoldersAreVisited)
{
  photo("A/1.jpg");
  photo("A/2.jpg", kWinter);
  photo("A/x/1.jpg", kWinter);
  photo("top.jpg");
  scannedOnce();

  testing::internal::CaptureStderr();
  EXPECT_TRUE(walk());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(filing.assimilated.empty());
  EXPECT_TRUE(mediaItems.empty()) << mediaItems.size();
  EXPECT_TRUE(directories.empty());
  EXPECT_NE(std::string::npos, err.find("GUI: Scanning A\n")) << err;
  EXPECT_NE(std::string::npos, err.find("GUI: Scanning A/x\n")) << err;
  EXPECT_EQ(std::string::npos, err.find("GUI: Scanning \n")) << err;
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG,
                         "Skipping over directory 'A/x', as nothing has changed; removing 1 media items from map."));
  // Progress texts are throttled; the newest one goes out by the drain at the latest.
  COCOA_DrainMessages();
  bool progress = false;
  for (const std::string& url : notifications.take())
    progress = progress || url.find("updateProgressMessage?message=Scanning%20A%2Fx") != std::string::npos;
  EXPECT_TRUE(progress);
}

TEST_F(ScannerOperationTest, ChangedFolderIsScannedAgain)
{
  photo("A/1.jpg");
  photo("B/1.jpg");
  photo("C/1.jpg");
  photo("D/1.jpg");
  scannedOnce();

  photo("A/2.jpg");                                                  // one file more
  root.write("B/1.jpg", "jpeg B/1.jpg, longer");                     // another size
  fs::last_write_time(root.file("B/1.jpg"), kSummer);
  fs::last_write_time(root.file("C/1.jpg"), kSummer + 60);           // another time
  run("update media_parts set deleted_at='2021-01-01 00:00:00' where file='" + root.file("D/1.jpg") + "'");

  EXPECT_TRUE(walk());
  std::vector<std::string> dirs = assimilatedDirs();
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ((std::vector<std::string>{"A", "A", "B", "C", "D"}), dirs);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Directory had 2 files, database had 1 files, can't skip."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "File '" + root.file("B/1.jpg") + "' changed size, can't skip."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "File '" + root.file("C/1.jpg") + "' changed write time, can't skip."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "File '" + root.file("D/1.jpg") + "' was marked as deleted, can't skip."));
}

TEST_F(ScannerOperationTest, StoredFileThatIsGoneMeansNoSkip)
{
  photo("A/1.jpg");
  photo("A/2.jpg");
  scannedOnce();
  fs::remove(root.file("A/2.jpg"));
  EXPECT_TRUE(walk());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "File '" + root.file("A/2.jpg") + "' didn't exist, can't skip."));
  EXPECT_EQ((std::map<int, bool>{{itemOf("A/2.jpg"), true}}), mediaItems);
}

// Regression: a file an earlier build filed that the scanners now leave out
// as named like media (an extra filed as a movie of its own) kept its folder
// from ever being skipped again, as if the file were gone. It is still
// there: the folder is skipped and the item stays, until the file changes.
// A file an ignore rule leaves out counts as gone, as before.
TEST_F(ScannerOperationTest, AStoredFileTheScannersNowLeaveOutKeepsTheSkip)
{
  photo("A/1.jpg");
  photo("A/2.jpg");
  photo("B/1.jpg");
  photo("B/2.jpg");
  scannedOnce();
  scanner->leftOut = {root.file("A/2.jpg")};
  EXPECT_TRUE(walk());
  // The root holds no file: it is handed over for its subfolders alone.
  EXPECT_EQ((std::vector<std::string>{""}), scanner->given);
  EXPECT_TRUE(mediaItems.empty()) << "the item of A/2.jpg is kept";

  scanner->given.clear();
  fs::last_write_time(root.file("A/2.jpg"), kWinter);
  EXPECT_TRUE(walk());
  EXPECT_EQ((std::vector<std::string>{"", "A"}), scanner->given);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "File '" + root.file("A/2.jpg") + "' changed write time, can't skip."));

  root.write("B/.zarnignore", "*2.jpg\n");
  fs::last_write_time(root.file("B/.zarnignore"), kSummer);
  EXPECT_TRUE(walk());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "File '" + root.file("B/2.jpg") + "' didn't exist, can't skip."));
  EXPECT_EQ((std::map<int, bool>{{itemOf("B/2.jpg"), true}}), mediaItems) << "only the ignored file is unseen";
}

// What an earlier build filed in a folder this build never scans (a recycle
// bin it walked into) stays while its file is there, with the folders that
// hold it, and goes once the file has gone.
TEST_F(ScannerOperationTest, WhatAFolderNowNeverScannedHoldsStaysWhileItsFileIsThere)
{
  photo("A/1.jpg");
  photo("A/Bin/2.jpg");
  photo("A/Bin/Deeper/3.jpg");
  photo("A/Bin/Empty/4.jpg");
  scannedOnce();
  fs::remove(root.file("A/Bin/Empty/4.jpg"));
  scanner->leftOut = {root.file("A/Bin")};
  EXPECT_TRUE(walk());
  EXPECT_EQ((std::map<int, bool>{{itemOf("A/Bin/Empty/4.jpg"), true}}), mediaItems);
  EXPECT_TRUE(directories.empty()) << "the folders of the kept items stay";

  fs::remove(root.file("A/Bin/2.jpg"));
  fs::remove(root.file("A/Bin/Deeper/3.jpg"));
  EXPECT_TRUE(walk());
  EXPECT_EQ(3u, mediaItems.size()) << "every file below the folder has gone";
  EXPECT_EQ(3u, directories.size());
}

TEST_F(ScannerOperationTest, LaterScansVisitTheMostRecentlyModifiedFirst)
{
  photo("old/1.jpg");
  photo("new/1.jpg");
  photo("mid/1.jpg");
  scannedOnce();
  fs::last_write_time(root.file("old"), kWinter);
  fs::last_write_time(root.file("mid"), kWinter + 100);
  fs::last_write_time(root.file("new"), kWinter + 200);
  photo("old/2.jpg", kWinter);
  photo("new/2.jpg", kWinter);
  photo("mid/2.jpg", kWinter);
  fs::last_write_time(root.file("old"), kWinter);
  fs::last_write_time(root.file("mid"), kWinter + 100);
  fs::last_write_time(root.file("new"), kWinter + 200);
  EXPECT_TRUE(walk());
  EXPECT_EQ((std::vector<std::string>{"new", "new", "mid", "mid", "old", "old"}), assimilatedDirs());
}

TEST_F(ScannerOperationTest, MissingOrEmptyRootKeepsTheLocationsMedia)
{
  photo("A/B/1.jpg");
  photo("C/1.jpg");
  scannedOnce();
  tm scanned = SectionLocation::Find(db, location->id)->scannedAt;
  std::map<int, bool> others = {{9999, true}};
  run("insert into directories (library_section_id, path, created_at) values (4, 'Elsewhere', '2020-01-01')");
  int elsewhere = std::stoi(value("select max(id) from directories"));

  fs::remove_all(root.file("A"));
  fs::remove_all(root.file("C"));
  for (bool missing : {false, true})
  {
    if (missing)
      fs::remove_all(root.path());
    location->available = true;
    EXPECT_TRUE(walk()) << missing;
    mediaItems.insert(others.begin(), others.end());
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "  * Marking media not available in " + root.path()));
    EXPECT_EQ("NULL", value("select available from section_locations where id=" + std::to_string(location->id)));
    EXPECT_EQ(others, mediaItems) << missing;
    // Kept: the folders holding the location's media and their ancestors.
    EXPECT_EQ((std::map<int, bool>{{elsewhere, true}}), directories) << missing;
    EXPECT_EQ(Database::ToTime(scanned), Database::ToTime(SectionLocation::Find(db, location->id)->scannedAt));
    EXPECT_TRUE(filing.assimilated.empty());
  }
}

TEST_F(ScannerOperationTest, OnlyNoSuchFileOrFolderMeansAFolderIsGone)
{
  photo("A/1.jpg");
  photo("A/gone/1.jpg");
  photo("A/broken/1.jpg");
  photo("A/broken/deeper/1.jpg");
  scannedOnce();
  photo("A/new.jpg"); // A is scanned, so the walk reaches its subfolders through the scanner

  // While A is scanned, one subfolder vanishes and another turns into a file
  // (reading it as a folder then fails with "not a directory").
  scanner->before = [&](const std::string& relativeDir) {
    if (relativeDir == "A")
    {
      fs::remove_all(root.file("A/gone"));
      fs::remove_all(root.file("A/broken"));
      root.write("A/broken", "not a folder any more");
    }
    return 0;
  };
  EXPECT_FALSE(walk());
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "Error scanning directory, we'll skip and continue: "));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "File system error scanning directory " + root.file("A/broken")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "We got an error scanning in " + root.path()));
  // Both folders' media stay unseen; only the walk's result tells the section
  // scan whether it may remove them, and it says "incomplete".
  EXPECT_EQ(1u, mediaItems.count(itemOf("A/gone/1.jpg")));
  EXPECT_EQ(1u, mediaItems.count(itemOf("A/broken/1.jpg")));
}

TEST_F(ScannerOperationTest, GoneFolderAloneLeavesTheWalkComplete)
{
  photo("A/1.jpg");
  photo("A/gone/1.jpg");
  scannedOnce();
  photo("A/new.jpg");
  scanner->before = [&](const std::string& relativeDir) {
    if (relativeDir == "A")
      fs::remove_all(root.file("A/gone"));
    return 0;
  };
  EXPECT_TRUE(walk());
  EXPECT_EQ((std::map<int, bool>{{itemOf("A/gone/1.jpg"), true}}), mediaItems);
}

TEST_F(ScannerOperationTest, LinksToNowhereAreNoFolders)
{
  photo("A/1.jpg");
  fs::create_symlink(root.file("missing"), root.file("A/dangling"));
  fs::create_symlink(root.file("A/loop2"), root.file("A/loop1"));
  fs::create_symlink(root.file("A/loop1"), root.file("A/loop2"));
  fs::create_directories(root.file("real"));
  photo("real/2.jpg");
  fs::create_symlink(root.file("real"), root.file("A/linked"));
  EXPECT_TRUE(walk());
  std::vector<std::string> dirs = assimilatedDirs();
  // "A/linked" is a second path to "real": its photo is filed once, under
  // the real path.
  EXPECT_EQ((std::vector<std::string>{"A", "real"}), dirs);
}

// Links to folders are followed, each folder walked once: a link to the
// folder itself or to an ancestor (inside the location or above it) ends
// there, a second path to a folder is not walked again whichever comes first
// in the listing (the real path wins), and a folder outside the location
// that only a link reaches is walked.
TEST_F(ScannerOperationTest, LinkedFoldersAreWalkedOnceAndLoopsEnd)
{
  photo("A/a.jpg");
  photo("B/b.jpg");
  zarn_test::TempDir outside;
  outside.write("o.jpg", "jpeg o");
  fs::create_directory_symlink(".", root.file("A/self"));
  fs::create_directory_symlink("..", root.file("A/up"));
  fs::create_directory_symlink(root.path() + "/..", root.file("A/above"));
  fs::create_directory_symlink("../B", root.file("A/0 first path to B"));
  fs::create_directory_symlink(outside.path(), root.file("Outside"));

  EXPECT_TRUE(walk());
  EXPECT_EQ((std::vector<std::string>{"", "A", "B", "Outside"}), scanner->given);
  section->scannedAt = Database::Now();
  // Again, with every folder known: nothing more is filed or made.
  EXPECT_TRUE(walk());
  EXPECT_EQ(4, count("directories"));
  EXPECT_EQ(3, count("media_parts"));
  EXPECT_EQ(1, count("media_parts where file='" + root.file("Outside/o.jpg") + "'"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Not following the link " + root.file("A/up") +
                                                ": it leads to a folder this scan has already walked."));
}

// Regression: a file reached again through a link was filed again. A link
// to a file of the location is never filed (the file is, under its own
// path, whichever the walk meets first); a file outside it is filed through
// the first link the walk meets, a link to the file before a link to its
// folder, as folders reached through links come last. A second walk files
// the same paths.
TEST_F(ScannerOperationTest, AFileReachedThroughLinksIsFiledOnce)
{
  photo("A/a.jpg");
  photo("B/b.jpg");
  fs::create_symlink("../B/b.jpg", root.file("A/0 link to b.jpg"));
  fs::create_symlink("a.jpg", root.file("A/link to a.jpg"));
  fs::create_directory_symlink(".", root.file("A/self"));
  fs::create_directory_symlink("..", root.file("A/parent"));
  zarn_test::TempDir outside;
  const std::string o = outside.write("O/o.jpg", "jpeg o");
  fs::create_symlink(o, root.file("B/link to o.jpg"));
  fs::create_symlink(o, root.file("B/second link to o.jpg"));
  fs::create_directory_symlink(outside.path(), root.file("Outside"));

  auto filed = [&] {
    std::vector<std::string> files;
    for (const auto& a : filing.assimilated)
      for (const auto& part : a.item->mediaParts)
        files.push_back(part->file.substr(root.path().size() + 1));
    std::sort(files.begin(), files.end());
    return files;
  };
  const std::vector<std::string> expected = {"A/a.jpg", "B/b.jpg", "B/link to o.jpg"};
  EXPECT_TRUE(walk());
  EXPECT_EQ(expected, filed());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Not filing " + root.file("A/0 link to b.jpg") +
                                                ": it leads to a file this scan files under another path."));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "Not filing " + root.file("B/second link to o.jpg")));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "Not filing " + root.file("Outside/O/o.jpg")));

  section->scannedAt = Database::Now();
  filing.assimilated.clear();
  EXPECT_TRUE(walk());
  EXPECT_EQ(3, count("media_parts"));
  for (const std::string& file : expected)
    EXPECT_EQ(1, count("media_parts where file='" + root.file(file) + "'")) << file;
}

// Regression: a link into the location whose target the walk never files
// (in a hidden folder, in a folder an ignore rule leaves out, a file the
// scanner does not take) was left out as "filed under another path", and
// nothing filed it. Such a link is filed through itself, as a link out of
// the location is; a second link to the same target is not. A link to a
// file the walk does file is left out, and the run's summary counts it.
// A second walk files the same paths.
TEST_F(ScannerOperationTest, ALinkIsLeftOutOnlyWhenTheWalkFilesItsTarget)
{
  RunProblems::Clear();
  photo(".stash/hidden.jpg");
  photo("Ignored/ignored.jpg");
  root.write(".zarnignore", "Ignored/*\n");
  root.write("Notes/not a photo.dat", "jpeg, but not by its name");
  photo("Kept/kept.jpg");
  fs::create_directories(root.file("Links"));
  fs::create_symlink("../.stash/hidden.jpg", root.file("Links/from hidden.jpg"));
  fs::create_symlink("../.stash/hidden.jpg", root.file("Links/from hidden again.jpg"));
  fs::create_symlink("../Ignored/ignored.jpg", root.file("Links/from ignored.jpg"));
  fs::create_symlink("../Notes/not a photo.dat", root.file("Links/from notes.jpg"));
  fs::create_symlink("../Kept/kept.jpg", root.file("Links/from kept.jpg"));
  fs::create_symlink("../Kept/kept.jpg", root.file("Links/from kept.txt"));

  auto filed = [&] {
    std::vector<std::string> files;
    soci::rowset<std::string> rows = db.get()->prepare << "select file from media_parts order by file";
    for (const std::string& file : rows)
      files.push_back(file.substr(root.path().size() + 1));
    return files;
  };
  const std::vector<std::string> expected = {"Kept/kept.jpg", "Links/from hidden again.jpg",
                                             "Links/from ignored.jpg", "Links/from notes.jpg"};
  EXPECT_TRUE(walk());
  EXPECT_EQ(expected, filed());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Not filing " + root.file("Links/from kept.jpg") +
                                                ": it leads to a file this scan files under another path."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Not filing " + root.file("Links/from hidden.jpg") +
                                                ": it leads to a file this scan files under another path."));
  // The link to a file no photo section takes is no loss to tell of.
  EXPECT_EQ(2u, RunProblems::LeftOutCount("link"));

  section->scannedAt = Database::Now();
  filing.assimilated.clear();
  EXPECT_TRUE(walk());
  EXPECT_EQ(expected, filed());
  EXPECT_TRUE(filing.assimilated.empty()) << "the second walk skipped every folder";
  RunProblems::Clear();
}

// A FIFO, a socket or a device named like a photo blocked whatever opened
// it: only regular files (a link to one included) reach the scanner. A link
// to nowhere still does, as its disk may only be offline.
TEST_F(ScannerOperationTest, OnlyRegularFilesReachTheScanner)
{
  photo("a.jpg");
  ASSERT_EQ(0, mkfifo(root.file("fifo.jpg").c_str(), 0644));
  fs::create_symlink("fifo.jpg", root.file("linked fifo.jpg"));
  fs::create_symlink("/dev/zero", root.file("device.jpg"));
  zarn_test::TempDir outside;
  fs::create_symlink(outside.write("b.jpg", "jpeg b"), root.file("linked.jpg"));

  zarn_test::RunWithin("the walk", [&] { EXPECT_TRUE(walk()); }, std::chrono::seconds(20));
  std::vector<std::string> files;
  for (const auto& a : filing.assimilated)
    for (const auto& part : a.item->mediaParts)
      files.push_back(fs::path(part->file).filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"a.jpg", "linked.jpg"}), files);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Ignoring " + root.file("fifo.jpg") + ": it is a FIFO, not a media file."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Ignoring " + root.file("linked fifo.jpg") + ": it is a FIFO, not a media file."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Ignoring " + root.file("device.jpg") + ": it is a device, not a media file."));
}

TEST_F(ScannerOperationTest, UnreadableFolderMakesTheScanIncomplete)
{
  if (zarn_test::RanWherePermissionsBind())
    return;
  photo("A/locked/1.jpg");
  scannedOnce();
  chmod(root.file("A/locked").c_str(), 0);
  EXPECT_TRUE(zarn_test::OpenIsRefused(root.file("A/locked")));
  EXPECT_FALSE(walk());
  chmod(root.file("A/locked").c_str(), 0755);
  EXPECT_EQ(1u, mediaItems.count(itemOf("A/locked/1.jpg")));
}

TEST_F(ScannerOperationTest, FailedFolderStillHasItsSubfoldersVisited)
{
  photo("A/1.jpg");
  photo("A/x/1.jpg");
  scanner->before = [](const std::string& relativeDir) { return relativeDir == "A" ? -1 : 0; };
  EXPECT_FALSE(walk());
  EXPECT_EQ((std::vector<std::string>{"", "A", "A/x"}), scanner->given);
  EXPECT_EQ((std::vector<std::string>{"A/x"}), assimilatedDirs());
}

TEST_F(ScannerOperationTest, CancelledWalkStopsBeforeTheNextFolder)
{
  photo("A/1.jpg");
  photo("B/1.jpg");
  scanner->before = [&](const std::string&) {
    scanner->cancelScan();
    return 0;
  };
  EXPECT_FALSE(walk());
  EXPECT_EQ((std::vector<std::string>{""}), scanner->given);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Scan was cancelled."));
  // A walk cut short was once marked scanned all the same.
  SectionLocationPtr stored = SectionLocation::Find(db, location->id);
  EXPECT_TRUE(stored->available);
  EXPECT_TRUE(Database::TmIsNull(stored->scannedAt));
}

TEST_F(ScannerOperationTest, FolderScanStartsAtItsFolder)
{
  photo("A/1.jpg");
  photo("A/x/1.jpg");
  photo("B/1.jpg");
  EXPECT_TRUE(walk(root.file("A/")));
  EXPECT_EQ((std::vector<std::string>{"A", "A/x"}), assimilatedDirs());
  DirPtr a = Dir::FindByPathAndParent(db, 4, -1, "A");
  ASSERT_TRUE(a);
  EXPECT_EQ(Dir::FindByPathAndParent(db, 4, -1, "")->id, a->parentDirectoryId);
  EXPECT_FALSE(Dir::FindByPathAndParent(db, 4, -1, "B"));
}

TEST_F(ScannerOperationTest, RefreshingHandsEachFoldersNewItemsOn)
{
  photo("A/1.jpg");
  photo("A/2.jpg");
  photo("B/1.jpg");
  EXPECT_TRUE(walk("", true));
  std::vector<std::string> refreshes;
  for (const std::string& call : filing.calls)
    if (call.rfind("refresh", 0) == 0)
      refreshes.push_back(call);
  const auto itemOf = [this](const std::string& relative) {
    return value("select metadata_item_id from media_items join media_parts on media_parts.media_item_id = "
                 "media_items.id where file='" + root.file(relative) + "'");
  };
  EXPECT_EQ((std::vector<std::string>{"refresh", "refresh " + itemOf("A/1.jpg") + " " + itemOf("A/2.jpg"),
                                      "refresh " + itemOf("B/1.jpg")}),
            refreshes);
}

// The walk gathers its writes into few commits; the refresh of a folder's
// new items runs on other threads, so they are committed before it is asked
// for, and all the walk filed is committed when it returns.
TEST_F(ScannerOperationTest, NewItemsAreCommittedBeforeTheirRefreshIsAskedFor)
{
  photo("A/1.jpg");
  photo("A/2.jpg");
  photo("B/1.jpg");
  DatabaseConfig* config = Database::GetConfig();
  auto committedParts = [config] { return zarn_test::CommittedCount(config, "select count(*) from media_parts"); };
  std::vector<std::string> seen;
  filing.onRefresh = [&](const std::vector<int>& ids) {
    seen.push_back(std::to_string(ids.size()) + " new, " + std::to_string(committedParts()) + " committed");
  };
  EXPECT_TRUE(walk("", true));
  EXPECT_EQ((std::vector<std::string>{"0 new, 0 committed", "2 new, 2 committed", "1 new, 3 committed"}), seen);
  EXPECT_EQ(3, committedParts());
}

TEST_F(ScannerOperationTest, FolderThatCameBackLosesItsDeletionMark)
{
  photo("A/1.jpg");
  scannedOnce();
  run("update directories set deleted_at='2021-01-01 00:00:00' where path='A'");
  EXPECT_TRUE(walk());
  EXPECT_EQ("NULL", value("select deleted_at from directories where path='A'"));
}

TEST_F(ScannerOperationTest, FilesStoredInSummerTimeStillMatchTheirStoredTime)
{
  // A time read back from the database carries no summer-time flag; taken as
  // standard time it is an hour off, and no folder would ever be skipped.
  photo("A/summer.jpg", kSummer);
  photo("B/winter.jpg", kWinter);
  scannedOnce();
  EXPECT_TRUE(walk());
  EXPECT_TRUE(filing.assimilated.empty()) << filing.assimilated.size();
}

TEST_F(ScannerOperationTest, UnchangedRescanLooksFoldersUpInOneReadOfTheSection)
{
  photo("A/1.jpg");
  photo("A/x/1.jpg", kWinter);
  photo("B/1.jpg");
  photo("top.jpg");
  scannedOnce();

  directories = Dir::BuildSectionMap(db, section->id);
  soci::rowset<int> items = db.get()->prepare << "select id from media_items";
  for (int item : items)
    mediaItems[item] = true;
  ScannerOperation operation(section, location, scanner, false, filing);
  ASSERT_TRUE(operation.scan(db, &directories, &mediaItems, times, ""));
  EXPECT_EQ(4u, operation.storedLookups());
  EXPECT_TRUE(filing.assimilated.empty());
  EXPECT_TRUE(mediaItems.empty()) << mediaItems.size();
  EXPECT_TRUE(directories.empty());
  EXPECT_EQ(4u, times.size());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG,
                         "Skipping over directory 'A/x', as nothing has changed; removing 1 media items from map."));

  // Once a folder's files were filed again, the rest is asked of the
  // database, with the same outcome.
  // B is visited first: the most recently modified folder.
  photo("B/2.jpg");
  fs::last_write_time(root.file("B"), time(nullptr) + 3600);
  scanner->given.clear();
  filing.assimilated.clear();
  directories = Dir::BuildSectionMap(db, section->id);
  ScannerOperation again(section, location, scanner, false, filing);
  ASSERT_TRUE(again.scan(db, &directories, &mediaItems, times, ""));
  EXPECT_EQ((std::vector<std::string>{"B", "B"}), assimilatedDirs());
  EXPECT_EQ(2u, again.storedLookups()); // the root and B
  EXPECT_TRUE(directories.empty());
}
