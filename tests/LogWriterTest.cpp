#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "CommonMachine.h"
#include "Log.h"
#include "Preferences.h"
#include "ServerEventManager.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::ScopedEnv;
using zarn_test::TempDir;

namespace
{
const char* const kLogName = "Zarn Media Scanner Test";

std::vector<std::string> ReadLines(const std::string& path)
{
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// The message part of a file line (after " [thread] LEVEL - ").
std::string MessageOf(const std::string& line)
{
  std::size_t dash = line.find(" - ");
  return dash == std::string::npos ? line : line.substr(dash + 3);
}

std::vector<std::string> Messages(const std::string& path)
{
  std::vector<std::string> messages;
  for (const auto& line : ReadLines(path))
    messages.push_back(MessageOf(line));
  return messages;
}

// One log writer per test process: its own log folder, preference file and
// no syslog mode. The writer is shut down at the end so that it is idle when
// the process's statics go away.
class LogWriterTest : public ::testing::Test
{
protected:
  TempDir m_dir;
  ScopedEnv m_logDir{"ZARN_MEDIA_SERVER_LOG_DIR", m_dir.file("Logs")};
  ScopedEnv m_supportDir{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_dir.file("Support")};
  ScopedEnv m_noSyslog{"ZARN_MEDIA_SERVER_USE_SYSLOG"};

  void TearDown() override { Log::Shutdown(); }

  std::string logFile(const std::string& suffix = ".log") const
  {
    return m_dir.file("Logs/" + std::string(kLogName) + suffix);
  }

  void start()
  {
    Log::Initialize(kLogName);
    ASSERT_TRUE(Log::Flush());
  }

  // The file's messages after the header lines (the header ends with the
  // processor line, or the command line when one was preserved).
  std::vector<std::string> bodyMessages(const std::string& path)
  {
    auto messages = Messages(path);
    std::size_t skip = 0;
    while (skip < messages.size() && messages[skip].rfind("Processor ", 0) != 0)
      ++skip;
    skip += 1;
    if (!GetPreservedCommandLine().empty())
      skip += 1;
    return std::vector<std::string>(messages.begin() + std::min(skip, messages.size()), messages.end());
  }
};
} // namespace

TEST_F(LogWriterTest, HeaderComesFirstThenLinesQueuedBeforeInitializeInOrder)
{
  char arg0[] = "scanner";
  char arg1[] = "--scan";
  char* argv[] = {arg0, arg1};
  PreserveCommandLine(2, argv);
  Log::Out(LOG_LEVEL_INFO, "early %d", 1);
  Log::Out(LOG_LEVEL_WARNING, "early %d", 2);
  start();
  Log::Out(LOG_LEVEL_ERROR, "late");
  ASSERT_TRUE(Log::Flush());

  auto messages = Messages(logFile());
  ASSERT_EQ(7u, messages.size());
  EXPECT_TRUE(std::regex_match(messages[0], std::regex(R"(Zarn Media Scanner v\S+ - \S+ \S+ \S+ - build: \S+ - GMT -?\d\d:\d\d)")))
      << messages[0];
  EXPECT_EQ(0u, messages[1].rfind("Linux version: ", 0)) << messages[1];
  EXPECT_EQ(0u, messages[2].rfind("Processor ", 0)) << messages[2];
  EXPECT_EQ("scanner --scan", messages[3]);
  EXPECT_EQ("early 1", messages[4]);
  EXPECT_EQ("early 2", messages[5]);
  EXPECT_EQ("late", messages[6]);
}

TEST_F(LogWriterTest, LineCarriesTimeThreadAndLevel)
{
  start();
  Log::Out(LOG_LEVEL_WARNING, "careful");
  Log::Out(static_cast<LogLevel>(7), "odd");
  ASSERT_TRUE(Log::Flush());

  char thread[64];
  snprintf(thread, sizeof(thread), "%p", GetThreadID());
  auto lines = ReadLines(logFile());
  ASSERT_GE(lines.size(), 2u);
  const std::string time = R"([A-Z][a-z]{2} \d\d, \d{4} \d\d:\d\d:\d\d\.\d{3})";
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(time + " \\[" + thread + "\\] WARN - careful")))
      << lines[lines.size() - 2];
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(time + " \\[" + thread + "\\] \\? - odd")))
      << lines.back();
}

TEST_F(LogWriterTest, LineFeedsAndLongMessages)
{
  start();
  Log::Out(LOG_LEVEL_INFO, "ends with a line feed\n");
  Log::Out(LOG_LEVEL_INFO, "%s", "");
  Log::Out(LOG_LEVEL_INFO, "%s", std::string(5000, 'y').c_str());
  ASSERT_TRUE(Log::Flush());

  std::string content = zarn_test::ReadFile(logFile());
  EXPECT_NE(std::string::npos, content.find(" - ends with a line feed\n"));
  EXPECT_EQ(std::string::npos, content.find(" - ends with a line feed\n\n"));
  EXPECT_NE(std::string::npos, content.find("INFO - \n"));
  EXPECT_NE(std::string::npos, content.find(" - " + std::string(4095, 'y') + "\n"));
  EXPECT_EQ(std::string::npos, content.find(std::string(4096, 'y')));
  EXPECT_EQ('\n', content.back());
}

TEST_F(LogWriterTest, DebugAndVerboseFollowTheirPreferencesWhenLogged)
{
  Preferences::Get().setBoolValue("logDebug", true);
  Log::Out(LOG_LEVEL_DEBUG, "debug queued while on");
  Preferences::Get().setBoolValue("logDebug", false);
  Preferences::Get().setBoolValue("LogVerbose", true);
  start();
  Log::Out(LOG_LEVEL_DEBUG, "debug while off");
  Log::Out(LOG_LEVEL_VERBOSE, "verbose while on");
  ASSERT_TRUE(Log::Flush());
  Preferences::Get().setBoolValue("LogVerbose", false);
  Preferences::Get().setBoolValue("logDebug", true);
  Log::Out(LOG_LEVEL_VERBOSE, "verbose while off");
  Log::Out(LOG_LEVEL_DEBUG, "debug while on");
  ASSERT_TRUE(Log::Flush());

  EXPECT_EQ((std::vector<std::string>{"debug queued while on", "verbose while on", "debug while on"}),
            bodyMessages(logFile()));
  EXPECT_TRUE(Log::LogLevelEnabled(LOG_LEVEL_ERROR));
  EXPECT_TRUE(Log::LogLevelEnabled(LOG_LEVEL_DEBUG));
  EXPECT_FALSE(Log::LogLevelEnabled(LOG_LEVEL_VERBOSE));
  EXPECT_FALSE(Log::LogLevelEnabled(static_cast<LogLevel>(7)));
}

// Regression: the writer decided a line's level and masking when it reached
// the line, so a preference switched between the logging and the writing
// decided instead: a VERBOSE line logged while "LogVerbose" was on was
// dropped, and a token logged while masked was written bare. The lines here
// are all queued before the writer starts, each with its preference switched
// right after it was logged.
TEST_F(LogWriterTest, LinesLoggedJustBeforeAPreferenceChangesKeepTheirMoment)
{
  const struct
  {
    const char* preference;
    bool whenLogged;
    LogLevel level;
    const char* message;
    const char* written; // nullptr: dropped
  } cases[] = {
      {"LogVerbose", true, LOG_LEVEL_VERBOSE, "verbose logged while on", "verbose logged while on"},
      {"LogVerbose", false, LOG_LEVEL_VERBOSE, "verbose logged while off", nullptr},
      {"logDebug", true, LOG_LEVEL_DEBUG, "debug logged while on", "debug logged while on"},
      {"logDebug", false, LOG_LEVEL_DEBUG, "debug logged while off", nullptr},
      {"logTokens", false, LOG_LEVEL_INFO, "masked X-Zarn-Token=SECRET1", "masked X-Zarn-Token=xxxxxxx"},
      {"logTokens", true, LOG_LEVEL_INFO, "shown X-Zarn-Token=SHOWN2", "shown X-Zarn-Token=SHOWN2"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases)
  {
    Preferences::Get().setBoolValue(c.preference, c.whenLogged);
    Log::Out(c.level, "%s", c.message);
    Preferences::Get().setBoolValue(c.preference, !c.whenLogged);
    if (c.written)
      expected.push_back(c.written);
  }
  start();
  EXPECT_EQ(expected, bodyMessages(logFile()));
}

TEST_F(LogWriterTest, TokensNeverReachTheFileUnlessLogTokensIsOn)
{
  start();
  Log::Out(LOG_LEVEL_INFO, "first X-Zarn-Token=SECRETONE123456789012345 then X-Zarn-Token=SECRETTWO");
  ASSERT_TRUE(Log::Flush());
  Preferences::Get().setBoolValue("logTokens", true);
  Log::Out(LOG_LEVEL_INFO, "shown X-Zarn-Token=VISIBLE");
  ASSERT_TRUE(Log::Flush());

  std::string content = zarn_test::ReadFile(logFile());
  EXPECT_EQ(std::string::npos, content.find("SECRET")) << content;
  EXPECT_EQ(std::string::npos, content.find("12345")) << content;
  EXPECT_NE(std::string::npos, content.find("X-Zarn-Token=VISIBLE"));
}

TEST_F(LogWriterTest, RotatesAfterTheLineThatReachesFiveMegabytes)
{
  start();
  const std::string chunk(4000, 'r');
  int lines = 0;
  while (fs::exists(logFile(".1.log")) == false && lines < 2000)
  {
    Log::Out(LOG_LEVEL_INFO, "%05d %s", lines++, chunk.c_str());
    ASSERT_TRUE(Log::Flush());
  }
  ASSERT_TRUE(fs::exists(logFile(".1.log")));

  auto oldSize = fs::file_size(logFile(".1.log"));
  auto oldLines = ReadLines(logFile(".1.log"));
  EXPECT_GE(oldSize, 5242880u);
  EXPECT_LT(oldSize - (oldLines.back().size() + 1), 5242880u) << "the crossing line stays in the old file";
  EXPECT_EQ(0u, MessageOf(oldLines.back()).rfind(std::to_string(lines - 1 + 100000).substr(1), 0));

  Log::Out(LOG_LEVEL_INFO, "after rotation");
  ASSERT_TRUE(Log::Flush());
  auto messages = Messages(logFile());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(0u, messages[0].rfind("Zarn Media Scanner v", 0));
  EXPECT_EQ("after rotation", messages.back());
}

// Lines handed in together (no Flush between them) that cross the limit: the
// buffered writer rotates after the very line that reached it, and every
// line is in one file, in order.
TEST_F(LogWriterTest, RotatesInTheMiddleOfABatchAfterTheLineThatReachesTheLimit)
{
  start();
  const std::string chunk(4000, 'b');
  const int lines = 1500;
  for (int i = 0; i < lines; ++i)
    Log::Out(LOG_LEVEL_INFO, "%05d %s", i, chunk.c_str());
  ASSERT_TRUE(Log::Flush());

  ASSERT_TRUE(fs::exists(logFile(".1.log")));
  auto oldLines = ReadLines(logFile(".1.log"));
  const auto oldSize = fs::file_size(logFile(".1.log"));
  EXPECT_GE(oldSize, 5242880u);
  EXPECT_LT(oldSize - (oldLines.back().size() + 1), 5242880u) << "the crossing line stays in the old file";
  std::vector<std::string> messages = bodyMessages(logFile(".1.log"));
  const std::vector<std::string> after = bodyMessages(logFile());
  messages.insert(messages.end(), after.begin(), after.end());
  ASSERT_EQ(static_cast<std::size_t>(lines), messages.size());
  for (int i = 0; i < lines; ++i)
  {
    char number[8];
    snprintf(number, sizeof(number), "%05d ", i);
    ASSERT_EQ(number + chunk, messages[i]) << i;
  }
}

// The end of a run names the file that holds a line it points at: the
// current file, the older file a rotation moved it to, or none once the
// rotations dropped it.
TEST_F(LogWriterTest, TheFileThatHoldsALineFollowsItsRotations)
{
  Preferences::Get().setIntValue("LogNumFiles", 1);
  Log::Out(LOG_LEVEL_INFO, "before the writer");
  const std::uint64_t waiting = Log::LastLineOfThisThread();
  EXPECT_EQ(LogLineFile::Where::Nowhere, Log::FileHolding(waiting).where) << "no writer yet";
  start();
  Log::Out(LOG_LEVEL_INFO, "first");
  const std::uint64_t first = Log::LastLineOfThisThread();
  EXPECT_LT(waiting, first);
  ASSERT_TRUE(Log::Flush());
  EXPECT_EQ(logFile(), Log::FileHolding(first).path.string());
  EXPECT_EQ(logFile(), Log::FileHolding(waiting).path.string());

  Log::RotateLogs();
  Log::Out(LOG_LEVEL_INFO, "second");
  const std::uint64_t second = Log::LastLineOfThisThread();
  ASSERT_TRUE(Log::Flush());
  EXPECT_EQ(LogLineFile::Where::Kept, Log::FileHolding(first).where);
  EXPECT_EQ(logFile(".1.log"), Log::FileHolding(first).path.string());
  EXPECT_EQ("first", bodyMessages(logFile(".1.log")).at(1));
  EXPECT_EQ(logFile(), Log::FileHolding(second).path.string());

  Log::RotateLogs();
  ASSERT_TRUE(Log::Flush());
  const LogLineFile gone = Log::FileHolding(first);
  EXPECT_EQ(LogLineFile::Where::RotatedOut, gone.where);
  EXPECT_EQ(2u, gone.filesKept) << "the current file and one older file";
  EXPECT_EQ(logFile(".1.log"), Log::FileHolding(second).path.string());
  EXPECT_EQ(LogLineFile::Where::Nowhere, Log::FileHolding(0).where);
}

namespace
{
class FailingRotationSink : public IServerEventSink
{
public:
  void onLogRotated() override { throw std::runtime_error("the listener failed"); }
};
} // namespace

// Regression: a line whose writing fails (here the rotation right after it)
// is told on standard error, and the lines handed in with it are written all
// the same; the room they held in the queue is free again, lap after lap.
TEST_F(LogWriterTest, ALineWhoseWritingFailsLeavesTheLinesAfterItWritten)
{
  start();
  FailingRotationSink sink;
  ServerEventManager::Get().registerSink(kEventLogRotated, &sink);
  testing::internal::CaptureStderr();
  Log::RotateLogs();
  Log::Out(LOG_LEVEL_INFO, "after the failed rotation");
  const bool flushed = Log::Flush();
  ServerEventManager::Get().unregisterSink(kEventLogRotated, &sink);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(flushed);
  EXPECT_NE(std::string::npos, err.find("Log: error writing the log: the listener failed")) << err;
  EXPECT_EQ("after the failed rotation", Messages(logFile()).back());

  // Twice the queue's room, handed in without a pause.
  const std::string chunk(1000, 'l');
  const int lines = static_cast<int>(2 * LogQueue::kBytes / 1000);
  for (int i = 0; i < lines; ++i)
    Log::Out(LOG_LEVEL_INFO, "%05d %s", i, chunk.c_str());
  ASSERT_TRUE(Log::Flush());
  std::vector<std::string> messages = Messages(logFile());
  ASSERT_LE(static_cast<std::size_t>(lines), messages.size());
  messages.erase(messages.begin(), messages.end() - lines);
  for (int i = 0; i < lines; ++i)
  {
    char number[8];
    snprintf(number, sizeof(number), "%05d ", i);
    ASSERT_EQ(number + chunk, messages[i]) << i;
  }
}

// Regression: a write of the log that failed for another cause than a full
// disk (a failing or read-only disk) was told nowhere; the run says it once
// on standard error, naming the file and the cause.
TEST_F(LogWriterTest, AFailedWriteOfTheLogIsToldOnce)
{
  start();
  ASSERT_TRUE(Log::Flush());
  // The log's descriptor made one that cannot be written to.
  int logFd = -1;
  for (fs::directory_iterator entry("/proc/self/fd"), end; entry != end; ++entry)
  {
    boost::system::error_code ec;
    if (fs::read_symlink(entry->path(), ec) == fs::path(logFile()))
      logFd = std::stoi(entry->path().filename().string());
  }
  ASSERT_NE(-1, logFd) << logFile();
  const int readOnly = open("/dev/null", O_RDONLY);
  ASSERT_NE(-1, readOnly);
  ASSERT_NE(-1, dup2(readOnly, logFd));
  close(readOnly);

  testing::internal::CaptureStderr();
  Log::Out(LOG_LEVEL_INFO, "lost");
  EXPECT_TRUE(Log::Flush());
  Log::Out(LOG_LEVEL_INFO, "lost again");
  EXPECT_TRUE(Log::Flush());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string told = "Warning: the log could not be written to " + logFile() + " (Bad file descriptor)";
  EXPECT_NE(std::string::npos, err.find(told)) << err;
  EXPECT_EQ(err.find(told), err.rfind(told)) << "told once: " << err;
}

// Regression of the hand-over without a lock: threads logging at once lose
// no line, each keeps its order, and each line names its own thread and
// carries a time of its own.
TEST_F(LogWriterTest, LinesOfManyThreadsAreAllWrittenEachInItsOrder)
{
  start();
  const int kThreads = 4;
  const int kLines = 5000;
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      char id[32];
      snprintf(id, sizeof(id), "%p", GetThreadID());
      ids[t] = id;
      for (int i = 0; i < kLines; ++i)
        Log::Out(LOG_LEVEL_DEBUG, "Adding file for scanner: /thread %d/file %d.mkv", t, i);
    });
  for (std::thread& thread : threads)
    thread.join();
  ASSERT_TRUE(Log::Flush());

  std::vector<int> next(kThreads, 0);
  const std::regex line(R"([A-Z][a-z]{2} \d\d, \d{4} \d\d:\d\d:\d\d\.\d{3} \[(\S+)\] DEBUG - Adding file for scanner: /thread (\d+)/file (\d+)\.mkv)");
  for (const std::string& text : ReadLines(logFile()))
  {
    std::smatch match;
    if (!std::regex_match(text, match, line))
      continue;
    const int t = std::stoi(match[2]);
    ASSERT_TRUE(t >= 0 && t < kThreads) << text;
    EXPECT_EQ(ids[t], match[1].str()) << text;
    ASSERT_EQ(next[t], std::stoi(match[3])) << text;
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(kLines, next[t]) << "thread " << t;
}

TEST_F(LogWriterTest, RotationKeepsLogNumFilesOlderFiles)
{
  Preferences::Get().setIntValue("LogNumFiles", 2);
  m_dir.write("Logs/" + std::string(kLogName) + ".log", "run C\n");
  m_dir.write("Logs/" + std::string(kLogName) + ".1.log", "run B\n");
  m_dir.write("Logs/" + std::string(kLogName) + ".2.log", "run A\n");
  start();

  // Starting rotates: the previous run's file becomes index 1, the oldest goes.
  EXPECT_EQ("run C\n", zarn_test::ReadFile(logFile(".1.log")));
  EXPECT_EQ("run B\n", zarn_test::ReadFile(logFile(".2.log")));
  EXPECT_FALSE(fs::exists(logFile(".3.log")));

  Log::Out(LOG_LEVEL_INFO, "run D");
  Log::RotateLogs();
  ASSERT_TRUE(Log::Flush());
  EXPECT_EQ("run C\n", zarn_test::ReadFile(logFile(".2.log")));
  EXPECT_EQ("run D", bodyMessages(logFile(".1.log")).at(0));
  EXPECT_FALSE(fs::exists(logFile(".3.log")));
  EXPECT_EQ(0u, Messages(logFile()).at(0).rfind("Zarn Media Scanner v", 0));
}

TEST_F(LogWriterTest, NoOlderFilesWhenLogNumFilesIsZeroOrNegative)
{
  for (int count : {0, -3})
  {
    Preferences::Get().setIntValue("LogNumFiles", count);
    m_dir.write("Logs/" + std::string(kLogName) + ".log", "previous\n");
    if (count == 0)
      start();
    else
      Log::RotateLogs();
    ASSERT_TRUE(Log::Flush());
    EXPECT_FALSE(fs::exists(logFile(".1.log"))) << count;
    EXPECT_EQ(std::string::npos, zarn_test::ReadFile(logFile()).find("previous")) << count;
  }
}

// Regression: a log folder that cannot be made (a file stands in its place)
// used to throw out of the writer thread and end the process.
// It is told once on standard error, by Initialize itself (before anything
// the run says after it), and not again by each failed rotation.
TEST_F(LogWriterTest, UnusableLogFolderNeverEndsTheProcess)
{
  m_dir.write("Logs", "a file where the log folder should be");
  testing::internal::CaptureStderr();
  Log::Initialize(kLogName);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ("Warning: the log cannot be written to " + m_dir.file("Logs") +
              " (it is a file, not a folder); this run keeps no log.\n",
            told);
  EXPECT_FALSE(Log::WritesFile());
  testing::internal::CaptureStderr();
  Log::Out(LOG_LEVEL_INFO, "lost");
  ASSERT_TRUE(Log::Flush());
  Log::RotateLogs();
  ASSERT_TRUE(Log::Flush());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());

  // Once the folder is usable, a requested rotation opens the file again.
  fs::remove(m_dir.file("Logs"));
  Log::RotateLogs();
  Log::Out(LOG_LEVEL_INFO, "found");
  ASSERT_TRUE(Log::Flush());
  EXPECT_TRUE(Log::WritesFile());
  auto messages = Messages(logFile());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(0u, messages[0].rfind("Zarn Media Scanner v", 0));
  EXPECT_EQ("found", messages.back());
}

TEST_F(LogWriterTest, LinesAfterShutdownAreDropped)
{
  start();
  Log::Out(LOG_LEVEL_INFO, "before");
  ASSERT_TRUE(Log::Flush());
  Log::Shutdown();
  Log::Out(LOG_LEVEL_INFO, "after");
  EXPECT_FALSE(Log::Flush(std::chrono::milliseconds(100)));
  EXPECT_TRUE(Log::Get()->queuedItems().empty());
  EXPECT_EQ("before", bodyMessages(logFile()).back());
}

TEST(LogFlushTest, FlushBeforeInitializeReturnsAtOnce)
{
  Log::Out(LOG_LEVEL_INFO, "queued");
  EXPECT_FALSE(Log::Flush(std::chrono::seconds(0)));
  EXPECT_EQ(1u, Log::Get()->queuedItems().size());
}

namespace
{
std::mutex g_syslogMutex;
std::vector<std::pair<int, std::string>> g_syslogLines;

void CaptureSyslog(int priority, const char* message)
{
  std::lock_guard<std::mutex> lock(g_syslogMutex);
  g_syslogLines.emplace_back(priority, message);
}
} // namespace

TEST_F(LogWriterTest, SyslogModeSendsMessagesAloneAndWritesNoFile)
{
  ScopedEnv syslogMode("ZARN_MEDIA_SERVER_USE_SYSLOG", "");
  SetSysLogSink(&CaptureSyslog);
  Preferences::Get().setBoolValue("logDebug", false);
  Preferences::Get().setBoolValue("LogVerbose", true);
  start();
  Log::Out(LOG_LEVEL_ERROR, "e");
  Log::Out(LOG_LEVEL_WARNING, "w");
  Log::Out(LOG_LEVEL_INFO, "i X-Zarn-Token=secret");
  Log::Out(LOG_LEVEL_DEBUG, "dropped");
  Log::Out(LOG_LEVEL_VERBOSE, "v");
  Log::Out(static_cast<LogLevel>(7), "odd");
  Log::RotateLogs();
  ASSERT_TRUE(Log::Flush());
  SetSysLogSink(nullptr);

  const std::vector<std::pair<int, std::string>> expected = {{LOG_ERR, "e"},
                                                             {LOG_WARNING, "w"},
                                                             {LOG_INFO, "i X-Zarn-Token=xxxxxx"},
                                                             {LOG_DEBUG, "v"},
                                                             {LOG_DEBUG, "odd"}};
  EXPECT_EQ(expected, g_syslogLines);
  EXPECT_FALSE(fs::exists(m_dir.file("Logs")) && !fs::is_empty(m_dir.file("Logs")));
}

// Regression: VERBOSE went out with severity 8, which no syslog receiver
// knows (128 + 8 reads as the next facility's emergency).
TEST(LogPriorityTest, VerboseIsADebugPriorityEverywhere)
{
  EXPECT_EQ(LOG_DEBUG, SysLogPriority(LOG_LEVEL_VERBOSE));
  const struct
  {
    int level;
    int syslog;
    int datagram;
  } cases[] = {{LOG_LEVEL_ERROR, LOG_ERR, 128},     {LOG_LEVEL_WARNING, LOG_WARNING, 132},
               {LOG_LEVEL_INFO, LOG_INFO, 134},     {LOG_LEVEL_DEBUG, LOG_DEBUG, 135},
               {LOG_LEVEL_VERBOSE, LOG_DEBUG, 135}, {7, LOG_DEBUG, 128}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.syslog, SysLogPriority(static_cast<LogLevel>(c.level))) << c.level;
    EXPECT_EQ(c.datagram, PapertrailPriority(static_cast<LogLevel>(c.level))) << c.level;
    EXPECT_LE(PapertrailPriority(static_cast<LogLevel>(c.level)) % 8, 7);
  }
}

TEST(LogDatagramTest, SyslogFormCutTo1024Bytes)
{
  time_t when = 1700000000;
  struct tm local;
  localtime_r(&when, &local);
  char timeText[32];
  strftime(timeText, sizeof(timeText), "%b %d %H:%M:%S", &local);

  EXPECT_EQ(std::string("<134>") + timeText + " x ZarnMediaScanner: [bob] hello",
            FormatPapertrailDatagram(LOG_LEVEL_INFO, "Zarn Media Scanner", "bob", "hello", when));
  std::string longOne = FormatPapertrailDatagram(LOG_LEVEL_ERROR, "Zarn Media Scanner", "", std::string(3000, 'z'), when);
  EXPECT_EQ(1024u, longOne.size());
  EXPECT_EQ(0u, longOne.rfind("<128>", 0));
}

namespace
{
// A UDP socket on 127.0.0.1 that stands in for the hosted log service.
class LoopbackReceiver
{
public:
  LoopbackReceiver()
  {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    timeval timeout = {5, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~LoopbackReceiver() { close(m_fd); }

  unsigned short port() const { return m_port; }
  // The next datagram, or "" after the bounded wait.
  std::string receive()
  {
    char buffer[2048];
    ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, n) : std::string();
  }

private:
  int m_fd = -1;
  unsigned short m_port = 0;
};
} // namespace

TEST_F(LogWriterTest, NetworkedLoggingSendsMaskedDatagramsOnlyWhenSwitchedOn)
{
  LoopbackReceiver receiver;
  Log::SetPapertrailEndpoint("127.0.0.1", receiver.port());
  start();
  EXPECT_FALSE(Log::EnablePapertrail(5)) << "refused without an account mail";

  Preferences::Get().setStringValue("ZarnOnlineMail", "bob@example.org");
  Preferences::Get().setStringValue("ZarnOnlineUsername", "bob");
  Preferences::Get().setBoolValue("logDebug", false);
  EXPECT_TRUE(Log::EnablePapertrail(5));
  EXPECT_TRUE(Log::EnablePapertrail(60));
  Log::Out(LOG_LEVEL_WARNING, "sent token=abc");
  ASSERT_TRUE(Log::Flush());

  std::string datagram = receiver.receive();
  EXPECT_EQ(0u, datagram.rfind("<132>", 0)) << datagram;
  const std::string tail = " x ZarnMediaScannerTest: [bob] sent token=xxx";
  ASSERT_GE(datagram.size(), tail.size());
  EXPECT_EQ(tail, datagram.substr(datagram.size() - tail.size()));
}

// Regression: lines still queued when the process exits normally were lost,
// and the writer kept reading statics that exit was destroying.
TEST_F(LogWriterTest, LinesQueuedAtExitAreWritten)
{
  EXPECT_EXIT(
      {
        Log::Initialize(kLogName);
        for (int i = 0; i < 2000; ++i)
          Log::Out(LOG_LEVEL_INFO, "line %d", i);
        Log::Out(LOG_LEVEL_ERROR, "last words");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  auto messages = Messages(logFile());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ("last words", messages.back());
}

namespace
{
// Ways a process dies of a fatal signal: a fault it causes itself, or a
// signal it is sent.
void WriteThroughNull()
{
  // Both volatile: the compiler may otherwise drop a store it can tell is
  // undefined.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// Starts the writer, logs fifty lines and a last one right before the crash.
void LogThenCrash(const char* how, void (*crash)())
{
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  Log::Initialize(kLogName);
  Log::Flush();
  for (int i = 0; i < 50; ++i)
    Log::Out(LOG_LEVEL_INFO, "line %d", i);
  Log::Out(LOG_LEVEL_ERROR, "last words before %s", how);
  crash();
}
} // namespace

// Regression: a crash lost the lines the writer had not written yet, which
// are the ones that explain it. The writer gathers lines for a moment, so a
// line logged right before the crash is still queued when it comes.
TEST_F(LogWriterTest, LinesLoggedBeforeAFatalSignalAreWrittenOnce)
{
  const struct
  {
    const char* how;
    int signal;
    void (*crash)();
  } cases[] = {
      {"a write through a null pointer", SIGSEGV, &WriteThroughNull},
      {"SIGSEGV sent", SIGSEGV, [] { raise(SIGSEGV); }},
      {"abort", SIGABRT, [] { abort(); }},
      {"SIGBUS sent", SIGBUS, [] { raise(SIGBUS); }},
      {"SIGFPE sent", SIGFPE, [] { raise(SIGFPE); }},
      {"SIGILL sent", SIGILL, [] { raise(SIGILL); }},
  };
  for (const auto& c : cases)
  {
    fs::remove_all(m_dir.file("Logs"));
    EXPECT_EXIT(LogThenCrash(c.how, c.crash), ::testing::KilledBySignal(c.signal), "") << c.how;
    const auto messages = bodyMessages(logFile());
    const std::string last = std::string("last words before ") + c.how;
    ASSERT_FALSE(messages.empty()) << c.how;
    EXPECT_EQ(last, messages.back()) << c.how;
    EXPECT_EQ(1, std::count(messages.begin(), messages.end(), last)) << c.how;
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(1, std::count(messages.begin(), messages.end(), "line " + std::to_string(i))) << c.how << " " << i;
  }
}

TEST_F(LogWriterTest, DefaultsWriteDebugNotVerboseAndKeepFiveOlderFiles)
{
  for (int i = 0; i <= 5; ++i)
    m_dir.write("Logs/" + std::string(kLogName) + (i ? "." + std::to_string(i) : std::string()) + ".log",
                "run " + std::to_string(i) + "\n");
  start();
  Log::Out(LOG_LEVEL_DEBUG, "debug");
  Log::Out(LOG_LEVEL_VERBOSE, "verbose");
  ASSERT_TRUE(Log::Flush());

  EXPECT_EQ(std::vector<std::string>{"debug"}, bodyMessages(logFile()));
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ("run " + std::to_string(i - 1) + "\n", zarn_test::ReadFile(logFile("." + std::to_string(i) + ".log")));
  EXPECT_FALSE(fs::exists(logFile(".6.log")));
}

TEST_F(LogWriterTest, NetworkedLoggingWithoutAnEndpointSendsNothing)
{
  start();
  Preferences::Get().setStringValue("ZarnOnlineMail", "bob@example.org");
  EXPECT_TRUE(Log::EnablePapertrail(5));
  Log::Out(LOG_LEVEL_INFO, "stays local");
  ASSERT_TRUE(Log::Flush());
  auto messages = bodyMessages(logFile());
  EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(),
                                      "Error enabling networked logging: no networked log endpoint is configured."));
  EXPECT_EQ("stays local", messages.back());
}
