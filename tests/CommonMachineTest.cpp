/*
 * Tests the helpers that describe the machine and the process: host name, random numbers, command
 * line, language, distribution, platform and clock. Where an answer depends on the system, the
 * test sets that input first, through a private host name, a scoped environment variable or a file
 * in a temporary folder, and can then expect an exact value. Answers that it cannot set are only
 * checked for shape or range. Values that are also printed are looked up in the queued log lines.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <random>
#include <boost/random/uniform_int_distribution.hpp>

#include "CommonMachine.h"
#include "Preferences.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;
using zarn_test::ScopedEnv;
using zarn_test::TempDir;

namespace
{
// Gives the test its own UTS namespace, so it can set the host name without
// touching the machine's; skipped where the sandbox refuses that.
class HostnameTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Creating the namespace needs privileges that a container often lacks. A skip in SetUp also
    // keeps the test body from running, so the real host name is never changed.
    if (unshare(CLONE_NEWUTS) != 0)
      GTEST_SKIP() << "cannot create a UTS namespace: " << strerror(errno);
  }

  void setHostname(const std::string& name)
  {
    ASSERT_EQ(0, sethostname(name.c_str(), name.size())) << strerror(errno);
  }
};
} // namespace

TEST_F(HostnameTest, MachineNameDropsOnlyATrailingDotLocal)
{
  const struct
  {
    const char* host;
    const char* name;
  } cases[] = {{"nas.localdomain", "nas.localdomain"},
               {"Box.local", "Box"},
               {"Box.LOCAL", "Box"},
               {"my.local.box", "my.local.box"},
               {"local", "local"},
               {"Media-Server", "Media-Server"}};
  for (const auto& c : cases)
  {
    setHostname(c.host);
    EXPECT_EQ(c.name, GetMachineName()) << c.host;
  }
}

TEST_F(HostnameTest, FriendlyNameWinsOverTheHostName)
{
  TempDir support;
  ScopedEnv env("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support.path());
  setHostname("box.local");
  // The name ends in ".local" on purpose: a friendly name is returned as it is, without the cut
  // made for host names.
  Preferences::Get().setStringValue("FriendlyName", "Living Room.local");
  EXPECT_EQ("Living Room.local", GetMachineName());
}

TEST_F(HostnameTest, HostnameIsLowerCasedWithoutFinalDotAndDotLocal)
{
  // The final dot has to go before the suffix is looked for: "Box.Local." becomes "box.local." in
  // lower case, then "box.local", then "box".
  const struct
  {
    const char* host;
    const char* hostname;
  } cases[] = {{"Box.Local.", "box"}, {"NAS.localdomain", "nas.localdomain"}, {"Box.", "box"}, {"BOX", "box"}};
  for (const auto& c : cases)
  {
    setHostname(c.host);
    EXPECT_EQ(c.hostname, GetMachineHostname()) << c.host;
  }
}

TEST(CommonMachineTest, RandomIntStaysInRangeAndHitsBothEnds)
{
  EXPECT_EQ(5, RandomInt(5, 5));
  // With five equally likely values, the chance that 1000 draws miss one end is practically nil.
  bool sawMin = false, sawMax = false;
  for (int i = 0; i < 1000; ++i)
  {
    int value = RandomInt(-2, 2);
    ASSERT_GE(value, -2);
    ASSERT_LE(value, 2);
    sawMin |= value == -2;
    sawMax |= value == 2;
  }
  EXPECT_TRUE(sawMin && sawMax);
}

// Unsynchronised draws from one mt19937 repeat or skip values of its sequence
// (or read past its state). With the lock, the draws of all threads together
// are exactly the first N values of the sequence, in some order.
TEST(CommonMachineTest, RandomIntIsSafeFromSeveralThreadsAtOnce)
{
  const uint32_t seed = 12345;
  const int kThreads = 8, kDraws = 20000, kMax = 1 << 30;

  ReseedRandomInt(seed);
  // Each thread fills a vector of its own, and the outer one is sized beforehand, so the generator
  // is the only thing the threads share.
  std::vector<std::vector<int>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; ++i)
        drawn[t].push_back(RandomInt(0, kMax));
    });
  for (auto& thread : threads)
    thread.join();

  std::vector<int> all;
  for (const auto& values : drawn)
    all.insert(all.end(), values.begin(), values.end());

  std::mt19937 reference(seed);
  // Type and bounds must match those RandomInt uses, or the same seed would give other numbers.
  boost::random::uniform_int_distribution<int> distribution(0, kMax);
  std::vector<int> expected;
  for (int i = 0; i < kThreads * kDraws; ++i)
    expected.push_back(distribution(reference));

  // The order in which threads draw is arbitrary, so only the sorted values can be compared.
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, all);
}

TEST(CommonMachineTest, CommandLineIsJoinedWithSingleBlanksAndLoggedOnce)
{
  char arg0[] = "Zarn Media Scanner";
  char arg1[] = "--scan";
  char arg2[] = "--log-file-suffix";
  // The leading blank stays, which gives two blanks in the joined line: arguments are neither
  // trimmed nor quoted.
  char arg3[] = " two words";
  char* argv[] = {arg0, arg1, arg2, arg3};
  PreserveCommandLine(4, argv);
  EXPECT_EQ("Zarn Media Scanner --scan --log-file-suffix  two words", GetPreservedCommandLine());
  PrintCommandLine();
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Zarn Media Scanner --scan --log-file-suffix  two words"));
}

TEST(CommonMachineTest, EmptyCommandLineLogsNothing)
{
  PreserveCommandLine(0, nullptr);
  EXPECT_EQ("", GetPreservedCommandLine());
  PrintCommandLine();
  EXPECT_TRUE(zarn_test::QueuedLogLines().empty());
}

TEST(CommonMachineTest, SystemLanguageFollowsTheLocaleEnvironment)
{
  // Debian's C.UTF-8 always exists; a made-up locale name makes the locale
  // constructor throw.
  {
    ScopedEnv all("LC_ALL", "C.UTF-8");
    // The encoding after the dot is not part of the language.
    EXPECT_EQ("C", GetSystemLanguage());
  }
  {
    ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ("en-US", GetSystemLanguage());
    EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Failed to determine system locale: "));
  }
}

TEST(CommonMachineTest, DistributionIsTheTrimmedResourceFile)
{
  TempDir home;
  ScopedEnv env("ZARN_MEDIA_SERVER_HOME", home.path());
  EXPECT_EQ("unknown", GetDistribution());

  // The file appears only after the first call, so the second result also shows that "unknown" was
  // not remembered.
  home.write("Resources/distribution.txt", " \tdebian-bookworm\r\n\n");
  EXPECT_EQ("debian-bookworm", GetDistribution());
}

TEST(CommonMachineTest, PlatformProcessorAndClockAreReported)
{
  EXPECT_EQ("Linux", GetMachinePlatform());
  std::string version = GetMachinePlatformVersion();
  EXPECT_NE(std::string::npos, version.find(" (")) << version;
  EXPECT_EQ(')', version.back());
  EXPECT_GT(GetNumCPUs(), 0);
  EXPECT_FALSE(GetCpuBrandString().empty());

  int64_t start = GetMilliseconds();
  // The bound is in milliseconds, so a clock that counted seconds would fail. The int64_t matters,
  // as the product does not fit in 32 bits.
  EXPECT_GT(start, int64_t(1600000000) * 1000);
  // Both readings may fall within the same millisecond, so 0 is a valid result.
  EXPECT_GE(GetMillisecondsElapsed(start), 0);

  PrintOSVersion();
  PrintCpuInformation();
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_INFO, "Linux version: " + version + ", language: "));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Processor " + GetCpuBrandString()));
}
