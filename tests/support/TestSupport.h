#pragma once
// Small RAII helpers shared by the tests.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Log.h"

namespace zarn_test
{
// A fresh folder under the system's temporary folder, removed with its content.
class TempDir
{
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // path() joined with a relative name.
  std::string file(const std::string& name) const;
  // Writes (creating parent folders) and returns the full path.
  std::string write(const std::string& name, const std::string& content) const;

private:
  std::string m_path;
};

// Sets (or, with unset(), removes) an environment variable and restores it.
class ScopedEnv
{
public:
  ScopedEnv(const std::string& name, const std::string& value);
  explicit ScopedEnv(const std::string& name); // unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string m_name;
  bool m_hadValue = false;
  std::string m_oldValue;
};

// Lines still queued in the log (every line of the process while the log
// writer has not been started), as "LEVEL message".
std::vector<std::string> QueuedLogLines();
// Whether a queued line at this level has exactly this message.
bool HasLogLine(LogLevel level, const std::string& message);
// Whether a queued line at this level contains the text.
bool HasLogLineContaining(LogLevel level, const std::string& text);

std::string ReadFile(const std::string& path);
// The bullet of the README's "Exit statuses" that starts "- <status>:", its
// lines joined by single spaces; "" when there is none.
std::string ReadmeExitStatusBullet(const std::string& readme, int status);
// Whether this process holds the file open (one of its descriptors names it).
bool IsOpenInThisProcess(const std::string& file);

// Keeps the calling thread on a processor until it has used this much CPU
// time (however long a loaded machine makes that take).
void UseProcessorFor(std::chrono::milliseconds cpuTime);

// Starts the process's log writer once, into a temporary folder of its own,
// as a run of the program does: without it every line logged stays queued in
// memory (benchmarks that log per item would measure the queue's growth).
void StartLogWriterOnce();

// What the action writes to standard output (an exception still ends the
// capture before it goes on to the caller).
std::string Printed(const std::function<void()>& action);
// What the writer puts on the stream it is handed (one in memory).
std::string Written(const std::function<void(std::FILE*)>& write);
} // namespace zarn_test
