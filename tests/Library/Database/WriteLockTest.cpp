#include "Library/Database/WriteLock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// Long enough for a started thread to be waiting for the lock.
constexpr std::chrono::milliseconds kSettle{200};

bool TakenElsewhere(WriteLock& lock)
{
  bool taken = false;
  std::thread([&] {
    taken = lock.try_lock();
    if (taken)
      lock.unlock();
  }).join();
  return taken;
}
} // namespace

TEST(WriteLockTest, OneHolderAtATimeWhichMayTakeItAgain)
{
  WriteLock lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock()); // the holder again
  lock.lock();
  EXPECT_FALSE(TakenElsewhere(lock));
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(TakenElsewhere(lock)); // still held once
  lock.unlock();
  EXPECT_TRUE(TakenElsewhere(lock));

  // Many threads, some first in line, none ever beside another and none
  // left waiting.
  long counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::optional<WriteLock::FirstInLine> first;
      if (t % 4 == 0)
        first.emplace();
      for (int i = 0; i < 2000; ++i)
      {
        std::lock_guard<WriteLock> hold(lock);
        if (++inside != 1)
          overlapped = true;
        ++counter;
        --inside;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(8 * 2000, counter);
  EXPECT_FALSE(overlapped);
}

TEST(WriteLockTest, AThreadFirstInLineGoesBeforeThoseThatWaitedLonger)
{
  WriteLock lock;
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto waiter = [&](const std::string& name, bool firstInLine) {
    return std::thread([&, name, firstInLine] {
      std::optional<WriteLock::FirstInLine> first;
      if (firstInLine)
        first.emplace();
      std::lock_guard<WriteLock> hold(lock);
      std::lock_guard<std::mutex> record(orderMutex);
      order.push_back(name);
    });
  };

  lock.lock();
  std::vector<std::thread> threads;
  for (const char* name : {"photo 1", "photo 2", "photo 3"})
  {
    threads.push_back(waiter(name, false));
    std::this_thread::sleep_for(kSettle);
  }
  threads.push_back(waiter("video", true));
  std::this_thread::sleep_for(kSettle);
  // While the video waits, a free lock is kept for it.
  lock.unlock();
  for (std::thread& thread : threads)
    thread.join();

  ASSERT_EQ(4u, order.size()); // every waiter got through
  EXPECT_EQ("video", order.front());
}
