#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::StandInServer;

namespace
{
size_t Collect(char* data, size_t size, size_t count, void* out)
{
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A plain libcurl GET, so these tests check the stand-in alone.
long Get(const std::string& path, std::string* body = nullptr)
{
  std::string sink;
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:31900" + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body ? body : &sink);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  struct curl_slist* headers = curl_slist_append(nullptr, "X-Zarn-Token: secret");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  long status = -1;
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

long long Stamp(const std::string& body)
{
  auto at = body.find("changestamp=\"");
  return at == std::string::npos ? -1 : std::stoll(body.substr(at + 13));
}
} // namespace

TEST(StandInServerTest, ChangestampsIncreaseAcrossRestarts)
{
  zarn_test::TempDir state;
  long long last = 0;
  for (int run = 0; run < 2; ++run)
  {
    StandInServer server(state.path());
    for (int i = 0; i < 3; ++i)
    {
      std::string body;
      ASSERT_EQ(200, Get("/library/changestamp", &body));
      long long stamp = Stamp(body);
      EXPECT_GT(stamp, last) << body;
      last = stamp;
    }
  }
  EXPECT_EQ(6, last);
}

TEST(StandInServerTest, RecordsRequestsWithDecodedQueryAndHeaders)
{
  StandInServer server;
  ASSERT_EQ(200, Get("/:/metadata/updateProgressMessage?message=Scanning%20Movies%2FA%20%26%20B"));
  ASSERT_EQ(200, Get("/:/metadata/notify/create?librarySectionID=3&ids=1,2&types=1,1"));
  auto requests = server.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("/:/metadata/updateProgressMessage", requests[0].path);
  EXPECT_EQ("Scanning Movies/A & B", requests[0].arg("message"));
  EXPECT_EQ("secret", requests[0].header("x-zarn-token"));
  EXPECT_EQ("3", requests[1].arg("librarySectionID"));
  EXPECT_EQ("1,2", requests[1].arg("ids"));
}

TEST(StandInServerTest, RootCarriesServerAttributes)
{
  StandInServer server;
  std::string body;
  ASSERT_EQ(200, Get("/", &body));
  EXPECT_NE(std::string::npos, body.find("machineIdentifier=\"")) << body;
  EXPECT_NE(std::string::npos, body.find("allowMediaDeletion=\"1\"")) << body;
}

TEST(StandInServerTest, SwitchesRefuseAndBreakReplies)
{
  StandInServer server;
  server.refuse("/library/changestamp", 503);
  EXPECT_EQ(503, Get("/library/changestamp"));
  server.reset();
  server.malformed("/library/changestamp");
  std::string body;
  EXPECT_EQ(200, Get("/library/changestamp", &body));
  EXPECT_EQ(std::string::npos, body.find("changestamp=")) << body;
  server.reset();
  EXPECT_EQ(200, Get("/library/changestamp"));
}

TEST(StandInServerTest, AnswersAPathWithAGivenBody)
{
  StandInServer server;
  server.answer("/library/metadata/7", "<MediaContainer><Video ratingKey=\"7\"/></MediaContainer>");
  server.answer("/gone?", "<MediaContainer/>", 410);
  std::string body;
  EXPECT_EQ(200, Get("/library/metadata/7", &body));
  EXPECT_EQ("<MediaContainer><Video ratingKey=\"7\"/></MediaContainer>", body);
  EXPECT_EQ(200, Get("/library/metadata/8"));
  server.reset();
  body.clear();
  EXPECT_EQ(200, Get("/library/metadata/7", &body));
  EXPECT_EQ("<MediaContainer size=\"0\"/>", body);
}
