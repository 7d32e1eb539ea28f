/*
 * Collects exited children on one thread and passes their status to the waiting jobs. addJob
 * stores the job with a process descriptor and then writes to the eventfd; run copies the map,
 * sleeps in poll, and calls reap for each child that may have ended. reap records the result on
 * the job, after which run closes the descriptor and erases the entry. The map is shared under
 * m_jobMapMutex.
 */
#include "JobManager.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Job.h"
#include "Log.h"

namespace
{
constexpr int kPollIntervalMs = 100;

int OpenProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}
} // namespace

JobManager*& JobManager::GetSingletonPointerRef()
{
  static JobManager* s_manager = nullptr;
  return s_manager;
}

JobManager* JobManager::CreateSingletonStatic()
{
  GetSingletonPointerRef() = new JobManager();
  return GetSingletonPointerRef();
}

JobManager* JobManager::GetSingleton()
{
  static std::once_flag s_once;
  std::call_once(s_once, [] { CreateSingletonStatic(); });
  return GetSingletonPointerRef();
}

JobManager& JobManager::Get()
{
  return *GetSingleton();
}

JobManager::JobManager()
{
  // Non-blocking, so neither the write in addJob nor the read in run can stall its thread.
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wakeFd < 0)
    Log::Out(LOG_LEVEL_ERROR, "JobManager: eventfd failed: %s", strerror(errno));
  // Started last: the map and its mutex exist before the thread reads them.
  m_waitThread = std::thread([this] { run(); });
}

void JobManager::addJob(const std::shared_ptr<Job>& job)
{
  Entry entry;
  entry.job = job;
  entry.pidfd = OpenProcessDescriptor(job->pid);
  {
    std::lock_guard<std::mutex> lock(m_jobMapMutex);
    auto found = m_jobMap.find(job->pid);
    if (found != m_jobMap.end() && found->second.pidfd >= 0)
      close(found->second.pidfd);
    m_jobMap[job->pid] = entry;
  }
  if (m_wakeFd >= 0)
  {
    uint64_t one = 1;
    // The job is in the map before this write, so the woken reaper finds it. EAGAIN means the
    // counter is full, and a wake-up is then pending anyway.
    if (write(m_wakeFd, &one, sizeof(one)) < 0 && errno != EAGAIN)
      Log::Out(LOG_LEVEL_ERROR, "JobManager: could not wake the reaper: %s", strerror(errno));
  }
}

size_t JobManager::runningJobs()
{
  std::lock_guard<std::mutex> lock(m_jobMapMutex);
  return m_jobMap.size();
}

bool JobManager::reap(const std::shared_ptr<Job>& job)
{
  // Collected under the job's mutex: a signal sent under the same mutex can
  // never reach a pid that was freed meanwhile.
  std::lock_guard<std::mutex> lock(job->m_mutex);
  int status = 0;
  pid_t got;
  do
    got = waitpid(job->pid, &status, WNOHANG);
  while (got < 0 && errno == EINTR);
  if (got == 0)
    return false;
  if (got < 0)
  {
    // Someone else collected it (a wait for any child, or SIGCHLD ignored):
    // the status is lost, and the job must not wait for ever.
    Log::Out(LOG_LEVEL_ERROR, "JobManager: wait() returned error: %i (%s)", errno, strerror(errno));
    job->markExited(-1);
    return true;
  }

  Log::Out(LOG_LEVEL_VERBOSE, "JobManager: child process with PID %d exited", static_cast<int>(got));
  int code;
  if (WIFSIGNALED(status))
  {
    Log::Out(LOG_LEVEL_ERROR, "JobManager: child process killed by signal: %d (%s)", WTERMSIG(status),
             strsignal(WTERMSIG(status)));
    // The sign keeps the two cases apart: death by signal 9 gives -9, while exit code 9 stays 9.
    code = -WTERMSIG(status);
  }
  else if (WIFEXITED(status))
  {
    code = WEXITSTATUS(status);
    if (code != 0)
      Log::Out(LOG_LEVEL_ERROR, "JobManager: child process returned: %d (%s)", code, strerror(code));
  }
  else
  {
    return false; // stopped or continued: not an end
  }
  job->markExited(code);
  return true;
}

void JobManager::run()
{
  for (;;)
  {
    std::vector<pollfd> watched;
    std::vector<std::shared_ptr<Job>> jobs;
    bool polling = false;
    {
      // Copied so that the lock is not held during poll. jobs[i] and watched[i] belong together;
      // the wake descriptor goes in last to keep the indices equal.
      std::lock_guard<std::mutex> lock(m_jobMapMutex);
      for (const auto& entry : m_jobMap)
      {
        jobs.push_back(entry.second.job);
        // poll skips a negative descriptor and reports no events for it, so such a child is tried
        // on every round below.
        watched.push_back({entry.second.pidfd, POLLIN, 0});
        polling = polling || entry.second.pidfd < 0;
      }
    }
    watched.push_back({m_wakeFd, POLLIN, 0});
    if (m_wakeFd < 0)
      polling = true;

    if (poll(watched.data(), watched.size(), polling ? kPollIntervalMs : -1) < 0 && errno != EINTR)
    {
      Log::Out(LOG_LEVEL_ERROR, "JobManager: poll() returned error: %i (%s)", errno, strerror(errno));
      usleep(kPollIntervalMs * 1000);
      continue;
    }
    if (m_wakeFd >= 0 && (watched.back().revents & POLLIN))
    {
      // Reading resets the counter; left unread, it would make every later poll return at once.
      uint64_t count;
      (void)!read(m_wakeFd, &count, sizeof(count));
    }

    for (size_t i = 0; i < jobs.size(); ++i)
    {
      const bool candidate = watched[i].fd < 0 || (watched[i].revents & (POLLIN | POLLHUP | POLLERR));
      if (!candidate || !reap(jobs[i]))
        continue;
      std::lock_guard<std::mutex> lock(m_jobMapMutex);
      auto found = m_jobMap.find(jobs[i]->pid);
      // Once reaped, the pid is free, and a new child may have been registered under it before
      // this lock was taken. Comparing the job keeps that newer entry from being erased.
      if (found != m_jobMap.end() && found->second.job == jobs[i])
      {
        if (found->second.pidfd >= 0)
          close(found->second.pidfd);
        m_jobMap.erase(found);
      }
    }
  }
}
