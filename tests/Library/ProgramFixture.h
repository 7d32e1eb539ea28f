#pragma once
// The built program run as a process against a sandboxed library: its
// standard output, exit status and log file.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/FrontEnd/ProgramOptions.h"
#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/support/DatabaseSandbox.h"

namespace zarn_test
{
inline const std::string kProgram = std::string(ZARN_BINARY_DIR) + "/Zarn Media Scanner";

struct Outcome
{
  int status = -100; // the exit status, or -100 when the process did not exit
  std::string out;
};

// Runs the program with these arguments in the current environment; standard
// error is dropped. Bounded by the test's own time-out in CTest.
inline Outcome RunProgram(const std::vector<std::string>& args)
{
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0)
  {
    dup2(pipeFds[1], STDOUT_FILENO);
    FILE* null = std::fopen("/dev/null", "w");
    if (null)
      dup2(fileno(null), STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    outcome.out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  return outcome;
}

// Runs the program as RunProgram does, with the dynamic loader tracing the
// libraries it opens (LD_DEBUG=files) into files under traceDir, which must be
// empty; returns the trace.
inline std::string RunProgramTracingLibraries(const std::vector<std::string>& args, const std::string& traceDir,
                                              Outcome& outcome)
{
  setenv("LD_DEBUG", "files", 1);
  setenv("LD_DEBUG_OUTPUT", (traceDir + "/loader").c_str(), 1);
  outcome = RunProgram(args);
  unsetenv("LD_DEBUG");
  unsetenv("LD_DEBUG_OUTPUT");
  std::string trace;
  for (const auto& entry : boost::filesystem::directory_iterator(traceDir))
  {
    std::FILE* file = std::fopen(entry.path().c_str(), "r");
    if (!file)
      continue;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      trace.append(buffer, n);
    std::fclose(file);
  }
  return trace;
}

inline std::string UsageText(const char* err)
{
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  PrintUsage(out, err);
  std::fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

inline std::string Joined(const std::vector<std::string>& args)
{
  std::string text;
  for (const std::string& arg : args)
    text += "[" + arg + "]";
  return text;
}

// Messages of a log file, without the time, thread and level in front.
inline std::vector<std::string> LogMessages(const std::string& path)
{
  std::vector<std::string> messages;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file)
    return messages;
  char line[8192];
  while (std::fgets(line, sizeof line, file))
  {
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    const std::string::size_type dash = text.find(" - ");
    messages.push_back(dash == std::string::npos ? text : text.substr(dash + 3));
  }
  std::fclose(file);
  return messages;
}

class ProgramTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!boost::filesystem::exists(kProgram))
      FAIL() << "build the program first: " << kProgram;
    // The program reads sections, so it needs the real library schema, not the
    // sandbox's small one.
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db",
                  m_sandbox.templatePath(), boost::filesystem::copy_options::overwrite_existing);
  }

  // Installs the library database and runs the SQL on it, as a library the
  // server had filled before this run.
  void prepareLibrary(const std::string& sql)
  {
    if (!boost::filesystem::exists(m_sandbox.databasePath()))
    {
      boost::filesystem::create_directories(boost::filesystem::path(m_sandbox.databasePath()).parent_path());
      boost::filesystem::copy_file(m_sandbox.templatePath(), m_sandbox.databasePath());
    }
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(m_sandbox.databasePath().c_str(), &handle));
    // The library's triggers keep the spelling index up to date.
    RegisterSQLiteExtensions(handle);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(handle);
    ASSERT_EQ(SQLITE_OK, rc) << message;
  }

  // The first value of the query on the library database, as text.
  std::string libraryValue(const std::string& sql)
  {
    sqlite3* handle = nullptr;
    std::string text = "none";
    if (sqlite3_open(m_sandbox.databasePath().c_str(), &handle) == SQLITE_OK)
    {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW)
      {
        const unsigned char* v = sqlite3_column_text(statement, 0);
        text = v ? reinterpret_cast<const char*>(v) : "NULL";
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return text;
  }

  bool logHas(const std::string& prefix, const std::string& name = "Zarn Media Scanner") const
  {
    for (const std::string& message : LogMessages(logFile(name)))
      if (message.rfind(prefix, 0) == 0)
        return true;
    return false;
  }

  std::string logDir() const { return m_sandbox.supportDir() + "/Zarn Media Server/Logs"; }
  std::string logFile(const std::string& name = "Zarn Media Scanner") const
  {
    return logDir() + "/" + name + ".log";
  }

  ScopedEnv m_logDir{"ZARN_MEDIA_SERVER_LOG_DIR"};
  ScopedEnv m_syslog{"ZARN_MEDIA_SERVER_USE_SYSLOG"};
  DatabaseSandbox m_sandbox;
};
} // namespace zarn_test
