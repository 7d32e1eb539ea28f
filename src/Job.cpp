/*
 * Builds the command line of one child process and tracks its end. Arguments and environment
 * collect in plain members without a lock, and buildArguments turns the arguments into an argv.
 * From launch on, the exit status and the dead flag are shared under m_mutex: markExited sets both
 * and wakes the threads blocked in the waits, while captureGuiOutput drains the standard error and
 * cuts it into lines.
 */
#include "Job.h"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "Log.h"

namespace
{
// Bounds what one unterminated line of a child's standard error can hold.
constexpr size_t kMaxLineBytes = 4096;
constexpr int kWatchPollMs = 1000;

// Escapes only; describe adds the surrounding quotes. The argument it's comes back as it\'s.
std::string Quoted(const std::string& text)
{
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text)
  {
    if (c == '\'')
      out += "\\'";
    else
      out += c;
  }
  return out;
}
} // namespace

void CloseAndUnsetFd(int* fd)
{
  if (*fd == -1)
    return;
  close(*fd);
  *fd = -1;
}

Job::Job(const std::string& binary_) : binary(binary_) {}

Job::~Job()
{
  // pid is 0 before launch and -1 after a failed fork; no exit would be recorded then, and the
  // wait would not end.
  if (pid > 0 && !m_leaveJobRunning)
    waitForCompletion();
  CloseAndUnsetFd(&pipe[0]);
  CloseAndUnsetFd(&pipe[1]);
  CloseAndUnsetFd(&pipeError[0]);
  CloseAndUnsetFd(&pipeError[1]);
}

void Job::addArg(const std::string& arg)
{
  args.push_back(arg);
}

void Job::addArgs(const std::string& name, const std::string& value)
{
  args.push_back(name);
  args.push_back(value);
}

void Job::addArgs(const std::string& name, int value)
{
  addArgs(name, std::to_string(value));
}

void Job::addArgs(const std::vector<std::string>& more)
{
  args.insert(args.end(), more.begin(), more.end());
}

void Job::addEnvironmentVariable(const std::string& name, const std::string& value)
{
  environment[name] = value;
}

int Job::captureStandardError()
{
  if (pipeError[0] == -1)
  {
    // Close-on-exec keeps children launched at the same time from inheriting the write end, which
    // would hold back end of file.
    if (pipe2(pipeError, O_CLOEXEC) != 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "Jobs: pipe returned error, errno=%d", errno);
      pipeError[0] = pipeError[1] = -1;
    }
  }
  return pipeError[0];
}

std::vector<char*> Job::buildArguments()
{
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(argv0.empty() ? binary.c_str() : argv0.c_str()));
  // These pointers lead into args, so adding an argument afterwards may reallocate the vector and
  // leave them dangling.
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  Log::Out(LOG_LEVEL_DEBUG, "Job running: %s", describe().c_str());
  return argv;
}

std::string Job::describe() const
{
  std::string text;
  for (const auto& variable : environment)
    text += variable.first + "='" + Quoted(variable.second) + "' ";
  text += "'" + binary + "'";
  for (const std::string& arg : args)
    text += " '" + Quoted(arg) + "'";
  return text;
}

bool Job::isDead() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_isDead;
}

void Job::waitForCompletion()
{
  std::unique_lock<std::mutex> lock(m_mutex);
  m_exitCondition.wait(lock, [this] { return m_isDead; });
}

bool Job::waitForCompletion(int timeoutMs)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_exitCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_isDead; });
}

int Job::getExitCode()
{
  waitForCompletion();
  int status;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    status = m_exitStatus;
  }
  Log::Out(LOG_LEVEL_DEBUG, "Jobs: '%s' exit code is %d", binary.c_str(), status);
  return status;
}

// For callers that do not hold m_mutex; JobManager::reap already holds it and calls markExited
// directly, since one thread must not lock it twice.
void Job::notifyExited(int status)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  markExited(status);
}

void Job::markExited(int status)
{
  m_exitStatus = status;
  m_isDead = true;
  // Woken waiters still need m_mutex, so they go on only after jobFinished has returned and the
  // caller has unlocked.
  m_exitCondition.notify_all();
  jobFinished();
}

bool Job::signalIfRunning(int sig, bool processGroup)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // Until it is reaped (under this mutex) the child keeps its pid and its
  // process group, so neither can name another process here.
  if (pid < 1 || m_isDead)
    return false;
  // A negative number addresses the process group: for pid 500, kill(-500) also reaches what the
  // child started in its group.
  return (processGroup ? ::kill(-pid, sig) : ::kill(pid, sig)) == 0;
}

void Job::standardErrorLine(const std::string& line)
{
  Log::Out(LOG_LEVEL_DEBUG, "Job %d: %s", static_cast<int>(pid), line.c_str());
}

void Job::captureGuiOutput(int readFd)
{
  std::string pending;
  char buffer[16384];
  auto emitLines = [&](bool all) {
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      standardErrorLine(pending.substr(start, end - start));
    pending.erase(0, start);
    // Complete lines are gone by now, so this cuts an unterminated tail: 5000 bytes give one piece
    // of 4096 and keep 904 until a newline or the end.
    while (pending.size() >= kMaxLineBytes || (all && !pending.empty()))
    {
      standardErrorLine(pending.substr(0, kMaxLineBytes));
      pending.erase(0, std::min(pending.size(), kMaxLineBytes));
    }
  };

  for (;;)
  {
    pollfd watched = {readFd, POLLIN, 0};
    int ready = poll(&watched, 1, kWatchPollMs);
    if (ready < 0)
    {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      Log::Out(LOG_LEVEL_ERROR, "ScannerJobRunner: select() failed with errno=%d", errno);
      break;
    }
    if (ready == 0)
    {
      // A descendant of the child may hold the pipe open after the child's
      // end: once the job is dead and nothing is waiting, stop watching.
      if (isDead())
        break;
      continue;
    }
    ssize_t got = read(readFd, buffer, sizeof(buffer));
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (got <= 0)
      break;
    pending.append(buffer, static_cast<size_t>(got));
    emitLines(false);
  }
  // Delivers a last line that ended without a newline.
  emitLines(true);
}
