// A run stopped by Ctrl-C, through the built program: what it logged before
// the signal is in its log.
#include <signal.h>

#include <set>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "tests/Library/ProgramFaultFixture.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;
using std::chrono::seconds;

namespace
{
class InterruptNoticeTest : public ProgramFaultTest
{
};

// The folders a run's progress lines named ("GUI: Scanning <folder>").
std::set<std::string> FoldersShown(const std::string& err)
{
  std::set<std::string> folders;
  std::istringstream lines(err);
  std::string line;
  const std::string prefix = "GUI: Scanning ";
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0)
      folders.insert(line.substr(prefix.size()));
  return folders;
}
} // namespace

// Regression: the writer gathers lines for a moment before it writes them,
// and Ctrl-C ended the run with the last of them unwritten: the log lacked
// the very lines that said where the run stopped. A re-scan logs that it
// skips a folder before it shows the folder on standard error: every folder
// shown before the signal is in the log.
TEST_F(InterruptNoticeTest, TheLinesLoggedBeforeCtrlCAreInTheLog)
{
  for (int i = 0; i < 1500; ++i)
  {
    char folder[32];
    snprintf(folder, sizeof(folder), "Movies/d%04d/notes.txt", i);
    m_media.write(folder, "no media");
  }
  addSection(1, 1, "Zarn Movie Scanner", "agent.films", m_media.file("Movies"));
  StandInServer server;
  {
    ProgramRun first({"-s", "-c", "1"});
    runWithin(first, seconds(120), "the first scan");
    ASSERT_EQ(0, first.status()) << first.errors();
  }

  ProgramRun again({"-s", "-c", "1"});
  ASSERT_TRUE(again.waitFor([&] { return FoldersShown(again.err()).size() >= 20; }, seconds(60)));
  again.interrupt();
  runWithin(again, seconds(60), "the interrupted scan");
  if (again.termSignal() != SIGINT)
    GTEST_SKIP() << "the scan ended before the signal reached it";

  const std::set<std::string> shown = FoldersShown(again.err());
  std::set<std::string> logged;
  const std::string prefix = "Skipping over directory '";
  for (const std::string& message : LogMessages(logFile()))
    if (message.rfind(prefix, 0) == 0)
      logged.insert(message.substr(prefix.size(), message.find('\'', prefix.size()) - prefix.size()));
  for (const std::string& folder : shown)
    EXPECT_EQ(1u, logged.count(folder)) << folder << " was shown, and is not in the log";
}
