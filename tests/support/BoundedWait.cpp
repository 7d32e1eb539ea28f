/*
 * Both waits measure time on the steady clock or by a condition variable timeout. RunWithin hands
 * its result back through a flag under a mutex and an exception slot on its own stack.
 */
#include "tests/support/BoundedWait.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace zarn_test
{
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition())
  {
    // The condition may have turned true after the loop's test, so it is asked once more.
    if (std::chrono::steady_clock::now() >= deadline)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

namespace
{
struct Completion
{
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
};
} // namespace

void RunWithin(const std::string& what, const std::function<void()>& action, std::chrono::milliseconds timeout)
{
  // Shared with the runner thread, which may outlive this call when it hangs.
  auto completion = std::make_shared<Completion>();
  // Written by the runner before it sets done and read only after join, so it needs no lock of its
  // own.
  std::exception_ptr failure;
  std::thread runner([&, completion] {
    try
    {
      action();
    }
    catch (...)
    {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(completion->mutex);
    completion->done = true;
    completion->cond.notify_all();
  });

  std::unique_lock<std::mutex> lock(completion->mutex);
  if (!completion->cond.wait_for(lock, timeout, [&] { return completion->done; }))
  {
    fprintf(stderr, "FAILURE: %s did not return within %lld ms\n", what.c_str(),
            static_cast<long long>(timeout.count()));
    fflush(stderr);
    // Ends the process without unwinding or running static destructors: the hung thread still uses
    // this frame by reference. Nothing is flushed for us, hence the fflush.
    std::_Exit(1);
  }
  lock.unlock();
  runner.join();
  if (failure)
    std::rethrow_exception(failure);
}
} // namespace zarn_test
