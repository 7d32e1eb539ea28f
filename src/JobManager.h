#pragma once
// The reaper of child jobs: one thread that collects each launched job's
// child as it exits, records the exit on the Job (waking its waiters) and
// forgets it. The manager's reference keeps a job alive until then.
//
// Only the children of registered jobs are collected, each by its own pid:
// children that other code of the process starts keep their exit status for
// whoever waits for them. The thread sleeps until a child ends (each child
// is watched through a process descriptor) or a job is added; where the
// kernel offers no process descriptors, registered children are polled every
// 100 ms instead.
//
// A child that ends before it is registered stays a zombie until the reaper
// collects it, so no exit is ever missed. One per process (Get), created by
// the first launch; the thread is never joined and the object never destroyed.
//
// Lock order: the launch gate, then m_jobMapMutex, then a job's own mutex.

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

class Job;

class JobManager
{
public:
  static JobManager& Get();

  // Registers a launched job under its pid, replacing any job registered
  // under the same pid.
  void addJob(const std::shared_ptr<Job>& job);
  // Jobs whose child has not been collected yet.
  size_t runningJobs();

private:
  struct Entry
  {
    std::shared_ptr<Job> job;
    int pidfd = -1; // -1 when the kernel gave none: the child is polled
  };

  JobManager();

  static JobManager* GetSingleton();
  static JobManager* CreateSingletonStatic();
  static JobManager*& GetSingletonPointerRef();

  [[noreturn]] void run();
  // Collects the child when it has exited; true when it was collected.
  static bool reap(const std::shared_ptr<Job>& job);

  std::mutex m_jobMapMutex;
  std::map<pid_t, Entry> m_jobMap;
  int m_wakeFd = -1; // an eventfd: addJob wakes the reaper to watch a new child
  std::thread m_waitThread;
};
