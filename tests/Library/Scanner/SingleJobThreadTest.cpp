// The thread that runs one job at a time for its owner: jobs run in the
// order given, never two at once, on one thread other than the owner's; the
// owner's wait sees what they wrote; ending waits for the job under way and
// then runs the exit work on the same thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Library/Scanner/SingleJobThread.h"

namespace
{
TEST(SingleJobThreadTest, JobsRunOneAtATimeInOrderOnOneThreadAndTheExitWorkLast)
{
  // Written by the thread only; read here after wait() or its end.
  std::vector<std::string> ran;
  std::thread::id jobThread;
  std::thread::id exitThread;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  {
    SingleJobThread thread([&] {
      ran.push_back("exit");
      exitThread = std::this_thread::get_id();
    });
    for (int i = 0; i < 3; ++i)
      thread.start([&, i] {
        if (running.fetch_add(1) != 0)
          overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ran.push_back("job " + std::to_string(i));
        jobThread = std::this_thread::get_id();
        running.fetch_sub(1);
      });
    thread.wait();
    EXPECT_EQ(ran, (std::vector<std::string>{"job 0", "job 1", "job 2"}));

    // Ending does not drop a job that has not finished.
    thread.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ran.push_back("last job");
    });
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"job 0", "job 1", "job 2", "last job", "exit"}));
  EXPECT_FALSE(overlapped);
  EXPECT_NE(jobThread, std::this_thread::get_id());
  EXPECT_EQ(exitThread, jobThread);
}
} // namespace
