/*
 * Runs the file helpers against real files and folders, checking both what they return and what
 * they log. Most tests start from a fixture that lays out the same set of paths, good and bad, and
 * many push them through a table of expected results. Failures come back as false, -1 or an empty
 * string, and the queued log lines are then searched for the matching message or checked to be
 * empty. Because the queue gathers lines during a test, silent calls are checked before those that
 * are meant to log.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include <boost/filesystem.hpp>

#include "CommonFiles.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;
using zarn_test::QueuedLogLines;
using zarn_test::TempDir;

namespace
{
// A folder holding one example of each kind of path the helpers must survive.
class FilesFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_file = m_dir.write("file.txt", "0123456789abcdefghijklmno"); // 25 bytes
    m_empty = m_dir.write("empty.txt", "");
    m_folder = m_dir.file("folder");
    // This child makes m_folder non-empty, which is why a plain delete of it, or a rename of a
    // file onto it, has to fail in later tests.
    fs::create_directories(fs::path(m_folder) / "inner");
    m_emptyFolder = m_dir.file("emptyFolder");
    fs::create_directories(m_emptyFolder);
    m_missing = m_dir.file("missing");
    m_dangling = m_dir.file("dangling");
    // Nothing creates "nowhere", so the link itself exists while following it finds nothing.
    fs::create_symlink(m_dir.file("nowhere"), m_dangling);
    m_underFile = (fs::path(m_file) / "child").string(); // a file stands where a folder is needed
  }

  // Lists the names directly inside a folder. They are sorted because directory_iterator promises
  // no order, so tests can compare the whole listing and notice a leftover temporary file.
  std::vector<std::string> EntriesOf(const std::string& folder) const
  {
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir m_dir;
  std::string m_file, m_empty, m_folder, m_emptyFolder, m_missing, m_dangling, m_underFile;
};
} // namespace

TEST_F(FilesFixture, ExistenceKindAndSizeOfEachKindOfPath)
{
  // A size of -1 means that there is no file size to give, which holds for folders as well as for
  // unreachable paths. It keeps them apart from an empty file, whose size is 0.
  const struct
  {
    std::string path;
    bool exists;
    bool isDirectory;
    int64_t size;
  } cases[] = {
      {m_file, true, false, 25},       {m_empty, true, false, 0},      {m_folder, true, true, -1},
      {m_missing, false, false, -1},   {m_dangling, false, false, -1}, {m_underFile, false, false, -1},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.exists, FileExists(c.path)) << c.path;
    EXPECT_EQ(c.isDirectory, IsDirectory(c.path)) << c.path;
    EXPECT_EQ(c.size, FileSize(c.path)) << c.path;
  }
  // Existence and kind of a missing path are plain answers, not errors.
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "existence"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "IsDirectory failed"));
  // Asking for the size of a missing path, unlike asking whether it exists, does count as an
  // error.
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Couldn't get size of file " + m_missing + ": "));
}

TEST_F(FilesFixture, SameFileWhateverThePathsText)
{
  // Identity is what matters, not content: this twin of m_file must still compare as different.
  const std::string copy = m_dir.write("copy.txt", "0123456789abcdefghijklmno"); // same size and content
  const std::string hardLink = m_dir.file("hard.txt");
  fs::create_hard_link(m_file, hardLink);
  const std::string symbolicLink = m_dir.file("link.txt");
  fs::create_symlink(m_file, symbolicLink);
  const std::string roundabout = (fs::path(m_folder) / ".." / "file.txt").string();
  // Two paths match when they lead to the same existing file or folder. A path that leads nowhere
  // matches nothing, not even itself, hence false for m_missing and m_dangling paired with
  // themselves.
  const struct
  {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {m_file, m_file, true},        {m_file, roundabout, true},   {m_file, hardLink, true},
      {m_file, symbolicLink, true},  {m_file, copy, false},        {m_file, m_empty, false},
      {m_file, m_missing, false},    {m_missing, m_missing, false}, {m_dangling, m_dangling, false},
      {m_folder, m_folder, true},    {m_folder, m_file, false},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.same, IsSameFile(c.a, c.b)) << c.a << " and " << c.b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(c.same, IsSameFile(c.b, c.a)) << c.b << " and " << c.a;
  }
}

TEST_F(FilesFixture, ReadFileRanges)
{
  // An offset of -1 reads from the start and a size of -1 reads to the end. Ranges are cut to the
  // file: offset 20 with size 100 leaves only the last 5 of the 25 bytes, "klmno", and offset 100
  // leaves none.
  const struct
  {
    std::string path;
    intmax_t offset;
    intmax_t size;
    std::string expected;
  } cases[] = {
      {m_file, -1, -1, "0123456789abcdefghijklmno"},
      {m_file, 10, -1, "abcdefghijklmno"},
      {m_file, 0, 4, "0123"},
      {m_file, 20, 100, "klmno"},
      {m_file, 100, -1, ""},
      {m_empty, -1, -1, ""},
      {m_missing, -1, -1, ""},
      {m_folder, -1, -1, ""},
      {m_dangling, -1, -1, ""},
      {m_underFile, -1, -1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ReadFile(c.path, c.offset, c.size)) << c.path << " " << c.offset << " " << c.size;
  // Unreadable paths give an empty string without a log line, so a caller cannot tell them from an
  // empty file by the result.
  EXPECT_TRUE(QueuedLogLines().empty());
}

TEST_F(FilesFixture, DeleteFileOfEachKind)
{
  // The result says whether the path is gone afterwards, so a missing path counts as deleted. Only
  // m_folder fails, because it still holds "inner".
  const struct
  {
    std::string path;
    bool deleted;
  } cases[] = {
      {m_file, true}, {m_emptyFolder, true}, {m_dangling, true}, {m_missing, true}, {m_folder, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.deleted, DeleteFile(fs::path(c.path), false)) << c.path;
  EXPECT_TRUE(fs::exists(m_folder));
  // symlink_status looks at the link itself. fs::exists would follow it and answer false even if
  // the dangling link were still there.
  EXPECT_FALSE(fs::symlink_status(m_dangling).type() == fs::symlink_file);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Couldn't delete the file " + m_folder + ": "));
  // Five deletes ran, and only the one that failed may have logged.
  EXPECT_EQ(1u, QueuedLogLines().size());
}

TEST_F(FilesFixture, SilentDeleteLogsNothing)
{
  EXPECT_FALSE(DeleteFile(fs::path(m_folder), true));
  EXPECT_TRUE(QueuedLogLines().empty());
}

TEST_F(FilesFixture, DeletePathRemovesTreesAndAcceptsMissing)
{
  EXPECT_TRUE(DeletePath(m_folder));
  EXPECT_FALSE(fs::exists(m_folder));
  EXPECT_TRUE(DeletePath(m_missing));
  EXPECT_TRUE(MoveToTrash(m_file));
  EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(FilesFixture, DeleteDirectoryIfEmpty)
{
  // A folder with entries and a missing folder both give false, and neither is logged, so false
  // alone does not mean that the folder still exists.
  EXPECT_FALSE(DeleteDirectoryIfEmpty(m_folder));
  EXPECT_TRUE(fs::exists(m_folder));
  EXPECT_TRUE(DeleteDirectoryIfEmpty(m_emptyFolder));
  EXPECT_FALSE(fs::exists(m_emptyFolder));
  EXPECT_FALSE(DeleteDirectoryIfEmpty(m_missing));
  EXPECT_TRUE(QueuedLogLines().empty());
}

TEST_F(FilesFixture, CreateDirectories)
{
  const std::string nested = m_dir.file("a/b/c");
  EXPECT_TRUE(CreateDirectories(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  // A folder that already exists is a success, and its contents stay as they are.
  EXPECT_TRUE(CreateDirectories(m_folder));
  EXPECT_TRUE(fs::exists(fs::path(m_folder) / "inner"));
  EXPECT_TRUE(QueuedLogLines().empty());

  // The second argument only silences the log; the file in the way makes both calls fail.
  EXPECT_FALSE(CreateDirectories(m_underFile, true));
  EXPECT_TRUE(QueuedLogLines().empty());
  EXPECT_FALSE(CreateDirectories(m_underFile, false));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error creating directory " + m_underFile + ": "));
}

TEST_F(FilesFixture, CopyFile)
{
  const std::string copy = m_dir.file("copy.txt");
  EXPECT_TRUE(CopyFile(m_file, copy));
  EXPECT_EQ(zarn_test::ReadFile(m_file), zarn_test::ReadFile(copy));
  // An existing target is never overwritten.
  EXPECT_FALSE(CopyFile(m_empty, copy));
  // Still 25 bytes and not the 0 of m_empty, so the refused copy did not truncate its target.
  EXPECT_EQ(25, FileSize(copy));
  EXPECT_FALSE(CopyFile(m_missing, m_dir.file("other")));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Couldn't copy file " + m_missing + " to "));
}

TEST_F(FilesFixture, MoveFile)
{
  const std::string target = m_dir.file("moved.txt");
  EXPECT_TRUE(MoveFile(m_file, target));
  EXPECT_FALSE(fs::exists(m_file));
  EXPECT_EQ(25, FileSize(target));

  // The silent call goes first, since the error line of the other one would spoil the check for an
  // empty queue.
  EXPECT_FALSE(MoveFile(m_missing, target, true));
  EXPECT_TRUE(QueuedLogLines().empty());
  EXPECT_FALSE(MoveFile(m_missing, target, false));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Couldn't rename file " + m_missing + " to " + target));
}

TEST(CommonFilesTest, MoveAndCopyAcrossFileSystems)
{
  // /dev/shm is a tmpfs on Linux; the test folder normally lives on another file system.
  if (!fs::is_directory("/dev/shm"))
    GTEST_SKIP() << "no /dev/shm";
  TempDir dir;
  struct stat a, b;
  ASSERT_EQ(0, stat(dir.path().c_str(), &a));
  ASSERT_EQ(0, stat("/dev/shm", &b));
  // A rename cannot cross file systems, so the move is only put to the test when the two device
  // numbers differ.
  if (a.st_dev == b.st_dev)
    GTEST_SKIP() << "temporary folder shares /dev/shm's file system";
  std::string source = dir.write("source.bin", "payload");
  // unique_path replaces each % with a random hex digit, which keeps runs at the same time from
  // colliding in the shared folder.
  fs::path target = fs::path("/dev/shm") / fs::unique_path("zarn-move-%%%%%%%%");
  EXPECT_TRUE(MoveFile(source, target));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ("payload", zarn_test::ReadFile(target.string()));
  const std::string back = dir.file("back.bin");
  EXPECT_TRUE(CopyFile(target, back));
  EXPECT_EQ("payload", zarn_test::ReadFile(back));
  // The target lies outside the temporary folder, so the test has to remove it itself.
  fs::remove(target);
}

TEST_F(FilesFixture, WritableProbes)
{
  const std::string probe = m_dir.file("probe");
  EXPECT_TRUE(IsFileWritable(probe));
  EXPECT_FALSE(fs::exists(probe));
  EXPECT_TRUE(IsDirWritable(m_dir.path()));
  // The full listing shows that neither probe left a file behind.
  EXPECT_EQ(std::vector<std::string>({"dangling", "empty.txt", "emptyFolder", "file.txt", "folder"}),
            EntriesOf(m_dir.path()));
  EXPECT_TRUE(QueuedLogLines().empty());

  EXPECT_FALSE(IsDirWritable(m_missing, true));
  EXPECT_TRUE(QueuedLogLines().empty());
  EXPECT_FALSE(IsDirWritable(m_missing));
  // The message continues with a slash after the folder name: the folder is probed by creating a
  // file inside it. One failure thus leaves an error about that file and a warning about the
  // folder.
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "IsFileWritable: failed to create file '" + m_missing + "/"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "IsDirWritable: directory '" + m_missing + "' is not writable"));
}

TEST_F(FilesFixture, PathOnline)
{
  // A folder with entries is online either way. For an empty one insideLibrary decides, and a path
  // that does not lead to a folder is offline.
  const struct
  {
    std::string path;
    bool insideLibrary;
    bool online;
  } cases[] = {
      {m_folder, false, true},       {m_folder, true, true},       {m_emptyFolder, false, false},
      // An empty folder inside a mounted library is simply empty, not offline.
      {m_emptyFolder, true, true},   {m_missing, false, false},    {m_dangling, false, false},
      {m_file, false, false},        {m_underFile, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.online, IsPathOnline(c.path, c.insideLibrary)) << c.path << " " << c.insideLibrary;
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Failed to create iterator to " + m_file + ": "));
}

TEST(CommonFilesTest, SymbolicLinkLoopIsReportedNotThrown)
{
  TempDir dir;
  const std::string loop = dir.file("loop");
  // A link to itself can never be resolved. The system reports that as an error of its own and not
  // as a missing file, so FileExists logs here although it stays silent for m_missing.
  fs::create_symlink(loop, loop);
  EXPECT_FALSE(FileExists(loop));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Couldn't check for the existence of file " + loop + ": "));
  EXPECT_FALSE(IsDirectory(loop));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "IsDirectory failed "));
  EXPECT_FALSE(IsPathOnline(loop, true));
  EXPECT_EQ(-1, FileSize(loop));
  EXPECT_EQ("", ReadFile(loop));
  EXPECT_FALSE(CreateDirectories(loop, true));
}

TEST_F(FilesFixture, MissingLibraryFolderIsOfflineEvenWithReachableParent)
{
  // The parent m_dir has entries, but the library folder itself is gone (an
  // unmounted share): treating it as online would delete its media.
  EXPECT_FALSE(IsPathOnline(m_missing, true));
  EXPECT_FALSE(IsPathOnline(m_dangling, true));
  EXPECT_TRUE(QueuedLogLines().empty());
}

TEST(CommonFilesTest, FormatBytes)
{
  // Units change at powers of 1024, with a decimal shown only when needed: 1536 / 1024 gives
  // "1.5kB". The unit is picked before rounding, so 1048575, one byte short of 1MB, reads
  // "1024kB". The largest 64-bit value is just below 16 * 2^60 and rounds up to "16EB".
  const struct
  {
    uint64_t size;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1kB"},
      {1536, "1.5kB"},
      {10240, "10kB"},
      {1048575, "1024kB"},
      {1048576, "1MB"},
      {1610612736ull, "1.5GB"},
      {1099511627776ull, "1TB"},
      {0xFFFFFFFFFFFFFFFFull, "16EB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, FormatBytes(c.size)) << c.size;
}

TEST(CommonFilesTest, DiskSpaceKeeps100MiBInReserve)
{
  TempDir dir;
  fs::space_info info = fs::space(dir.path());
  const int64_t reserve = 104857600;
  if (info.available < static_cast<uintmax_t>(reserve) + 1)
    GTEST_SKIP() << "not enough free space to probe the reserve";
  // Other processes may change the free space between calls; a small margin on
  // the side that must pass keeps the test stable.
  const int64_t available = static_cast<int64_t>(info.available);
  // The margin is 1 MiB on either side of the limit. This request would leave 101 MiB free and
  // passes; the next would leave 99 MiB, less than the reserve, and is refused.
  EXPECT_TRUE(HasAvailableDiskSpace(dir.path(), available - reserve - (1 << 20), true));
  EXPECT_FALSE(HasAvailableDiskSpace(dir.path(), available - reserve + (1 << 20)));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "Low disk space: "));
  EXPECT_FALSE(HasAvailableDiskSpace(dir.path(), available + 1));
}

TEST(CommonFilesTest, DiskSpaceOfMissingPathIsAssumedAvailable)
{
  TempDir dir;
  // When the free space cannot be read the answer is true, with an error in the log, so true does
  // not prove that the space was measured.
  EXPECT_TRUE(HasAvailableDiskSpace(dir.file("missing/deeper"), 1));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Failed to calculate available disk space for path '"));
}

TEST_F(FilesFixture, SafelyWriteFileReplacesContentAndKeepsMode)
{
  // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a mode that
  // was not carried over would show.
  ASSERT_EQ(0, chmod(m_file.c_str(), 0640));
  EXPECT_TRUE(SafelyWriteFile(m_file, "new content"));
  EXPECT_EQ("new content", zarn_test::ReadFile(m_file));
  struct stat st;
  ASSERT_EQ(0, stat(m_file.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);

  const std::string created = m_dir.file("created.xml");
  // The explicit length keeps the zero byte and the "b" after it; without it the string would end
  // at "a".
  std::string binary("a\0b", 3);
  EXPECT_TRUE(SafelyWriteFile(created, binary));
  EXPECT_EQ(binary, zarn_test::ReadFile(created));
  ASSERT_EQ(0, stat(created.c_str(), &st));
  // umask can only be read by setting it, so the old value is put straight back.
  mode_t mask = umask(0);
  umask(mask);
  // A new file gets the ordinary mode, for example 0644 with a mask of 022, and not the 0600 with
  // which mkstemp creates its files.
  EXPECT_EQ(0666u & ~mask, st.st_mode & 07777) << std::oct << st.st_mode;
  EXPECT_TRUE(QueuedLogLines().empty());
}

TEST_F(FilesFixture, SafelyWriteFileRenameFailureRemovesTemporaryFile)
{
  // A non-empty folder where the file should be: the rename must fail.
  EXPECT_FALSE(SafelyWriteFile(m_folder, "data"));
  EXPECT_TRUE(fs::is_directory(fs::path(m_folder) / "inner"));
  EXPECT_EQ(std::vector<std::string>({"dangling", "empty.txt", "emptyFolder", "file.txt", "folder"}),
            EntriesOf(m_dir.path()));
  auto lines = QueuedLogLines();
  ASSERT_EQ(1u, lines.size());
  // The temporary file sits beside its target, with ".tmp.XX" and six more characters added to the
  // name. That keeps both on one file system, as rename requires. Error 21 is EISDIR on Linux.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("ERROR rename\\(" + m_folder +
                                                    "\\.tmp\\.XX[A-Za-z0-9]{6}, " + m_folder + "\\) failed: .* \\(21\\)")))
      << lines[0];
}

TEST_F(FilesFixture, SafelyWriteFileIntoMissingFolderFails)
{
  const std::string target = m_missing + "/Preferences.xml";
  EXPECT_FALSE(SafelyWriteFile(target, "data"));
  EXPECT_FALSE(fs::exists(m_missing));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, target));
}

TEST_F(FilesFixture, SafelyWriteFileShortWriteLeavesTargetUntouched)
{
  // A file-size limit makes the write fail part way, as a full disk would.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit limited = old;
  // Only the soft limit is lowered, because an unprivileged process may not raise a hard limit
  // again. With SIGXFSZ ignored, writing past 4096 bytes fails with an error where the signal
  // would otherwise end the process.
  limited.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
  bool written = SafelyWriteFile(m_file, std::string(100000, 'x'));
  // Restored before any check, so that a failing expectation cannot leave the rest of the process
  // with the small limit.
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_FALSE(written);
  // The old content survives because the new data goes to the temporary file first and the target
  // is only replaced by the rename.
  EXPECT_EQ("0123456789abcdefghijklmno", zarn_test::ReadFile(m_file));
  EXPECT_EQ(std::vector<std::string>({"dangling", "empty.txt", "emptyFolder", "file.txt", "folder"}),
            EntriesOf(m_dir.path()));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error while writing to file, errno="));
}

TEST_F(FilesFixture, OpenFileAndDescriptorReads)
{
  int fd = OpenFile(m_file, O_RDONLY);
  ASSERT_NE(-1, fd);
  std::string data;
  EXPECT_EQ(5, Seek(fd, 5, SEEK_SET));
  // Reading starts where Seek left the descriptor, so bytes 5 to 9 come back, and the next read
  // continues at byte 10.
  EXPECT_TRUE(ReadFileAtLeast(fd, data, 5));
  EXPECT_EQ("56789", data);
  EXPECT_FALSE(ReadFileAtLeast(fd, data, 100));
  // Only 15 bytes were left, yet the buffer has the full requested size. After a failed read
  // data.size() does not tell how much was really read.
  EXPECT_EQ(100u, data.size());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Hit end of file while trying to read 100 bytes."));
  close(fd);

  // Linux lets a folder be opened for reading; the failure only comes with the read, as error 21,
  // EISDIR.
  fd = OpenFile(m_folder, O_RDONLY);
  ASSERT_NE(-1, fd);
  EXPECT_FALSE(ReadFileAtLeast(fd, data, 1));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Error while reading from file, errno=21"));
  close(fd);
  // Descriptor -1 is never valid, which gives error 9, EBADF.
  EXPECT_EQ(-1, Seek(-1, 0, SEEK_SET));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Error seeking in file to offset 0 - 9"));
}

TEST_F(FilesFixture, OpenFileFailuresAreLogged)
{
  EXPECT_EQ(-1, OpenFile(m_missing, O_RDONLY));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error opening file '" + m_missing + "' - "));
  EXPECT_FALSE(IsFileAccessible(m_dangling));
  EXPECT_TRUE(IsFileAccessible(m_file));
}

TEST_F(FilesFixture, WriteFileAtLeastWritesEverything)
{
  const std::string target = m_dir.file("out.bin");
  int fd = OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_NE(-1, fd);
  // One MiB is more than a single write call is bound to accept, so the size check afterwards
  // matters.
  std::string payload(1 << 20, 'z');
  EXPECT_TRUE(WriteFileAtLeast(fd, payload.data(), payload.size()));
  close(fd);
  EXPECT_EQ(static_cast<int64_t>(payload.size()), FileSize(target));
  EXPECT_FALSE(WriteFileAtLeast(-1, "x", 1));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Error while writing to file, errno=9"));
}

TEST(CommonFilesTest, OpenTempFileNamesAnEmptyPath)
{
  // The path is both input and output: left empty, it receives a generated name in the system's
  // temporary folder.
  fs::path p;
  int fd = OpenTempFile(p, false);
  ASSERT_NE(-1, fd);
  close(fd);
  EXPECT_EQ(fs::temp_directory_path(), p.parent_path());
  // Four groups of four hex digits are what unique_path produces by default.
  EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("[0-9a-f]{4}(-[0-9a-f]{4}){3}")));
  fs::remove(p);
}

TEST_F(FilesFixture, OpenTempFileTruncatesUnlessAppending)
{
  // A path that is already set is used as it stands. The second argument then decides whether the
  // 25 bytes are kept (true) or cut to 0 (false).
  fs::path p = m_file;
  int fd = OpenTempFile(p, true);
  ASSERT_NE(-1, fd);
  close(fd);
  EXPECT_EQ(25, FileSize(p));
  fd = OpenTempFile(p, false);
  ASSERT_NE(-1, fd);
  close(fd);
  EXPECT_EQ(0, FileSize(p));
  fs::path bad = m_underFile;
  EXPECT_EQ(-1, OpenTempFile(bad, false));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Could not open temporary file: " + m_underFile));
}

TEST(CommonFilesTest, WriteToTempFile)
{
  std::string path = WriteToTempFile("jpg", "image");
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                               std::regex("[0-9a-f]{4}(-[0-9a-f]{4}){3}\\.jpg")))
      << path;
  EXPECT_EQ("image", zarn_test::ReadFile(path));
  fs::remove(path);
  // The dot is added even when the extension is empty, so the name ends in one.
  path = WriteToTempFile("", "");
  EXPECT_EQ('.', path.back());
  fs::remove(path);
}

TEST(CommonFilesTest, UuidsAreVersion4AndDistinct)
{
  // The third group starts with the version, 4. The fourth starts with the variant bits 10, which
  // leaves 8, 9, a or b as its first digit.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string a = CreateUuid(), b = CreateUuid();
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_TRUE(std::regex_match(b, shape)) << b;
  EXPECT_NE(a, b);
}

TEST_F(FilesFixture, CreationTime)
{
  struct stat st;
  ASSERT_EQ(0, stat(m_file.c_str(), &st));
  // The value is st_ctime, the time of the last change to the inode, so a chmod or a new hard link
  // moves it too.
  EXPECT_EQ(st.st_ctime, boost::filesystem::creation_time(m_file));
  EXPECT_EQ(-1, boost::filesystem::creation_time(m_missing));
}

TEST(CommonFilesTest, PlatformConstants)
{
  // Fixed answers on this platform: even the existing root folder is not "available", and "C:" is
  // not a drive.
  EXPECT_FALSE(IsFileAvailable("/"));
  EXPECT_FALSE(IsWindowsDrive("C:"));
  fs::path p;
  EXPECT_EQ(-1, OpenDeletableTempFileForWindows(p, false));
  EXPECT_TRUE(p.empty());
  // The flag starts out false, so this check has to come before the setter.
  EXPECT_FALSE(IsInteractive());
  SetIsInteractive(true);
  EXPECT_TRUE(IsInteractive());
}
