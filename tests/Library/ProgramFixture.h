#pragma once
// The built program run as a process against a sandboxed library: its
// standard output and error, exit status and log file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/FrontEnd/ProgramOptions.h"
#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
inline const std::string kProgram = std::string(ZARN_BINARY_DIR) + "/Zarn Media Scanner";

struct Outcome
{
  int status = -100; // the exit status, or -100 when the process did not exit
  std::string out;
  std::string err; // standard error without the "GUI: " progress lines
};

// Standard error without the "GUI: " progress lines: what a user reads as
// messages.
inline std::string WithoutProgressLines(const std::string& text)
{
  std::string kept, line;
  std::istringstream lines(text);
  while (std::getline(lines, line))
    if (line.rfind("GUI: ", 0) != 0)
      kept += line + "\n";
  return kept;
}

// Runs the program with these arguments in the current environment.
// Bounded by the test's own time-out in CTest.
inline Outcome RunProgram(const std::vector<std::string>& args)
{
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    throw std::runtime_error("pipe failed");
  // Standard error into a file, read at the end: two pipes read in turn
  // could each fill while the other is read.
  std::FILE* errors = std::tmpfile();
  if (!errors)
    throw std::runtime_error("tmpfile failed");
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
    dup2(fileno(errors), STDERR_FILENO);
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
  std::string err;
  std::rewind(errors);
  std::size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, errors)) > 0)
    err.append(buffer, read);
  std::fclose(errors);
  outcome.err = WithoutProgressLines(err);
  return outcome;
}

// The program started in the background, for tests that watch it, bound its
// time or kill it: its standard output and error go to files. A run still
// going when the object goes is killed.
class ProgramRun
{
public:
  // boundByPermissions: the run may not pass over files' permissions, as
  // root may (a folder of mode 0 is then unreadable to it, as to a user).
  explicit ProgramRun(const std::vector<std::string>& args, bool boundByPermissions = false)
    : m_start(std::chrono::steady_clock::now())
  {
    start(kProgram, args, boundByPermissions);
  }
  // Another executable (a script that runs the program) in a process group
  // of its own, as a shell starts a command line: interrupt() then reaches
  // the whole group, as Ctrl-C in a terminal does.
  ProgramRun(const std::string& executable, const std::vector<std::string>& args)
    : m_ownGroup(true), m_start(std::chrono::steady_clock::now())
  {
    start(executable, args, false);
  }
  ~ProgramRun() { kill(); }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Waits up to the time for the end; false (the run still going) otherwise.
  bool wait(std::chrono::milliseconds timeout)
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0)
    {
      int status = 0;
      const pid_t done = waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid)
      {
        m_pid = -1;
        m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -100;
        m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      usleep(10000);
    }
    return true;
  }
  // Waits until the condition holds or the run ends; whether it held.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
      if (condition())
        return true;
      if (m_pid <= 0 || wait(std::chrono::milliseconds(0)))
        return condition();
      usleep(5000);
    }
    return false;
  }
  // Asks the run to stop, as Ctrl-C in a terminal does (SIGINT).
  void interrupt()
  {
    if (m_pid > 0)
      ::kill(m_ownGroup ? -m_pid : m_pid, SIGINT);
  }
  // Ends the run as a crash would (SIGKILL).
  void kill()
  {
    if (m_pid <= 0)
      return;
    ::kill(m_ownGroup ? -m_pid : m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  // Sends the signal to a run still going; false when it has ended.
  bool sendSignal(int signal) { return m_pid > 0 && ::kill(m_pid, signal) == 0; }

  bool running() const { return m_pid > 0; }
  // The exit status (as an unsigned byte: -1 reads 255); -100 after a signal.
  int status() const { return m_status; }
  // The signal that ended the run, or 0.
  int termSignal() const { return m_signal; }
  double seconds() const { return m_seconds; }
  std::string out() const { return ReadTextFile(m_files.file("out")); }
  std::string err() const { return ReadTextFile(m_files.file("err")); }
  // Standard error without the "GUI: " progress lines.
  std::string errors() const { return WithoutProgressLines(err()); }

private:
  void start(const std::string& executable, const std::vector<std::string>& args, bool boundByPermissions)
  {
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string out = m_files.file("out"), err = m_files.file("err");
    m_pid = fork();
    if (m_pid < 0)
      throw std::runtime_error("fork failed");
    if (m_pid == 0)
    {
      FILE* outFile = std::fopen(out.c_str(), "w");
      FILE* errFile = std::fopen(err.c_str(), "w");
      if (m_ownGroup)
        setpgid(0, 0);
      if (boundByPermissions && !GiveUpPassingOverPermissions())
        _exit(126);
      if (outFile && errFile)
      {
        dup2(fileno(outFile), STDOUT_FILENO);
        dup2(fileno(errFile), STDERR_FILENO);
        execv(executable.c_str(), argv.data());
      }
      _exit(127);
    }
    // Set on both sides, so that a signal to the group right after the start
    // finds it.
    if (m_ownGroup)
      setpgid(m_pid, m_pid);
  }

  static std::string ReadTextFile(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TempDir m_files;
  bool m_ownGroup = false;
  pid_t m_pid = -1;
  int m_status = -100;
  int m_signal = 0;
  double m_seconds = 0;
  std::chrono::steady_clock::time_point m_start;
};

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

inline std::string UsageText()
{
  return Written(PrintUsage);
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
