// Named mutexes between threads and between processes, and a holder that
// dies without unlocking.
#include "NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace
{
// The process id keeps two runs of the test program at the same time from meeting on one mutex.
std::string UniqueName(const std::string& stem)
{
  return stem + "-" + std::to_string(getpid());
}

// A child process that opens the mutex and takes it, tells the parent
// through the pipe, then waits to be killed.
pid_t HoldInChild(const std::string& name, int toParent)
{
  pid_t pid = fork();
  // Only the parent returns. The child stays in this function until it is killed, so it never runs
  // the rest of the test.
  if (pid != 0)
    return pid;
  NamedMutex mutex;
  // The conditional applies to the whole && expression: 'L' needs both the open and the lock, and
  // a failure of either gives 'F'. By the time the parent reads 'L', the mutex is held.
  char result = mutex.open(name, NamedMutexOption::OpenOrCreate) && mutex.lock() ? 'L' : 'F';
  (void)!write(toParent, &result, 1);
  for (;;)
    pause();
}

// A child process that tries the mutex once; its exit code is 0 when it got it.
int TryInChild(const std::string& name)
{
  pid_t pid = fork();
  if (pid == 0)
  {
    NamedMutex mutex;
    // _exit ends the child without running the destructor of mutex, so a lock it took is still
    // held when the process ends.
    _exit(mutex.open(name, NamedMutexOption::OpenOnly) && mutex.tryLock() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NamedMutexTest : public ::testing::Test
{
protected:
  ~NamedMutexTest() override
  {
    for (const std::string& name : names)
      unlink(NamedMutex::PathFor(name).c_str());
  }
  std::string name(const std::string& stem)
  {
    // Recorded so that the destructor can remove the file even if an assertion ends the test
    // early.
    names.push_back(UniqueName(stem));
    return names.back();
  }
  std::vector<std::string> names;
};
} // namespace

TEST_F(NamedMutexTest, OpeningFollowsItsOption)
{
  const std::string missing = name("missing");
  NamedMutex mutex;
  EXPECT_FALSE(mutex.lock()); // never opened
  EXPECT_FALSE(mutex.unlock());
  EXPECT_FALSE(mutex.open(missing, NamedMutexOption::OpenOnly));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unable to open named mutex " + missing +
                                                       " with option 0: No such file or directory"));
  EXPECT_FALSE(mutex.lock());

  EXPECT_TRUE(mutex.open("/" + missing, NamedMutexOption::OpenOrCreate));
  struct stat info;
  ASSERT_EQ(0, stat(NamedMutex::PathFor(missing).c_str(), &info));
  EXPECT_EQ(0644u, info.st_mode & 07777);
  NamedMutex same;
  EXPECT_TRUE(same.open(missing, NamedMutexOption::OpenOnly)); // "/name" and "name" are one mutex

  // An empty name, a lone slash, an inner slash and dot-dot are refused even with OpenOrCreate,
  // and PathFor then gives no path.
  for (const std::string& bad : {std::string(""), std::string("/"), std::string("a/b"), std::string("..")})
  {
    NamedMutex invalid;
    EXPECT_FALSE(invalid.open(bad, NamedMutexOption::OpenOrCreate)) << bad;
    EXPECT_EQ("", NamedMutex::PathFor(bad)) << bad;
  }
}

TEST_F(NamedMutexTest, TwoObjectsInOneProcessExcludeEachOther)
{
  const std::string shared = name("threads");
  NamedMutex first, second;
  ASSERT_TRUE(first.open(shared, NamedMutexOption::OpenOrCreate));
  ASSERT_TRUE(second.open(shared, NamedMutexOption::OpenOrCreate));
  ASSERT_TRUE(first.lock());
  // The same thread is refused through a second object, so holding belongs to the object and not
  // to the thread.
  EXPECT_FALSE(second.tryLock());

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    second.lock();
    acquired = true;
    second.unlock();
  });
  // A slow start of the waiter cannot fail the next check: acquired stays false until first is
  // unlocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(acquired.load());
  EXPECT_TRUE(first.unlock());
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

TEST_F(NamedMutexTest, ProcessesExcludeEachOtherAndADeadHolderFreesTheMutex)
{
  const std::string shared = name("processes");
  NamedMutex mine;
  ASSERT_TRUE(mine.open(shared, NamedMutexOption::CreateOnly));
  ASSERT_TRUE(mine.lock());
  EXPECT_EQ(1, TryInChild(shared)); // held here: the other process is refused
  ASSERT_TRUE(mine.unlock());
  EXPECT_EQ(0, TryInChild(shared)); // free, and the child's end released it again

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t holder = HoldInChild(shared, fds[1]);
  char reply = 0;
  // Blocks until the child has reported, so the tryLock below cannot come before the child's lock.
  ASSERT_EQ(1, read(fds[0], &reply, 1));
  ASSERT_EQ('L', reply);
  EXPECT_FALSE(mine.tryLock());

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    if (mine.lock())
      acquired = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(acquired.load());
  // SIGKILL cannot be handled, so neither unlock nor a destructor runs in the child.
  kill(holder, SIGKILL); // dies holding the mutex
  waitpid(holder, nullptr, 0);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  mine.unlock();
  close(fds[0]);
  close(fds[1]);
}

TEST_F(NamedMutexTest, CreateOnlyStartsAFreshUnlockedMutex)
{
  const std::string shared = name("fresh");
  NamedMutex old;
  ASSERT_TRUE(old.open(shared, NamedMutexOption::OpenOrCreate));
  ASSERT_TRUE(old.lock());
  NamedMutex fresh;
  // Opened while old still holds its lock: CreateOnly puts a separate mutex under the name, so
  // fresh can be taken though old never unlocked.
  ASSERT_TRUE(fresh.open(shared, NamedMutexOption::CreateOnly));
  EXPECT_TRUE(fresh.tryLock());
  EXPECT_TRUE(fresh.unlock());
}
