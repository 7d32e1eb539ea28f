// Files opened ahead on a helper thread, and taken by their owner when it
// comes to open the same file.
#include "Library/Analysis/InspectorAhead.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspector.h"
#include "Log.h"
#include "MetadataType.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::IsOpenInThisProcess;

namespace
{
// The threads that logged the opening of file, in order.
std::vector<thread_id> OpeningThreads(const std::string& file)
{
  std::vector<thread_id> threads;
  for (const LogItemPtr& item : Log::Get()->queuedItems())
    if (item->msg == "[MI] Opening input file: " + file)
      threads.push_back(item->threadId);
  return threads;
}

class InspectorAheadTest : public ::testing::Test
{
protected:
  // Copies of the fixture video under names of their own, so that each
  // case's log lines are its own.
  std::string video(const std::string& name)
  {
    const std::string copy = dir.file(name);
    fs::copy_file(zarn_test::MediaFixtures::Get().path("video.mkv"), copy);
    return copy;
  }

  zarn_test::TempDir dir;
};
} // namespace

TEST_F(InspectorAheadTest, AnOfferedFileIsOpenedOnTheHelperAndTakenOnce)
{
  const std::string file = video("offered.mkv");
  InspectorAhead ahead;
  ahead.offer(METADATA_MOVIE, file);
  std::optional<MediaInspectorPtr> inspector = ahead.take(METADATA_MOVIE, file);
  ASSERT_TRUE(inspector);
  ASSERT_TRUE(*inspector);
  MediaAnalysisPart part;
  ASSERT_TRUE((*inspector)->inspect(part));
  EXPECT_EQ("mkv", part.format);

  // Opened once, and not on this thread.
  const std::vector<thread_id> threads = OpeningThreads(file);
  ASSERT_EQ(1u, threads.size());
  EXPECT_NE(GetThreadID(), threads[0]);

  // Taken: nothing is left to take, and the caller opens the file itself.
  EXPECT_FALSE(ahead.take(METADATA_MOVIE, file));
  ASSERT_TRUE(MediaInspector::Create(METADATA_MOVIE, file));
  ASSERT_EQ(2u, OpeningThreads(file).size());
  EXPECT_EQ(GetThreadID(), OpeningThreads(file)[1]);
}

TEST_F(InspectorAheadTest, TheOpeningsFailureIsThrownByTheTake)
{
  const std::string broken = dir.write("broken.mkv", std::string(4096, 'x'));
  InspectorAhead ahead;
  ahead.offer(METADATA_MOVIE, broken);
  try
  {
    ahead.take(METADATA_MOVIE, broken);
    FAIL() << "a file FFmpeg cannot read was inspected";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_EQ(0u, std::string(e.what()).rfind("Could not parse " + broken, 0)) << e.what();
  }
  const std::vector<thread_id> threads = OpeningThreads(broken);
  ASSERT_EQ(1u, threads.size());
  EXPECT_NE(GetThreadID(), threads[0]);
}

TEST_F(InspectorAheadTest, OnlyTheOwnersTakeOfTheSameTypeAndFileTakesAnOffer)
{
  const std::string file = video("mine.mkv");
  const std::string other = video("other.mkv");
  InspectorAhead ahead;
  ahead.offer(METADATA_MOVIE, file);
  ahead.offer(METADATA_MOVIE, other);

  // Another owner has nothing offered, and a make of the same file opens it
  // itself: the offer stays.
  InspectorAhead elsewhere;
  EXPECT_FALSE(elsewhere.take(METADATA_MOVIE, file));
  EXPECT_TRUE(MediaInspector::Create(METADATA_MOVIE, file));
  // A take for another type does not take it either.
  EXPECT_FALSE(ahead.take(METADATA_PHOTO, file));

  std::optional<MediaInspectorPtr> mine = ahead.take(METADATA_MOVIE, file);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(*mine);
  std::optional<MediaInspectorPtr> second = ahead.take(METADATA_MOVIE, other);
  ASSERT_TRUE(second);
  EXPECT_TRUE(*second);
  const std::vector<thread_id> threads = OpeningThreads(file);
  ASSERT_EQ(2u, threads.size());
  EXPECT_EQ(1, std::count(threads.begin(), threads.end(), GetThreadID()));
  ASSERT_EQ(1u, OpeningThreads(other).size());
  EXPECT_NE(GetThreadID(), OpeningThreads(other)[0]);
}

TEST_F(InspectorAheadTest, ANewerOfferOrATakenLaterOneDropsTheOlderOnes)
{
  // Two offers are kept: a third drops the first, which is then not taken.
  const std::string first = video("first.mkv");
  const std::string second = video("second.mkv");
  const std::string third = video("third.mkv");
  InspectorAhead ahead;
  ahead.offer(METADATA_MOVIE, first);
  ahead.offer(METADATA_MOVIE, second);
  ahead.offer(METADATA_MOVIE, third);
  EXPECT_FALSE(ahead.take(METADATA_MOVIE, first));

  // Taking the third drops the second: it is not taken later, and closes.
  std::optional<MediaInspectorPtr> taken = ahead.take(METADATA_MOVIE, third);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(*taken);
  EXPECT_EQ(1u, OpeningThreads(third).size());
  EXPECT_TRUE(zarn_test::WaitUntil([&] { return !IsOpenInThisProcess(second); }, std::chrono::seconds(30)));
  EXPECT_FALSE(ahead.take(METADATA_MOVIE, second));
}

TEST_F(InspectorAheadTest, AnOfferNobodyTookIsClosedWhenTheHelperStops)
{
  struct Case
  {
    const char* name;
    bool stop; // else the owner goes
  };
  for (const Case c : {Case{"stopped", true}, Case{"destroyed", false}})
  {
    SCOPED_TRACE(c.name);
    const std::string file = video(std::string("left-") + c.name + ".mkv");
    {
      InspectorAhead ahead;
      ahead.offer(METADATA_MOVIE, file);
      EXPECT_TRUE(zarn_test::WaitUntil([&] { return IsOpenInThisProcess(file); }, std::chrono::seconds(30)));
      if (c.stop)
      {
        ahead.stop();
        EXPECT_FALSE(IsOpenInThisProcess(file));
        EXPECT_FALSE(ahead.take(METADATA_MOVIE, file));
        // A later offer starts the helper again.
        ahead.offer(METADATA_MOVIE, file);
        EXPECT_TRUE(ahead.take(METADATA_MOVIE, file));
      }
    }
    EXPECT_FALSE(IsOpenInThisProcess(file));
    EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "[MI] Closing input file: " + file));
  }
}
