// The lock beside the library database, between processes: taken, found
// busy with the holder's id, waited for, and freed by the kernel however the
// holder ends.
#include "AdvisoryFileLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TestSupport.h"

namespace
{
// A child process that takes the lock, signals through a pipe, and holds it
// until killed.
pid_t HoldInChild(const std::string& path)
{
  int ready[2];
  if (pipe(ready) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0)
  {
    close(ready[0]);
    AdvisoryFileLock lock(path);
    char taken = lock.tryLock() == AdvisoryFileLock::Outcome::Taken ? '1' : '0';
    if (write(ready[1], &taken, 1) != 1)
      _exit(2);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char taken = '0';
  const bool read1 = read(ready[0], &taken, 1) == 1;
  close(ready[0]);
  return read1 && taken == '1' ? pid : -1;
}
} // namespace

TEST(AdvisoryFileLockTest, ASecondProcessFindsItBusyAndTakesItOnceTheHolderIsKilled)
{
  zarn_test::TempDir dir;
  const std::string path = dir.file("library.db.lock");
  const pid_t holder = HoldInChild(path);
  ASSERT_GT(holder, 0);

  AdvisoryFileLock lock(path);
  EXPECT_EQ(AdvisoryFileLock::Outcome::Busy, lock.tryLock());
  EXPECT_EQ(std::to_string(holder), lock.holder());

  // Killed, as a crash would: the kernel frees the lock.
  std::thread killer([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(holder, SIGKILL);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AdvisoryFileLock::Outcome::Taken, lock.lock());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  killer.join();
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(std::to_string(getpid()), lock.holder());
}

TEST(AdvisoryFileLockTest, AFolderThatCannotHoldTheFileMakesItUnavailable)
{
  AdvisoryFileLock lock("/nonexistent-folder/library.db.lock");
  EXPECT_EQ(AdvisoryFileLock::Outcome::Unavailable, lock.tryLock());
  EXPECT_EQ("", lock.holder());
}
