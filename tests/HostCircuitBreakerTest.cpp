// The breaker of servers that stopped answering: when it opens and closes,
// the probe after the while, what a waiting request learns, and what the
// HTTP client makes of it with a server that refuses or never answers.
#include "HostCircuitBreaker.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "HttpClient.h"
#include "tests/support/TestSupport.h"

using std::chrono::seconds;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
const std::string kServer = "http://127.0.0.1:4000";
const std::string kUrl = kServer + "/library/changestamp";

class HostCircuitBreakerTest : public ::testing::Test
{
protected:
  HostCircuitBreaker::Permit silence()
  {
    HostCircuitBreaker::Permit permit = breaker.admit(kUrl);
    breaker.record(permit, false);
    return permit;
  }

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + seconds(1000);
  HostCircuitBreaker breaker{[this] { return now; }};
};

// A socket on a loopback port of its own that listens and never accepts: the
// kernel completes connections and no request is ever answered.
class SilentServer
{
public:
  SilentServer()
  {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
    listen(m_fd, 16);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  }
  ~SilentServer() { close(m_fd); }
  const std::string& url() const { return m_url; }

private:
  int m_fd = -1;
  std::string m_url;
};
} // namespace

TEST_F(HostCircuitBreakerTest, ServersAreTheSchemeHostAndPortOfAnAddress)
{
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:31900/library/changestamp", "http://127.0.0.1:31900"},
      {"http://127.0.0.1:31900/:/metadata/notify/create?x=1", "http://127.0.0.1:31900"},
      {"https://example.org?q=1", "https://example.org"},
      {"http://127.0.0.1:31900", "http://127.0.0.1:31900"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, HostCircuitBreaker::ServerOf(c.first)) << c.first;
}

TEST_F(HostCircuitBreakerTest, OnlySilencesInARowOpenIt)
{
  silence();
  silence();
  breaker.record(breaker.admit(kUrl), true); // an answer, whatever its status
  silence();
  silence();
  EXPECT_TRUE(breaker.admit(kUrl).allowed);
  EXPECT_FALSE(breaker.answering(kUrl)); // its last request got no answer
  silence();
  EXPECT_FALSE(breaker.admit(kUrl + "?again").allowed);
  EXPECT_TRUE(breaker.admit("http://127.0.0.1:4001/").allowed) << "another server";
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "The server at " + kServer +
                                              " did not answer 3 requests in a row: requests to it fail at once "
                                              "for the next 30 s."));
}

// Requests that went out before the server counted as down give up; those
// after fail at once. After the while, one probe goes out: silence opens the
// breaker again (logged at INFO now), an answer closes it.
TEST_F(HostCircuitBreakerTest, AfterTheWhileOneProbeDecides)
{
  HostCircuitBreaker::Permit waiting = breaker.admit(kUrl);
  EXPECT_FALSE(HostCircuitBreaker::Abandoned(waiting));
  for (int i = 0; i < HostCircuitBreaker::kFailuresToOpen; ++i)
    silence();
  EXPECT_TRUE(HostCircuitBreaker::Abandoned(waiting));
  breaker.record(waiting, true); // an abandoned request says nothing new
  EXPECT_FALSE(breaker.admit(kUrl).allowed);

  now += seconds(HostCircuitBreaker::kOpenSeconds);
  HostCircuitBreaker::Permit probe = breaker.admit(kUrl);
  EXPECT_TRUE(probe.allowed);
  EXPECT_TRUE(probe.probe);
  EXPECT_FALSE(breaker.admit(kUrl).allowed) << "one probe at a time";
  breaker.record(probe, false);
  EXPECT_FALSE(breaker.admit(kUrl).allowed);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "The server at " + kServer +
                                             " did not answer 3 requests in a row: requests to it fail at once for "
                                             "the next 30 s."));

  now += seconds(HostCircuitBreaker::kOpenSeconds);
  probe = breaker.admit(kUrl);
  ASSERT_TRUE(probe.probe);
  breaker.record(probe, true);
  EXPECT_TRUE(breaker.answering(kUrl));
  HostCircuitBreaker::Permit after = breaker.admit(kUrl);
  EXPECT_TRUE(after.allowed);
  EXPECT_FALSE(after.probe);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "The server at " + kServer + " answers again."));
}

// A refused connection three times, then no fourth attempt: the request
// fails at once with the refusal's status, and only the attempts are logged.
TEST(HostCircuitBreakerClientTest, ARefusingServerIsNotAskedAgainForAWhile)
{
  HostCircuitBreaker::Get().reset();
  // Nothing listens on port 1 of the loopback interface.
  const std::string closed = "http://127.0.0.1:1/";
  for (int i = 0; i < HostCircuitBreaker::kFailuresToOpen + 2; ++i)
  {
    long code = 0;
    HttpClient::Get(closed + "attempt" + std::to_string(i), 5, {}, &code);
    EXPECT_EQ(-7, code) << i;
  }
  int logged = 0;
  for (const std::string& line : zarn_test::QueuedLogLines())
    if (line.find("HTTP error requesting GET " + closed) != std::string::npos)
      ++logged;
  EXPECT_EQ(HostCircuitBreaker::kFailuresToOpen, logged);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_DEBUG, "HTTP not requesting GET " + closed + "attempt4"));
}

// A server that never answers: a request waiting on it gives up as soon as
// the server counts as down, not when its own time-out (here 60 s) is over.
TEST(HostCircuitBreakerClientTest, AWaitingRequestGivesUpWhenItsServerIsDeclaredDown)
{
  HostCircuitBreaker::Get().reset();
  SilentServer server;
  const auto start = std::chrono::steady_clock::now();
  std::future<long> waiting = std::async(std::launch::async, [&] {
    long code = 0;
    HttpClient::Get(server.url() + "waiting", 60, {}, &code);
    return code;
  });
  // Give the request time to connect and wait, then let three others fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < HostCircuitBreaker::kFailuresToOpen; ++i)
    HostCircuitBreaker::Get().record(HostCircuitBreaker::Get().admit(server.url()), false);
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(seconds(10)));
  EXPECT_EQ(-42, waiting.get()); // aborted
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
  long code = 0;
  HttpClient::Get(server.url() + "after", 60, {}, &code);
  EXPECT_EQ(-7, code);
}
