// The built program as a process: what a user sees on standard output, the
// exit status, and what a run leaves on disk.

#include <algorithm>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CommonMachine.h"
#include "tests/Library/ProgramFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;

TEST_F(ProgramTest, NoArgumentsPrintUsageAndTouchNothing)
{
  const Outcome outcome = RunProgram({});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(UsageText(nullptr), outcome.out);
  EXPECT_FALSE(fs::exists(m_sandbox.supportDir() + "/Zarn Media Server"));
}

TEST_F(ProgramTest, CommandLineErrorsEndBeforeTheLogStarts)
{
  const struct
  {
    std::vector<std::string> args;
    const char* error; // null: the usage text alone
  } cases[] = {
    {{"-h", "-s", "-a"}, nullptr},
    {{"-s", "-a"}, "Cannot scan along with another action"},
    {{"-a", "-s"}, "Cannot scan along with another action"},
    {{"-o", "1,x"}, "Invalid item list"},
    {{"-s", "-c", ""}, "Section must be an integer"},
    {{"-s", "--section="}, "Section must be an integer"},
    {{"-T", "abc"}, "the argument ('abc') for option '--type' is invalid"},
  };
  for (const auto& c : cases)
  {
    const Outcome outcome = RunProgram(c.args);
    EXPECT_EQ(0, outcome.status) << Joined(c.args);
    EXPECT_EQ(UsageText(c.error), outcome.out) << Joined(c.args);
  }
  EXPECT_FALSE(fs::exists(logDir()));
}

TEST_F(ProgramTest, SectionIsResolvedBeforeAnyAction)
{
  const struct
  {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
    {{"-s", "-c", "12a"}, "Section must be an integer"},
    {{"-l", "-c", " 1"}, "Section must be an integer"},
    {{"-t", "-c", "2147483648"}, "Section must be an integer"},
    {{"-s", "-c", "12345"}, "Section doesn't exist"},
    {{"-w", "--section=77"}, "Section doesn't exist"},
  };
  for (const auto& c : cases)
  {
    const Outcome outcome = RunProgram(c.args);
    EXPECT_EQ(0, outcome.status) << Joined(c.args);
    EXPECT_EQ(UsageText(c.error), outcome.out) << Joined(c.args);
  }
}

TEST_F(ProgramTest, InlineActionsCheckTheirOptions)
{
  const struct
  {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
    {{"-n", "Films", "-T", "3", "-q", "/media/films"},
     "You need to specify a section type with --type (1 = Movies, 2 = TV Shows, 8 = Music)"},
    {{"-n", "Films", "-q", "/media/films"},
     "You need to specify a section type with --type (1 = Movies, 2 = TV Shows, 8 = Music)"},
    {{"-n", "Films", "-T", "1"}, "You need to specify a section location (a directory) with --location"},
    {{"-n", "", "-T", "1", "-q", "/media/films"}, "You need to specify a section name."},
    {{"-D"}, "You need to specify a section ID to delete"},
    {{"-i"}, "Cannot get information for a section yet."},
    {{"-l", "-f", "5"}, "Cannot list that sort of item yet"},
  };
  for (const auto& c : cases)
  {
    const Outcome outcome = RunProgram(c.args);
    EXPECT_EQ(0, outcome.status) << Joined(c.args);
    EXPECT_EQ(UsageText(c.error), outcome.out) << Joined(c.args);
  }
}

TEST_F(ProgramTest, RunWithoutActionStartsUpLogsTheHeaderAndEnds)
{
  const Outcome outcome = RunProgram({"-v", "--no-thumbs"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("", outcome.out);
  EXPECT_TRUE(fs::exists(m_sandbox.databasePath()));

  const std::vector<std::string> messages = LogMessages(logFile());
  ASSERT_GE(messages.size(), 4u);
  EXPECT_TRUE(std::regex_match(messages[0], std::regex(R"(Zarn Media Scanner v\S+ - .* - build: \S+ - GMT -?\d\d:\d\d)")))
    << messages[0];
  EXPECT_NE(std::string::npos, messages[1].find(" version: ")) << messages[1];
  EXPECT_EQ(0u, messages[2].rfind("Processor ", 0)) << messages[2];
  EXPECT_EQ(kProgram + " -v --no-thumbs", messages[3]);
}

// Local time is the system's zone, or the one TZ names.
TEST_F(ProgramTest, LocalTimeIsTheSystemZoneOrTheOneTZNames)
{
  std::string systemOffset;
  {
    ScopedEnv unset("TZ");
    tzset();
    systemOffset = GetTZOffsetString();
  }
  tzset();
  const struct
  {
    const char* tz; // null: unset
    std::vector<std::string> offsets;
  } cases[] = {
    {nullptr, {systemOffset}},
    {"Australia/Lord_Howe", {"10:30", "11:00"}},
    {"America/New_York", {"-05:00", "-04:00"}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.tz ? c.tz : "unset");
    std::unique_ptr<ScopedEnv> tz = c.tz ? std::make_unique<ScopedEnv>("TZ", c.tz) : std::make_unique<ScopedEnv>("TZ");
    fs::remove_all(logDir());
    ASSERT_EQ(0, RunProgram({"-v", "--no-thumbs"}).status);
    const std::vector<std::string> messages = LogMessages(logFile());
    ASSERT_FALSE(messages.empty());
    std::smatch offset;
    ASSERT_TRUE(std::regex_search(messages[0], offset, std::regex(R"(GMT (-?\d\d:\d\d)$)"))) << messages[0];
    EXPECT_NE(c.offsets.end(), std::find(c.offsets.begin(), c.offsets.end(), offset[1].str())) << offset[1];
  }
}

// FFmpeg's and FreeImage's libraries (and the ~120 they pull in) open on the
// first call into them: a run that opens no media file does not pay for them.
TEST_F(ProgramTest, ARunThatOpensNoMediaLoadsNoMediaLibraries)
{
  TempDir trace;
  Outcome outcome;
  const std::string libraries = RunProgramTracingLibraries({"-l"}, trace.path(), outcome);
  EXPECT_EQ(0, outcome.status);
  ASSERT_NE(std::string::npos, libraries.find("libsqlite3.so")) << "no loader trace";
  EXPECT_EQ(std::string::npos, libraries.find("libavformat.so"));
  EXPECT_EQ(std::string::npos, libraries.find("libavcodec.so"));
  EXPECT_EQ(std::string::npos, libraries.find("libfreeimage.so"));
}

TEST_F(ProgramTest, LogFileSuffixIsAppendedWithoutSeparator)
{
  EXPECT_EQ(0, RunProgram({"-p", "--log-file-suffix=-2"}).status);
  EXPECT_TRUE(fs::exists(logFile("Zarn Media Scanner-2")));
  EXPECT_FALSE(fs::exists(logFile()));
}

TEST_F(ProgramTest, UnopenableDatabaseEndsWithMinusOne)
{
  // No template to install the library database from.
  fs::remove(m_sandbox.templatePath());
  const Outcome outcome = RunProgram({"-s"});
  EXPECT_EQ(255, outcome.status);
  EXPECT_EQ(0u, outcome.out.rfind("Database corruption: ", 0)) << outcome.out;
  bool logged = false;
  for (const std::string& message : LogMessages(logFile()))
    logged = logged || message.rfind("Database corruption: ", 0) == 0;
  EXPECT_TRUE(logged);
}
