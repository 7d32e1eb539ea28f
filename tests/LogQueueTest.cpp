/*
 * Checks the queue that carries log lines from logging threads to the file's writer, and what a
 * crash makes of the lines still in it. Lines pushed before open() wait in a list; later ones go
 * through a ring of kBytes. The writer takes a batch, reads it line by line with next() and calls
 * finish() once the file holds it. writeOut() stands for the crash: it writes the lines that no
 * finish() has covered. Most tests play these steps on one thread; the last two add threads.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogQueue.h"
#include "tests/support/TestSupport.h"

namespace
{
const std::string kTime = "Dec 16, 2026 07:00:00.123";
const std::string kPrefix = " [0x1] INFO - ";

// The expected form of a whole line. A line feed is added unless the message brings its own:
// "queued" gains one, "queued\n" does not, and an empty message still makes a line. empty() is
// asked first because back() on an empty string is undefined.
std::string Line(const std::string& message)
{
  return kTime + kPrefix + message + (message.empty() || message.back() != '\n' ? "\n" : "");
}

// A queue with a file for a crash to write to, and the writer's side played
// by the test.
class LogQueueTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_descriptor = ::open(m_dir.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A fatal failure here makes gtest skip the test's body, so no test runs without its file.
    ASSERT_GE(m_descriptor, 0);
    m_queue->setDescriptor(m_descriptor);
  }
  void TearDown() override { ::close(m_descriptor); }

  // Level 2 is the INFO that kPrefix spells out. The result is the line's number, which grows from
  // line to line, or 0 when a closed queue dropped it.
  std::uint64_t push(const std::string& message) { return m_queue->push(2, kTime, kPrefix, message); }
  // Returns the whole file, which SetUp emptied. Since writeBatch() only returns text and never
  // touches the file, whatever is read here came from writeOut(). Pass true to play a crash on the
  // thread that holds an unfinished batch.
  std::string crash(bool onWriterThread = false)
  {
    m_queue->writeOut(onWriterThread);
    return zarn_test::ReadFile(m_dir.file("log"));
  }
  // Takes a batch and reads its lines as the file would hold them; with
  // finish, says that the file holds them.
  std::string writeBatch(bool finish = true)
  {
    LogQueue::Batch batch;
    std::string text;
    if (!m_queue->take(batch))
      return text;
    LogQueue::Line line;
    while (m_queue->next(batch, line, m_scratch.data()))
      text += std::string(line.text);
    // Without finish() the batch stays taken but unwritten, which is the state of a writer struck
    // in the middle of its work.
    if (finish)
      m_queue->finish(batch);
    return text;
  }

  zarn_test::TempDir m_dir;
  int m_descriptor = -1;
  std::unique_ptr<LogQueue> m_queue = std::make_unique<LogQueue>();
  std::vector<char> m_scratch = std::vector<char>(LogQueue::kLineBytes);
};
} // namespace

TEST_F(LogQueueTest, LinesAreTheFilesLinesWithTheirMessagesApart)
{
  const struct
  {
    const char* name;
    std::string message;
    std::string written; // the message as the file holds it
  } cases[] = {
      {"a message", "queued", "queued"},
      {"a message ending in its own line feed", "ends with a line feed\n", "ends with a line feed\n"},
      {"an empty message", "", ""},
      {"the longest message", std::string(4095, 'm'), std::string(4095, 'm')},
      {"a message longer than a line holds", std::string(9000, 'n'),
       std::string(LogQueue::kLineBytes - kTime.size() - kPrefix.size() - 1, 'n')},
  };
  m_queue->open();
  for (const auto& c : cases)
  {
    push(c.message);
    LogQueue::Batch batch;
    ASSERT_TRUE(m_queue->take(batch)) << c.name;
    LogQueue::Line line;
    ASSERT_TRUE(m_queue->next(batch, line, m_scratch.data())) << c.name;
    EXPECT_EQ(Line(c.written), line.text) << c.name;
    EXPECT_EQ(c.written, line.message()) << c.name;
    EXPECT_EQ(2, line.level) << c.name;
    // One push makes one line, so the batch must be used up here; finish() then clears the way for
    // the next case.
    EXPECT_FALSE(m_queue->next(batch, line, m_scratch.data())) << c.name;
    m_queue->finish(batch);
  }
}

TEST_F(LogQueueTest, LinesLoggedBeforeTheWriterRunsComeFirstInOrder)
{
  const std::uint64_t first = push("before 1");
  const std::uint64_t second = push("before 2");
  EXPECT_LT(0u, first);
  EXPECT_LT(first, second);
  ASSERT_EQ(2u, m_queue->waiting().size());
  // A waiting line is kept whole, with time and prefix; offset and length pick the message out of
  // it.
  EXPECT_EQ("before 1", m_queue->waiting()[0].text.substr(m_queue->waiting()[0].messageOffset,
                                                          m_queue->waiting()[0].messageLength));

  m_queue->open();
  EXPECT_TRUE(m_queue->waiting().empty()) << "the writer has them now";
  // Numbering runs on across open(), so a line's number tells its place whichever side of open()
  // it was pushed on.
  EXPECT_LT(second, push("after"));
  EXPECT_EQ(Line("before 1") + Line("before 2") + Line("after"), writeBatch());
}

TEST_F(LogQueueTest, ACrashWritesTheLinesNotYetInTheFileOnceInOrder)
{
  push("waiting for the writer");
  m_queue->open();
  push("written by the writer");
  // These two are finished and so count as being in the file. The crash below must leave them out,
  // though the test's file never received them.
  EXPECT_EQ(Line("waiting for the writer") + Line("written by the writer"), writeBatch());
  push("queued");
  push("ends with its own line feed\n");
  push("");

  EXPECT_EQ(Line("queued") + Line("ends with its own line feed\n") + Line(""), crash());
  LogQueue::Batch batch;
  EXPECT_FALSE(m_queue->take(batch)) << "the writer leaves the crash's lines alone";
}

TEST_F(LogQueueTest, ACrashBeforeTheWriterTookTheWaitingLinesWritesThem)
{
  push("waiting 1");
  push("waiting 2");
  m_queue->open();
  push("in the ring");
  // The waiting lines come before the ring's even though no take() followed open() to collect
  // them.
  EXPECT_EQ(Line("waiting 1") + Line("waiting 2") + Line("in the ring"), crash());
}

TEST_F(LogQueueTest, AWriterStruckMidBatchHasItsBatchWrittenAgain)
{
  m_queue->open();
  push("one");
  writeBatch();
  push("two");
  push("three");
  writeBatch(false); // taken, not yet in the file

  // "one" was finished and stays out. "two" and "three" were only taken, so the crash on the
  // writer's own thread has to write them.
  EXPECT_EQ(Line("two") + Line("three"), crash(true));
}

TEST_F(LogQueueTest, NothingIsWrittenWithoutAFile)
{
  m_queue->open();
  push("nowhere to go");
  // The line is already queued when the descriptor goes. m_descriptor itself stays open, so
  // TearDown still closes the file.
  m_queue->setDescriptor(-1);
  EXPECT_EQ("", crash());
}

// Lines of a length that does not divide the ring run over its end, lap
// after lap: the writer and a crash read each whole.
TEST_F(LogQueueTest, LinesOverTheRingsEndAreWhole)
{
  m_queue->open();
  std::string expected, written;
  // Each line is a little over 1000 bytes (1032 for a one-digit number), so this many pass the
  // ring's end at least three times.
  const int lines = static_cast<int>(3 * LogQueue::kBytes / 1000);
  for (int i = 0; i < lines; ++i)
  {
    const std::string numbered = std::to_string(i) + " " + std::string(990, 'w');
    push(numbered);
    expected += Line(numbered);
    // Draining every hundred lines keeps room in the ring. Pusher and writer are the same thread
    // here, so a push that had to wait for room would never return.
    if (i % 100 == 99)
      written += writeBatch();
  }
  written += writeBatch();
  EXPECT_EQ(expected, written);

  std::string left;
  // Nothing is drained in this loop, so the ring must hold all 300 lines, roughly 310 KB, at once.
  // Keep that in mind when changing kBytes or the line length.
  for (int i = 0; i < 300; ++i)
  {
    const std::string numbered = std::to_string(i) + " " + std::string(990, 'c');
    push(numbered);
    left += Line(numbered);
  }
  EXPECT_EQ(left, crash());
}

// Regression of the hand-over without a lock: many threads at once, through
// several laps of the ring, none of their lines lost and each thread's in
// its order.
TEST_F(LogQueueTest, ManyThreadsLoseNoLineAndKeepTheirOrder)
{
  m_queue->open();
  const int kThreads = 4;
  const int kLines = 20000;
  // The writer's side, until the line handed in after all the others.
  std::vector<std::string> texts;
  // Until join() only this thread touches texts and m_scratch; the loggers do nothing but push.
  // Messages are copied into strings before finish() gives the batch back.
  std::thread writer([&] {
    while (texts.empty() || texts.back() != "end")
    {
      m_queue->waitForLines(std::chrono::milliseconds(1));
      LogQueue::Batch batch;
      if (!m_queue->take(batch))
        continue;
      LogQueue::Line line;
      while (m_queue->next(batch, line, m_scratch.data()))
        texts.emplace_back(line.message());
      m_queue->finish(batch);
    }
  });
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t)
    loggers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        m_queue->push(2, kTime, kPrefix, "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (std::thread& logger : loggers)
    logger.join();
  // Pushed after all loggers have been joined, so it is the last line and the writer can stop at
  // it. It is removed again before the texts are parsed.
  push("end");
  writer.join();
  texts.pop_back();

  std::vector<int> next(kThreads, 0);
  for (const std::string& text : texts)
  {
    int t = -1, i = -1;
    ASSERT_EQ(2, sscanf(text.c_str(), "thread %d line %d", &t, &i)) << text;
    ASSERT_TRUE(t >= 0 && t < kThreads) << text;
    ASSERT_EQ(next[t], i) << "thread " << t;
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(kLines, next[t]) << "thread " << t;
}

TEST_F(LogQueueTest, AClosedQueueDropsLinesAndLetsAThreadWaitingForRoomGo)
{
  m_queue->open();
  const std::string message(4000, 'f');
  // No writer drains: the ring fills, and the next line waits for room.
  const std::size_t record = 8 + Line(message).size();
  while (m_queue->handedIn() + record <= LogQueue::kBytes)
    ASSERT_NE(0u, push(message));
  // Starts at 1 so that the 0 expected below can only come from push().
  std::uint64_t number = 1;
  std::thread waiting([&] { number = push(message); });
  // close() may come before or after the thread starts waiting; push() must return 0 either way.
  // If it did not wake the thread, join() would hang.
  m_queue->close();
  waiting.join();
  EXPECT_EQ(0u, number);
  EXPECT_EQ(0u, push("after"));
}
