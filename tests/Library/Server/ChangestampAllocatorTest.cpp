// Change stamps from the stand-in server.
#include <gtest/gtest.h>

#include <soci/error.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Library/Server/ChangestampAllocator.h"
#include "RunProblems.h"
#include "tests/support/ClientTestEnvironment.h"
#include "tests/support/StandInServerFixture.h"
#include "ZarnClient/ZarnClient.h"

using zarn_test::HasLogLine;
using zarn_test::StandInServer;

namespace
{
const char* const kAllocationFailure = "Unable to allocate a changestamp from the server";

// The message of the soci_error that allocate() throws, or "" when it returns.
std::string AllocationError()
{
  try
  {
    ChangestampAllocator::Get().allocate();
  }
  catch (const soci::soci_error& e)
  {
    return e.what();
  }
  return "";
}

// Asking ahead (AskAhead: a Reservation, a Prefetch or a Lookahead) when the server gives
// no stamp throws nothing: the save inside fails as it would have, and once
// the server answers again, the next scope's save gets its stamp.
template <class AskAhead>
void ExpectTheFailureLeftToTheSave(StandInServer& server)
{
  server.refuse("/library/changestamp", 503);
  {
    AskAhead ahead; // no exception here
    EXPECT_EQ(kAllocationFailure, AllocationError());
  }
  server.reset();
  {
    AskAhead ahead;
    EXPECT_NO_THROW(ChangestampAllocator::Get().allocate());
  }
}

// A stamp asked for ahead (AskAhead: a Reservation, a Prefetch or a Lookahead) is asked
// for when the scope is made, is handed out once and to its own thread only,
// and is dropped when no save took it.
template <class AskAhead>
void ExpectTheStampHandedOutOnceOnItsOwnThread()
{
  StandInServer server;
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"41\"/>");
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  {
    AskAhead ahead;
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 1)); // before any save
    server.answer("/library/changestamp", "<MediaContainer changestamp=\"42\"/>");
    {
      AskAhead nested; // keeps the outer stamp, asks nothing
    }
    EXPECT_EQ(1u, server.requestsTo("/library/changestamp").size());
    int64_t other = 0;
    std::thread([&] { other = allocator.allocate(); }).join();
    EXPECT_EQ(42, other); // another thread never takes it
    EXPECT_EQ(41, allocator.allocate());
    EXPECT_EQ(42, allocator.allocate()); // once only
  }
  {
    AskAhead unused;
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 4));
  }
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"43\"/>");
  EXPECT_EQ(43, allocator.allocate()); // an unused stamp is dropped
  EXPECT_EQ(5u, server.requestsTo("/library/changestamp").size());
}

// A reservation for the two saves of one write.
struct ReservationOfTwo : ChangestampAllocator::Reservation
{
  ReservationOfTwo() : ChangestampAllocator::Reservation(2) {}
};

class ChangestampAllocatorTest : public ::testing::Test
{
protected:
  zarn_test::ClientPreferences prefs;
};
} // namespace

TEST_F(ChangestampAllocatorTest, StampsFromTheRunningServerIncrease)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  EXPECT_EQ(&allocator, &ChangestampAllocator::Get());
  int64_t previous = allocator.allocate();
  for (int i = 0; i < 5; ++i)
  {
    int64_t next = allocator.allocate();
    EXPECT_GT(next, previous);
    previous = next;
  }
  auto requests = server.requestsTo("/library/changestamp");
  ASSERT_EQ(6u, requests.size()); // never served from the cache
  EXPECT_EQ("", requests[0].header("X-Zarn-Container-Start"));
  EXPECT_EQ("", requests[0].header("X-Zarn-Client-Capabilities"));
  EXPECT_EQ(0u, ZarnClient::DocumentCacheSize());
}

TEST_F(ChangestampAllocatorTest, NoServerMeansNoStamp)
{
  RunProblems::Clear();
  EXPECT_EQ(kAllocationFailure, AllocationError());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP -7 downloading url http://127.0.0.1:31900/library/changestamp"));
  // No answer is not a wrong one.
  EXPECT_EQ(0u, RunProblems::Count(RunProblem::ServerMisanswered));
  RunProblems::Clear();
}

// A reply that is no stamp is none, and the run's summary names the request
// and what it got: another program on the port once made every save fail
// with no word of why.
TEST_F(ChangestampAllocatorTest, UnusableRepliesMeanNoStampAndAreNamed)
{
  StandInServer server;
  const struct
  {
    const char* what;
    std::function<void()> reply;
    const char* got;
  } cases[] = {
    {"refused", [&] { server.refuse("/library/changestamp", 503); }, "status 503"},
    {"broken XML", [&] { server.malformed("/library/changestamp"); }, "an answer that is not XML"},
    {"no stamp", [&] { server.answer("/library/changestamp", "<MediaContainer size=\"0\"/>"); },
     "an answer that holds no stamp"},
    {"an empty stamp", [&] { server.answer("/library/changestamp", "<MediaContainer changestamp=\"\"/>"); },
     "an answer that holds no stamp"},
    {"no number", [&] { server.answer("/library/changestamp", "<MediaContainer changestamp=\"12x\"/>"); },
     "an answer that holds no number: '12x'"},
    // An error page that happens to carry the attribute is no stamp either.
    {"an error page", [&] { server.answer("/library/changestamp", "<MediaContainer changestamp=\"77\"/>", 500); },
     "status 500"},
    {"another program's page", [&] { server.answer("/library/changestamp", "<html><body>Hello</body></html>"); },
     "a <html> answer, not a MediaContainer"},
    {"nothing", [&] { server.answer("/library/changestamp", ""); }, "an empty answer"},
  };
  for (const auto& c : cases)
  {
    RunProblems::Clear();
    server.reset();
    c.reply();
    EXPECT_EQ(kAllocationFailure, AllocationError()) << c.what;
    EXPECT_EQ(std::string("Error: the server at http://127.0.0.1:31900 (GET /library/changestamp got ") + c.got +
                ") did not answer as the media server does; run the same command again once the media server is "
                "what answers there.\n",
              RunProblems::Summary())
      << c.what;
  }
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "get - invalid changestamp value: 12x"));
  RunProblems::Clear();
}

// Why the server gave no stamp reaches the log once for each reason, however
// many saves asked and whichever way they asked: the questions asked ahead
// once dropped the reason, and every save would repeat it.
TEST_F(ChangestampAllocatorTest, TheReasonForNoStampIsLoggedOncePerReason)
{
  StandInServer server;
  auto logged = [](const std::string& line) {
    const std::vector<std::string> lines = zarn_test::QueuedLogLines();
    return std::count(lines.begin(), lines.end(), "ERROR " + line);
  };
  const std::string noStamp = "The media server gave no change stamp: its answer holds no stamp";
  const std::string noNumber = "The media server gave no change stamp: its answer holds no number: '12x'";
  server.answer("/library/changestamp", "<MediaContainer size=\"0\"/>");
  for (int i = 0; i < 3; ++i)
  {
    {
      ChangestampAllocator::Reservation reservation;
      EXPECT_EQ(kAllocationFailure, AllocationError());
    }
    {
      ReservationOfTwo reservation;
      EXPECT_EQ(kAllocationFailure, AllocationError());
    }
    {
      ChangestampAllocator::Prefetch prefetch;
      EXPECT_EQ(kAllocationFailure, AllocationError());
    }
    std::thread([] { EXPECT_EQ(kAllocationFailure, AllocationError()); }).join();
  }
  EXPECT_EQ(1, logged(noStamp));
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"12x\"/>");
  for (int i = 0; i < 3; ++i)
  {
    ChangestampAllocator::Lookahead lookahead;
    EXPECT_EQ(kAllocationFailure, AllocationError());
  }
  EXPECT_EQ(1, logged(noNumber));
  EXPECT_EQ(1, logged(noStamp));
}

TEST_F(ChangestampAllocatorTest, StampsOfAnyRangeAreTakenAsTheyCome)
{
  StandInServer server;
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"0\"/>");
  EXPECT_EQ(0, ChangestampAllocator::Get().allocate());
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"9007199254740993\"/>");
  EXPECT_EQ(9007199254740993LL, ChangestampAllocator::Get().allocate());
}

TEST_F(ChangestampAllocatorTest, ServerThatDoesNotAnswerInTimeMeansNoStamp)
{
  StandInServer server;
  server.slow("/library/changestamp", 8);
  EXPECT_EQ(kAllocationFailure, AllocationError()); // after the 5 s time-out, not the 8 s answer
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP 408 downloading url http://127.0.0.1:31900/library/changestamp"));
}

TEST_F(ChangestampAllocatorTest, StampAskedForAheadIsHandedOutOnceOnItsOwnThread)
{
  ExpectTheStampHandedOutOnceOnItsOwnThread<ChangestampAllocator::Reservation>();
  ExpectTheStampHandedOutOnceOnItsOwnThread<ChangestampAllocator::Prefetch>();
  ExpectTheStampHandedOutOnceOnItsOwnThread<ChangestampAllocator::Lookahead>();
}

TEST_F(ChangestampAllocatorTest, ALookaheadAsksForTheNextSaveOnlyOnceTheLastTookItsStamp)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  auto asked = [&] { return server.requestsTo("/library/changestamp").size(); };
  ChangestampAllocator::Lookahead::Next(); // outside every run: nothing
  EXPECT_EQ(0u, asked());
  {
    ChangestampAllocator::Lookahead run;
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 1));
    ChangestampAllocator::Lookahead::Next(); // the first is still out
    const int64_t first = allocator.allocate();
    EXPECT_EQ(1u, asked());
    ChangestampAllocator::Lookahead::Next();
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 2)); // before the save
    const int64_t second = allocator.allocate();
    EXPECT_GT(second, first);
    EXPECT_GT(allocator.allocate(), second); // asked for by the save itself
    EXPECT_EQ(3u, asked());
  }
  ChangestampAllocator::Lookahead::Next(); // the run is over
  EXPECT_EQ(3u, asked());
}

TEST_F(ChangestampAllocatorTest, ALookaheadKeepsTwoStampsOutWhileThatManySavesAreToCome)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  auto asked = [&] { return server.requestsTo("/library/changestamp").size(); };
  std::vector<int64_t> stamps;
  {
    ChangestampAllocator::Lookahead run;
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 1));
    ChangestampAllocator::Lookahead::Next(3); // four items: two out
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 2));
    stamps.push_back(allocator.allocate());
    // Taken: the next is asked for at once, with no call to Next().
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 3));
    stamps.push_back(allocator.allocate()); // a second save of the same item
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 4));
    for (std::size_t itemsAfter : {2, 1, 0})
    {
      ChangestampAllocator::Lookahead::Next(itemsAfter);
      stamps.push_back(allocator.allocate());
    }
    // Nothing was asked past the last item: the save after it asks itself.
    EXPECT_EQ(5u, asked());
    stamps.push_back(allocator.allocate());
    EXPECT_EQ(6u, asked());
  }
  EXPECT_EQ(6u, asked());
  for (std::size_t i = 1; i < stamps.size(); ++i)
    EXPECT_GT(stamps[i], stamps[i - 1]);
}

// The last save of a folder asks for the first stamp of the next folder,
// which the next folder's run takes over; one not taken over is dropped.
TEST_F(ChangestampAllocatorTest, ALookaheadHandsTheNextOnesFirstStampOver)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  auto asked = [&] { return server.requestsTo("/library/changestamp").size(); };
  ChangestampAllocator::Handover handover;
  int64_t last = 0;
  {
    ChangestampAllocator::Lookahead folder;
    folder.askForTheNextOne();
    ChangestampAllocator::Lookahead::Next(); // the folder's only item
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 2));
    last = allocator.allocate();
    handover = folder.handOver();
  }
  EXPECT_EQ(2u, asked()); // the end of the first run dropped nothing
  {
    ChangestampAllocator::Lookahead next; // asks nothing: a stamp is out
    next.takeOver(std::move(handover));
    ChangestampAllocator::Lookahead::Next();
    EXPECT_GT(allocator.allocate(), last);
    EXPECT_EQ(2u, asked());
  }

  {
    ChangestampAllocator::Handover unused;
    {
      ChangestampAllocator::Lookahead folder;
      folder.askForTheNextOne();
      ChangestampAllocator::Lookahead::Next();
      ASSERT_TRUE(server.waitForRequests("/library/changestamp", 4));
      allocator.allocate();
      unused = folder.handOver();
    }
  }
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"99\"/>");
  EXPECT_EQ(99, allocator.allocate()); // the stamp handed over to no one is gone
  EXPECT_EQ(5u, asked());
}

TEST_F(ChangestampAllocatorTest, AReservationAndAPrefetchAskOnceForOneSave)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"61\"/>");
  {
    ChangestampAllocator::Prefetch prefetch;
    ChangestampAllocator::Reservation reservation; // awaits the prefetched answer
    EXPECT_EQ(1u, server.requestsTo("/library/changestamp").size());
    server.answer("/library/changestamp", "<MediaContainer changestamp=\"62\"/>");
    EXPECT_EQ(61, allocator.allocate());
  }
  {
    ChangestampAllocator::Reservation reservation;
    ChangestampAllocator::Prefetch prefetch; // the reserved stamp serves
    EXPECT_EQ(62, allocator.allocate());
  }
  EXPECT_EQ(2u, server.requestsTo("/library/changestamp").size());
}

TEST_F(ChangestampAllocatorTest, FailedAskingAheadLeavesTheFailureToTheSave)
{
  StandInServer server;
  ExpectTheFailureLeftToTheSave<ChangestampAllocator::Reservation>(server);
  ExpectTheFailureLeftToTheSave<ChangestampAllocator::Prefetch>(server);
  ExpectTheFailureLeftToTheSave<ChangestampAllocator::Lookahead>(server);
  ExpectTheFailureLeftToTheSave<ReservationOfTwo>(server);
}

// Two saves in one write take their stamps in the order asked, none asked for
// while the write is on: those asked for ahead first, the rest asked for by
// the reservation. What no save took is dropped with it.
TEST_F(ChangestampAllocatorTest, AReservationForTwoSavesHoldsBothStampsBeforeTheWrite)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  auto asked = [&] { return server.requestsTo("/library/changestamp").size(); };
  // A thread that never asked ahead, as an analysis thread of photos.
  std::thread([&] {
    {
      ReservationOfTwo both;
      EXPECT_EQ(2u, asked());
      server.refuse("/library/changestamp", 503); // nothing more is asked
      const int64_t first = allocator.allocate();
      EXPECT_EQ(first + 1, allocator.allocate());
      server.reset();
    }
    {
      ReservationOfTwo unused;
      EXPECT_EQ(4u, asked());
      allocator.allocate();
    }
    const int64_t after = allocator.allocate(); // the unused one is gone
    EXPECT_EQ(5u, asked());
    {
      ReservationOfTwo both;
      ChangestampAllocator::Reservation one; // inside it: the first is in hand
      EXPECT_EQ(after + 1, allocator.allocate());
      EXPECT_EQ(after + 2, allocator.allocate());
    }
    EXPECT_EQ(7u, asked());
  }).join();

  // One asked for ahead serves the first save, and the reservation asks
  // for the second behind it.
  {
    ChangestampAllocator::AskForALaterSave();
    ReservationOfTwo both;
    EXPECT_EQ(9u, asked());
    const int64_t ahead = allocator.allocate();
    EXPECT_EQ(ahead + 1, allocator.allocate());
  }
  // Two asked for ahead serve both saves: nothing more is asked.
  {
    ChangestampAllocator::AskForALaterSave();
    ChangestampAllocator::AskForALaterSave();
    ReservationOfTwo both;
    EXPECT_EQ(11u, asked());
    EXPECT_TRUE(both.holdsAll());
    const int64_t first = allocator.allocate();
    EXPECT_EQ(first + 1, allocator.allocate());
  }
  // Without the server's answers the reservation says so (the saves ask for
  // themselves, outside the write), and an answer that failed counts as none.
  server.refuse("/library/changestamp", 503);
  {
    ReservationOfTwo none;
    EXPECT_FALSE(none.holdsAll());
  }
  {
    ChangestampAllocator::AskForALaterSave();
    ReservationOfTwo failedAhead;
    EXPECT_FALSE(failedAhead.holdsAll());
    EXPECT_EQ(kAllocationFailure, AllocationError());
  }
}

TEST_F(ChangestampAllocatorTest, AStampAskedForALaterSaveWaitsBehindTheOthersAndOutlivesEveryScope)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  auto asked = [&] { return server.requestsTo("/library/changestamp").size(); };
  int64_t first = 0;
  {
    ChangestampAllocator::Prefetch imageSave;
    ChangestampAllocator::AskForALaterSave(); // behind the prefetch
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 2));
    {
      ChangestampAllocator::Prefetch nested; // stamps are out: asks nothing
    }
    first = allocator.allocate(); // the prefetched one, asked first
  }
  const int64_t later = allocator.allocate(); // kept past the scope's end
  EXPECT_EQ(first + 1, later);
  EXPECT_EQ(2u, asked());

  {
    ChangestampAllocator::Prefetch unused;
    ChangestampAllocator::AskForALaterSave();
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 4));
  }
  // The unused prefetch's stamp is dropped; the later one serves the save.
  EXPECT_EQ(later + 2, allocator.allocate());
  EXPECT_EQ(4u, asked());
}
