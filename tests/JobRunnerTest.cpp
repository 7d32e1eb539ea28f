// Child jobs run for real: argument vector and environment as given, working
// folder and priority, exit codes through the reaper, kills of the whole
// process group, pipes that never deadlock, and no descriptor of the parent
// in the child.
#include "JobRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Environment.h"
#include "JobManager.h"
#include "ServerEventManager.h"
#include "ServerState.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;

namespace
{
// Everything the descriptor gives until end of file.
std::string ReadAll(int fd)
{
  std::string out;
  char buffer[65536];
  for (;;)
  {
    // A signal may interrupt the read without any data, so that case tries again. Other errors end
    // the loop like the end of the file, which comes only when the last process holding the write
    // end has closed it.
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return out;
    out.append(buffer, static_cast<size_t>(got));
  }
}

// Runs the runner's job (made now when there is none) with args added, its
// standard output captured; returns the output.
std::string Output(JobRunner& runner, const std::vector<std::string>& args, int* exitCode = nullptr)
{
  std::shared_ptr<Job> job = runner.job() ? runner.job() : runner.createJob();
  job->addArgs(args);
  // Capturing has to be asked for before the start, as the child gets its descriptors when it is
  // launched.
  runner.captureOutput();
  int fd = -1;
  EXPECT_TRUE(runner.run(fd));
  // Read before the exit code is asked for. A child with more output than the pipe holds would
  // otherwise block in its write while the test waits for its end.
  std::string out = ReadAll(fd);
  int code = runner.getExitCode();
  if (exitCode)
    *exitCode = code;
  return out;
}

// Polls /proc because a process that is not the caller's child cannot be waited for. The state
// letter follows the bracketed command name in the stat file, so ") Z " marks a zombie.
bool ProcessGone(pid_t pid, int timeoutMs)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline)
  {
    std::string stat = zarn_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // Gone, or a zombie waiting for whoever inherited it.
    if (stat.empty() || stat.find(") Z ") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The entries of /proc/<pid>/fd are named after the open descriptor numbers. The process must
// still exist, as the iterator throws when the folder cannot be opened.
std::set<std::string> OpenDescriptors(pid_t pid)
{
  std::set<std::string> fds;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd"), end; it != end; ++it)
    fds.insert(it->path().filename().string());
  return fds;
}

// A runner whose jobs count what reaches their watched standard error.
class CountingJob : public Job
{
public:
  using Job::Job;
  void standardErrorLine(const std::string& line) override
  {
    bytes += line.size();
    ++lines;
  }
  // Atomic because a test polls the counters while lines are still coming in.
  std::atomic<size_t> bytes{0};
  std::atomic<size_t> lines{0};
};

class WatchingRunner : public JobRunner
{
public:
  // The flag is set in the constructor so that it holds before any job is started.
  explicit WatchingRunner(const std::string& binary) : JobRunner(binary) { m_captureGuiOutput = true; }
  // Puts the counting job in place of the plain one. The runner and the typed pointer share it, so
  // a test can read the counters without a cast.
  std::shared_ptr<Job> createJob() override
  {
    counting = std::make_shared<CountingJob>(m_binary);
    setJob(counting);
    return counting;
  }
  std::shared_ptr<CountingJob> counting;
};
} // namespace

TEST(JobRunnerTest, ArgumentsReachTheChildAsGivenWithoutAShell)
{
  // A shell would split, expand or unquote nearly each of these, and would need special care to
  // keep the empty one.
  const std::vector<std::string> args = {"with space", "it's", "line\nbreak", "$HOME", "*", "\"dq\"", "", "a\\b"};
  JobRunner runner("/usr/bin/printf");
  // printf repeats its format for each argument and turns \0 into a NUL byte. No argument can
  // contain a NUL, so it separates them without doubt, and the empty argument shows as a NUL
  // alone.
  std::vector<std::string> withFormat = {"%s\\0"};
  withFormat.insert(withFormat.end(), args.begin(), args.end());
  std::string out = Output(runner, withFormat);
  std::string expected;
  for (const std::string& arg : args)
    expected += arg + '\0';
  EXPECT_EQ(expected, out);
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, "'/usr/bin/printf' '%s\\0' 'with space' 'it\\'s'"));

  Job bare("/bin/true");
  // The vector ends with a null pointer because exec finds the end of the arguments that way, so a
  // job without arguments has two entries.
  std::vector<char*> argv = bare.buildArguments();
  ASSERT_EQ(2u, argv.size());
  EXPECT_STREQ("/bin/true", argv[0]);
  EXPECT_EQ(nullptr, argv[1]);
  // Changes only the name the child sees as its own; the binary is a separate member.
  bare.argv0 = "renamed";
  EXPECT_STREQ("renamed", bare.buildArguments()[0]);
}

TEST(JobRunnerTest, TheEnvironmentIsTheParentsWithTheJobsOverridesSortedByName)
{
  zarn_test::ScopedEnv home("ZARN_JOB_TEST_HOME", "parent");
  zarn_test::ScopedEnv kept("ZARN_JOB_TEST_KEPT", "kept");
  JobRunner runner("/usr/bin/env");
  std::shared_ptr<Job> job = runner.createJob();
  job->addEnvironmentVariable("ZARN_JOB_TEST_HOME", "child's");
  job->addEnvironmentVariable("ZARN_JOB_TEST_ADDED", "a=b");
  std::string out = Output(runner, {});
  // Searching for the three lines as one string proves their order as well as their values.
  EXPECT_NE(std::string::npos, out.find("ZARN_JOB_TEST_ADDED=a=b\nZARN_JOB_TEST_HOME=child's\nZARN_JOB_TEST_KEPT=kept\n"))
    << out;
  // The parent's value must be gone, since a second entry with the same name would leave the
  // choice to the child.
  EXPECT_EQ(std::string::npos, out.find("parent"));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, "ZARN_JOB_TEST_HOME='child\\'s' '/usr/bin/env'"));

  // The later B=1 replaces B=2, the name ends at the first equals sign, so A gets "x=y", and a
  // text without one becomes a variable with an empty value.
  Environment environment(std::map<std::string, std::string>{{"B", "2"}});
  environment.setVar("NOEQUALS");
  environment.setVar("B=1");
  environment.setVar("A=x=y");
  std::vector<std::string> entries, ours;
  // The array ends with a null pointer, as exec requires. Entries other than the three set here
  // are checked for order but not for content.
  for (char* const* entry = environment.getEnvp(); *entry; ++entry)
  {
    entries.push_back(*entry);
    const std::string name = entries.back().substr(0, entries.back().find('='));
    if (name == "A" || name == "B" || name == "NOEQUALS")
      ours.push_back(entries.back());
  }
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  EXPECT_EQ((std::vector<std::string>{"A=x=y", "B=1", "NOEQUALS="}), ours);
}

TEST(JobRunnerTest, TheChildStartsInItsWorkingFolderWithItsPriority)
{
  zarn_test::TempDir dir;
  // The folder does not exist yet, and setting it must create both levels. The blank and the
  // quotes would break a path that went through a shell.
  const std::string folder = dir.file("work folder/with 'quote'");
  for (JobPriority::Enum priority : {JobPriority::Normal, JobPriority::Low, JobPriority::Lower})
  {
    JobRunner runner("/bin/sh");
    runner.setWorkingDirectory(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    runner.createJob()->setPriority(priority);
    // Field 19 of the stat file is the nice value. The file read is that of cut itself, which
    // inherits the value from the shell and has no blank in its name to shift the fields.
    std::string out = Output(runner, {"-c", "pwd; cut -d' ' -f19 /proc/self/stat"});
    // The child's own nice value on top of the test's.
    const int parent = nice(0);
    // An ordinary process may raise its nice value but not lower it. With the test at 5, a
    // priority of 10 gives 10; with the test already at 15 it stays 15.
    const int expected = priority == JobPriority::Normal ? parent : std::max<int>(priority, parent);
    EXPECT_EQ(folder + "\n" + std::to_string(expected) + "\n", out) << priority;
  }
}

TEST(JobRunnerTest, ExitCodesSignalsAndFailedExecsReachTheJob)
{
  // A signal is reported as its negated number, so it cannot be confused with an exit code. A
  // program that cannot be executed still counts as launched, and its child ends with errno as its
  // code, here ENOENT. The log also reads the code as an errno, which is why exit code 3 is
  // followed by "No such process".
  struct Case
  {
    std::string binary;
    std::vector<std::string> args;
    int code;
    std::string logged;
  } cases[] = {
    {"/bin/sh", {"-c", "exit 0"}, 0, ""},
    {"/bin/sh", {"-c", "exit 3"}, 3, "JobManager: child process returned: 3 (No such process)"},
    {"/bin/sh", {"-c", "kill -TERM $$"}, -SIGTERM, "JobManager: child process killed by signal: 15 (Terminated)"},
    {"/nonexistent/program", {}, ENOENT, "JobManager: child process returned: 2 (No such file or directory)"},
  };
  for (const Case& c : cases)
  {
    JobRunner runner(c.binary);
    runner.createJob()->addArgs(c.args);
    ASSERT_TRUE(runner.run()) << c.binary;
    EXPECT_EQ(c.code, runner.getExitCode()) << c.args.back();
    EXPECT_TRUE(runner.isComplete());
    // An empty text means that no log line is expected to be found for the case, as with a normal
    // exit.
    if (!c.logged.empty())
    {
      EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, c.logged)) << c.logged;
    }
  }
}

TEST(JobRunnerTest, AKillEndsTheWholeProcessGroupAndATimedOutJobIsKilled)
{
  JobRunner runner("/bin/sh");
  // The shell puts a sleeping process in the background, prints its pid and waits, which gives the
  // test a grandchild it can watch.
  runner.createJob()->addArgs({"-c", "sleep 60 & echo $!; wait"});
  runner.captureOutput();
  int fd = -1;
  ASSERT_TRUE(runner.run(fd));
  std::string line;
  char c;
  // Reads byte by byte up to the newline. Waiting for the end of the file would take the full 60
  // seconds, because the sleeper holds the write end too.
  while (read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  const pid_t grandchild = std::stoi(line);
  // The grandchild shares the child's group, so one signal to the group reaches both, and the
  // group differs from the test's own, which must survive the kill.
  EXPECT_EQ(getpgid(runner.job()->pid), getpgid(grandchild));
  EXPECT_NE(getpgid(0), getpgid(grandchild));

  auto start = std::chrono::steady_clock::now();
  // The job runs far longer than 300 ms, so the wait gives up, kills it and returns false.
  EXPECT_FALSE(runner.waitOrKill(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(runner.isComplete());
  EXPECT_EQ(-SIGKILL, runner.getExitCode());
  EXPECT_TRUE(ProcessGone(grandchild, 5000));

  // A second kill must send nothing, because the number of a finished process can be given to
  // another one.
  runner.kill();
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Job was already killed, not killing again."));

  // Destroying the runner of a running job kills it.
  std::shared_ptr<Job> orphan;
  {
    JobRunner sleeper("/bin/sleep");
    orphan = sleeper.createJob();
    orphan->addArg("60");
    ASSERT_TRUE(sleeper.run());
    EXPECT_FALSE(sleeper.isComplete());
  }
  // The job outlives its runner through this shared pointer, so the exit code can still be read
  // afterwards.
  EXPECT_EQ(-SIGKILL, orphan->getExitCode());
}

TEST(JobRunnerTest, HundredMegabytesThroughEitherPipeNeverBlockTheChild)
{
  JobRunner runner("/bin/sh");
  int code = -1;
  // 100 MB is far more than a pipe can hold, so the child can finish only while somebody keeps
  // reading.
  std::string out = Output(runner, {"-c", "head -c 104857600 /dev/zero"}, &code);
  EXPECT_EQ(104857600u, out.size());
  EXPECT_EQ(0, code);

  WatchingRunner watching("/bin/sh");
  watching.createJob()->addArgs({"-c", "head -c 104857600 /dev/zero >&2; echo last line >&2"});
  ASSERT_TRUE(watching.run());
  // The test reads nothing here: the runner's own watcher has to empty the error pipe while this
  // call waits for the child.
  EXPECT_TRUE(watching.waitForCompletion(120000));
  EXPECT_EQ(0, watching.getExitCode());
  // The watcher drains what is left after the child's end.
  for (int i = 0; i < 200 && watching.counting->bytes < 104857600u + 9; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The 9 are the letters of "last line"; its newline is not counted. The total is what matters,
  // however the zeros are split into lines.
  EXPECT_EQ(104857600u + 9, watching.counting->bytes.load());
}

TEST(JobRunnerTest, TheChildGetsOnlyItsThreeStandardDescriptors)
{
  // Descriptors of the parent opened without close-on-exec, as a library might.
  int inheritable = open("/dev/null", O_RDONLY);
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));

  WatchingRunner runner("/bin/sleep");
  runner.createJob()->addArg("30");
  runner.captureOutput();
  // With input, output and errors all connected to pipes, the parent holds the largest number of
  // pipe ends that could leak into the child.
  ASSERT_NE(-1, runner.provideInput());
  ASSERT_TRUE(runner.run());
  const pid_t pid = runner.job()->pid;
  // Wait for the exec to be over: the fork's copy still has the parent's
  // descriptors, and the kernel names the process "sleep" a moment before it
  // closes the close-on-exec ones. A descriptor that leaked stays open, so
  // the wait ends on the expected set or after five seconds.
  const std::set<std::string> expected{"0", "1", "2"};
  std::set<std::string> open;
  for (int i = 0; i < 250; ++i)
  {
    if (zarn_test::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n")
    {
      open = OpenDescriptors(pid);
      if (open == expected)
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(expected, open);
  runner.kill();
  EXPECT_EQ(-SIGKILL, runner.getExitCode());

  close(inheritable);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(JobRunnerTest, TheReaperCollectsEveryJobAndLeavesOtherChildrenAlone)
{
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  // Each job has its own exit code, from 0 to 39, so a status delivered to the wrong job would
  // lower the count. The counter is atomic because four threads raise it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&right, t] {
      for (int i = 0; i < 10; ++i)
      {
        JobRunner runner("/bin/sh");
        runner.createJob()->addArgs({"-c", "exit " + std::to_string(t * 10 + i)});
        if (runner.run() && runner.getExitCode() == t * 10 + i)
          ++right;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(40, right.load());

  // A child that other code started keeps its status for that code.
  pid_t other = fork();
  // The copy leaves through _exit, so it does not run the test program's exit handlers or flush
  // its buffers a second time.
  if (other == 0)
    _exit(7);
  int status = 0;
  // If the reaper waited for any child at all, it would take this status first and the call here
  // would fail.
  ASSERT_EQ(other, waitpid(other, &status, 0));
  EXPECT_EQ(7, WEXITSTATUS(status));
  // A job may leave the list slightly after its exit code is known, so the count gets up to a
  // second to reach zero.
  for (int i = 0; i < 100 && JobManager::Get().runningJobs() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(0u, JobManager::Get().runningJobs());
}

TEST(JobRunnerTest, NoLaunchWhileTheServerStops)
{
  // The server's state is shared by the whole process, so the test has to bring it back to running
  // for the tests that follow.
  ServerState::Get().signalShutdown();
  {
    ServerStateLock gate;
    EXPECT_FALSE(gate.canLaunchProcess());
  }
  JobRunner runner("/bin/true");
  runner.createJob();
  EXPECT_FALSE(runner.run());
  // A pid of 0 shows that the launch was refused before any process was made.
  EXPECT_EQ(0, runner.job()->pid);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "JobRunner: exec of /bin/true cancelled. In shutdown state."));

  ServerEventManager::Get().notifyServerStartup();
  EXPECT_EQ(ServerState::Running, ServerState::Get().currentState());
  // The same runner and job can start after a refused attempt, so the refusal must leave no trace
  // in them.
  EXPECT_TRUE(runner.run());
  EXPECT_EQ(0, runner.getExitCode());

  JobRunner idle("/bin/true");
  idle.signal(SIGTERM); // no job: nothing sent, nothing logged
  EXPECT_TRUE(idle.isComplete());
}
