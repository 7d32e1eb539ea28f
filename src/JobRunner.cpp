#include "JobRunner.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "CommonFiles.h"
#include "Environment.h"
#include "JobManager.h"
#include "Log.h"
#include "ServerState.h"

namespace
{
// Everything the child uses after the fork, made before it.
struct ChildPlan
{
  const char* binary = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int inputRead = -1;
  int outputWrite = -1;
  int errorWrite = -1;
  bool silenceError = false;
  int priority = 0;
  const char* workingDirectory = nullptr;
};

// Async-signal-safe output of a fixed text and a number.
void WriteText(const char* text)
{
  (void)!write(STDERR_FILENO, text, strlen(text));
}

void WriteNumber(int value)
{
  char digits[16];
  int length = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do
  {
    digits[sizeof(digits) - 1 - length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0)
    digits[sizeof(digits) - 1 - length++] = '-';
  (void)!write(STDERR_FILENO, digits + sizeof(digits) - length, static_cast<size_t>(length));
}

void ReportErrno(const char* text, int error)
{
  WriteText(text);
  WriteNumber(error);
  WriteText("\n");
}

// dup2 that also clears close-on-exec when source already is the target.
void MoveTo(int source, int target)
{
  if (source == target)
    fcntl(target, F_SETFD, 0);
  else
    dup2(source, target);
}

void CloseFrom(int first)
{
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, ~0U, 0) == 0)
    return;
#endif
  rlimit limit;
  int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                  ? static_cast<int>(limit.rlim_cur)
                  : 65536;
  for (int fd = first; fd < highest; ++fd)
    close(fd);
}

[[noreturn]] void ExecChild(const ChildPlan& plan)
{
  // Signal state survives execve: start the program with nothing blocked and
  // nothing ignored that the parent chose to ignore (SIGPIPE above all).
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig)
  {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
    {
      struct sigaction defaults = {};
      defaults.sa_handler = SIG_DFL;
      sigaction(sig, &defaults, nullptr);
    }
  }
  // Its own process group, so that a kill reaches what the child starts.
  setpgid(0, 0);

  if (plan.inputRead != -1)
    MoveTo(plan.inputRead, STDIN_FILENO);
  if (plan.outputWrite != -1)
    MoveTo(plan.outputWrite, STDOUT_FILENO);
  if (plan.errorWrite != -1)
  {
    MoveTo(plan.errorWrite, STDERR_FILENO);
  }
  else if (plan.silenceError)
  {
    // Pointed at /dev/null rather than closed: a closed 2 would be handed to
    // the next file the program opens, and its error messages would land there.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0 && null != STDERR_FILENO)
      dup2(null, STDERR_FILENO);
  }
  // A parent without one of the standard descriptors gives the child /dev/null.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (fcntl(fd, F_GETFD) == -1)
    {
      int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd)
        dup2(null, fd);
    }
  CloseFrom(STDERR_FILENO + 1);

  if (plan.priority != JobPriority::Normal && setpriority(PRIO_PROCESS, 0, plan.priority) != 0)
    ReportErrno("Jobs: failed to set priority, errno=", errno);
  if (plan.workingDirectory && chdir(plan.workingDirectory) != 0)
    ReportErrno("Jobs: failed with chdir, errno=", errno);

  execve(plan.binary, plan.argv, plan.envp);
  const int error = errno;
  WriteText("Jobs: Exec of ");
  WriteText(plan.binary);
  WriteText(" failed. (");
  WriteNumber(error);
  WriteText(")\n");
  // The errno becomes the exit code, which the job manager logs with its text.
  _exit(error);
}
} // namespace

JobRunner::JobRunner(const std::string& binary) : m_binary(binary) {}

JobRunner::~JobRunner()
{
  const bool leave = m_leaveJobRunning || (m_job && m_job->leftRunning());
  if (!leave && !isComplete())
    kill();
  CloseAndUnsetFd(&m_inputPipe[0]);
  CloseAndUnsetFd(&m_inputPipe[1]);
}

std::shared_ptr<Job> JobRunner::createJob()
{
  auto job = std::make_shared<Job>(m_binary);
  if (m_leaveJobRunning)
    job->leaveJobRunning();
  setJob(job);
  return job;
}

void JobRunner::setWorkingDirectory(const std::string& folder)
{
  m_workingDirectory = folder;
  CreateDirectories(folder);
}

int JobRunner::createPipe(int fds[2])
{
  if (pipe2(fds, O_CLOEXEC) != 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "Jobs: pipe returned error, errno=%d", errno);
    fds[0] = fds[1] = -1;
    return -1;
  }
  // An end among 0, 1 and 2 (a parent started without them) would be
  // overwritten while the child wires its standard descriptors.
  for (int i = 0; i < 2; ++i)
  {
    if (fds[i] > STDERR_FILENO)
      continue;
    int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fds[i]);
    fds[i] = moved;
  }
  if (fds[0] < 0 || fds[1] < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "Jobs: pipe returned error, errno=%d", errno);
    CloseAndUnsetFd(&fds[0]);
    CloseAndUnsetFd(&fds[1]);
    return -1;
  }
  return 0;
}

int JobRunner::provideInput()
{
  if (m_inputPipe[1] == -1)
    createPipe(m_inputPipe);
  return m_inputPipe[1];
}

bool JobRunner::run()
{
  int ignored = -1;
  return run(ignored);
}

bool JobRunner::run(int& stdoutPipe)
{
  stdoutPipe = -1;
  assert(m_job && "createJob before run");
  if (!m_job)
    return false;
  std::shared_ptr<Job> job = m_job;
  job->jobStarting();

  int errorRead = -1;
  if (m_captureGuiOutput)
    errorRead = JobRunner::createPipe(job->pipeError) == 0 ? job->pipeError[0] : -1;

  ServerStateLock gate;
  if (!gate.canLaunchProcess())
  {
    Log::Out(LOG_LEVEL_DEBUG, "JobRunner: exec of %s cancelled. In shutdown state.", job->binary.c_str());
    return false;
  }
  if (m_captureOutput)
    createPipe(job->pipe);

  std::vector<char*> argv = job->buildArguments();
  Environment environment(job->environment);
  ChildPlan plan;
  plan.binary = job->binary.c_str();
  plan.argv = argv.data();
  plan.envp = environment.getEnvp();
  plan.inputRead = m_inputPipe[0];
  plan.outputWrite = job->pipe[1];
  plan.errorWrite = job->pipeError[1];
  plan.silenceError = job->closeStdError;
  plan.priority = job->priority;
  plan.workingDirectory = m_workingDirectory.empty() ? nullptr : m_workingDirectory.c_str();

  const pid_t pid = fork();
  if (pid == 0)
    ExecChild(plan);
  job->pid = pid;
  if (pid < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "Jobs: fork failed, errno=%d", errno);
    return false;
  }

  // Set on both sides: whichever runs first, the group exists before a kill.
  setpgid(pid, pid);
  Log::Out(LOG_LEVEL_VERBOSE, "Jobs: Starting child process with pid %d", static_cast<int>(pid));
  JobManager::Get().addJob(job);
  CloseAndUnsetFd(&job->pipe[1]);
  CloseAndUnsetFd(&m_inputPipe[0]);
  // Only the child holds the write end now, so its end shows as end of file.
  CloseAndUnsetFd(&job->pipeError[1]);

  stdoutPipe = job->pipe[0];
  if (errorRead != -1)
    std::thread([job, errorRead] { job->captureGuiOutput(errorRead); }).detach();
  return true;
}

int JobRunner::outputFd() const
{
  return m_job ? m_job->pipe[0] : -1;
}

void JobRunner::signal(int sig)
{
  if (!m_job || m_job->pid < 1)
    return;
  Log::Out(LOG_LEVEL_DEBUG, "Signalling job ID %d with %d", static_cast<int>(m_job->pid), sig);
  m_job->signalIfRunning(sig, false);
}

void JobRunner::kill()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_killed || !m_job)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Job was already killed, not killing again.");
    return;
  }
  Log::Out(LOG_LEVEL_DEBUG, "Killing job.");
  if (m_job->pid > 0)
    Log::Out(LOG_LEVEL_DEBUG, "Signalling job ID %d with %d", static_cast<int>(m_job->pid), SIGKILL);
  m_job->signalIfRunning(SIGKILL, true);
  m_killed = true;
}

bool JobRunner::isComplete()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_killed || !m_job || m_job->pid < 1 || m_job->isDead();
}

void JobRunner::waitForCompletion()
{
  if (m_job && m_job->pid > 0)
    m_job->waitForCompletion();
}

bool JobRunner::waitForCompletion(int timeoutMs)
{
  if (!m_job || m_job->pid < 1)
    return true;
  return m_job->waitForCompletion(timeoutMs);
}

bool JobRunner::waitOrKill(int timeoutMs)
{
  if (waitForCompletion(timeoutMs))
    return true;
  kill();
  waitForCompletion();
  return false;
}

int JobRunner::getExitCode()
{
  if (!m_job || m_job->pid < 1)
    return -1;
  return m_job->getExitCode();
}
