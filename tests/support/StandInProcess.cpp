#include "tests/support/StandInProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zarn_test
{
int LaunchStandIn(const std::vector<std::string>& argv)
{
  // The pointers are gathered before the fork: the child of a threaded
  // process should do no more than exec.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0)
  {
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool WaitForStandIn(int& pid, const std::function<bool()>& ready, int& exitStatus, const std::string& what)
{
  for (int i = 0; i < 1500; ++i)
  {
    if (ready())
      return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
    {
      pid = -1;
      exitStatus = status;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopStandIn(pid);
  throw std::runtime_error(what + " did not start");
}

void StopStandIn(int& pid)
{
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  // A frozen stand-in (SIGSTOP) handles the request to end once it runs again.
  ::kill(pid, SIGCONT);
  for (int i = 0; i < 500; ++i)
  {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
    {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  KillStandIn(pid);
}

void KillStandIn(int& pid)
{
  if (pid <= 0)
    return;
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}
} // namespace zarn_test
