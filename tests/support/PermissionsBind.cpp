#include "tests/support/PermissionsBind.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace zarn_test
{
namespace
{
const int kReadOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// The re-run writes the name of the test it reached into this file: a run
// that selected no test also ends with status 0.
const char kWitnessVariable[] = "ZARN_TEST_PERMISSIONS_BIND_WITNESS";

// The re-run's exit status when the child could not give up the powers.
const int kCannotGiveUp = 125;

bool ThreadCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3])
{
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

std::string CurrentTestName()
{
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "." + test->name();
}

// This process's environment for the re-run: gtest's own variables (a shard
// index, an output file) would make the re-run skip its test or overwrite
// this run's report.
std::vector<std::string> RerunEnvironment(const std::string& witness)
{
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, "GTEST_", 6) != 0 &&
        std::strncmp(*variable, kWitnessVariable, sizeof kWitnessVariable - 1) != 0)
      variables.push_back(*variable);
  variables.push_back(std::string(kWitnessVariable) + "=" + witness);
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// The exit status of the re-run of this test, or -1 when it did not end by
// itself.
int Rerun(const std::string& witness)
{
  std::vector<char> executable(4096);
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0)
    throw std::runtime_error(std::string("cannot name this test executable: ") + std::strerror(errno));
  executable.resize(static_cast<std::size_t>(length) + 1);
  std::vector<std::string> args{executable.data(), "--gtest_filter=" + CurrentTestName()};
  std::vector<std::string> variables = RerunEnvironment(witness);
  std::vector<char*> argv = Pointers(args), envp = Pointers(variables);

  // What this process printed comes before the re-run's output.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error(std::string("cannot start the re-run: ") + std::strerror(errno));
  if (pid == 0)
  {
    if (!GiveUpPassingOverPermissions())
      _exit(kCannotGiveUp);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      throw std::runtime_error(std::string("cannot wait for the re-run: ") + std::strerror(errno));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

bool PassesOverPermissions()
{
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (!ThreadCapabilities(data))
    return geteuid() == 0;
  for (int power : kReadOverrides)
    if (data[CAP_TO_INDEX(power)].permitted & CAP_TO_MASK(power))
      return true;
  return false;
}

bool GiveUpPassingOverPermissions()
{
  // A program executed as root gains every power of the bounding set; one
  // executed by another user gains none, so that user (who may not lower
  // the bounding set) needs not. Root without the power to lower it
  // (CAP_SETPCAP) forbids itself any gain at exec instead: what it gives up
  // below is then not given back.
  const bool root = getuid() == 0 || geteuid() == 0;
  bool bounded = true;
  for (int power : kReadOverrides)
    if (prctl(PR_CAPBSET_READ, power, 0, 0, 0) == 1 && prctl(PR_CAPBSET_DROP, power, 0, 0, 0) != 0)
      bounded = false;
  if (!bounded && root && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return false;
  // The inheritable set would hand them on past the bounding set.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (!ThreadCapabilities(data))
    return false;
  for (int power : kReadOverrides)
  {
    __user_cap_data_struct& word = data[CAP_TO_INDEX(power)];
    word.effective &= ~CAP_TO_MASK(power);
    word.permitted &= ~CAP_TO_MASK(power);
    word.inheritable &= ~CAP_TO_MASK(power);
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

bool RanWherePermissionsBind()
{
  const char* witness = std::getenv(kWitnessVariable);
  if (!PassesOverPermissions())
  {
    if (witness)
      std::ofstream(witness) << CurrentTestName();
    return false;
  }
  if (witness)
  {
    ADD_FAILURE() << "the re-run of this test still passes over files' permissions";
    return true;
  }

  TempDir scratch;
  const std::string witnessFile = scratch.file("witness");
  std::printf("Running %s again in a process bound by files' permissions:\n", CurrentTestName().c_str());
  const int status = Rerun(witnessFile);
  if (status == kCannotGiveUp)
  {
    ADD_FAILURE() << "the re-run could not give up passing over files' permissions";
    return true;
  }
  EXPECT_EQ(0, status) << "the test failed where permissions bind; its output is above";
  EXPECT_EQ(CurrentTestName(), ReadFile(witnessFile)) << "the re-run did not reach the test";
  return true;
}

bool OpenIsRefused(const std::string& path)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0)
  {
    close(fd);
    return false;
  }
  return errno == EACCES;
}
} // namespace zarn_test
