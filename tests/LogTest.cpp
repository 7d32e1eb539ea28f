/*
 * Checks what Log::Out puts in the queue while no writer runs: level names, order, the cut of long
 * messages, and each item's thread and time. The tests read the queue of the one Log object, so
 * their exact counts need a queue without lines from an earlier test.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Log.h"
#include "tests/support/TestSupport.h"

using zarn_test::QueuedLogLines;

TEST(LogTest, LevelNames)
{
  const struct
  {
    int level;
    const char* name;
  } cases[] = {{0, "ERROR"}, {1, "WARN"}, {2, "INFO"}, {3, "DEBUG"}, {4, "VERBOSE"}, {7, "?"}, {-1, "?"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.name, Log::LogLevelName(static_cast<LogLevel>(c.level))) << c.level;
}

TEST(LogTest, LinesQueueInOrderBeforeTheWriterStarts)
{
  Log::Out(LOG_LEVEL_INFO, "first %d", 1);
  // This line is counted below, so the test relies on DEBUG being switched on by default.
  Log::Out(LOG_LEVEL_DEBUG, "second %s", "line");
  Log::Out(static_cast<LogLevel>(7), "odd level");
  auto lines = QueuedLogLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("INFO first 1", lines[0]);
  EXPECT_EQ("DEBUG second line", lines[1]);
  EXPECT_EQ("? odd level", lines[2]);
}

TEST(LogTest, LongMessageIsCutTo4095Characters)
{
  std::string longText(5000, 'x');
  Log::Out(LOG_LEVEL_INFO, "%s", longText.c_str());
  auto items = Log::Get()->queuedItems();
  ASSERT_EQ(1u, items.size());
  // Reading msg as a C string also shows that the cut text is still terminated.
  EXPECT_EQ(std::string(4095, 'x'), std::string(items[0]->msg));
}

TEST(LogTest, ItemCarriesThreadAndMillisecondTime)
{
  Log::Out(LOG_LEVEL_WARNING, "w");
  auto items = Log::Get()->queuedItems();
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(GetThreadID(), items[0]->threadId);
  // e.g. "Dec 12, 2026 03:40:16.123"
  ASSERT_EQ(25u, items[0]->time.size()) << items[0]->time;
  // Counted from 0, the comma follows "Dec 12" at 6 and the point follows the seconds at 21,
  // leaving three digits to make 25.
  EXPECT_EQ(',', items[0]->time[6]);
  EXPECT_EQ('.', items[0]->time[21]);
}

TEST(LogTest, FatalErrorQueuesAndThrowsTheMessage)
{
  try
  {
    Log::FatalError("curl_global_init failed: %i", 2);
    FAIL() << "FatalError returned";
  }
  catch (const std::runtime_error& e)
  {
    // The exception carries the bare message; only the logged line has "FATAL ERROR: " in front.
    EXPECT_STREQ("curl_global_init failed: 2", e.what());
  }
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "FATAL ERROR: curl_global_init failed: 2"));
}
