#pragma once
// GETs of several URLs of one server, written back to back over one kept-alive
// connection and answered in the order sent (HTTP pipelining), for callers
// that send bursts of small requests in a fixed order and drop the replies:
// the notifications to the running server. A request at a time costs a round
// trip and two wake-ups each; a burst costs one write and a few reads.
//
// The requests are the bytes HttpClient::Get sends (HTTP/1.0 asking to keep
// the connection, the same headers), and each is logged as HttpClient logs it.
// libcurl makes the connection; the requests are written and the replies'
// heads and lengths read here, as libcurl has no pipelining of its own.
//
// Whatever is out of the ordinary goes to HttpClient::Get, one request at a
// time, as if there were no pipeline: URLs of another server or scheme, a
// server that counts as down or is being probed (HostCircuitBreaker), a
// connection that cannot be made. A reply that ends the connection (or whose
// end only the close can tell) lets the rest go on over a new one. When the
// connection breaks, the request then waiting fails as a lone request would
// (logged, recorded with the breaker) and the ones after it go on over a new
// connection; a kept connection the server had closed while idle is replaced
// without failing anything. A redirect is followed through HttpClient::Get once
// its reply is read: its target comes after the requests written behind it.
//
// Threads: each thread keeps its own connection for its next burst; calls on
// different threads share nothing.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "HttpClient.h"

class HttpPipeline
{
public:
  // Called once per URL, in order, with its status as HttpClient::Get reports
  // it: the server's status, 408 after a time-out, or minus libcurl's code.
  typedef std::function<void(size_t index, long status)> Done;

  // timeout: seconds each reply may take after the one before it (or after
  // the burst went out).
  static void GetInOrder(const std::vector<std::string>& urls, int timeout, const HttpHeaderList& headers,
                         const Done& done);

  // Requests written ahead of their replies at most; a longer burst goes on
  // as replies come back.
  static const size_t kMaxInFlight = 64;
};
