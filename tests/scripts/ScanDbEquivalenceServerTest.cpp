// scripts/scan-db-equivalence.sh --self-test with this build: the script files
// a small library, plants faults in copies of it, and each of its checks must
// catch the faults it is there for, while the library as filed passes them
// all. A check that masks what it compares (every link of the dump, the count
// of skipped folders) passes a broken library in silence; this is where it
// shows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/Library/ProgramFixture.h"
#include "tests/support/TestSupport.h"

using namespace zarn_test;

TEST(ScanDbEquivalenceScriptTest, TheSelfTestCatchesEveryPlantedFaultAndPassesTheLibraryAsFiled)
{
  TempDir temporary;
  ScopedEnv tmp("TMPDIR", temporary.path());
  ProgramRun run("/bin/bash", {std::string(ZARN_SOURCE_DIR) + "/scripts/scan-db-equivalence.sh", "--self-test",
                               ZARN_BINARY_DIR});
  ASSERT_TRUE(run.wait(std::chrono::seconds(280))) << run.out();
  const std::string out = run.out();
  EXPECT_EQ(0, run.status()) << out << run.errors();

  const char* const expected[] = {
    "== a copy of it: the same",
    "   no item whose file is still there was removed",
    "the re-scan skipped all",
    "== rescan: the library after it: the same",
    "== caught: two episodes swap seasons",
    "== caught: two movies swap files",
    "== caught: a camera tag moved to another photo",
    "== caught: a track moved to another album",
    "== caught: a changed row",
    "== caught: a folder the re-scan cannot skip",
    "== caught: an item removed while its file is still there",
    "== passed: an item removed once its file is gone",
  };
  for (const char* line : expected)
    EXPECT_NE(std::string::npos, out.find(line)) << "no \"" << line << "\" in:\n" << out;
}
