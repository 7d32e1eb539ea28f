// Containers built from XML in hand, and where their server is.
#include "ZarnClient/ZarnContainer.h"

#include <gtest/gtest.h>

#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"

// Checks what a container built from text knows about itself, its client and its server. One test
// compares three ways in: the static call, which makes a client for the text, the call on an
// existing client, which keeps that client, and ZarnContainer::Create, which takes the text
// directly. The other runs a table of server and identifier pairs through the library and location
// queries. No server is started, since the XML is given inline.
TEST(ZarnContainerTest, ContainersFromTextInHand)
{
  zarn_test::ClientPreferences prefs;
  ZarnContainerPtr container = ZarnClient::GetContainerFromString(
    R"(<MediaContainer size="2" identifier="com.rizoriv.plugins.library"><Video type="movie" ratingKey="1" deferred="1"/><Track title="t"/></MediaContainer>)");
  ASSERT_TRUE(container);
  EXPECT_EQ("MediaContainer", container->elementName);
  EXPECT_EQ("", container->path);
  ASSERT_EQ(2u, container->children.size());
  EXPECT_EQ(ZarnItemMovie, container->children[0]->type); // a deferred child is taken as it is
  EXPECT_EQ(ZarnItemTrack, container->children[1]->type);
  ASSERT_TRUE(container->client);
  EXPECT_TRUE(container->client->flags & ZarnClientFlags_NoCache);
  EXPECT_EQ("", container->client->server.url);

  // The root's name is not checked here: that belongs to downloads.
  ZarnContainerPtr other = ZarnContainer::Create(R"(<Other a="1"><Directory type="show" title="S"/></Other>)");
  ASSERT_TRUE(other);
  EXPECT_EQ("Other", other->elementName);
  EXPECT_EQ("1", other->get("a"));

  EXPECT_FALSE(ZarnClient::GetContainerFromString("not xml at all"));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Couldn't process XML into a container: "));
  // One child of an unknown element makes the whole container fail; it is not dropped while the
  // rest is kept.
  EXPECT_FALSE(ZarnClient::GetContainerFromString(R"(<MediaContainer><Bogus/></MediaContainer>)"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR,
                                    "Couldn't process XML into a container: unable to make item for node Bogus"));

  ZarnClientPtr own =
    ZarnClient::Create(ZarnServerInfo("s", "http://h:1/", "", "", false, false), nullptr, 5, ZarnClientFlags_None);
  ZarnContainerPtr withOwn = own->getContainerFromString(R"(<MediaContainer/>)");
  ASSERT_TRUE(withOwn);
  // Pointer equality: the container holds the calling client itself, not a copy of it.
  EXPECT_EQ(own, withOwn->client);
  EXPECT_EQ(ZarnClientFlags_None, own->flags); // only a client made for the text gets NoCache
}

TEST(ZarnContainerTest, NetworkLocationAndLibraryContainers)
{
  zarn_test::ClientPreferences prefs;
  // Locality is decided first, so a local server gives Local even in the last row, which is no
  // library. For a server that is not local, the identifier chooses between Remote for a library
  // and Online for the rest; the upper-case row shows that this match is case-sensitive.
  struct Case
  {
    bool local;
    const char* identifier;
    bool library;
    NetworkLocation location;
  } cases[] = {
    {true, "com.rizoriv.plugins.library", true, NetworkLocation_Local},
    {false, "com.rizoriv.plugins.library", true, NetworkLocation_Remote},
    {false, "COM.RIZORIV.PLUGINS.LIBRARY", false, NetworkLocation_Online},
    {false, "", false, NetworkLocation_Online},
    {true, "", false, NetworkLocation_Local},
  };
  for (const Case& c : cases)
  {
    ZarnClientPtr client =
      ZarnClient::Create(ZarnServerInfo("s", "http://h:1/", "", "", false, c.local), nullptr, 5, ZarnClientFlags_None);
    ZarnContainerPtr container =
      client->getContainerFromString(std::string("<MediaContainer identifier=\"") + c.identifier + "\"/>");
    ASSERT_TRUE(container);
    EXPECT_EQ(c.library, container->isLibraryContainer()) << c.identifier;
    // The local flag is added to the message because the same identifier appears in more than one
    // row.
    EXPECT_EQ(c.location, container->getNetworkLocation()) << c.identifier << c.local;
  }
}
