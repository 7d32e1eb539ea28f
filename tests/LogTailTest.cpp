/*
 * Checks the record of recent log lines from which a crash completes the log file. record()
 * numbers the lines from 1; the writer calls claim(n) before writing the lines up to n and
 * written(n) once they are in the file. writeOut() then writes what was not marked as written, as
 * far as the ring still holds it, and later claims are refused. The tests play both writer and
 * crash on one thread.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "LogTail.h"
#include "tests/support/TestSupport.h"

namespace
{
const std::string kTime = "Dec 16, 2026 07:00:00.123";
const char* const kPrefix = " [0x1] INFO - ";

std::string Line(const std::string& message)
{
  return kTime + kPrefix + message + (message.empty() || message.back() != '\n' ? "\n" : "");
}

// A tail with a file to write to, and what a crash leaves in that file.
class LogTailTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_descriptor = ::open(m_dir.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(m_descriptor, 0);
    m_tail->setDescriptor(m_descriptor);
  }
  void TearDown() override { ::close(m_descriptor); }

  std::uint64_t record(const std::string& message) { return m_tail->record(kTime, kPrefix, message); }
  // Only writeOut() writes to this file, so the text returned is the crash's alone. True means the
  // crash struck the writer's own thread, whose claimed lines then count as unwritten.
  std::string crash(bool onWriterThread = false)
  {
    m_tail->writeOut(onWriterThread);
    return zarn_test::ReadFile(m_dir.file("log"));
  }

  zarn_test::TempDir m_dir;
  int m_descriptor = -1;
  // Large: a whole line per slot.
  std::unique_ptr<LogTail> m_tail = std::make_unique<LogTail>();
};
} // namespace

TEST_F(LogTailTest, ACrashWritesTheLinesTheWriterHasNotWrittenInOrder)
{
  EXPECT_EQ(1u, record("written by the writer"));
  ASSERT_TRUE(m_tail->claim(1));
  m_tail->written(1);
  record("queued");
  record("ends with its own line feed\n");
  record("");

  EXPECT_EQ(Line("queued") + Line("ends with its own line feed\n") + Line(""), crash());
  EXPECT_FALSE(m_tail->claim(4)) << "the writer leaves the crash's lines alone";
}

TEST_F(LogTailTest, AWriterThatCrashedMidBatchHasItsBatchWrittenAgain)
{
  for (const char* message : {"one", "two", "three"})
    record(message);
  ASSERT_TRUE(m_tail->claim(1));
  m_tail->written(1);
  ASSERT_TRUE(m_tail->claim(3));

  EXPECT_EQ(Line("two") + Line("three"), crash(true));
}

TEST_F(LogTailTest, OnlyTheNewestLinesFitAndTheLostOnesAreCounted)
{
  // Twice what the ring holds, in lines of a few hundred bytes.
  const std::size_t lines = 2 * LogTail::kBytes / 300;
  for (std::size_t i = 1; i <= lines; ++i)
    record("line " + std::to_string(i) + " " + std::string(250, 'x'));

  const std::string written = crash();
  std::size_t lost = 0;
  // sscanf returns 1 as soon as the number is read, so this only fetches the count; the comparison
  // with expected checks the note's full wording.
  ASSERT_EQ(1, sscanf(written.c_str(), "(%zu lines logged before these were lost in the crash)\n", &lost))
      << written.substr(0, 200);
  ASSERT_GT(lost, 0u);
  std::string expected = "(" + std::to_string(lost) + " lines logged before these were lost in the crash)\n";
  std::size_t kept = 0;
  for (std::size_t i = lost + 1; i <= lines; ++i)
  {
    expected += Line("line " + std::to_string(i) + " " + std::string(250, 'x'));
    kept += Line("").size() + 250 + 6 + std::to_string(i).size();
  }
  EXPECT_EQ(expected, written);
  EXPECT_LE(kept, LogTail::kBytes);
  EXPECT_GT(kept, LogTail::kBytes * 3 / 4) << "the ring keeps about as much as it holds";
}

TEST_F(LogTailTest, ALongLineIsWrittenWhole)
{
  // With time, prefix and line feed this makes 4135 bytes.
  const std::string message(4095, 'm');
  record(message);
  EXPECT_EQ(Line(message), crash());
}

TEST_F(LogTailTest, NothingIsWrittenWithoutAFile)
{
  record("nowhere to go");
  m_tail->setDescriptor(-1);
  EXPECT_EQ("", crash());
}
