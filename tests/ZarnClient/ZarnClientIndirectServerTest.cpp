// Indirect media resolved through the stand-in server.
#include <gtest/gtest.h>

#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
// Builds a reply whose only part points to nextKey and is marked indirect. The extra text lands
// inside the Part tag right behind the closing quote of the key, so it has to begin with a space.
std::string IndirectReply(const std::string& nextKey, const std::string& extra = "")
{
  return R"(<MediaContainer><Video type="clip"><Media indirect="1"><Part key=")" + nextKey + "\"" + extra +
         R"(/></Media></Video></MediaContainer>)";
}

// Ends a chain, as its Media has no indirect attribute. It has two parts where the placeholder has
// one, which makes the takeover visible.
const char* const kResolved =
  R"(<MediaContainer identifier="x.y"><Video type="clip"><Media container="mp4"><Part key="/real/1" file="f"/><Part key="/real/2"/></Media></Video></MediaContainer>)";

// Sets up a server with scripted answers and a client for it. The document cache is static, so it
// is emptied around each test to keep replies from leaking into the next.
class ZarnClientIndirectServerTest : public ::testing::Test
{
protected:
  ZarnClientIndirectServerTest() { ZarnClient::ClearDocumentCache(); }
  ~ZarnClientIndirectServerTest() override { ZarnClient::ClearDocumentCache(); }

  // A local item whose first part is indirect with this key.
  ZarnContainerPtr start(const std::string& key, const std::string& extra = "")
  {
    return client->getContainerFromString(IndirectReply(key, extra));
  }
  // Uses at() so that a listing without item, media or part fails with an exception instead of
  // reading past the end.
  ZarnContainerPtr resolve(const ZarnContainerPtr& listed)
  {
    const ZarnItemPtr& item = listed->children.at(0);
    return client->getIndirectContainer(item, item->media.at(0)->parts.at(0));
  }

  zarn_test::ClientPreferences prefs;
  std::unique_ptr<zarn_test::StandInServer> server = zarn_test::StandInServer::StartWhenPortFree();
  // Caching is off so that each hop reaches the server and can be counted, and so that a path can
  // be given a new answer within one test.
  ZarnClientPtr client = ZarnClient::Create(ZarnServerInfo::GetLocal(), nullptr, 5, ZarnClientFlags_NoCache);
};
} // namespace

TEST_F(ZarnClientIndirectServerTest, AChainIsFollowedToTheRealMediaAndTakenOver)
{
  // The listed part names /hop/1, whose reply names /hop/2, whose reply is no longer indirect;
  // that makes one request for each.
  server->answer("/hop/1", IndirectReply("/hop/2"));
  server->answer("/hop/2", kResolved);
  ZarnContainerPtr listed = start("/hop/1");
  ZarnContainerPtr resolved = resolve(listed);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(1u, server->requestsTo("/hop/1").size());
  EXPECT_EQ(1u, server->requestsTo("/hop/2").size());

  ZarnMediaPtr media = listed->children[0]->media[0];
  // The resolved container has the identifier "x.y". Setting one here first shows that the copy
  // does not overwrite a value already present.
  listed->set("identifier", "kept");
  ASSERT_TRUE(ZarnClient::CopyIndirectContainer(resolved, listed, media));
  EXPECT_FALSE(media->has("indirect"));
  ASSERT_EQ(2u, media->parts.size());
  EXPECT_EQ(resolved->children[0]->media[0]->parts[0], media->parts[0]); // the same part objects
  EXPECT_EQ("kept", listed->get("identifier"));

  // With two items there is no single media to take over, so the copy is refused and the target
  // keeps its indirect mark.
  ZarnContainerPtr two =
    ZarnClient::GetContainerFromString(R"(<MediaContainer><Video type="clip"/><Video type="clip"/></MediaContainer>)");
  ZarnMediaPtr other = start("/x")->children[0]->media[0];
  EXPECT_FALSE(ZarnClient::CopyIndirectContainer(two, listed, other));
  EXPECT_TRUE(other->has("indirect"));
}

TEST_F(ZarnClientIndirectServerTest, TwentyFiveIndirectionsAreTheMost)
{
  // Hop i leads to hop i + 1, so the chain does not end within the limit. The reply of /hop/25 is
  // still indirect, and resolving gives up without asking for /hop/26.
  for (int i = 1; i <= 26; ++i)
    server->answer("/hop/" + std::to_string(i), IndirectReply("/hop/" + std::to_string(i + 1)));
  // The queue may already hold lines from earlier, so only those added from here on are examined.
  size_t errorsBefore = zarn_test::QueuedLogLines().size();
  EXPECT_FALSE(resolve(start("/hop/1")));
  EXPECT_EQ(25u, server->requests().size());
  EXPECT_TRUE(server->requestsTo("/hop/26").empty());
  // rfind with position 0 matches only at the start of the line. Reaching the limit must therefore
  // leave no line that begins with ERROR.
  for (size_t i = errorsBefore; i < zarn_test::QueuedLogLines().size(); ++i)
    EXPECT_NE(0u, zarn_test::QueuedLogLines()[i].rfind("ERROR", 0)) << zarn_test::QueuedLogLines()[i];
}

TEST_F(ZarnClientIndirectServerTest, APostUrlIsFetchedAndItsBodyPostedToTheServer)
{
  server->answer("/source", "payload");
  server->answer("/hop/1", kResolved);
  const std::string postURL = server->baseUrl() + "/source";
  // A postURL attribute on the part turns the request for its key into a POST, which also carries
  // that address as an argument.
  ZarnContainerPtr resolved = resolve(start("/hop/1", " postURL=\"" + postURL + "\""));
  ASSERT_TRUE(resolved);
  std::vector<zarn_test::RecordedRequest> posts = server->requestsTo("/hop/1");
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("POST", posts[0].method);
  EXPECT_EQ(postURL, posts[0].arg("postURL"));

  // A redirect on the way to the postURL's body is followed.
  server->redirect("/moved", postURL);
  EXPECT_TRUE(resolve(start("/hop/1", " postURL=\"" + server->baseUrl() + "/moved\"")));
  // One fetch came from the first resolve and one through the redirect.
  EXPECT_EQ(2u, server->requestsTo("/source").size());

  server->refuse("/missing", 404);
  EXPECT_FALSE(resolve(start("/hop/1", " postURL=\"" + server->baseUrl() + "/missing\"")));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR,
                                    "Post URL download failed: HTTP 404 - " + server->baseUrl() + "/missing"));
}

TEST_F(ZarnClientIndirectServerTest, RepliesThatDescribeNoSingleMediaAreRefused)
{
  // The rows fail one level deeper each time: two items, then two media in one item, then one
  // media without parts. Each has its own message ending in the key that was asked for.
  struct Case
  {
    const char* reply;
    const char* logged;
  } cases[] = {
    {R"(<MediaContainer><Video type="clip"/><Video type="clip"/></MediaContainer>)",
     "Indirect container does not contain single item: /bad"},
    {R"(<MediaContainer><Video type="clip"><Media/><Media/></Video></MediaContainer>)",
     "Indirect item does not contain single media element: /bad"},
    {R"(<MediaContainer><Video type="clip"><Media/></Video></MediaContainer>)", "Indirect media has no parts: /bad"},
  };
  for (const Case& c : cases)
  {
    server->answer("/bad", c.reply);
    EXPECT_FALSE(resolve(start("/bad"))) << c.reply;
    EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, c.logged)) << c.logged;
  }
  // A refused request is reported by key too, with a message different from those for replies of
  // the wrong shape.
  server->refuse("/gone", 500);
  EXPECT_FALSE(resolve(start("/gone")));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unable to obtain indirect container: /gone"));
}
