#include "LogFile.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "CommonFiles.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "RunProblems.h"
#include "TerminalText.h"
#include "UnicodeUtils.h"

namespace
{
// Large writes: a walk's lines reach the file some sixty kilobytes at a
// time rather than a line or a page at a time.
constexpr std::size_t kBufferBytes = 64 * 1024;

// A value a user typed into the preference file must not turn a rotation
// into millions of renames on the writer thread.
const int kMaxLogNumFiles = 1000;

// Why a folder of the log's path could not be made.
std::string FolderReason(const boost::filesystem::filesystem_error& e)
{
  boost::system::error_code ec;
  const boost::filesystem::path& folder = e.path1();
  if (!folder.empty() && boost::filesystem::exists(folder, ec) && !boost::filesystem::is_directory(folder, ec))
    return "it is a file, not a folder";
  return e.code().message();
}
} // namespace

LogFile::LogFile() = default;

LogFile::~LogFile() = default;

void LogFile::setName(const std::string& name)
{
  m_name = name;
}

boost::filesystem::path LogFile::path(std::size_t index) const
{
  assert(!m_name.empty());
  std::string name = m_name + ".log";
  if (index > 0)
    name = m_name + "." + std::to_string(index) + ".log";
  return pathify(GetZarnLogPath() + name, false);
}

std::size_t LogFile::KeptOlderFiles()
{
  const int count = Preferences::Get().getIntValue("LogNumFiles");
  return count > 0 ? static_cast<std::size_t>(std::min(count, kMaxLogNumFiles)) : 0;
}

void LogFile::open(std::uint64_t firstLine)
{
  // The log folder may be unusable (a file where the folder should be, no
  // permission) and the name impossible (a suffix with a "/" in it, or too
  // long): that is caught here so that logging carries on without a file,
  // the run with it, and a later requested rotation can try again.
  m_bytes = 0;
  m_buffered = 0;
  if (!m_buffer)
    m_buffer.reset(new char[kBufferBytes]);
  try
  {
    const std::size_t keep = KeptOlderFiles();
    DeleteFile(path(keep), true);
    for (std::size_t i = keep; i-- > 0;)
      MoveFile(path(i), path(i + 1), true);

    const boost::filesystem::path current = path(0);
    m_file = safe_fopen(current, "wb", false);
    m_writeFailureNoted = false;
    if (!m_file)
    {
      const int err = errno;
      tellNoFile(current.string() + " (" + strerror(err) + ")");
    }
  }
  catch (const boost::filesystem::filesystem_error& e)
  {
    m_file = nullptr;
    tellNoFile(e.path1().string() + " (" + FolderReason(e) + ")");
  }
  catch (const std::exception& e)
  {
    m_file = nullptr;
    tellNoFile(std::string("its folder (") + e.what() + ")");
  }
  m_open = m_file != nullptr;
  std::lock_guard<std::mutex> lock(m_generationsMutex);
  m_generations.push_back(Generation{firstLine, m_file != nullptr});
}

void LogFile::close()
{
  if (!m_file)
    return;
  flush();
  fclose(m_file);
  m_file = nullptr;
  m_open = false;
}

bool LogFile::isOpen() const
{
  return m_open.load();
}

int LogFile::descriptor() const
{
  return m_file ? fileno(m_file) : -1;
}

bool LogFile::hasRoomFor(std::size_t size) const
{
  return m_buffered + size <= kBufferBytes;
}

void LogFile::append(std::string_view text)
{
  // Without a file a line is neither written nor counted.
  if (!m_file)
    return;
  if (!hasRoomFor(text.size()))
    flush();
  if (text.size() > kBufferBytes)
    return; // no line of the log is that long
  memcpy(m_buffer.get() + m_buffered, text.data(), text.size());
  m_buffered += text.size();
  m_bytes += text.size();
}

void LogFile::flush()
{
  const char* data = m_buffer.get();
  std::size_t left = m_buffered;
  m_buffered = 0;
  if (!m_file)
    return;
  if (const int err = WriteWhole(fileno(m_file), data, left))
    noteWriteFailure(err);
}

bool LogFile::full() const
{
  return m_bytes.load() >= kMaxFileSize;
}

void LogFile::requestRotation()
{
  m_bytes = kMaxFileSize + 1;
}

void LogFile::noteWriteFailure(int err)
{
  // A full disk fails every write after it: tell the run's summary, which
  // reaches the user on standard error, since the log cannot. Any other
  // failure (a read-only or failing disk) is told there once as well.
  if (m_writeFailureNoted)
    return;
  m_writeFailureNoted = true;
  std::string file = "the log file";
  try
  {
    file = path(0).string();
  }
  catch (const std::exception&) // the log path is unknown: the summary names no file
  {
  }
  if (!RunProblems::NoteIfDiskFull(err, file))
  {
    TerminalText::Line(stderr, "Warning: the log could not be written to " + file + " (" + strerror(err) +
                                 "); lines of this run are missing from it.");
    std::fflush(stderr);
  }
}

void LogFile::tellNoFile(const std::string& where)
{
  // The log is the program's diary, not its work: the run goes on without
  // it, and the user hears of it once, however often a rotation fails again.
  if (m_noFileTold)
    return;
  m_noFileTold = true;
  TerminalText::Line(stderr, "Warning: the log cannot be written to " + where + "; this run keeps no log.");
  std::fflush(stderr);
}

LogLineFile LogFile::holding(std::uint64_t line) const
{
  LogLineFile where;
  std::lock_guard<std::mutex> lock(m_generationsMutex);
  if (line == 0 || m_generations.empty() || line < m_generations.front().firstLine)
    return where;
  std::size_t generation = m_generations.size() - 1;
  while (m_generations[generation].firstLine > line)
    --generation;
  if (!m_generations[generation].opened)
    return where;
  const std::size_t index = m_generations.size() - 1 - generation;
  const std::size_t keep = KeptOlderFiles();
  if (index > keep)
  {
    where.where = LogLineFile::Where::RotatedOut;
    where.path = path(0);
    where.filesKept = keep + 1;
    return where;
  }
  where.where = LogLineFile::Where::Kept;
  where.path = path(index);
  return where;
}
