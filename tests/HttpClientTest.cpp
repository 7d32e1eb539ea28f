// The HTTP client without a server: status mapping of failed transfers,
// header parsing and the success range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "tests/support/TestSupport.h"

namespace
{
// Nothing listens on port 1 of the loopback interface.
const char* const kClosedPortUrl = "http://127.0.0.1:1/";

// The callback must return the number of bytes it was given, since libcurl takes any other count
// as an error and ends the transfer.
HttpHeaderList Feed(const std::vector<std::string>& lines)
{
  HttpHeaderList headers;
  // Each line is copied because the callback takes a writable buffer, which the const list cannot
  // give.
  for (std::string line : lines)
    EXPECT_EQ(line.size(), HeaderReceived(&line[0], 1, line.size(), &headers)) << line;
  return headers;
}
} // namespace

TEST(HttpClientTest, IsSuccessOnlyFor2xx)
{
  struct Case
  {
    long code;
    bool success;
  };
  // Negative codes stand for transfers that failed inside curl, so they must count as failures
  // just like 0, which means no status at all.
  for (const Case& c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{199, false}, Case{300, false},
                        Case{304, false}, Case{404, false}, Case{500, false}, Case{0, false}, Case{-7, false},
                        Case{-28, false}})
    EXPECT_EQ(c.success, HttpClient::IsSuccess(c.code)) << c.code;
}

TEST(HttpClientTest, RefusedConnectionGivesMinusCurlCodeAndIsLogged)
{
  long code = 0;
  // A leftover entry shows that the list is emptied even when no reply header ever arrives.
  HttpHeaderList respHeaders{{"stale", "value"}};
  std::string body = HttpClient::Get(kClosedPortUrl, 5, {}, &code, &respHeaders);
  // Curl's error 7 is a failed connect. It is negated so that it cannot be mistaken for an HTTP
  // status, which is positive.
  EXPECT_EQ(-7, code);
  EXPECT_EQ("", body);
  EXPECT_TRUE(respHeaders.empty());
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_WARNING, "HTTP error requesting GET http://127.0.0.1:1/ (7, "));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Error issuing curl_easy_perform(handle): 7"));
}

TEST(HttpClientTest, RequestWithoutOutputsStillRuns)
{
  // No status and no header list wanted: nothing to write to, nothing crashes.
  EXPECT_EQ("", HttpClient::Get(kClosedPortUrl, 5));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_WARNING, "HTTP error requesting GET http://127.0.0.1:1/"));
}

TEST(HttpClientTest, UnresolvableHostGivesMinus6)
{
  long code = 0;
  HttpClient::Get("http://no-such-host.invalid/", 5, {}, &code);
  // Curl's error 6 is a failed name lookup. The top-level name "invalid" is reserved, so no real
  // host can answer to it.
  EXPECT_EQ(-6, code);
}

TEST(HttpClientTest, ContextClosesItsFilesAfterAFailedTransfer)
{
  zarn_test::TempDir dir;
  auto ctx = std::make_shared<HttpContext>(kClosedPortUrl, "GET");
  // The context takes over this open file. Request closes it and clears the pointer, so the test
  // must not close it again.
  ctx->downloadFile = fopen(dir.file("body").c_str(), "wb");
  ASSERT_NE(nullptr, ctx->downloadFile);
  HttpClient::Request(ctx);
  EXPECT_EQ(nullptr, ctx->downloadFile);
  EXPECT_EQ(nullptr, ctx->handle);
  EXPECT_EQ(-7, ctx->httpCode);
}

TEST(HttpClientTest, HeaderWithoutBlankAfterColonKeepsWholeValue)
{
  // Only the first colon splits name from value, which keeps the colons of the URL, and blanks or
  // tabs around the value are dropped.
  HttpHeaderList headers = Feed({"X-Tight:value\r\n", "X-Loose: value\r\n", "X-Tabbed:\tvalue \r\n",
                                 "X-Empty:\r\n", "X-Url: http://host:32400/path\r\n"});
  EXPECT_EQ((HttpHeaderList{{"X-Tight", "value"},
                            {"X-Loose", "value"},
                            {"X-Tabbed", "value"},
                            {"X-Empty", ""},
                            {"X-Url", "http://host:32400/path"}}),
            headers);
}

TEST(HttpClientTest, HeaderLinesWithoutColonAreSkippedAndRepeatsKeepTheLastValue)
{
  // This is what a followed redirect delivers: two header blocks into one list. Location survives
  // from the first block, while Server goes from "one" to "two".
  HttpHeaderList headers = Feed({"HTTP/1.1 302 Found\r\n", "Location: /a\r\n", "Server: one\r\n", "\r\n",
                                 "HTTP/1.1 200 OK\r\n", "Server: two\r\n", "\r\n"});
  EXPECT_EQ((HttpHeaderList{{"Location", "/a"}, {"Server", "two"}}), headers);
}

TEST(HttpClientTest, HeaderLineIsReadOnlyUpToANulByte)
{
  // The length of 14 is given because a plain C string would end at the NUL after 9 characters.
  std::string line("X-Cut: ab\0cd\r\n", 14);
  HttpHeaderList headers;
  // All 14 bytes are reported as taken, though the value stops at the NUL.
  EXPECT_EQ(line.size(), HeaderReceived(&line[0], 1, line.size(), &headers));
  EXPECT_EQ((HttpHeaderList{{"X-Cut", "ab"}}), headers);
}

TEST(HttpClientTest, MultiRequestsOfAnEmptyListSucceed)
{
  EXPECT_TRUE(HttpClient::PerformMultiRequests({}));
}

TEST(HttpClientTest, CertificateFileLiesInTheResourceFolder)
{
  std::string file = GetCertificateFile();
  ASSERT_GE(file.size(), 20u);
  EXPECT_EQ("/Resources/cacert.pem", file.substr(file.size() - 21));
  EXPECT_EQ(file, HttpContext("http://x/", "GET").cacert);
  // The build installs the bundle there, so https requests can be checked.
  EXPECT_FALSE(zarn_test::ReadFile(file).empty()) << file;
}
