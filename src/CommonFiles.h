#pragma once
// Files and folders, seen from every caller in the program.
//
// No helper here lets a file-system exception escape (DeletePath aside, which
// swallows everything): failure comes back through the result (false, -1 or an
// empty text) and one logged line. A `silently` or `quiet` flag mutes only the
// helper's own lines, never the result.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include <boost/filesystem/path.hpp>

namespace boost
{
namespace filesystem
{
class directory_iterator;

// The time of the file's last status change (stat's st_ctime), which serves as
// its creation time on this platform; -1 when stat fails.
time_t creation_time(const std::string& fileName);
} // namespace filesystem
} // namespace boost

// Whether the process runs interactively. A plain flag: written once at start-up.
extern bool g_isInteractive;
bool IsInteractive();
void SetIsInteractive(bool interactive);

// Descriptors.
int OpenFile(const boost::filesystem::path& file, int mode);
// With an empty p, p first receives a new name in the system's temporary folder.
// append only keeps an existing file's content; writes do not go to its end.
int OpenTempFile(boost::filesystem::path& p, bool append);
int OpenDeletableTempFileForWindows(boost::filesystem::path& file, bool append);
bool IsFileAccessible(const boost::filesystem::path& p);
int64_t Seek(int fd, int64_t offset, int whence);
int Seek(FILE* fp, int64_t offset, int whence);
bool ReadFileAtLeast(int fd, std::string& data, std::size_t count);
bool WriteFileAtLeast(int fd, const void* buffer, std::size_t count);
// Writes all count bytes, through short writes and interruptions: 0, or the
// error (ENOSPC for a descriptor that keeps taking nothing). Logs nothing and
// allocates nothing, so that the log's writer and a signal handler can use it.
int WriteWhole(int fd, const void* buffer, std::size_t count) noexcept;

// Tests on paths.
bool FileExists(const boost::filesystem::path& p);
bool IsDirectory(const boost::filesystem::path& p);
bool IsDirectory(const boost::filesystem::directory_iterator& iter);
bool IsFileAvailable(const boost::filesystem::path& p);
bool IsWindowsDrive(const std::string& path);
int64_t FileSize(const boost::filesystem::path& p);
// Whether the two paths lead to the same file on disk, whatever their texts
// (a link, a second name, "." and ".."); false when either cannot be read.
bool IsSameFile(const std::string& a, const std::string& b);
// Probes by creating p, so p must name a file that does not exist yet.
bool IsFileWritable(const boost::filesystem::path& p, bool silently = false);
bool IsDirWritable(const boost::filesystem::path& path, bool silently = false);
// Whether the media under a library folder can be reached. A missing,
// unreadable or empty folder is offline; with insideLibrary, an existing but
// empty folder counts as online when its parent is reachable and not empty.
bool IsPathOnline(const boost::filesystem::path& path, bool insideLibrary);
// True when the space cannot be measured: an unknown state never blocks the caller.
bool HasAvailableDiskSpace(const boost::filesystem::path& path, int64_t spaceNeeded, bool quiet = false);
std::string FormatBytes(uint64_t size);

// Operations on paths.
bool CopyFile(const boost::filesystem::path& source, const boost::filesystem::path& target);
bool MoveFile(const boost::filesystem::path& source, const boost::filesystem::path& target,
              bool silently = false);
// A path that does not exist counts as deleted.
bool DeleteFile(const boost::filesystem::path& p, bool silently);
bool DeleteFile(const std::string& file);
bool CreateDirectories(const boost::filesystem::path& p, bool silently = false);
bool DeleteDirectoryIfEmpty(const boost::filesystem::path& p, bool silently = false);
bool DeletePath(const boost::filesystem::path& file);
// No trash on this platform: the file or folder is deleted for good.
bool MoveToTrash(const std::string& file);

// Whole files. offset and size of -1 read the whole file.
std::string ReadFile(const std::string& fileName, intmax_t offset = -1, intmax_t size = -1);
// Replaces file's content so that a reader sees the old or the new content,
// never a mix; on any failure file is left untouched and false is returned.
// durable also syncs the data and the rename to the disk (preferences,
// identifiers); without it a crash of the process still leaves the old or
// the new file, which is enough for images that can be drawn again.
bool SafelyWriteFile(const boost::filesystem::path& file, const std::string& data, bool durable = true);
std::string WriteToTempFile(const std::string& ext, const std::string& data);

std::string CreateUuid();

// Resources of the program, below its "Resources/" folder and beside its executable.
std::string GetResourcePath(const std::string& resource);
std::string GetZarnInternalPluginPath(const std::string& subdir = "");
std::string GetSharedLibraryPath(const std::string& resource);
