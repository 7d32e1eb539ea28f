/*
 * Gives tests scratch folders, environment overrides, log queries, README lookups, output capture,
 * a CPU-burning loop and a one-time log writer start. The scratch folder and environment helpers
 * undo in their destructors what their constructors did, so scope decides how long a change lasts.
 * Environment, standard output and the log belong to the whole process, so changes made through
 * these helpers reach other threads too.
 */
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace zarn_test
{
TempDir::TempDir()
{
  // Each % becomes a random hexadecimal digit, so test processes running side by side get folders
  // of their own.
  fs::path p = fs::temp_directory_path() / fs::unique_path("zarn-test-%%%%-%%%%-%%%%");
  fs::create_directories(p);
  m_path = p.string();
}

TempDir::~TempDir()
{
  // The error_code overload reports failure without throwing, which a destructor must not do; a
  // folder that cannot be removed stays behind.
  boost::system::error_code ec;
  fs::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const
{
  return (fs::path(m_path) / name).string();
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
  fs::path p = fs::path(m_path) / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p.string(), std::ios::binary);
  out << content;
  // A failed open leaves the stream in a failed state, so this one check covers opening as well as
  // writing.
  if (!out)
    throw std::runtime_error("cannot write test file " + p.string());
  return p.string();
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : m_name(name)
{
  // The old value is copied before setenv, which may invalidate getenv's pointer. The flag tells a
  // variable that was set but empty from one that was not set.
  if (const char* old = getenv(name.c_str()))
  {
    m_hadValue = true;
    m_oldValue = old;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const std::string& name) : m_name(name)
{
  if (const char* old = getenv(name.c_str()))
  {
    m_hadValue = true;
    m_oldValue = old;
  }
  unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
  if (m_hadValue)
    setenv(m_name.c_str(), m_oldValue.c_str(), 1);
  else
    unsetenv(m_name.c_str());
}

bool IsOpenInThisProcess(const std::string& file)
{
  // The descriptor links name resolved paths, so the wanted path is resolved too; canonical throws
  // when the file does not exist.
  const fs::path wanted = fs::canonical(file);
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
  {
    // A descriptor may be closed between listing and reading its link; such an entry is skipped.
    boost::system::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted)
      return true;
  }
  return false;
}

std::vector<std::string> QueuedLogLines()
{
  std::vector<std::string> lines;
  for (const auto& item : Log::Get()->queuedItems())
    lines.push_back(Log::LogLevelName(item->level) + " " + item->msg);
  return lines;
}

bool HasLogLine(LogLevel level, const std::string& message)
{
  for (const auto& item : Log::Get()->queuedItems())
    if (item->level == level && message == item->msg)
      return true;
  return false;
}

bool HasLogLineContaining(LogLevel level, const std::string& text)
{
  for (const auto& item : Log::Get()->queuedItems())
    if (item->level == level && std::string(item->msg).find(text) != std::string::npos)
      return true;
  return false;
}

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
std::string ReadmeExitStatusBullet(const std::string& readme, int status)
{
  const std::size_t section = readme.find("\n## Exit statuses");
  if (section == std::string::npos)
    return std::string();
  // The colon keeps status 1 from matching the bullet of status 10.
  const std::string start = "\n- " + std::to_string(status) + ":";
  std::size_t at = readme.find(start, section);
  // In the last section this is npos, the largest value, so the range check below still accepts
  // the bullet.
  const std::size_t sectionEnd = readme.find("\n## ", section + 1);
  if (at == std::string::npos || at > sectionEnd)
    return std::string();
  std::string bullet;
  std::size_t line = at + 1;
  do
  {
    // Strips each line's indent and joins with one space: "- 3: disk" followed by "  full" gives
    // "- 3: disk full". The first line not indented by two spaces ends the bullet.
    const std::size_t end = readme.find('\n', line);
    std::string text = readme.substr(line, end - line);
    text.erase(0, text.find_first_not_of(' '));
    bullet += (bullet.empty() ? "" : " ") + text;
    line = end + 1;
  } while (line < readme.size() && readme.compare(line, 2, "  ") == 0);
  return bullet;
}

void UseProcessorFor(std::chrono::milliseconds cpuTime)
{
  auto threadCpuNs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  const std::int64_t until = threadCpuNs() + static_cast<std::int64_t>(cpuTime.count()) * 1'000'000;
  // Being volatile, the counter keeps the compiler from dropping the loop's work.
  volatile std::uint64_t spins = 0;
  while (threadCpuNs() < until)
    spins = spins + 1;
}

std::string Printed(const std::function<void()>& action)
{
  testing::internal::CaptureStdout();
  try
  {
    action();
  }
  catch (...)
  {
    // GoogleTest allows one capture of standard output at a time, so it must end here or the next
    // one would abort.
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
std::string Written(const std::function<void(std::FILE*)>& write)
{
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (!stream)
    throw std::runtime_error("open_memstream failed");
  write(stream);
  // Closing flushes the stream and settles buffer and size; the buffer is then ours to free.
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

void StartLogWriterOnce()
{
  // A static's initialiser runs once even when threads race to it. The folder is never deleted, so
  // its destructor cannot remove it under the log writer at exit.
  static bool started = [] {
    static TempDir* folder = new TempDir();
    // The final 0 keeps a log folder already set in the environment.
    setenv("ZARN_MEDIA_SERVER_LOG_DIR", folder->path().c_str(), 0);
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Bench");
    return true;
  }();
  (void)started;
}
} // namespace zarn_test
