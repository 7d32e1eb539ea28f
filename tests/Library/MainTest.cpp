// The built program as a process: what a user sees on standard output, the
// exit status, and what a run leaves on disk.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/ProgramOptions.h"
#include "tests/support/DatabaseSandbox.h"

namespace fs = boost::filesystem;
using zarn_test::DatabaseSandbox;
using zarn_test::ScopedEnv;

namespace
{
// The file name contains spaces. It goes to execv as a single argument without a shell, so it
// needs no quoting.
const std::string kProgram = std::string(ZARN_BINARY_DIR) + "/Zarn Media Scanner";

struct Outcome
{
  // Real exit statuses lie between 0 and 255, so -100 cannot be mistaken for one. It remains when
  // a signal ended the process.
  int status = -100; // the exit status, or -100 when the process did not exit
  std::string out;
};

// Runs the program with these arguments in the current environment; standard
// error is dropped. Bounded by the test's own time-out in CTest.
Outcome RunProgram(const std::vector<std::string>& args)
{
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    throw std::runtime_error("pipe failed");
  // The array only borrows the characters of kProgram and args, both of which outlive the call.
  // The casts are there because execv takes pointers to non-const characters.
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0)
  {
    // From here on the child's standard output is the pipe. If /dev/null cannot be opened,
    // standard error simply stays where it was.
    dup2(pipeFds[1], STDOUT_FILENO);
    FILE* null = std::fopen("/dev/null", "w");
    if (null)
      dup2(fileno(null), STDERR_FILENO);
    // Standard output keeps its own copy of the write end, so both original descriptors can go
    // before the new program starts.
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(kProgram.c_str(), argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and the flushing of buffers
    // copied from the test process, which would otherwise print its pending output twice.
    _exit(127);
  }
  // The parent must give up its write end, or the read loop would never see the end of the output
  // and would wait forever.
  close(pipeFds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t n;
  // All output is read before waiting for the child. In the other order, a child that fills the
  // pipe would block on writing while the parent blocks on waiting.
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    outcome.out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  return outcome;
}

std::string UsageText(const char* err)
{
  char* buffer = nullptr;
  size_t size = 0;
  // The expected text comes from PrintUsage itself, so the tests compare the error and the
  // complete usage text without holding a copy of it.
  std::FILE* out = open_memstream(&buffer, &size);
  PrintUsage(out, err);
  // The buffer and its size are valid only once the stream is flushed or closed, so the string is
  // made after this. The buffer then belongs to the caller and is freed by hand.
  std::fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

std::string Joined(const std::vector<std::string>& args)
{
  // Brackets keep empty arguments visible in a failure message: -s, -c and an empty string give
  // [-s][-c][].
  std::string text;
  for (const std::string& arg : args)
    text += "[" + arg + "]";
  return text;
}

// Messages of a log file, without the time, thread and level in front.
std::vector<std::string> LogMessages(const std::string& path)
{
  std::vector<std::string> messages;
  std::FILE* file = std::fopen(path.c_str(), "r");
  // A missing log gives an empty list, so callers notice it through their own expectations on the
  // messages.
  if (!file)
    return messages;
  char line[8192];
  while (std::fgets(line, sizeof line, file))
  {
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    // Only the first separator is cut at, because a message may contain " - " itself, as the
    // header of the log does. A line without one is kept whole.
    const std::string::size_type dash = text.find(" - ");
    messages.push_back(dash == std::string::npos ? text : text.substr(dash + 3));
  }
  std::fclose(file);
  return messages;
}

class ProgramTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test tries to run a
    // missing program.
    if (!fs::exists(kProgram))
      FAIL() << "build the program first: " << kProgram;
    // The program reads sections, so it needs the real library schema, not the
    // sandbox's small one.
    fs::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db",
                  m_sandbox.templatePath(), fs::copy_options::overwrite_existing);
  }

  std::string logDir() const { return m_sandbox.supportDir() + "/Zarn Media Server/Logs"; }
  std::string logFile(const std::string& name = "Zarn Media Scanner") const
  {
    return logDir() + "/" + name + ".log";
  }

  // RunProgram hands its environment on to the child, so these guards live as long as the fixture
  // and cover every run a test makes.
  ScopedEnv m_logDir{"ZARN_MEDIA_SERVER_LOG_DIR"};
  ScopedEnv m_syslog{"ZARN_MEDIA_SERVER_USE_SYSLOG"};
  DatabaseSandbox m_sandbox;
};
} // namespace

TEST_F(ProgramTest, NoArgumentsPrintUsageAndTouchNothing)
{
  const Outcome outcome = RunProgram({});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(UsageText(nullptr), outcome.out);
  // Not even the data directory may appear, so the usage text has to be printed before any
  // start-up work.
  EXPECT_FALSE(fs::exists(m_sandbox.supportDir() + "/Zarn Media Server"));
}

TEST_F(ProgramTest, CommandLineErrorsEndBeforeTheLogStarts)
{
  // Errors also end with status 0, so only the printed text tells the cases apart. The first case
  // shows that help wins over the conflict between -s and -a.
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
  // All cases share one sandbox, so a single check after the loop covers every run.
  EXPECT_FALSE(fs::exists(logDir()));
}

TEST_F(ProgramTest, SectionIsResolvedBeforeAnyAction)
{
  // Different actions give the same errors, which shows that the section is checked first. Parsing
  // is strict: trailing letters and a leading space are refused, and 2147483648 is one more than a
  // 32-bit int can hold.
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
  // A type that is not offered, such as 3, gets the same message as a missing one. The case with
  // the empty name supplies a valid type and location, so that only the name is left to complain
  // about.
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
  // This must be fatal, since the lines below index the first four messages.
  ASSERT_GE(messages.size(), 4u);
  // The pattern allows a minus sign before the offset but no plus: "GMT -05:00" and "GMT 02:00"
  // match, "GMT +02:00" does not.
  EXPECT_TRUE(std::regex_match(messages[0], std::regex(R"(Zarn Media Scanner v\S+ - .* - build: \S+ - GMT -?\d\d:\d\d)")))
    << messages[0];
  EXPECT_NE(std::string::npos, messages[1].find(" version: ")) << messages[1];
  // Searching backwards from position 0 can only match at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(0u, messages[2].rfind("Processor ", 0)) << messages[2];
  // The command line is logged with plain spaces between the arguments and no quotes, even though
  // the program's path contains spaces.
  EXPECT_EQ(kProgram + " -v --no-thumbs", messages[3]);
}

TEST_F(ProgramTest, LogFileSuffixIsAppendedWithoutSeparator)
{
  // The dash belongs to the value and is the only thing between the name and the 2.
  EXPECT_EQ(0, RunProgram({"-p", "--log-file-suffix=-2"}).status);
  EXPECT_TRUE(fs::exists(logFile("Zarn Media Scanner-2")));
  EXPECT_FALSE(fs::exists(logFile()));
}

TEST_F(ProgramTest, UnopenableDatabaseEndsWithMinusOne)
{
  // No template to install the library database from.
  fs::remove(m_sandbox.templatePath());
  const Outcome outcome = RunProgram({"-s"});
  // The parent sees only the low eight bits of an exit status, so -1 arrives as 255.
  EXPECT_EQ(255, outcome.status);
  EXPECT_EQ(0u, outcome.out.rfind("Database corruption: ", 0)) << outcome.out;
  bool logged = false;
  // The message may stand anywhere in the log. If no log was written the loop does not run, and
  // the check below fails.
  for (const std::string& message : LogMessages(logFile()))
    logged = logged || message.rfind("Database corruption: ", 0) == 0;
  EXPECT_TRUE(logged);
}
