// Change stamps from the stand-in server.
#include <gtest/gtest.h>

#include <soci/error.h>

#include <cstdint>
#include <string>
#include <thread>

#include "Library/Server/ChangestampAllocator.h"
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
  EXPECT_EQ(kAllocationFailure, AllocationError());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP -7 downloading url http://127.0.0.1:31900/library/changestamp"));
}

TEST_F(ChangestampAllocatorTest, UnusableRepliesMeanNoStamp)
{
  StandInServer server;
  server.refuse("/library/changestamp", 503);
  EXPECT_EQ(kAllocationFailure, AllocationError());
  server.reset();
  server.malformed("/library/changestamp");
  EXPECT_EQ(kAllocationFailure, AllocationError());
  server.reset();
  server.answer("/library/changestamp", "<MediaContainer size=\"0\"/>");
  EXPECT_EQ(kAllocationFailure, AllocationError());
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"\"/>");
  EXPECT_EQ(kAllocationFailure, AllocationError());
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"12x\"/>");
  EXPECT_EQ(kAllocationFailure, AllocationError());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "get - invalid changestamp value: 12x"));
  // An error page that happens to carry the attribute is no stamp either.
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"77\"/>", 500);
  EXPECT_EQ(kAllocationFailure, AllocationError());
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

TEST_F(ChangestampAllocatorTest, ReservedStampIsHandedOutOnceOnItsOwnThread)
{
  StandInServer server;
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"41\"/>");
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  {
    ChangestampAllocator::Reservation reservation;
    EXPECT_EQ(1u, server.requestsTo("/library/changestamp").size()); // asked when reserved
    server.answer("/library/changestamp", "<MediaContainer changestamp=\"42\"/>");
    {
      ChangestampAllocator::Reservation nested; // keeps the outer stamp, asks nothing
      EXPECT_EQ(1u, server.requestsTo("/library/changestamp").size());
    }
    int64_t other = 0;
    std::thread([&] { other = allocator.allocate(); }).join();
    EXPECT_EQ(42, other); // another thread never takes it
    EXPECT_EQ(41, allocator.allocate());
    EXPECT_EQ(42, allocator.allocate()); // once only
  }
  {
    ChangestampAllocator::Reservation unused;
  }
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"43\"/>");
  EXPECT_EQ(43, allocator.allocate()); // an unused reservation is dropped
  EXPECT_EQ(5u, server.requestsTo("/library/changestamp").size());
}

TEST_F(ChangestampAllocatorTest, FailedReservationLeavesTheFailureToTheSave)
{
  StandInServer server;
  server.refuse("/library/changestamp", 503);
  ChangestampAllocator::Reservation reservation; // no exception here
  EXPECT_EQ(kAllocationFailure, AllocationError());
  server.reset();
  EXPECT_NO_THROW(ChangestampAllocator::Get().allocate());
}

TEST_F(ChangestampAllocatorTest, PrefetchedStampIsAskedAtOnceAndHandedOutOnceOnItsOwnThread)
{
  StandInServer server;
  ChangestampAllocator& allocator = ChangestampAllocator::Get();
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"51\"/>");
  {
    ChangestampAllocator::Prefetch prefetch;
    // The question goes out while this thread goes on: no allocate() yet.
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 1));
    server.answer("/library/changestamp", "<MediaContainer changestamp=\"52\"/>");
    {
      ChangestampAllocator::Prefetch nested;         // asks nothing
      ChangestampAllocator::Reservation reservation; // waits for the answer, asks nothing
    }
    EXPECT_EQ(1u, server.requestsTo("/library/changestamp").size());
    int64_t other = 0;
    std::thread([&] { other = allocator.allocate(); }).join();
    EXPECT_EQ(52, other); // another thread never takes it
    EXPECT_EQ(51, allocator.allocate());
    EXPECT_EQ(52, allocator.allocate()); // once only
  }
  {
    ChangestampAllocator::Prefetch unused;
    ASSERT_TRUE(server.waitForRequests("/library/changestamp", 4));
  }
  server.answer("/library/changestamp", "<MediaContainer changestamp=\"53\"/>");
  EXPECT_EQ(53, allocator.allocate()); // an unused prefetch is dropped
  {
    ChangestampAllocator::Reservation reservation;
    ChangestampAllocator::Prefetch inside; // the reserved stamp serves: asks nothing
  }
  EXPECT_EQ(6u, server.requestsTo("/library/changestamp").size());
}

TEST_F(ChangestampAllocatorTest, FailedPrefetchLeavesTheFailureToTheSave)
{
  StandInServer server;
  server.refuse("/library/changestamp", 503);
  {
    ChangestampAllocator::Prefetch prefetch; // no exception here
    EXPECT_EQ(kAllocationFailure, AllocationError());
  }
  server.reset();
  {
    ChangestampAllocator::Prefetch prefetch;
    EXPECT_NO_THROW(ChangestampAllocator::Get().allocate());
  }
}
