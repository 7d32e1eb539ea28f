// The native photo scanner: what its filter keeps, the hints it gives, what it
// hands to assimilation, and that it never blocks on what is not a file.
#include "Library/Scanner/NativePhotoScanner.h"
#include "RunProblems.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <future>

#include <boost/filesystem.hpp>

#include "Library/Media/MediaItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Records/SectionLocation.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/RecordingWalkFiling.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLineContaining;

namespace
{
// Runs the scanner on real files in a temporary folder. The section and location exist only as
// objects, and where a test needs assimilation, a RecordingWalkFiling takes the place of the real
// one and notes what it was given.
class NativePhotoScannerTest : public zarn_test::MediaLibraryTest
{
protected:
  NativePhotoScannerTest()
  {
    // The ids 4 and 9 are chosen to differ, so the scan test can tell the section id from the
    // location id in the items handed over.
    section->id = 4;
    location->id = 9;
    location->librarySectionId = 4;
    location->rootPath = root.path();
  }

  // Writes the file and returns its full path. The content is no real image, so the filter has to
  // judge by name, size and readability without decoding anything.
  std::string photo(const std::string& relative, const std::string& content = "jpeg bytes")
  {
    return root.write(relative, content);
  }
  // Cuts paths down to their last component, in order, so expectations do not depend on where the
  // temporary folder lies.
  std::vector<std::string> names(const std::vector<std::string>& files)
  {
    std::vector<std::string> result;
    for (const auto& f : files)
      result.push_back(fs::path(f).filename().string());
    return result;
  }
  std::vector<std::string> names(const std::vector<fs::path>& dirs)
  {
    std::vector<std::string> result;
    for (const auto& d : dirs)
      result.push_back(d.filename().string());
    return result;
  }

  // Declared as a member, so it is already built when the constructor body asks for its path.
  zarn_test::TempDir root;
  NativePhotoScanner scanner{"Zarn Photo Scanner", "en"};
  LibrarySectionPtr section = std::make_shared<LibrarySection>(13);
  SectionLocationPtr location = std::make_shared<SectionLocation>();
};
} // namespace

TEST_F(NativePhotoScannerTest, HintsNameThePhotoOrClip)
{
  struct Case
  {
    const char* file;
    const char* name;
    const char* type;
    int metadataType;
  };
  // None of these files exists: the hints come from the name alone. The extension decides between
  // 13 for photos and 12 for clips in any letter case, and only the last one is cut off, so
  // "a.b.jpeg" is named "a.b".
  const Case cases[] = {
    {"/p/IMG_0001.JPG", "IMG_0001", "Photo", 13}, {"/p/holiday.MOV", "holiday", "Clip", 12},
    {"/p/raw.Cr2", "raw", "Photo", 13},           {"/p/a.b.jpeg", "a.b", "Photo", 13},
    {"/p/clip.webm", "clip", "Clip", 12},
  };
  for (const Case& c : cases)
  {
    std::map<std::string, std::string> hints;
    EXPECT_EQ(c.metadataType, scanner.computeHints(c.file, hints)) << c.file;
    EXPECT_EQ(c.name, hints["name"]) << c.file;
    EXPECT_EQ(c.type, hints["type"]) << c.file;
    // Name and type are the only hints. The lookups above use operator[], which would add a
    // missing key, but then the comparison with the expected value would already have failed.
    EXPECT_EQ(2u, hints.size()) << c.file;
  }
  EXPECT_FALSE(scanner.isVirtual());
  EXPECT_TRUE(NativeScanner::IsValidVideoExtension("m2ts"));
  EXPECT_FALSE(NativeScanner::IsValidVideoExtension("jpg"));
}

TEST_F(NativePhotoScannerTest, FilterKeepsReadablePhotosAndVideosOnly)
{
  fs::create_symlink(root.file("nowhere.jpg"), root.file("dangling.jpg"));
  // Two links that point at each other, so looking either one up ends in an error instead of a
  // file.
  fs::create_symlink(root.file("loop2.jpg"), root.file("loop1.jpg"));
  fs::create_symlink(root.file("loop1.jpg"), root.file("loop2.jpg"));
  std::vector<std::string> files = {
    photo("IMG_0001.JPG"),  photo("holiday.MOV"),        photo("notes.txt"),      photo("photo."),
    photo("noextension"),   photo(".hidden.jpg"),        photo("empty.jpg", ""),  root.file("vanished.jpg"),
    root.file("dangling.jpg"), root.file("loop1.jpg"), photo("b.png"),
  };
  std::vector<fs::path> subdirs;
  // Missing, dangling and looping entries are dropped without failing the folder, so the result
  // stays true.
  EXPECT_TRUE(scanner.filterDirectory(section, location, "", files, subdirs));
  // The list is filtered in place and the survivors keep their order.
  EXPECT_EQ((std::vector<std::string>{"IMG_0001.JPG", "holiday.MOV", "b.png"}), names(files));
}

// The litter of systems and tools, in any case, at the root and below it,
// and each folder passed by told once; a photo section's own "Scans" and
// "Sample" are entered.
TEST_F(NativePhotoScannerTest, FoldersNeverScannedAreToldOnce)
{
  // The problems are kept for the whole process, so they are cleared before the count and again at
  // the end for the tests that follow.
  RunProblems::Clear();
  const std::vector<std::string> litter = {"@eaDir", "@EADIR", "#Recycle", "#recycle", ".AppleDouble", ".git",
                                           "System Volume Information", "$Recycle.Bin", "Temporary Items",
                                           "Network Trash Folder", "lost+found", "a_UNPACK_b", "_FAILED_Trip",
                                           "My.photoslibrary", "lib.itlp", "@Recycle"};
  // "xAppleDouble" would be caught if the dot in ".AppleDouble" were matched as "any character".
  const std::vector<std::string> kept = {"xAppleDouble", "Scans", "Sample", "Trip"};
  for (const std::string folder : {"", "2019"})
  {
    std::vector<fs::path> subdirs;
    for (const std::vector<std::string>* names : {&litter, &kept})
      for (const std::string& name : *names)
        subdirs.push_back(root.file(folder.empty() ? name : folder + "/" + name));
    // Copied before the first call, because filterDirectory() removes entries from the list it is
    // given.
    std::vector<fs::path> again = subdirs;
    std::vector<std::string> noFiles;
    scanner.filterDirectory(section, location, folder, noFiles, subdirs);
    EXPECT_EQ(kept, names(subdirs)) << folder;
    // An unchanged folder is filtered again; its litter was told already.
    scanner.filterDirectory(section, location, folder, noFiles, again);
  }
  // 16 names in each of two folders make 32. The second pass over the same folders would bring it
  // to 64 if they were told again.
  EXPECT_EQ(2 * litter.size(), RunProblems::LeftOutCount("folder never scanned"));
  EXPECT_NE(std::string::npos, RunProblems::Summary().find("Note: 32 folders that are never scanned were left out "
                                                           "(the first: " + root.file("@eaDir") + ")."));
  RunProblems::Clear();
}

TEST_F(NativePhotoScannerTest, IgnoreFilesOfTheFolderAndTheRootApply)
{
  root.write(".zarnignore", "*.png\nBackup/*\n");
  root.write("2019/.zarnignore", "*.gif\n");
  std::vector<std::string> files = {photo("2019/a.png"), photo("2019/b.gif"), photo("2019/c.jpg")};
  std::vector<fs::path> subdirs = {root.file("2019/Backup"), root.file("2019/Keep")};
  scanner.filterDirectory(section, location, "2019", files, subdirs);
  EXPECT_EQ((std::vector<std::string>{"c.jpg"}), names(files));
  EXPECT_EQ((std::vector<std::string>{"Backup", "Keep"}), names(subdirs)); // Backup/* names the root's Backup only

  // Filtered after 2019 on the same scanner, so rules remembered from there would show up here by
  // removing d.gif.
  std::vector<std::string> rootFiles = {photo("d.gif")};
  std::vector<fs::path> rootDirs = {root.file("Backup"), root.file("Other")};
  scanner.filterDirectory(section, location, "", rootFiles, rootDirs);
  EXPECT_EQ((std::vector<std::string>{"d.gif"}), names(rootFiles)); // 2019's rules stay in 2019
  EXPECT_EQ((std::vector<std::string>{"Other"}), names(rootDirs));
}

TEST_F(NativePhotoScannerTest, PhotoFilterNeverBlocksOnAFifoOrOpensADevice)
{
  std::string fifo = root.file("pipe.jpg");
  // Opening a FIFO for reading waits until somebody opens it for writing, so a filter that tries
  // to open this one would never return.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  std::string device = root.file("null.jpg");
  // A link with a photo's name that leads to a character device; the filter has to judge the
  // target and not the name.
  fs::create_symlink("/dev/null", device);
  std::string folder = root.file("folder.jpg");
  fs::create_directories(folder);
  // A FIFO whose extension is not wanted anyway; it should be passed over without being opened and
  // without an error in the log.
  std::string otherFifo = root.file("pipe.txt");
  ASSERT_EQ(0, mkfifo(otherFifo.c_str(), 0644));
  std::string good = photo("good.jpg");

  std::vector<std::string> files = {fifo, device, folder, otherFifo, good};
  std::vector<fs::path> subdirs;
  // Runs on its own thread so that a blocked filter becomes a failed test after ten seconds
  // instead of a hang.
  auto filtering = std::async(std::launch::async, [&] {
    scanner.filterDirectory(section, location, "", files, subdirs);
    return files;
  });
  if (filtering.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
  {
    // Unblock the reader so the test can end, then fail.
    int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // Opening for reading and writing provides the missing writer and does not wait itself, which
    // lets the blocked open return.
    int otherFd = open(otherFifo.c_str(), O_RDWR | O_NONBLOCK);
    ADD_FAILURE() << "the filter blocked on a FIFO";
    // The thread uses files and subdirs by reference, so it has to finish before this function
    // returns and they go away.
    filtering.wait();
    close(fd);
    close(otherFd);
    return;
  }
  EXPECT_EQ((std::vector<std::string>{"good.jpg"}), names(filtering.get()));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "pipe.txt"));
}

TEST_F(NativePhotoScannerTest, FileThatCannotBeExaminedFailsTheFolder)
{
  // A name the system refuses to look up: not "no such file", so the folder
  // must not pass as scanned (its stored media would be taken for gone).
  std::string tooLong = root.file(std::string(5000, 'a') + ".jpg");
  std::string good = photo("good.jpg");
  std::vector<std::string> files = {tooLong, good};
  std::vector<fs::path> subdirs;
  // The folder is reported as failed, yet the good file stays in the list: one bad entry does not
  // cost the others.
  EXPECT_FALSE(scanner.filterDirectory(section, location, "", files, subdirs));
  EXPECT_EQ((std::vector<std::string>{"good.jpg"}), names(files));

  zarn_test::RecordingWalkFiling filing;
  // A fresh list, since the filter call above has already taken the long name out of the other
  // one.
  std::vector<std::string> in = {tooLong, good};
  // The scan reports the failed folder as -1 instead of a number of files, and accepts null for
  // both the media list and the added list.
  EXPECT_EQ(-1, scanner.scanDirectory(db, section, location, "", in, nullptr, subdirs, nullptr, filing));
  ASSERT_EQ(1u, filing.assimilated.size()); // what could be examined is still taken in
}

TEST_F(NativePhotoScannerTest, UnreadableFileFailsTheFolder)
{
  if (zarn_test::RanWherePermissionsBind())
    return;
  std::string locked = photo("locked.jpg");
  chmod(locked.c_str(), 0);
  // A process with root rights can open a file of mode 0, and the expectations below would then
  // fail for no fault of the scanner, so the refusal is confirmed first.
  EXPECT_TRUE(zarn_test::OpenIsRefused(locked));
  std::vector<std::string> files = {locked};
  std::vector<fs::path> subdirs;
  // A file that exists but cannot be read fails the folder, unlike one that has vanished, which is
  // just dropped.
  EXPECT_FALSE(scanner.filterDirectory(section, location, "", files, subdirs));
  EXPECT_TRUE(files.empty());
  chmod(locked.c_str(), 0644);
}

TEST_F(NativePhotoScannerTest, ScanHandsEachKeptFileToAssimilation)
{
  zarn_test::RecordingWalkFiling filing;
  int nextMetadataId = 100;
  filing.onAssimilate = [&](const Database&, const zarn_test::RecordingWalkFiling::Assimilation& a, int& newItemID) {
    auto stored = std::make_shared<MediaItem>();
    // The call is recorded before this runs, so the three files get media ids 1, 2 and 3, the
    // first three keys of mediaItems below.
    stored->id = static_cast<int>(filing.assimilated.size());
    // The second file matches stored media: no new metadata item.
    if (a.hints.at("name") != "b")
      newItemID = nextMetadataId++;
    return stored;
  };
  std::vector<std::string> files = {photo("2019/a.jpg"), photo("2019/b.mov"), photo("2019/c.txt"),
                                    photo("2019/d.png")};
  std::vector<fs::path> subdirs = {root.file("2019/@eaDir"), root.file("2019/Trip")};
  // Stored media the scan has yet to find. Each id that assimilation returns is struck off, so 50,
  // which no file matched, is all that remains.
  std::map<int, bool> mediaItems = {{1, true}, {2, true}, {3, true}, {50, true}};
  std::vector<int> added;

  // c.txt is filtered out, so three of the four files are assimilated and counted.
  EXPECT_EQ(3, scanner.scanDirectory(db, section, location, "2019", files, &mediaItems, subdirs, &added, filing));
  ASSERT_EQ(3u, filing.assimilated.size());
  const auto& first = filing.assimilated[0];
  EXPECT_EQ("2019", first.relativeDir);
  EXPECT_EQ(13, first.metadataType);
  EXPECT_EQ(4, first.item->librarySectionId);
  EXPECT_EQ(9, first.item->sectionLocationId);
  ASSERT_EQ(1u, first.item->mediaParts.size());
  EXPECT_EQ(root.file("2019/a.jpg"), first.item->mediaParts[0]->file);
  EXPECT_EQ("2019/a.jpg", first.item->mediaParts[0]->relativePath.string());
  EXPECT_EQ(12, filing.assimilated[1].metadataType);
  // a.jpg and d.png gave new metadata items 100 and 101. b.mov set no new id, so nothing may be
  // added for it even though its media was found.
  EXPECT_EQ((std::vector<int>{100, 101}), added);
  EXPECT_EQ((std::map<int, bool>{{50, true}}), mediaItems);
  EXPECT_EQ((std::vector<std::string>{"Trip"}), names(subdirs));

  // Nothing kept: no media, the kept subfolders still go back; no list needed.
  std::vector<std::string> none = {photo("x.txt")};
  std::vector<fs::path> more = {root.file("A")};
  EXPECT_EQ(0, scanner.scanDirectory(db, section, location, "", none, nullptr, more, nullptr, filing));
  EXPECT_EQ(1u, more.size());
  // Still the three from the first scan, so the folder without kept files handed nothing over.
  EXPECT_EQ(3u, filing.assimilated.size());
}
