#pragma once
// One child process: what to run (program, argument vector, environment
// overrides, priority, pipes) and, once launched by a JobRunner, its fate
// (pid, exit status, death).
//
// Arguments travel as a vector straight to execve: nothing passes through a
// shell, so spaces, quotes and newlines reach the child unchanged.
//
// Threads: the owner describes the job before launch on one thread. After
// launch the reaper thread of the JobManager records the exit under m_mutex
// and wakes every waiter; jobFinished runs on that thread with m_mutex held,
// so an override never calls the job's waiting or querying operations. A
// signal is sent only under m_mutex while the child is not yet reaped, so it
// can never reach a process that inherited a recycled pid.
//
// Always held by shared pointer: the runner, the job manager (until the child
// is reaped) and the standard-error watcher each keep a reference.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

class JobManager;

struct JobPriority
{
  // The nice value the child runs with.
  enum Enum
  {
    Higher = -15,
    High = -7,
    Normal = 0,
    Low = 7,
    Lower = 15
  };
};

class Job
{
public:
  explicit Job(const std::string& binary);
  // A launched job is waited for (unless left running); its pipes are closed.
  virtual ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void addArg(const std::string& arg);
  // An option and its value, in that order.
  void addArgs(const std::string& name, const std::string& value);
  void addArgs(const std::string& name, int value);
  void addArgs(const std::vector<std::string>& more);
  // Overrides (or adds) a variable of the parent's environment in the child.
  void addEnvironmentVariable(const std::string& name, const std::string& value);
  void setPriority(JobPriority::Enum value) { priority = value; }
  // The job outlives its owners without being waited for or killed.
  void leaveJobRunning() { m_leaveJobRunning = true; }
  bool leftRunning() const { return m_leaveJobRunning; }
  // The child's standard error goes to /dev/null unless it is captured.
  void closeStandardError() { closeStdError = true; }

  // Creates the standard-error pipe once; its read end, or -1 (logged).
  int captureStandardError();

  // argv for execve: argv0 (or the binary), the arguments, a null pointer.
  // The pointers point into this job's strings and live as long as it does.
  std::vector<char*> buildArguments();
  // The shell-like description of the command for the log (never executed):
  // NAME='value' 'binary' 'arg' ..., each quote written as \'.
  std::string describe() const;

  bool isDead() const;
  void waitForCompletion();
  // False when the job is still running after timeoutMs.
  bool waitForCompletion(int timeoutMs);
  // Waits; the exit code (0 to 255), minus the signal that killed the child,
  // or -1 when its status was lost (the child was reaped by someone else).
  int getExitCode();
  // Records the exit and wakes the waiters; runs jobFinished.
  void notifyExited(int status);

  // Sends sig to the child, or to its whole process group, while the child
  // has not been reaped. False when nothing was sent.
  bool signalIfRunning(int sig, bool processGroup);

  // The body of the standard-error watching thread: reads readFd until end
  // of file (or until the job is dead and nothing more is waiting), handing
  // each line to standardErrorLine. The pipe is always drained, so a child
  // that writes much never blocks on it.
  void captureGuiOutput(int readFd);

  virtual void jobStarting() {}
  virtual void jobFinished() {}
  // A line of the watched standard error, without its end; logged at DEBUG by
  // default. Lines longer than 4096 bytes arrive in pieces.
  virtual void standardErrorLine(const std::string& line);

  const std::string binary;
  std::vector<std::string> args;
  std::map<std::string, std::string> environment;
  std::string argv0;
  pid_t pid = 0;
  int pipe[2] = {-1, -1};
  int pipeError[2] = {-1, -1};
  bool closeStdError = false;
  JobPriority::Enum priority = JobPriority::Normal;

private:
  friend class JobManager;
  // With m_mutex held.
  void markExited(int status);

  int m_exitStatus = -1;
  std::condition_variable m_exitCondition;
  mutable std::mutex m_mutex;
  bool m_isDead = false;
  bool m_leaveJobRunning = false;
};

// Closes the descriptor when it is open and sets it to -1.
void CloseAndUnsetFd(int* fd);
