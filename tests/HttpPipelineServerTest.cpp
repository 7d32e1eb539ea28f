// Pipelined GETs against the stand-in server: the same requests as lone GETs,
// in order, over one connection, and every fault of the server handled as a
// lone request would have it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "HostCircuitBreaker.h"
#include "HttpClient.h"
#include "HttpPipeline.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::RecordedRequest;
using zarn_test::StandInServer;

namespace
{
// The circuit breaker is shared by the whole process, so a host marked down in one test would
// change the next one. It is reset on both sides of each test, while the server is a member and so
// is made anew with every fixture object.
class HttpPipelineServerTest : public ::testing::Test
{
protected:
  void SetUp() override { HostCircuitBreaker::Get().reset(); }
  void TearDown() override { HostCircuitBreaker::Get().reset(); }

  std::vector<std::string> urls(const std::vector<std::string>& paths) const
  {
    std::vector<std::string> result;
    for (const std::string& path : paths)
      result.push_back(server.baseUrl() + path);
    return result;
  }

  // The statuses of a pipelined burst, checking that each came once and in order.
  std::vector<long> get(const std::vector<std::string>& paths, int timeout = 10,
                        const HttpHeaderList& headers = HttpHeaderList())
  {
    std::vector<long> statuses;
    // The index is compared with the count of statuses so far, so a reply that is skipped,
    // repeated or out of order fails at once. The lambda holds references to locals, which works
    // because the burst is over when the call returns.
    HttpPipeline::GetInOrder(urls(paths), timeout, headers, [&](size_t index, long status) {
      EXPECT_EQ(statuses.size(), index);
      statuses.push_back(status);
    });
    EXPECT_EQ(paths.size(), statuses.size());
    return statuses;
  }

  std::vector<std::string> seen() const
  {
    std::vector<std::string> paths;
    for (const RecordedRequest& request : server.requests())
      paths.push_back(request.rawPath);
    return paths;
  }

  StandInServer server;
};

std::vector<std::string> Paths(int count, const std::string& prefix = "/n?i=")
{
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i)
    paths.push_back(prefix + std::to_string(i));
  return paths;
}

// A set ignores the order of the headers, so two requests compare equal when they carry the same
// names and values.
std::set<std::pair<std::string, std::string>> HeaderSet(const RecordedRequest& request)
{
  return {request.headers.begin(), request.headers.end()};
}
} // namespace

TEST_F(HttpPipelineServerTest, ABurstIsTheRequestsOfLoneGetsInOrderOverOneConnection)
{
  const HttpHeaderList token{{"X-Zarn-Token", "tok"}};
  long lone = 0;
  // The lone request goes first, so it is requests[0] and serves as the model for the headers of
  // the burst.
  HttpClient::Get(server.baseUrl() + "/lone?a=1", 10, token, &lone, nullptr, true, "", "", "", 0);
  ASSERT_EQ(200, lone);
  // More than one window of requests written ahead of their replies.
  const std::vector<std::string> paths = Paths(static_cast<int>(HttpPipeline::kMaxInFlight) * 2 + 5);
  EXPECT_EQ(std::vector<long>(paths.size(), 200), get(paths, 10, token));

  std::vector<RecordedRequest> requests = server.requests();
  // One more than the burst, for the lone request, which is why the loop below looks at i + 1.
  ASSERT_EQ(paths.size() + 1, requests.size());
  std::set<int> ports;
  for (size_t i = 0; i < paths.size(); ++i)
  {
    const RecordedRequest& request = requests[i + 1];
    EXPECT_EQ(paths[i], request.rawPath);
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ(HeaderSet(requests[0]), HeaderSet(request)) << request.rawPath;
    // The client's port identifies its connection, so a single distinct port means the burst never
    // reconnected. The lone request's port is left out, as it may have used a connection of its
    // own.
    ports.insert(request.clientPort);
  }
  EXPECT_EQ(1u, ports.size());
}

TEST_F(HttpPipelineServerTest, AFaultOfOneRequestIsItsOwnAndTheRestGoOnInOrder)
{
  struct Case
  {
    const char* fault;
    long status;
  };
  // The refusal passes its status through, and the dropped reply becomes -52, curl's code for a
  // server that answered nothing. A followed redirect reports the status of its target, and a
  // short delay stays well within the default timeout of 10.
  for (const Case& c : {Case{"refuse", 500}, Case{"drop", -52}, Case{"redirect", 200}, Case{"slow", 200}})
  {
    SCOPED_TRACE(c.fault);
    server.reset();
    // Counted after the reset and before the burst, so that requests of earlier cases stay out of
    // the comparison below.
    const size_t before = server.requests().size();
    const std::string faulty = std::string("/fault-") + c.fault;
    if (std::string(c.fault) == "refuse")
      server.refuse(faulty, 500);
    else if (std::string(c.fault) == "drop")
      server.drop(faulty);
    else if (std::string(c.fault) == "redirect")
      server.redirect(faulty, server.baseUrl() + "/moved");
    else
      server.slow(faulty, 0.3);

    EXPECT_EQ((std::vector<long>{200, c.status, 200, 200}), get({"/a", faulty, "/b", "/c"}));
    std::vector<std::string> after;
    std::vector<std::string> all = seen();
    after.assign(all.begin() + static_cast<long>(before), all.end());
    std::vector<std::string> expected{"/a", faulty, "/b", "/c"};
    // The redirect's target is asked once its reply is read, by when the
    // requests behind it are out already.
    if (std::string(c.fault) == "redirect")
      expected.push_back("/moved");
    EXPECT_EQ(expected, after);
  }
}

TEST_F(HttpPipelineServerTest, ARequestWithoutAReplyTimesOutWith408AndTheRestGoOn)
{
  server.slow("/stuck", 5);
  // The delay of 5 outlasts the timeout of 1, so the middle request gets 408, while "/b" behind it
  // must still get its own reply.
  EXPECT_EQ((std::vector<long>{200, 408, 200}), get({"/a", "/stuck", "/b"}, 1));
  // A second burst shows that the late reply to "/stuck" is not taken for the reply to a later
  // request.
  server.reset();
  EXPECT_EQ((std::vector<long>{200, 200}), get({"/c", "/d"}));
}

TEST_F(HttpPipelineServerTest, RepliesThatCloseTheConnectionLoseNothing)
{
  const std::vector<std::string> paths = Paths(6);
  // With this header the server ends the connection after a reply, so requests already written
  // behind it have to go out again. The server's record must still hold each path once, in order.
  EXPECT_EQ(std::vector<long>(paths.size(), 200), get(paths, 10, {{"Connection", "close"}}));
  EXPECT_EQ(paths, seen());
}

TEST_F(HttpPipelineServerTest, AKeptConnectionTheServerClosedIsReplacedWithoutLoss)
{
  EXPECT_EQ((std::vector<long>{200, 200}), get({"/a", "/b"}));
  // The first burst leaves a connection open, and the restart closes it from the server's side.
  // The second burst finds it dead and must connect again without losing "/c" or sending it twice.
  server.stop();
  server.start();
  EXPECT_EQ((std::vector<long>{200, 200}), get({"/c", "/d"}));
  EXPECT_EQ((std::vector<std::string>{"/a", "/b", "/c", "/d"}), seen());
}

TEST_F(HttpPipelineServerTest, WhatThePipelineDoesNotTakeGoesThroughTheClient)
{
  // Another server in the burst, and a server that counts as down.
  std::vector<long> statuses;
  // The first address refuses the connection, which gives -7, and the second is still asked. The
  // callback order follows the list even with two hosts in it.
  HttpPipeline::GetInOrder({"http://127.0.0.1:1/x", server.baseUrl() + "/a"}, 5, HttpHeaderList(),
                           [&](size_t, long status) { statuses.push_back(status); });
  EXPECT_EQ((std::vector<long>{-7, 200}), statuses);

  HostCircuitBreaker::Get().declareDown(server.baseUrl() + "/", "is tested");
  // A host that counts as down gives the same -7 as a refused connection, but without a request:
  // the server's record below still holds just "/a".
  EXPECT_EQ((std::vector<long>{-7, -7}), get({"/b", "/c"}));
  EXPECT_EQ((std::vector<std::string>{"/a"}), seen());
}
