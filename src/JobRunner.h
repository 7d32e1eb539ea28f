#pragma once
// Launches one Job with fork and execve and watches it: standard input,
// output and error wired to pipes on request, the child's priority and
// working folder, its own process group, and a kill of that whole group.
//
// The child receives exactly the descriptors 0, 1 and 2: every other
// descriptor of the process is closed before execve, whatever flags it was
// opened with. Between fork and execve the child makes only
// async-signal-safe calls on data prepared before the fork (argv, the
// environment block, message texts), so a lock held by another thread of the
// parent at the fork cannot hang it.
//
// Threads: run holds the process-wide launch gate (ServerStateLock) on the
// caller's thread; kill, isComplete and the destructor serialise on m_mutex.
// A runner whose job still runs when it is destroyed kills it, unless the
// job was left running.

#include <memory>
#include <mutex>
#include <string>

#include "Job.h"

class JobRunner
{
public:
  explicit JobRunner(const std::string& binary);
  virtual ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // A new job for the runner's program (replacing an earlier one).
  virtual std::shared_ptr<Job> createJob();
  virtual bool run();
  // Launches the job; stdoutPipe receives the read end of its standard
  // output when captured (else -1). False when nothing was started.
  virtual bool run(int& stdoutPipe);

  // The folder the child starts in, created with its parents now.
  void setWorkingDirectory(const std::string& folder);
  // The child's standard output goes to a pipe; its read end belongs to the
  // job (closed with it) and must be read while the child runs.
  void captureOutput() { m_captureOutput = true; }
  // Creates the standard-input pipe; its write end (kept by the runner,
  // closed with it) feeds the child. -1 on failure.
  int provideInput();
  bool providingInput() const { return m_inputPipe[1] != -1; }
  // Jobs created from now on outlive the runner.
  void leaveJobRunning() { m_leaveJobRunning = true; }

  const std::shared_ptr<Job>& job() const { return m_job; }
  int outputFd() const;
  // Sends sig to the child (not its group) while it runs.
  void signal(int sig);
  // SIGKILL to the child's whole process group; does not wait.
  void kill();
  bool isComplete();
  void waitForCompletion();
  // False when the job still runs after timeoutMs.
  bool waitForCompletion(int timeoutMs);
  // Waits up to timeoutMs; a job still running then is killed with its
  // process group and waited for. False on time-out.
  bool waitOrKill(int timeoutMs);
  // The job's exit code (see Job::getExitCode); -1 without a job.
  int getExitCode();

  // A pipe whose ends are closed on exec and never among 0, 1 and 2; 0 on
  // success, -1 (logged) on failure.
  static int createPipe(int fds[2]);

protected:
  void setJob(const std::shared_ptr<Job>& job) { m_job = job; }

  // Subclasses that set it get the child's standard error watched and
  // drained on a thread of its own (Job::captureGuiOutput).
  bool m_captureGuiOutput = false;
  const std::string m_binary;

private:
  std::shared_ptr<Job> m_job;
  bool m_killed = false;
  std::string m_workingDirectory;
  bool m_captureOutput = false;
  int m_inputPipe[2] = {-1, -1};
  std::mutex m_mutex;
  bool m_leaveJobRunning = false;
};
