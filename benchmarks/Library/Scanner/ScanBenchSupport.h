#pragma once
// What the scan benchmarks share: one library database for the process (the
// program's template in a private application-support folder), the log writer
// running as in the program (so lines are filtered, not hoarded), server
// notifications dropped, and a scratch folder for generated corpora, removed
// at exit.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "tests/support/DatabaseSandbox.h"

namespace scan_bench
{
class Environment
{
public:
  static Environment& Get()
  {
    static Environment environment;
    return environment;
  }

  // A new folder below the scratch folder.
  std::string folder(const std::string& name) const
  {
    std::string path = (m_scratch / name).string();
    boost::filesystem::create_directories(path);
    return path;
  }

private:
  Environment() : m_sandbox("")
  {
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db",
                                 m_sandbox.templatePath());
    m_scratch = m_sandbox.dir().file("scratch");
    std::string logs = m_sandbox.dir().file("logs");
    boost::filesystem::create_directories(logs);
    setenv("ZARN_MEDIA_SERVER_LOG_DIR", logs.c_str(), 1);
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Bench");
    COCOA_SetMessageSender([](const std::string&) {});
  }

  zarn_test::DatabaseSandbox m_sandbox;
  boost::filesystem::path m_scratch;
};

// Sends standard error to /dev/null for the life of the object: a skipped
// folder prints a progress line there, which a terminal would pay for.
class QuietStandardError
{
public:
  QuietStandardError() : m_saved(dup(STDERR_FILENO))
  {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStandardError()
  {
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
  int m_saved;
};

inline void Run(const std::string& command)
{
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

inline std::string Quoted(const std::string& text)
{
  return "'" + text + "'";
}

// The shared corpus generator: $MAKE_CORPUS, else make-corpus.sh in the
// "shared/bench" folder beside the project (or beside its worktree folder).
// Empty when there is none.
inline std::string CorpusScript()
{
  if (const char* named = std::getenv("MAKE_CORPUS"))
    return named;
  for (const char* up : {"/../shared/bench/make-corpus.sh", "/../../shared/bench/make-corpus.sh"})
  {
    std::string candidate = std::string(ZARN_SOURCE_DIR) + up;
    if (boost::filesystem::exists(candidate))
      return candidate;
  }
  return std::string();
}
} // namespace scan_bench
