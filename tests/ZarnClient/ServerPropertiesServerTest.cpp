// Server properties read from the root container of the stand-in server.
#include "ZarnClient/ServerProperties.h"

#include <gtest/gtest.h>

#include "ZarnClient/ZarnClient.h"
#include "tests/support/ClientTestEnvironment.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
// Both caches are static and outlive a test, so they are emptied before and after each one.
// Emptying the record cache alone would not be enough, because a new record could then be built
// from a cached document without a request.
class ServerPropertiesServerTest : public ::testing::Test
{
protected:
  ServerPropertiesServerTest() { clear(); }
  ~ServerPropertiesServerTest() override
  {
    clear();
    // The clock installed by a test refers to a local variable of that test and must not be called
    // after it.
    ServerProperties::SetCacheClock(nullptr);
  }
  static void clear()
  {
    ServerProperties::ClearCache();
    ZarnClient::ClearDocumentCache();
  }
  std::string url() const { return server->baseUrl() + "/"; }

  zarn_test::ClientPreferences prefs;
  std::unique_ptr<zarn_test::StandInServer> server = zarn_test::StandInServer::StartWhenPortFree();
};
} // namespace

TEST_F(ServerPropertiesServerTest, TheRootAttributesBecomeTheRecord)
{
  // The rows fix how attributes are read: a multiuser of "2" counts as true, serverClass must
  // match "secondary" in exact case, and "yes" is logged as an error and read as false. Missing
  // attributes give empty text or false.
  struct Case
  {
    const char* root;
    const char* id;
    const char* name;
    bool deletion, multiUser, secondary;
  } cases[] = {
    {R"(<MediaContainer machineIdentifier="m1" friendlyName="Den" myZarnUsername="u" allowMediaDeletion="1" multiuser="0" serverClass="secondary"/>)",
     "m1", "Den", true, false, true},
    {R"(<MediaContainer machineIdentifier="m2" multiuser="2" serverClass="Secondary"/>)", "m2", "", false, true,
     false},
    {R"(<MediaContainer allowMediaDeletion="yes"/>)", "", "", false, false, false},
  };
  for (const Case& c : cases)
  {
    // Each row uses the same URL, so without this the second row would get the record of the
    // first.
    clear();
    server->answer("/", c.root);
    ServerPropertiesPtr properties = ServerProperties::GetServerProperties(url(), "token");
    ASSERT_TRUE(properties) << c.root;
    EXPECT_EQ(c.id, properties->id) << c.root;
    EXPECT_EQ(c.name, properties->name) << c.root;
    EXPECT_EQ(c.deletion, properties->allowMediaDeletion) << c.root;
    EXPECT_EQ(c.multiUser, properties->isMultiUser) << c.root;
    EXPECT_EQ(c.secondary, properties->isSecondary) << c.root;
    EXPECT_EQ(url(), properties->url);
    EXPECT_EQ("token", properties->accessToken);
  }
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "invalid allowMediaDeletion value: yes"));
  ASSERT_FALSE(server->requestsTo("/").empty());
  EXPECT_EQ("token", server->requestsTo("/").back().header("X-Zarn-Token"));
}

TEST_F(ServerPropertiesServerTest, ARecordIsKeptTenMinutesAndAFailureNotAtAll)
{
  time_t now = 1000000;
  ServerProperties::SetCacheClock([&now] { return now; });
  server->refuse("/", 500);
  EXPECT_FALSE(ServerProperties::GetServerProperties(url(), ""));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unable to contact server " + url()));
  // This ends the refusal but keeps the requests recorded so far, which is why the refused one is
  // still counted below.
  server->reset();
  ServerPropertiesPtr first = ServerProperties::GetServerProperties(url(), "");
  ASSERT_TRUE(first);
  EXPECT_EQ("Zarn Stand-in Server", first->name);
  EXPECT_TRUE(first->initialize());

  // At exactly 600 s the record is still live, and at 601 s it is read again. With the document
  // cache emptied, the hit can only come from the record cache, and a different token does not
  // prevent it.
  now += 600;
  ZarnClient::ClearDocumentCache();
  EXPECT_EQ(first, ServerProperties::GetServerProperties(url(), "another token"));
  EXPECT_EQ(2u, server->requestsTo("/").size()); // the refused one and the first read

  now += 1;
  ServerPropertiesPtr later = ServerProperties::GetServerProperties(url(), "");
  ASSERT_TRUE(later);
  EXPECT_NE(first, later);
  EXPECT_EQ(3u, server->requestsTo("/").size());
}
