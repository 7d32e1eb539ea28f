// The HTTP client against the stand-in server on the loopback interface.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "Preferences.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::StandInServer;

namespace
{
// Connecting here is refused at once, which gives a failed transfer without waiting; its status is
// libcurl's connection error with the sign turned, -7.
const char* const kClosedPortUrl = "http://127.0.0.1:1/";
const char* const kEmptyContainer = "<MediaContainer size=\"0\"/>";

// A libcurl write callback: it may be called several times for one body, so it appends. It has to
// return the number of bytes it was given, as any other count makes libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out)
{
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

class HttpClientServerTest : public ::testing::Test
{
protected:
  std::string url(const std::string& path) const { return server.baseUrl() + path; }

  // The context keeps only a raw pointer to body, so the string must stay alive and in place until
  // the transfer is over.
  HttpContextPtr collecting(const std::string& target, std::string& body)
  {
    auto ctx = std::make_shared<HttpContext>(target, "GET");
    ctx->timeout = 10;
    ctx->writeCallback = Collect;
    ctx->userData = &body;
    return ctx;
  }

  StandInServer server;
};
} // namespace

TEST_F(HttpClientServerTest, GetReturnsBodyAndStatusAndSendsTheExactUserAgent)
{
  long code = 0;
  std::string body = HttpClient::Get(url("/library/sections"), 10, {{"X-Extra", "1"}}, &code);
  EXPECT_EQ(200, code);
  EXPECT_EQ(kEmptyContainer, body);
  auto requests = server.requestsTo("/library/sections");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ(HttpClient::kUserAgent, requests[0].header("User-Agent"));
  EXPECT_EQ("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/47.0.2526.106 Safari/537.36",
            requests[0].header("User-Agent"));
  EXPECT_EQ("1", requests[0].header("X-Extra"));
  EXPECT_EQ("", requests[0].header("X-Zarn-Token"));
}

// The order matters: the request without a token has to go out before the preference is set.
// Locals end in reverse, so the server goes first, then the environment setting, and the temporary
// directory last.
TEST(HttpClientTokenTest, TokenHeaderIsSentOnlyWhenTheTokenIsSet)
{
  zarn_test::TempDir support;
  zarn_test::ScopedEnv supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support.path());
  StandInServer server;
  EXPECT_TRUE(HttpClient::GetLocalHeaders().empty());
  HttpClient::Get(server.baseUrl() + "/without", 10, HttpClient::GetLocalHeaders());

  ASSERT_TRUE(Preferences::Get().setStringValue("ZarnOnlineToken", "s3cr3t"));
  EXPECT_EQ((HttpHeaderList{{"X-Zarn-Token", "s3cr3t"}}), HttpClient::GetLocalHeaders());
  HttpClient::Get(server.baseUrl() + "/with", 10, HttpClient::GetLocalHeaders());

  auto requests = server.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("", requests[0].header("X-Zarn-Token"));
  EXPECT_EQ("s3cr3t", requests[1].header("X-Zarn-Token"));
}

// The server notes the client's port for each request. A new connection would normally come from
// another port, so one distinct port over ten GETs and a PUT shows that the connection was kept
// and that a change of method does not break it.
TEST_F(HttpClientServerTest, RepeatedLoopbackRequestsShareOneConnection)
{
  for (int i = 0; i < 10; ++i)
  {
    long code = 0;
    HttpClient::Get(url("/library/changestamp"), 10, {}, &code);
    ASSERT_EQ(200, code);
  }
  HttpClient::Put(url("/library/metadata/1/index"), 10);
  std::set<int> ports;
  for (const auto& r : server.requests())
    ports.insert(r.clientPort);
  ASSERT_EQ(11u, server.requests().size());
  EXPECT_EQ(1u, ports.size());
}

// The body is handed back whatever the status, so callers have to test the code and not whether
// the XML parses.
TEST_F(HttpClientServerTest, NonSuccessStatusWithWellFormedXmlBodyIsReportedAsFailure)
{
  for (int status : {500, 404, 401, 503})
  {
    server.refuse("/library/changestamp", status);
    long code = 0;
    std::string body = HttpClient::Get(url("/library/changestamp"), 10, {}, &code);
    EXPECT_EQ(status, code);
    EXPECT_FALSE(HttpClient::IsSuccess(code)) << status;
    // The body parses as XML; only the status tells the caller it failed.
    EXPECT_EQ(kEmptyContainer, body);
    EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "HTTP " + std::to_string(status) + " response from GET " +
                                                           url("/library/changestamp")));
  }
}

TEST_F(HttpClientServerTest, TimeOutGives408)
{
  // The server holds its reply for 5 s and the client allows 1 s, so the 408 is made by the client
  // and not sent by the server.
  server.slow("/slow", 5);
  long code = 0;
  HttpClient::Get(url("/slow"), 1, {}, &code);
  EXPECT_EQ(408, code);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "HTTP simulating 408 after curl timeout"));
}

TEST_F(HttpClientServerTest, BodyBeyondTheSizeLimitGives400)
{
  long code = 0;
  // The last argument limits the body size in bytes: the 26 bytes of the reply exceed 5, and the
  // client reports 400 although the server answered normally. The 1000 used below leaves room.
  HttpClient::Get(url("/big"), 10, {}, &code, nullptr, true, "", "", "", 5);
  EXPECT_EQ(400, code);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_WARNING, "HTTP simulating 400 after max file size exceeded"));

  // A limit the body fits in changes nothing.
  EXPECT_EQ(kEmptyContainer, HttpClient::Get(url("/big"), 10, {}, &code, nullptr, true, "", "", "", 1000));
  EXPECT_EQ(200, code);
}

TEST_F(HttpClientServerTest, VerbsSendTheirBodies)
{
  long code = 0;
  HttpClient::Post(url("/post"), "a=1&b=2", 10, {}, &code);
  EXPECT_EQ(200, code);
  HttpClient::Put(url("/put"), 10, {}, &code);
  EXPECT_EQ(200, code);
  HttpClient::Delete(url("/delete"), 10, {}, &code);
  EXPECT_EQ(200, code);
  // HEAD has no shortcut of its own here and goes through a context and Request; its result is
  // empty because such a reply carries no body.
  auto head = std::make_shared<HttpContext>(url("/head"), "HEAD");
  EXPECT_EQ("", HttpClient::Request(head));
  EXPECT_EQ(200, head->httpCode);

  auto requests = server.requests();
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("PUT", requests[1].method);
  // A PUT without a body still states a length of 0. The 7 checked for the POST below is the
  // length of "a=1&b=2".
  EXPECT_EQ("0", requests[1].header("Content-Length"));
  EXPECT_EQ("DELETE", requests[2].method);
  EXPECT_EQ("HEAD", requests[3].method);
  EXPECT_EQ("7", requests[0].header("Content-Length"));
}

TEST_F(HttpClientServerTest, ResponseHeadersAreCapturedOnlyWhenAskedFor)
{
  HttpHeaderList headers;
  long code = 0;
  HttpClient::Get(url("/"), 10, {}, &code, &headers);
  EXPECT_EQ(200, code);
  std::set<std::string> names;
  // The insert fails for a name already seen, so this also catches headers that were captured
  // twice.
  for (const auto& h : headers)
    EXPECT_TRUE(names.insert(h.first).second) << "repeated " << h.first;
  EXPECT_TRUE(std::count(headers.begin(), headers.end(), HttpHeaderPair("Content-Type", "text/xml; charset=utf-8")));

  // A context made without any wish for headers leaves its list empty, even though the server sent
  // some.
  auto ctx = std::make_shared<HttpContext>(url("/"), "GET");
  HttpClient::Request(ctx);
  EXPECT_TRUE(ctx->respHeaders.empty());
}

TEST_F(HttpClientServerTest, DownloadFileReceivesTheBodyAndIsClosed)
{
  zarn_test::TempDir dir;
  auto ctx = std::make_shared<HttpContext>(url("/library/changestamp"), "GET");
  // Request takes over this file and closes it, setting the pointer to null, so the caller must
  // not close it again. The body goes to the file and the returned string stays empty. Reading the
  // file afterwards relies on that close, since buffered bytes might otherwise not be on disk yet.
  ctx->downloadFile = fopen(dir.file("stamp.xml").c_str(), "wb");
  ASSERT_NE(nullptr, ctx->downloadFile);
  EXPECT_EQ("", HttpClient::Request(ctx));
  EXPECT_EQ(nullptr, ctx->downloadFile);
  EXPECT_EQ(200, ctx->httpCode);
  EXPECT_NE(std::string::npos, zarn_test::ReadFile(dir.file("stamp.xml")).find("changestamp=\"1\""));
}

TEST_F(HttpClientServerTest, MultiRequestFailureIsNotHiddenByALaterSuccess)
{
  std::string refusedBody;
  std::string slowBody;
  // The delay of 0.3 s makes the good transfer finish second, the order in which a success could
  // overwrite the failure.
  server.slow("/later", 0.3);
  // The refused transfer ends first; the successful one after it must not
  // turn the overall result or the failed context's status into a success.
  std::vector<HttpContextPtr> requests{collecting(kClosedPortUrl, refusedBody), collecting(url("/later"), slowBody)};
  EXPECT_FALSE(HttpClient::PerformMultiRequests(requests));
  EXPECT_EQ(-7, requests[0]->httpCode);
  EXPECT_EQ(200, requests[1]->httpCode);
  EXPECT_EQ(kEmptyContainer, slowBody);
  // Handles that were made for the run are gone from the contexts when it ends, on failure as well
  // as on success.
  for (const auto& ctx : requests)
    EXPECT_EQ(nullptr, ctx->handle);
}

TEST_F(HttpClientServerTest, MultiRequestsReportEachTransfersOwnStatus)
{
  server.refuse("/missing", 404);
  server.slow("/slow", 5);
  // Sized up front, because the contexts point at these strings and growing the vector later would
  // move them.
  std::vector<std::string> bodies(4);
  std::vector<HttpContextPtr> requests{collecting(url("/a"), bodies[0]), collecting(url("/missing"), bodies[1]),
                                       collecting(url("/slow"), bodies[2]), collecting(url("/b"), bodies[3])};
  // Only the third context gets the short limit, so it alone times out against the 5 s reply; the
  // others keep the 10 s set by the helper.
  requests[2]->timeout = 1;
  EXPECT_FALSE(HttpClient::PerformMultiRequests(requests));
  EXPECT_EQ(200, requests[0]->httpCode);
  EXPECT_EQ(404, requests[1]->httpCode);
  EXPECT_EQ(408, requests[2]->httpCode);
  EXPECT_EQ(200, requests[3]->httpCode);
  EXPECT_EQ(kEmptyContainer, bodies[0]);
  EXPECT_EQ(kEmptyContainer, bodies[3]);
}

// Mixes one context whose handle already exists with two that have none, and all three must be
// carried out. The count at the end shows that none was sent twice.
TEST_F(HttpClientServerTest, MultiRequestsSucceedWhenEveryTransferDoes)
{
  std::vector<std::string> bodies(3);
  std::vector<HttpContextPtr> requests;
  for (size_t i = 0; i < bodies.size(); ++i)
  {
    requests.push_back(collecting(url("/item/" + std::to_string(i)), bodies[i]));
    // A context prepared by its caller keeps its handle.
    if (i == 0)
    {
      ASSERT_NE(nullptr, HttpClient::CreateCurlHandle(requests.back()));
    }
  }
  EXPECT_TRUE(HttpClient::PerformMultiRequests(requests));
  for (size_t i = 0; i < bodies.size(); ++i)
  {
    EXPECT_EQ(200, requests[i]->httpCode);
    EXPECT_EQ(kEmptyContainer, bodies[i]);
  }
  EXPECT_EQ(3u, server.requests().size());
}

namespace
{
// Counts the progress calls and gives each the same answer, which decides whether the transfer
// goes on.
class CountingObserver : public HttpProgressObserver
{
public:
  explicit CountingObserver(bool goOn) : m_goOn(goOn) {}
  bool onTransferProgress(const HttpContextPtr& ctx, uint64_t, uint64_t) override
  {
    ++calls;
    // Stays true once any call has brought a context, so a later call cannot undo it.
    sawContext = sawContext || ctx != nullptr;
    return m_goOn;
  }
  int calls = 0;
  bool sawContext = false;

private:
  bool m_goOn;
};
} // namespace

// An answer of false ends the transfer: the status becomes -42, libcurl's code for an abort by
// callback with the sign turned, and no body is returned. With true the observer changes nothing
// about the reply.
TEST_F(HttpClientServerTest, ProgressObserverSeesTheTransferAndMayAbortIt)
{
  for (bool goOn : {true, false})
  {
    auto observer = std::make_shared<CountingObserver>(goOn);
    auto ctx = std::make_shared<HttpContext>(url("/library/sections"), "GET");
    ctx->observer = observer;
    std::string body = HttpClient::Request(ctx);
    EXPECT_GE(observer->calls, 1);
    EXPECT_TRUE(observer->sawContext);
    EXPECT_EQ(goOn ? 200 : -42, ctx->httpCode);
    EXPECT_EQ(goOn ? kEmptyContainer : "", body);
  }
}

// Bodies are collected in buffers that start small, grow with a large body
// and are kept per thread for the next request instead of a fresh zero-filled
// half megabyte each time: a reused buffer must hand out only its own reply.
TEST_F(HttpClientServerTest, RegressionReusedBodyBuffersGiveEachReplyWhole)
{
  // Repeats 23 consecutive characters from first, so 'a' runs to 'w' and then starts over at index
  // 23. Different starts and a period that is no power of two make leftover or shifted bytes show
  // up.
  auto pattern = [](std::size_t size, char first) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
      text[i] = static_cast<char>(first + i % 23);
    return text;
  };
  const std::vector<std::string> bodies = {
      pattern(300000, 'a'),  // grows the buffer past its first size
      "short",               // reuses it
      pattern(1500000, 'A'), // too large a buffer to keep afterwards
      pattern(20000, '0'),
      "x",
  };
  for (const std::string& expected : bodies)
  {
    // The same path gets a new reply each round, so the long and short bodies arrive one after the
    // other on the same thread, which is what brings a used buffer back.
    server.answer("/body", expected);
    long code = 0;
    std::string body = HttpClient::Get(url("/body"), 10, {}, &code);
    EXPECT_EQ(200, code) << expected.size();
    // The size is compared separately because the check of the text uses a plain bool: a failure
    // then prints the two sizes and not up to 1500000 characters.
    EXPECT_EQ(expected.size(), body.size());
    EXPECT_TRUE(body == expected) << "a body of " << expected.size() << " bytes came back changed";
  }
}
