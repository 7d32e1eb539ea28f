// The full media detail of a library listing, fetched from the stand-in server.
#include "ZarnClient/ZarnContainer.h"

#include <gtest/gtest.h>

#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
const char* const kFull =
  R"(<MediaContainer><Video type="movie" ratingKey="10" title="Full ten"><Media id="1"><Part id="2"/></Media></Video>)"
  R"(<Video type="episode" ratingKey="12" title="Full twelve"/></MediaContainer>)";

class ZarnContainerServerTest : public ::testing::Test
{
protected:
  // The document cache is reached through a static call, not a member, so it is cleared on both
  // sides of a test to keep one test's documents out of the next.
  ZarnContainerServerTest() { ZarnClient::ClearDocumentCache(); }
  ~ZarnContainerServerTest() override { ZarnClient::ClearDocumentCache(); }

  ZarnContainerPtr listing(const std::string& identifier, const std::string& children)
  {
    ZarnClientPtr client = ZarnClient::Create(ZarnServerInfo::GetLocal(), nullptr, 5, ZarnClientFlags_NoCache);
    ZarnContainerPtr container = client->getContainerFromString("<MediaContainer identifier=\"" + identifier + "\">" +
                                                                children + "</MediaContainer>");
    // Text in hand has no listing path of its own, so one is stamped on the children; the first
    // test later checks that it survives replacement. A failed parse skips this and returns null
    // for the caller to assert on.
    if (container)
      for (const ZarnItemPtr& child : container->children)
        child->containerPath = "/library/sections/1/all";
    return container;
  }

  // Members are built in this order and destroyed in reverse, so the preferences exist before the
  // server starts and outlast it.
  zarn_test::ClientPreferences prefs;
  std::unique_ptr<zarn_test::StandInServer> server = zarn_test::StandInServer::StartWhenPortFree();
};
} // namespace

TEST_F(ZarnContainerServerTest, MediaItemsAreReplacedByPositionInOneRequest)
{
  server->answer("/library/metadata/10,12", kFull);
  // Upper case still asks, although it is no library container by the exact test.
  ZarnContainerPtr container = listing("COM.RIZORIV.PLUGINS.LIBRARY",
                                       R"(<Directory type="show" title="D"/><Video type="movie" ratingKey="10"/>)"
                                       R"(<Track title="no key"/><Video type="episode" ratingKey="12"/>)");
  ASSERT_TRUE(container);
  ZarnItemPtr track = container->children[2];
  ASSERT_TRUE(container->getStreamMetadata());
  // The children with keys are at positions 1 and 3, giving the path 10,12; the first reply child
  // goes to position 1 and the second to position 3.
  ASSERT_EQ(1u, server->requestsTo("/library/metadata/10,12").size());
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_WARNING, "Ignoring item without ratingKey attribute"));
  EXPECT_EQ("D", container->children[0]->get("title"));
  EXPECT_EQ("Full ten", container->children[1]->get("title"));
  EXPECT_EQ(1u, container->children[1]->media.size());
  EXPECT_EQ("/library/sections/1/all", container->children[1]->containerPath);
  // Compares pointers: the track without a key must remain the very same object, not an equal
  // copy.
  EXPECT_EQ(track, container->children[2]);
  EXPECT_EQ("Full twelve", container->children[3]->get("title"));

  EXPECT_TRUE(container->getStreamMetadata()); // once is enough
  EXPECT_EQ(1u, server->requestsTo("/library/metadata/10,12").size());
}

TEST_F(ZarnContainerServerTest, OnlyListingsWithVideoOrMusicAreFetched)
{
  ZarnContainerPtr photos = listing("com.rizoriv.plugins.library", R"(<Photo ratingKey="5"/><Directory type="show"/>)");
  ASSERT_TRUE(photos);
  EXPECT_TRUE(photos->getStreamMetadata());
  EXPECT_TRUE(photos->m_gotStreamMetadata);
  ZarnContainerPtr online = listing("tv.other", R"(<Video type="movie" ratingKey="10"/>)");
  EXPECT_TRUE(online->getStreamMetadata());

  // With a movie among them, the photos are asked for too.
  server->answer("/library/metadata/5,10", R"(<MediaContainer><Photo ratingKey="5" title="P"/></MediaContainer>)");
  ZarnContainerPtr mixed =
    listing("com.rizoriv.plugins.library", R"(<Photo ratingKey="5"/><Video type="movie" ratingKey="10" title="M"/>)");
  ASSERT_TRUE(mixed->getStreamMetadata());
  EXPECT_EQ("P", mixed->children[0]->get("title"));
  EXPECT_EQ("M", mixed->children[1]->get("title")); // a shorter reply replaces only the first
  // The one request belongs to the mixed listing, which proves that the photo and online listings
  // returned true without asking the server.
  EXPECT_EQ(1u, server->requests().size());
}

TEST_F(ZarnContainerServerTest, AFailedFetchChangesNothingAndIsTriedAgain)
{
  server->refuse("/library/metadata/10", 500);
  ZarnContainerPtr container = listing("com.rizoriv.plugins.library", R"(<Video type="movie" ratingKey="10" title="L"/>)");
  EXPECT_FALSE(container->getStreamMetadata());
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "GetStreamMetadata - unable to get directory /library/metadata/10"));
  // The clear flag is what lets the second call below go to the server again.
  EXPECT_FALSE(container->m_gotStreamMetadata);
  EXPECT_EQ("L", container->children[0]->get("title"));

  server->reset();
  server->answer("/library/metadata/10",
                 R"(<MediaContainer><Video type="movie" ratingKey="10" title="F"/><Video type="movie" ratingKey="11"/></MediaContainer>)");
  EXPECT_TRUE(container->getStreamMetadata());
  ASSERT_EQ(1u, container->children.size()); // the surplus child has nothing to replace
  EXPECT_EQ("F", container->children[0]->get("title"));
}
