// The listing of an open folder: every entry once with the type the file
// system gives, across several batches, and errors told apart from the end.
#include "Library/Scanner/FolderEntries.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace
{
class FolderEntriesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    root = fs::temp_directory_path() / fs::unique_path("folder-entries-%%%%-%%%%");
    fs::create_directories(root);
  }
  void TearDown() override
  {
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Every entry by name with its type, as readdir() gives them.
  static std::map<std::string, unsigned char> Listed(const fs::path& folder)
  {
    std::map<std::string, unsigned char> listed;
    DIR* dir = opendir(folder.c_str());
    while (struct dirent* entry = readdir(dir))
      listed[entry->d_name] = entry->d_type;
    closedir(dir);
    return listed;
  }

  static std::map<std::string, unsigned char> Read(int descriptor, int& error)
  {
    std::map<std::string, unsigned char> read;
    FolderEntries entries(descriptor);
    while (true)
    {
      const char* name = nullptr;
      unsigned char type = DT_UNKNOWN;
      errno = 0;
      entries.next(name, type);
      if (!name)
        break;
      EXPECT_TRUE(read.emplace(name, type).second) << "listed twice: " << name;
    }
    error = errno;
    return read;
  }

  // The root folder's entries through an open descriptor of it.
  std::map<std::string, unsigned char> ReadRoot(int& error)
  {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto read = Read(fd, error);
    ::close(fd);
    return read;
  }

  fs::path root;
};
} // namespace

TEST_F(FolderEntriesTest, EveryEntryOnceWithItsTypeAcrossBatches)
{
  // Long names make the listing several times the reader's batch.
  for (int i = 0; i < 400; ++i)
    std::ofstream(root / (std::string(180, 'a' + i % 26) + std::to_string(i) + ".mkv")) << "x";
  fs::create_directory(root / "Season 01");
  fs::create_symlink(root / "Season 01", root / "link");
  ASSERT_EQ(0, mkfifo((root / "pipe").c_str(), 0600));
  std::ofstream(root / "nom \xff\xfe.mp4") << "x"; // not UTF-8

  int error = -1;
  const auto read = ReadRoot(error);
  EXPECT_EQ(0, error);
  EXPECT_EQ(Listed(root), read);
  EXPECT_EQ(400u + 4u + 2u, read.size()); // with "." and ".."
}

TEST_F(FolderEntriesTest, AnEmptyFolderGivesOnlyItsDots)
{
  int error = -1;
  const auto read = ReadRoot(error);
  EXPECT_EQ(0, error);
  EXPECT_EQ((std::map<std::string, unsigned char>{{".", DT_DIR}, {"..", DT_DIR}}), read);
}

TEST_F(FolderEntriesTest, AnUnreadableDescriptorIsAnErrorNotAnEmptyFolder)
{
  // A descriptor of a file, not a folder; and one that is not open.
  const int file = ::open((root / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  int error = 0;
  EXPECT_TRUE(Read(file, error).empty());
  EXPECT_EQ(ENOTDIR, error);
  ::close(file);

  EXPECT_TRUE(Read(file, error).empty());
  EXPECT_EQ(EBADF, error);

  // No descriptor at all: nothing, and no error.
  EXPECT_TRUE(Read(-1, error).empty());
  EXPECT_EQ(0, error);
}
