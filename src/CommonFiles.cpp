/*
 * Wraps POSIX calls and Boost file operations: opening, reading, writing, testing, copying, moving
 * and deleting, with failure told by the return value and often by a log line. Whole-buffer writes
 * build on WriteWhole, the existence and directory tests on ReadStatus, and plain copies and moves
 * between file systems share CopyRegularFile. SafelyWriteFile joins several parts: it fills a
 * temporary file beside the target and then renames it over the target, so that a reader finds
 * either the old content or the new.
 */
#include "CommonFiles.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/optional.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "Log.h"
#include "PathUtils.h"
#include "RunProblems.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;
using boost::system::error_code;

bool g_isInteractive = false;

bool IsInteractive()
{
  return g_isInteractive;
}

void SetIsInteractive(bool interactive)
{
  g_isInteractive = interactive;
}

time_t boost::filesystem::creation_time(const std::string& fileName)
{
  struct stat st;
  if (stat(fileName.c_str(), &st) != 0)
    return -1;
  return st.st_ctime;
}

// ---------------------------------------------------------------------------
// Descriptors

int OpenFile(const fs::path& file, int mode)
{
  // open reads a mode argument only when it may create the file; the umask can still take bits
  // away from 0644.
  int fd = (mode & O_CREAT) ? open(file.c_str(), mode, 0644) : open(file.c_str(), mode);
  if (fd == -1)
  {
    // Copied at once, because the calls that follow may change errno.
    int err = errno;
    Log::Out(LOG_LEVEL_ERROR, "Error opening file '%s' - %s (%d)", file.c_str(), strerror(err), err);
  }
  return fd;
}

int OpenTempFile(fs::path& p, bool append)
{
  try
  {
    // An empty p receives a random name in the temporary folder, and the caller learns it through
    // the reference. The caller owns both the descriptor and the file.
    if (p.empty())
      p = fs::temp_directory_path() / fs::unique_path("%%%%-%%%%-%%%%-%%%%");
    int fd = OpenFile(p, O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC));
    if (fd == -1)
      Log::Out(LOG_LEVEL_ERROR, "Could not open temporary file: %s", p.c_str());
    return fd;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't create a temporary file: %s", e.what());
    return -1;
  }
}

int OpenDeletableTempFileForWindows(fs::path&, bool)
{
  return -1;
}

// Really opens the file, so the answer follows the rights of this process; a failure is logged by
// OpenFile.
bool IsFileAccessible(const fs::path& p)
{
  int fd = OpenFile(p, O_RDONLY);
  if (fd == -1)
    return false;
  close(fd);
  return true;
}

// Returns the new position counted from the start of the file, or -1; the FILE overload below
// returns 0 for success instead.
int64_t Seek(int fd, int64_t offset, int whence)
{
  off_t result = lseek(fd, offset, whence);
  if (result == -1)
    Log::Out(LOG_LEVEL_ERROR, "Error seeking in file to offset %lld - %d", static_cast<long long>(offset), errno);
  return result;
}

int Seek(FILE* fp, int64_t offset, int whence)
{
  int result = fseeko(fp, offset, whence);
  if (result == -1)
    Log::Out(LOG_LEVEL_ERROR, "Error seeking in file to offset %lld - %d", static_cast<long long>(offset), errno);
  return result;
}

// Loops because read may give fewer bytes than asked, as a pipe does. After a failure data still
// has the size count, with a rest that was not filled from the file, so its content counts only
// when the result is true.
bool ReadFileAtLeast(int fd, std::string& data, std::size_t count)
{
  data.resize(count);
  std::size_t done = 0;
  while (done < count)
  {
    ssize_t n = read(fd, &data[done], count - done);
    if (n == -1)
    {
      // A signal came before any byte was read; the same read is tried again.
      if (errno == EINTR)
        continue;
      Log::Out(LOG_LEVEL_ERROR, "Error while reading from file, errno=%d", errno);
      return false;
    }
    if (n == 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "Hit end of file while trying to read %zu bytes.", count);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns 0 or an errno value and logs nothing itself. Bytes written before a failure stay in the
// file.
int WriteWhole(int fd, const void* buffer, std::size_t count) noexcept
{
  // A write that keeps returning 0 would spin for ever; a few in a row mean the
  // descriptor accepts nothing more.
  constexpr int kMaxZeroWrites = 16;
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  int zeroWrites = 0;
  while (done < count)
  {
    const ssize_t n = write(fd, bytes + done, count - done);
    if (n == -1)
    {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
    {
      if (++zeroWrites >= kMaxZeroWrites)
        return ENOSPC;
      continue;
    }
    // Any progress starts the count anew, so only zero writes in a row end the loop.
    zeroWrites = 0;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

bool WriteFileAtLeast(int fd, const void* buffer, std::size_t count)
{
  const int err = WriteWhole(fd, buffer, count);
  if (err == 0)
    return true;
  Log::Out(LOG_LEVEL_ERROR, "Error while writing to file, errno=%d", err);
  errno = err; // callers report the cause in their own words
  return false;
}

// ---------------------------------------------------------------------------
// Tests on paths

namespace
{
// The status of a path, or none when it cannot be read; a missing path is not
// an error, any other failure is reported through logFailure with its reason.
template <typename LogFailure>
boost::optional<fs::file_status> ReadStatus(const fs::path& p, LogFailure logFailure)
{
  try
  {
    error_code ec;
    fs::file_status st = fs::status(p, ec);
    // Looked at before ec, because Boost may set ec for a missing path too, and that case must not
    // be logged.
    if (st.type() == fs::file_not_found)
      return fs::file_status(fs::file_not_found);
    if (ec)
    {
      logFailure(ec.message().c_str());
      return boost::none;
    }
    return st;
  }
  catch (const std::exception& e)
  {
    logFailure(e.what());
    return boost::none;
  }
}
} // namespace

// A path whose status cannot be read counts as not existing, after a log line. Symbolic links are
// followed, so a link to a missing target does not exist either.
bool FileExists(const fs::path& p)
{
  auto st = ReadStatus(p, [&](const char* reason) {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't check for the existence of file %s: %s", p.c_str(), reason);
  });
  return st && fs::exists(*st);
}

bool IsDirectory(const fs::path& p)
{
  auto st = ReadStatus(p, [](const char* reason) { Log::Out(LOG_LEVEL_ERROR, "IsDirectory failed %s", reason); });
  return st && fs::is_directory(*st);
}

bool IsDirectory(const fs::directory_iterator& iter)
{
  return IsDirectory(iter->path());
}

bool IsFileAvailable(const fs::path&)
{
  return false;
}

// POSIX paths have no drive letters, so no text names a drive.
bool IsWindowsDrive(const std::string&)
{
  return false;
}

int64_t FileSize(const fs::path& p)
{
  try
  {
    error_code ec;
    // Boost gives an error for a directory, so that yields -1; 0 means a file that is really
    // empty.
    uintmax_t size = fs::file_size(p, ec);
    if (ec)
    {
      Log::Out(LOG_LEVEL_ERROR, "Couldn't get size of file %s: %s", p.c_str(), ec.message().c_str());
      return -1;
    }
    return static_cast<int64_t>(size);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't get size of file %s: %s", p.c_str(), e.what());
    return -1;
  }
}

bool IsSameFile(const std::string& a, const std::string& b)
{
  error_code ec;
  // Compares the files behind the paths, not the names, so two hard links to one file are the
  // same. A path that cannot be examined gives false.
  const bool same = fs::equivalent(pathify(precompose(a)), pathify(precompose(b)), ec);
  return !ec && same;
}

// Tests by creating the file, writing one byte and removing it, so whatever stood at p is lost.
// Pass a name that is not in use, as IsDirWritable does.
bool IsFileWritable(const fs::path& p, bool silently)
{
  {
    std::ofstream out(p.string(), std::ios::binary | std::ios::trunc);
    if (out)
      out.put('\0');
    // The byte may still sit in the stream's buffer; closing writes it out, so a full disk shows
    // in the test that follows.
    if (out)
      out.close();
    if (!out)
    {
      int err = errno;
      if (!silently)
        Log::Out(LOG_LEVEL_ERROR, "IsFileWritable: failed to create file '%s': %s", p.c_str(), strerror(err));
      return false;
    }
  }
  // The write has already succeeded, so a failed removal is only a warning and the answer stays
  // true.
  error_code ec;
  fs::remove(p, ec);
  if (ec && !silently)
    Log::Out(LOG_LEVEL_WARNING, "IsFileWritable: failed to remove temporary file '%s': %s", p.c_str(),
             ec.message().c_str());
  return true;
}

bool IsDirWritable(const fs::path& path, bool silently)
{
  // A fresh random name keeps the test from touching a file that is already in the folder.
  bool writable = IsFileWritable(path / CreateUuid(), silently);
  if (!writable && !silently)
    Log::Out(LOG_LEVEL_WARNING, "IsDirWritable: directory '%s' is not writable", path.c_str());
  return writable;
}

namespace
{
enum class FolderState
{
  Unreachable,
  Empty,
  HasEntries
};

// errorFormat must hold exactly two %s, for the folder and then the reason.
FolderState ProbeFolder(const fs::path& folder, const char* errorFormat)
{
  error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec)
  {
    Log::Out(LOG_LEVEL_ERROR, errorFormat, folder.c_str(), ec.message().c_str());
    return FolderState::Unreachable;
  }
  // A default-constructed iterator marks the end, so a new iterator equal to it has found no
  // entry.
  return it == fs::directory_iterator() ? FolderState::Empty : FolderState::HasEntries;
}
} // namespace

bool IsPathOnline(const fs::path& path, bool insideLibrary)
{
  // A missing folder is always offline: were it online because its parent is
  // reachable, the end of a scan would remove the media of an unmounted folder.
  if (!FileExists(path))
    return false;

  FolderState state = ProbeFolder(path, "Failed to create iterator to %s: %s");
  if (state == FolderState::HasEntries)
    return true;
  // An empty folder may be a mount point with nothing mounted, so by itself it counts as offline.
  // Inside a library it is online when its parent can be listed and has an entry.
  if (state == FolderState::Empty && insideLibrary)
    return ProbeFolder(path.parent_path(), "Failed to create parent iterator to %s: %s") == FolderState::HasEntries;
  return false;
}

bool HasAvailableDiskSpace(const fs::path& path, int64_t spaceNeeded, bool quiet)
{
  constexpr uintmax_t kReserve = 104857600; // 100 MiB kept free for everything else on the volume
  error_code ec;
  fs::space_info info = fs::space(path, ec);
  // Unknown free space counts as enough, here and in the next test, so a volume that cannot be
  // measured does not stop the caller.
  if (ec)
  {
    Log::Out(LOG_LEVEL_ERROR, "Failed to calculate available disk space for path '%s': %d (%s)", path.c_str(),
             ec.value(), ec.message().c_str());
    return true;
  }
  // Boost marks a figure it could not determine with the largest value of the type.
  if (info.available == std::numeric_limits<uintmax_t>::max())
  {
    Log::Out(LOG_LEVEL_WARNING, "Unable to calculate available disk space for path '%s'", path.c_str());
    return true;
  }
  uintmax_t needed = spaceNeeded > 0 ? static_cast<uintmax_t>(spaceNeeded) : 0;
  // The first test keeps the unsigned subtraction from wrapping round to a huge number. With 150
  // MiB available and 60 MiB needed, 90 MiB would remain, which is below the reserve, so the
  // answer is false.
  if (info.available < needed || info.available - needed < kReserve)
  {
    Log::Out(LOG_LEVEL_WARNING, "Low disk space: %s source file, %s capacity, %s available on %s",
             FormatBytes(static_cast<uint64_t>(spaceNeeded)).c_str(), FormatBytes(info.capacity).c_str(),
             FormatBytes(info.available).c_str(), path.c_str());
    return false;
  }
  if (!quiet)
    Log::Out(LOG_LEVEL_VERBOSE, "Sufficient disk space: %s source file, %s capacity, %s available on %s",
             FormatBytes(static_cast<uint64_t>(spaceNeeded)).c_str(), FormatBytes(info.capacity).c_str(),
             FormatBytes(info.available).c_str(), path.c_str());
  return true;
}

std::string FormatBytes(uint64_t size)
{
  char buf[64];
  if (size < 1024)
  {
    snprintf(buf, sizeof(buf), "%lldB", static_cast<long long>(size));
    return buf;
  }
  int unit = 0;
  // Stops one division by 1024 short, and the floating-point division below does the last one to
  // keep a fraction. 1572864 is shifted once to 1536 with unit 1, and 1536 / 1024 prints as
  // "1.5MB".
  while (unit < 8 && size >= 1048576)
  {
    size >>= 10;
    ++unit;
  }
  snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(size) / 1024.0);
  std::string number = buf;
  // Cuts zeros only as far as the point, which then goes too: "10.00" becomes "10." and then "10",
  // keeping the zero of the whole number.
  while (!number.empty() && number.back() == '0')
    number.pop_back();
  if (!number.empty() && number.back() == '.')
    number.pop_back();
  // Eight shifts reach the last letter, so the index never leaves the table.
  static const char kUnits[] = "kMGTPEZY";
  snprintf(buf, sizeof(buf), "%s%cB", number.c_str(), kUnits[unit]);
  return buf;
}

// ---------------------------------------------------------------------------
// Operations on paths

namespace
{
// Copies a regular file's bytes and mode to target. Boost's copy_file is not
// used: this Boost release tries copy_file_range, which some kernels refuse
// across file systems (EXDEV), and then leaves an empty target behind.
void CopyRegularFile(const fs::path& source, const fs::path& target, bool overwrite, error_code& ec)
{
  ec.clear();
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in == -1)
  {
    ec.assign(errno, boost::system::system_category());
    return;
  }
  struct stat st;
  // Stays -1 unless the target was opened here, so the cleanup below never unlinks a file that
  // O_EXCL refused to replace.
  int out = -1;
  // Each failing branch sets ec, which skips the copy loop and leads straight to the cleanup. The
  // type is checked on the open descriptor, so it belongs to the very file that will be read.
  if (fstat(in, &st) != 0)
    ec.assign(errno, boost::system::system_category());
  else if (!S_ISREG(st.st_mode))
    ec = boost::system::errc::make_error_code(boost::system::errc::operation_not_supported);
  else if ((out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL), st.st_mode & 07777)) == -1)
    ec.assign(errno, boost::system::system_category());

  std::vector<char> buffer(1 << 20);
  while (!ec)
  {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0)
      break;
    if (n == -1)
    {
      // An interrupted read leaves ec clear, so the loop simply reads again.
      if (errno != EINTR)
        ec.assign(errno, boost::system::system_category());
      continue;
    }
    // write may take only part of the buffer; done moves on until all n bytes are out or an error
    // is set.
    for (ssize_t done = 0; done < n && !ec;)
    {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w > 0)
        done += w;
      else if (w == -1 && errno == EINTR)
        continue;
      else
        ec.assign(w == 0 ? ENOSPC : errno, boost::system::system_category());
    }
  }
  close(in);
  if (out != -1)
  {
    // close can report a write error that was held back. An earlier error is kept, since it is the
    // first cause.
    if (close(out) != 0 && !ec)
      ec.assign(errno, boost::system::system_category());
    if (ec)
      unlink(target.c_str()); // a partial copy must not pass for the file
  }
}
} // namespace

bool CopyFile(const fs::path& source, const fs::path& target)
{
  try
  {
    error_code ec;
    // symlink_status does not follow links, so a link to a regular file goes to fs::copy, as a
    // directory does. A regular file is copied without overwriting: an existing target is an
    // error.
    if (fs::symlink_status(source, ec).type() == fs::regular_file)
      CopyRegularFile(source, target, false, ec);
    else
      fs::copy(source, target, ec);
    if (ec)
    {
      Log::Out(LOG_LEVEL_ERROR, "Couldn't copy file %s to %s: %s", source.c_str(), target.c_str(),
               ec.message().c_str());
      // ec holds an errno value from a system call when its category is the system one.
      if (ec.category() == boost::system::system_category())
        RunProblems::NoteIfDiskFull(ec.value(), target.string());
      return false;
    }
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't copy file %s to %s: %s", source.c_str(), target.c_str(), e.what());
    return false;
  }
}


bool MoveFile(const fs::path& source, const fs::path& target, bool silently)
{
  error_code ec;
  fs::rename(source, target, ec);
  // rename works only within one file system; between two, a copy followed by a delete takes its
  // place. The copy overwrites because rename would also have replaced an existing target file.
  if (ec == boost::system::errc::cross_device_link)
  {
    CopyRegularFile(source, target, true, ec);
    // The source is deleted only after a complete copy. If that deletion fails, the move still
    // counts as done and the source remains.
    if (!ec)
      DeleteFile(source, silently);
  }
  if (ec && !silently)
    Log::Out(LOG_LEVEL_ERROR, "Couldn't rename file %s to %s: %s", source.c_str(), target.c_str(),
             ec.message().c_str());
  return !ec;
}

bool DeleteFile(const fs::path& p, bool silently)
{
  error_code ec;
  // remove sets no error for a missing path, so deleting what is not there succeeds. A directory
  // is removed only when it is empty.
  fs::remove(p, ec);
  if (ec)
  {
    if (!silently)
      Log::Out(LOG_LEVEL_ERROR, "Couldn't delete the file %s: %s", p.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& file)
{
  return DeleteFile(fs::path(file), false);
}

bool CreateDirectories(const fs::path& p, bool silently)
{
  if (IsDirectory(p))
    return true;
  // The filesystem_error handler must come first: it derives from std::exception, and only it
  // carries the code that NoteIfDiskFull needs.
  try
  {
    fs::create_directories(p);
    return true;
  }
  catch (const fs::filesystem_error& e)
  {
    if (!silently)
      Log::Out(LOG_LEVEL_ERROR, "Error creating directory %s: %s", p.c_str(), e.what());
    RunProblems::NoteIfDiskFull(e.code().value(), p.string());
    return false;
  }
  catch (const std::exception& e)
  {
    if (!silently)
      Log::Out(LOG_LEVEL_ERROR, "Error creating directory %s: %s", p.c_str(), e.what());
    return false;
  }
}

bool DeleteDirectoryIfEmpty(const fs::path& p, bool silently)
{
  error_code ec;
  bool empty = fs::is_empty(p, ec);
  if (ec || !empty)
    return false;
  // remove does not delete contents, so an entry added since the test makes it fail instead of
  // being lost with the folder.
  return DeleteFile(p, silently);
}

bool DeletePath(const fs::path& file)
{
  try
  {
    // Deletes a whole tree, and a missing path is no error. A failure midway can leave part of the
    // tree already deleted.
    fs::remove_all(file);
    return true;
  }
  catch (const std::exception&) // callers only ask whether the path is gone
  {
    return false;
  }
}

// Deletes for good, folders with all their contents included; nothing is kept to restore from.
bool MoveToTrash(const std::string& file)
{
  return DeletePath(file);
}

// ---------------------------------------------------------------------------
// Whole files

std::string ReadFile(const std::string& fileName, intmax_t offset, intmax_t size)
{
  std::string result;
  fs::path p(fileName);
  uintmax_t fileSize = 0;
  try
  {
    fileSize = fs::file_size(p);
  }
  catch (const fs::filesystem_error&)
  {
    // A missing file gives the empty text without a log line, unlike one that has a size but
    // cannot be opened.
    return result;
  }
  // A size of 0 or less asks for the file's full size, whatever the offset.
  uintmax_t count = size > 0 ? static_cast<uintmax_t>(size) : fileSize;

  std::ifstream in(fileName, std::ios::binary);
  if (!in)
  {
    Log::Out(LOG_LEVEL_ERROR, "Error reading file [%s].", fileName.c_str());
    return result;
  }
  if (offset > 0)
    in.seekg(offset, std::ios::beg);
  result.resize(count);
  in.read(&result[0], static_cast<std::streamsize>(count));
  // Cuts the buffer to the bytes really read: with a 100-byte file, offset 90 and no size, count
  // is 100, the read ends after 10 bytes and the result holds those 10.
  result.resize(static_cast<std::size_t>(in.gcount()));
  return result;
}

namespace
{
// Closes a descriptor and unlinks the file it was made for unless released.
class TempFileGuard
{
public:
  TempFileGuard(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
  ~TempFileGuard()
  {
    if (m_fd != -1)
      ::close(m_fd);
    if (!m_name.empty())
      unlink(m_name.c_str());
  }
  // A copy would close the same descriptor and unlink the same name a second time.
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  int fd() const { return m_fd; }
  // Closes the descriptor; close can report a write error that was deferred.
  bool close()
  {
    // The member is reset before the call, so the destructor cannot close the number again, when
    // it might already belong to another file.
    int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }
  // An empty name tells the destructor to unlink nothing; call it once the file has been renamed
  // into place.
  void keep() { m_name.clear(); }

private:
  int m_fd;
  std::string m_name;
};

// err comes in as an argument, so the log call cannot change it before the check for a full disk.
void LogSafeWriteFailure(const char* what, const std::string& temp, const fs::path& file, int err)
{
  Log::Out(LOG_LEVEL_ERROR, "SafelyWriteFile: %s of %s for %s failed: %s (%i)", what, temp.c_str(), file.c_str(),
           strerror(err), err);
  RunProblems::NoteIfDiskFull(err, file.string());
}

// umask() can only be read by setting it, which would race with files created
// by other threads; the kernel shows it in the process status instead.
mode_t CurrentUmask()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
  {
    // The rest of the line is a tab and an octal number, such as 0022; strtoul skips the tab and
    // reads in base 8.
    if (line.compare(0, 6, "Umask:") == 0)
      return static_cast<mode_t>(strtoul(line.c_str() + 6, nullptr, 8));
  }
  // Without that line, the common default of 022 is assumed.
  return 022;
}

void SyncFolderOf(const fs::path& file)
{
  // A bare file name has no parent path; its folder is the current one.
  fs::path folder = file.parent_path();
  if (folder.empty())
    folder = ".";
  // A failure from here on is not reported, since the new content is already in place under its
  // name.
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd == -1)
    return;
  // Makes the rename itself durable; the file's data already is.
  fsync(dirFd);
  close(dirFd);
}
} // namespace

// The temporary file stands beside the target because rename can replace a file in one step only
// within one file system. Until keep is called, the guard removes the temporary file on every
// return, and the target stays untouched.
bool SafelyWriteFile(const fs::path& file, const std::string& data, bool durable)
{
  std::string pattern = file.string() + ".tmp.XXXXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer ending in
  // a zero byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd == -1)
  {
    int err = errno;
    LogSafeWriteFailure("creation", pattern, file, err);
    return false;
  }
  std::string temp(name.data());
  TempFileGuard guard(fd, temp);

  // mkstemp makes the file private; the replaced file keeps the mode and owner it
  // had, and a new one gets the mode of any file this process creates.
  struct stat targetStat;
  if (stat(file.c_str(), &targetStat) == 0 && S_ISREG(targetStat.st_mode))
  {
    if (fchmod(fd, targetStat.st_mode & 07777) != 0)
    {
      LogSafeWriteFailure("chmod", temp, file, errno);
      return false;
    }
    // Only root may hand a file to another owner; anyone else keeps it as their own.
    if (fchown(fd, targetStat.st_uid, targetStat.st_gid) != 0 && errno != EPERM)
    {
      LogSafeWriteFailure("chown", temp, file, errno);
      return false;
    }
  }
  else if (fchmod(fd, 0666 & ~CurrentUmask()) != 0)
  {
    LogSafeWriteFailure("chmod", temp, file, errno);
    return false;
  }

  if (!WriteFileAtLeast(fd, data.data(), data.size()))
  {
    LogSafeWriteFailure("write", temp, file, errno);
    return false;
  }
  // The data must reach the disk before the rename; otherwise a power cut could leave the new name
  // on a file without its content.
  if (durable && fsync(fd) != 0)
  {
    LogSafeWriteFailure("fsync", temp, file, errno);
    return false;
  }
  // Closed before the rename, so a write error reported this late still leaves the old file in
  // place.
  if (!guard.close())
  {
    LogSafeWriteFailure("close", temp, file, errno);
    return false;
  }
  if (rename(temp.c_str(), file.c_str()) != 0)
  {
    int err = errno;
    Log::Out(LOG_LEVEL_ERROR, "rename(%s, %s) failed: %s (%i)", temp.c_str(), file.c_str(), strerror(err), err);
    return false;
  }
  guard.keep();
  if (durable)
    SyncFolderOf(file);
  return true;
}

// ext comes without its point, which the pattern supplies. The caller owns the file and must
// delete it; the empty text means failure.
std::string WriteToTempFile(const std::string& ext, const std::string& data)
{
  fs::path p;
  try
  {
    p = fs::temp_directory_path() / fs::unique_path("%%%%-%%%%-%%%%-%%%%." + ext);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't create a temporary file: %s", e.what());
    return std::string();
  }
  std::ofstream out(p.string(), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  // One test is enough, because a failed open, write or flush at closing each leave the stream in
  // a failed state.
  if (!out)
  {
    // A half-written file would be taken for the whole data by the caller.
    Log::Out(LOG_LEVEL_ERROR, "Could not write temporary file: %s", p.c_str());
    error_code ec;
    fs::remove(p, ec);
    return std::string();
  }
  return p.string();
}

// A random UUID as 36 characters. Each call makes its own generator, so threads share none.
std::string CreateUuid()
{
  boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

// ---------------------------------------------------------------------------
// Resources

std::string GetResourcePath(const std::string& resource)
{
  // Joined with no separator between the two, so the folder's text must end with its own.
  return GetZarnResourcePath() + resource;
}

std::string GetZarnInternalPluginPath(const std::string& subdir)
{
  std::string path = GetResourcePath("Plug-ins");
  if (!subdir.empty())
    path += "/" + subdir;
  return path;
}

std::string GetSharedLibraryPath(const std::string& resource)
{
  return GetZarnAuxiliaryExecutablePath(resource);
}
