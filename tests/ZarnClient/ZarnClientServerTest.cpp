// The server client against the stand-in server over real HTTP.
#include <gtest/gtest.h>

#include <string>

#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"
#include "tests/support/StandInServerFixture.h"

using zarn_test::HasLogLine;
using zarn_test::StandInServer;

namespace
{
// Runs a real client against a scripted server on the local port. The static document cache is
// emptied before and after each test, since a reply left over from another test would lower the
// request counts checked here.
class ZarnClientServerTest : public ::testing::Test
{
protected:
  ZarnClientServerTest() { ZarnClient::ClearDocumentCache(); }
  ~ZarnClientServerTest() override { ZarnClient::ClearDocumentCache(); }

  // Caching is on unless a test passes NoCache, and the tests that count requests depend on which
  // of the two they chose.
  static ZarnClientPtr local(ZarnClientFlags flags = ZarnClientFlags_None)
  {
    return ZarnClient::Create(ZarnServerInfo::GetLocal(), nullptr, 5, flags);
  }

  zarn_test::ClientPreferences prefs;
  StandInServer server;
};
} // namespace

TEST_F(ZarnClientServerTest, ChangestampContainerFromTheRunningServer)
{
  // Without NoCache the second read would return the stored reply, and the two stamps would be
  // equal.
  ZarnClientPtr client = local(ZarnClientFlags_NoCache);
  EXPECT_EQ(server.baseUrl() + "/library/changestamp", client->makeAbsoluteUrl("/library/changestamp"));
  ZarnContainerPtr first = client->getContainer("/library/changestamp");
  ZarnContainerPtr second = client->getContainer("/library/changestamp");
  ASSERT_TRUE(first && second);
  long a = 0, b = 0;
  ASSERT_TRUE(first->get("changestamp", a));
  ASSERT_TRUE(second->get("changestamp", b));
  // The stamp grows from one read to the next, which proves that both replies came from the
  // server.
  EXPECT_LT(a, b);
  EXPECT_EQ("/library/changestamp", first->path);

  auto requests = server.requestsTo("/library/changestamp");
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ("1", requests[0].header("X-Zarn-Internal-Request"));
  EXPECT_EQ(zarn_test::kTestAccountToken, requests[0].header("X-Zarn-Token"));
  EXPECT_EQ("", requests[0].header("X-Zarn-Container-Start"));
  // What is left of the raw path behind the plain path would be the query. It is empty because the
  // token travels in a header.
  EXPECT_EQ("", requests[0].rawPath.substr(requests[0].path.size())); // the token is no URL argument
  EXPECT_EQ(0u, ZarnClient::DocumentCacheSize());
}

TEST_F(ZarnClientServerTest, CachedGetReachesTheServerOnce)
{
  ZarnClientPtr client = local();
  ZarnContainerPtr first = client->getContainer("/");
  ZarnContainerPtr second = client->getContainer("/");
  ASSERT_TRUE(first && second);
  EXPECT_EQ("Zarn Stand-in Server", second->get("friendlyName"));
  // Both containers are complete, but the second was built from the cached document.
  EXPECT_EQ(1u, server.requestsTo("/").size());
}

TEST_F(ZarnClientServerTest, RefusedReplyIsAFailureAndIsNotCached)
{
  server.refuse("/library/sections", 500);
  ZarnClientPtr client = local();
  EXPECT_FALSE(client->getContainer("/library/sections"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP 500 downloading url " + server.baseUrl() + "/library/sections"));
  EXPECT_EQ(0u, ZarnClient::DocumentCacheSize());

  // Once the refusal is lifted the same client succeeds. The count of two includes the refused
  // request, so the failure was not answered from the cache.
  server.reset();
  EXPECT_TRUE(client->getContainer("/library/sections"));
  EXPECT_EQ(2u, server.requestsTo("/library/sections").size());
}

TEST_F(ZarnClientServerTest, MalformedReplyIsAFailure)
{
  // The transfer itself succeeds here and parsing fails, so the log names the parser and not an
  // HTTP status.
  server.malformed("/library/sections");
  EXPECT_FALSE(local()->getContainer("/library/sections"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unable to parse downloaded XML document: Error parsing file"));
}

TEST_F(ZarnClientServerTest, DeferredChildrenAreFetchedOverHttp)
{
  // The first child is only a placeholder for the element behind its key. The type "movie" occurs
  // solely in the second reply, so finding it on the child shows that the fetched element took its
  // place. The Track is not deferred and is used as it stands.
  server.answer("/hubs", "<MediaContainer size=\"2\"><Video deferred=\"1\" key=\"/library/metadata/7\"/>"
                         "<Track ratingKey=\"3\"/></MediaContainer>");
  server.answer("/library/metadata/7", "<MediaContainer><Video ratingKey=\"7\" type=\"movie\"/></MediaContainer>");
  ZarnContainerPtr container = local()->getContainer("/hubs");
  ASSERT_TRUE(container);
  ASSERT_EQ(2u, container->children.size());
  EXPECT_EQ(ZarnItemMovie, container->children[0]->type);
  EXPECT_EQ(7, container->children[0]->getMetadataId());
  EXPECT_EQ(3, container->children[1]->getMetadataId());
  EXPECT_EQ(1u, server.requestsTo("/library/metadata/7").size());
}

TEST_F(ZarnClientServerTest, UnknownChildFailsTheContainerOverHttp)
{
  // The valid Video does not save the container: a single unknown child element fails all of it.
  server.answer("/odd", "<MediaContainer><Video/><Gizmo/></MediaContainer>");
  EXPECT_FALSE(local()->getContainer("/odd"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "downloadContainer - unable to make item for node Gizmo"));
}

TEST_F(ZarnClientServerTest, StoppedServerGivesTheTransportError)
{
  // With the server stopped there is no HTTP status to report, so the log line carries a negative
  // transport error in its place.
  server.stop();
  EXPECT_FALSE(local(ZarnClientFlags_NoCache)->getContainer("/library/changestamp"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP -7 downloading url http://127.0.0.1:31900/library/changestamp"));
}
