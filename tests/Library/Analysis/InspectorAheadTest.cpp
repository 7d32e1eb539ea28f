// Files opened ahead on a helper thread, and taken by the offering thread's
// next MediaInspector::Create of the same file.
#include "Library/Analysis/InspectorAhead.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

TEST_F(InspectorAheadTest, AnOfferedFileIsOpenedOnTheHelperAndTakenByTheNextCreate)
{
  const std::string file = video("offered.mkv");
  InspectorAhead::Offer(METADATA_MOVIE, file);
  MediaInspectorPtr inspector = MediaInspector::Create(METADATA_MOVIE, file);
  ASSERT_TRUE(inspector);
  MediaAnalysisPart part;
  ASSERT_TRUE(inspector->inspect(part));
  EXPECT_EQ("mkv", part.format);

  // Opened once, and not on this thread.
  const std::vector<thread_id> threads = OpeningThreads(file);
  ASSERT_EQ(1u, threads.size());
  EXPECT_NE(GetThreadID(), threads[0]);

  // Taken: the next Create of the same file opens it here.
  inspector.reset();
  ASSERT_TRUE(MediaInspector::Create(METADATA_MOVIE, file));
  ASSERT_EQ(2u, OpeningThreads(file).size());
  EXPECT_EQ(GetThreadID(), OpeningThreads(file)[1]);
}

TEST_F(InspectorAheadTest, TheOpeningsFailureIsThrownByTheCreateThatTakesIt)
{
  const std::string broken = dir.write("broken.mkv", std::string(4096, 'x'));
  InspectorAhead::Offer(METADATA_MOVIE, broken);
  try
  {
    MediaInspector::Create(METADATA_MOVIE, broken);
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

TEST_F(InspectorAheadTest, OnlyTheOfferingThreadTakesItsOffers)
{
  const std::string file = video("mine.mkv");
  const std::string other = video("other.mkv");
  InspectorAhead::Offer(METADATA_MOVIE, file);
  InspectorAhead::Offer(METADATA_MOVIE, other);

  // Another thread opens the same file itself, and this thread's offer stays.
  thread_id worker = nullptr;
  std::thread([&] {
    worker = GetThreadID();
    EXPECT_TRUE(MediaInspector::Create(METADATA_MOVIE, file));
  }).join();
  // A Create for another type does not take it either.
  EXPECT_TRUE(MediaInspector::Create(METADATA_PHOTO, zarn_test::MediaFixtures::Get().path("photo.jpg")));

  EXPECT_TRUE(MediaInspector::Create(METADATA_MOVIE, file));
  EXPECT_TRUE(MediaInspector::Create(METADATA_MOVIE, other));
  const std::vector<thread_id> threads = OpeningThreads(file);
  ASSERT_EQ(2u, threads.size());
  EXPECT_EQ(1, std::count(threads.begin(), threads.end(), worker));
  EXPECT_EQ(0, std::count(threads.begin(), threads.end(), GetThreadID()));
  ASSERT_EQ(1u, OpeningThreads(other).size());
  EXPECT_NE(GetThreadID(), OpeningThreads(other)[0]);
}

TEST_F(InspectorAheadTest, ANewerOfferOrATakenLaterOneDropsTheOlderOnes)
{
  // Two offers are kept: a third drops the first, which is then opened here.
  const std::string first = video("first.mkv");
  const std::string second = video("second.mkv");
  const std::string third = video("third.mkv");
  InspectorAhead::Offer(METADATA_MOVIE, first);
  InspectorAhead::Offer(METADATA_MOVIE, second);
  InspectorAhead::Offer(METADATA_MOVIE, third);
  auto openedHere = [](const std::string& file) {
    const std::vector<thread_id> threads = OpeningThreads(file);
    return std::count(threads.begin(), threads.end(), GetThreadID());
  };
  EXPECT_TRUE(MediaInspector::Create(METADATA_MOVIE, first));
  EXPECT_EQ(1, openedHere(first));

  // Taking the third drops the second: it is not taken later, and closes.
  EXPECT_TRUE(MediaInspector::Create(METADATA_MOVIE, third));
  EXPECT_EQ(1u, OpeningThreads(third).size());
  EXPECT_EQ(0, openedHere(third));
  EXPECT_TRUE(zarn_test::WaitUntil([&] { return !IsOpenInThisProcess(second); }, std::chrono::seconds(30)));
  EXPECT_TRUE(MediaInspector::Create(METADATA_MOVIE, second));
  EXPECT_EQ(1, openedHere(second));
}

TEST_F(InspectorAheadTest, AnOfferNobodyTookIsClosedWhenItsThreadEnds)
{
  const std::string file = video("left.mkv");
  std::thread([&] {
    InspectorAhead::Offer(METADATA_MOVIE, file);
    EXPECT_TRUE(zarn_test::WaitUntil([&] { return IsOpenInThisProcess(file); }, std::chrono::seconds(30)));
  }).join();
  EXPECT_FALSE(IsOpenInThisProcess(file));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "[MI] Closing input file: " + file));
}
