#include "HttpPipeline.h"

#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include <curl/curl.h>

#include "HostCircuitBreaker.h"
#include "Log.h"

namespace
{
typedef std::chrono::steady_clock Clock;

const long kConnectTimeoutSeconds = 15;
// How long a wait for replies goes before it looks at the breaker again.
const int kPollSliceMs = 1000;
// Bounds what a misbehaving server can make us hold: a reply head, a chunk-size line.
const size_t kMaxHeadBytes = 64 * 1024;
const size_t kMaxLineBytes = 1024;
const size_t kReadBytes = 16 * 1024;

bool EqualsNoCase(const std::string& a, const char* b)
{
  return strcasecmp(a.c_str(), b) == 0;
}

// The parts of an "http://authority/path?query" URL the request is made of.
struct Target
{
  std::string server;    // "http://authority", the breaker's unit
  std::string authority; // the Host header, as libcurl writes it
  std::string path;      // path and query
};

bool SplitUrl(const std::string& url, Target& target)
{
  static const std::string kScheme = "http://";
  if (url.compare(0, kScheme.size(), kScheme) != 0)
    return false;
  // Blanks, controls and bytes past ASCII are left to libcurl, which may
  // rewrite them; so are fragments, which it drops.
  for (unsigned char c : url)
    if (c <= ' ' || c >= 0x7f || c == '#')
      return false;
  const std::string::size_type end = url.find_first_of("/?", kScheme.size());
  target.server = url.substr(0, end);
  target.authority = target.server.substr(kScheme.size());
  if (target.authority.empty() || target.authority.find('@') != std::string::npos)
    return false;
  // libcurl names the default port in no Host header.
  if (target.authority.size() > 3 && target.authority.compare(target.authority.size() - 3, 3, ":80") == 0)
    target.authority.resize(target.authority.size() - 3);
  target.path = end == std::string::npos ? "/" : url.substr(end);
  if (target.path[0] == '?')
    target.path.insert(0, "/");
  return true;
}

// The caller's headers as HttpClient sends them after its own, or false when
// one would replace or drop a header libcurl writes (left to libcurl).
bool HeaderText(const HttpHeaderList& headers, std::string& text)
{
  bool connection = false;
  for (const HttpHeaderPair& header : headers)
  {
    const std::string& name = header.first;
    if (name.empty() || header.second.empty() || name.find_first_of(":\r\n ") != std::string::npos ||
        header.second.find_first_of("\r\n") != std::string::npos)
      return false;
    for (const char* own : {"Host", "User-Agent", "Accept", "Accept-Encoding", "Content-Length", "Transfer-Encoding"})
      if (EqualsNoCase(name, own))
        return false;
    connection = connection || EqualsNoCase(name, "Connection");
    text += name + ": " + header.second + "\r\n";
  }
  // HTTP/1.0 closes after each reply unless asked to keep the connection.
  if (!connection)
    text += "Connection: keep-alive\r\n";
  return true;
}

// One thread's connection, kept for its next burst.
struct Connection
{
  CURL* handle = nullptr;
  curl_socket_t socket = CURL_SOCKET_BAD;
  std::string server;

  ~Connection() { close(); }

  void close()
  {
    if (handle)
      curl_easy_cleanup(handle);
    handle = nullptr;
    socket = CURL_SOCKET_BAD;
    server.clear();
  }

  // Nothing is due on a kept connection between bursts: anything to read
  // there is the server's end of file (or garbage), so it is not used again.
  bool usableFor(const std::string& to) const
  {
    if (!handle || server != to)
      return false;
    pollfd ready{socket, POLLIN, 0};
    return poll(&ready, 1, 0) == 0;
  }

  bool open(const std::string& to)
  {
    close();
    handle = curl_easy_init();
    if (!handle)
      return false;
    const std::string url = to + "/";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(handle) != CURLE_OK ||
        curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
    {
      close();
      return false;
    }
    server = to;
    return true;
  }
};

Connection& KeptConnection()
{
  thread_local Connection connection;
  return connection;
}

// Reads replies off the bytes of a connection, one at a time; bodies are
// skipped, never held.
class ReplyReader
{
public:
  enum Result
  {
    kNeedMore,
    kReply,
    kBad
  };

  // Consumes from in; after kReply the fields below describe the reply.
  Result next(std::string& in)
  {
    for (;;)
    {
      switch (m_state)
      {
      case kHead:
      {
        const std::string::size_type end = in.find("\r\n\r\n");
        if (end == std::string::npos)
          return in.size() > kMaxHeadBytes ? kBad : kNeedMore;
        const bool parsed = parseHead(in.substr(0, end + 2));
        in.erase(0, end + 4);
        if (!parsed)
          return kBad;
        if (status >= 100 && status < 200)
          continue; // an interim reply; the real one follows
        if (m_chunked)
          m_state = kChunkSize;
        else if (m_length > 0)
        {
          m_remaining = static_cast<uint64_t>(m_length);
          m_state = kBody;
        }
        else
        {
          // No length: the body, if any, ends with the connection.
          if (m_length < 0 && status != 204 && status != 304)
            closes = true;
          return kReply;
        }
        break;
      }
      case kBody:
      case kChunkData:
      {
        const uint64_t take = std::min<uint64_t>(m_remaining, in.size());
        in.erase(0, static_cast<size_t>(take));
        m_remaining -= take;
        if (m_remaining > 0)
          return kNeedMore;
        if (m_state == kChunkData)
        {
          m_state = kChunkSize;
          break;
        }
        m_state = kHead;
        return kReply;
      }
      case kChunkSize:
      case kTrailer:
      {
        const std::string::size_type end = in.find("\r\n");
        if (end == std::string::npos)
          return in.size() > kMaxLineBytes ? kBad : kNeedMore;
        const std::string line = in.substr(0, end);
        in.erase(0, end + 2);
        if (m_state == kTrailer)
        {
          if (!line.empty())
            break;
          m_state = kHead;
          return kReply;
        }
        char* stop = nullptr;
        const unsigned long long size = strtoull(line.c_str(), &stop, 16);
        if (stop == line.c_str() || (*stop && *stop != ';' && *stop != ' '))
          return kBad;
        if (size == 0)
          m_state = kTrailer;
        else
        {
          m_remaining = size + 2; // the data and its line end
          m_state = kChunkData;
        }
        break;
      }
      }
    }
  }

  long status = 0;
  bool closes = false;
  std::string location;

private:
  enum State
  {
    kHead,
    kBody,
    kChunkSize,
    kChunkData,
    kTrailer
  };

  bool parseHead(const std::string& head)
  {
    status = 0;
    closes = false;
    location.clear();
    m_chunked = false;
    m_length = -1;
    std::string::size_type lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.compare(0, 7, "HTTP/1.") != 0 || statusLine.size() < 12 || statusLine[8] != ' ')
      return false;
    char* stop = nullptr;
    status = strtol(statusLine.c_str() + 9, &stop, 10);
    if (stop != statusLine.c_str() + 12 || status < 100 || status > 999)
      return false;
    bool keepAlive = statusLine[7] == '1';
    for (std::string::size_type start = lineEnd + 2; start < head.size(); start = lineEnd + 2)
    {
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd - start);
      const std::string::size_type colon = line.find(':');
      if (colon == std::string::npos || colon == 0)
        return false;
      const std::string name = line.substr(0, colon);
      const std::string::size_type valueStart = line.find_first_not_of(" \t", colon + 1);
      std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
      value.erase(value.find_last_not_of(" \t") + 1);
      if (EqualsNoCase(name, "Content-Length"))
      {
        if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string::npos)
          return false;
        m_length = std::stoll(value);
      }
      else if (EqualsNoCase(name, "Transfer-Encoding"))
        m_chunked = value.size() >= 7 && EqualsNoCase(value.substr(value.size() - 7), "chunked");
      else if (EqualsNoCase(name, "Connection"))
      {
        if (EqualsNoCase(value, "close"))
          closes = true;
        else if (EqualsNoCase(value, "keep-alive"))
          keepAlive = true;
      }
      else if (EqualsNoCase(name, "Location"))
        location = value;
    }
    closes = closes || !keepAlive;
    return true;
  }

  State m_state = kHead;
  bool m_chunked = false;
  long long m_length = -1;
  uint64_t m_remaining = 0;
};

// Where a redirect leads, or empty when its target is not understood.
std::string RedirectTarget(const Target& from, const std::string& location)
{
  if (location.compare(0, 7, "http://") == 0 || location.compare(0, 8, "https://") == 0)
    return location;
  if (location.empty())
    return std::string();
  if (location[0] == '/')
    return location.size() > 1 && location[1] == '/' ? "http:" + location : from.server + location;
  const std::string path = from.path.substr(0, from.path.find('?'));
  return from.server + path.substr(0, path.rfind('/') + 1) + location;
}

bool IsNoAnswer(CURLcode code)
{
  return code == CURLE_OPERATION_TIMEDOUT || code == CURLE_GOT_NOTHING || code == CURLE_SEND_ERROR ||
         code == CURLE_RECV_ERROR;
}

// The status and the log line of a request that failed as HttpClient would
// report it.
long FailedStatus(const std::string& url, CURLcode code)
{
  if (code == CURLE_OPERATION_TIMEDOUT)
  {
    Log::Out(LOG_LEVEL_DEBUG, "HTTP simulating 408 after curl timeout");
    return 408;
  }
  if (code == CURLE_GOT_NOTHING)
    Log::Out(LOG_LEVEL_WARNING,
             "HTTP error requesting %s %s (%d, %s). Network appears to be configured for jumbo frames.", "GET",
             url.c_str(), static_cast<int>(code), curl_easy_strerror(code));
  else
    Log::Out(LOG_LEVEL_WARNING, "HTTP error requesting %s %s (%d, %s) (%s)", "GET", url.c_str(),
             static_cast<int>(code), curl_easy_strerror(code), "");
  return -static_cast<long>(code);
}

// One burst over one connection: what came back and why it stopped.
struct Attempt
{
  size_t answered = 0;
  CURLcode failure = CURLE_OK;
  bool closing = false;
  bool bytesOfWaitingReply = false;
};
} // namespace

void HttpPipeline::GetInOrder(const std::vector<std::string>& urls, int timeout, const HttpHeaderList& headers,
                              const Done& done)
{
  const size_t count = urls.size();
  size_t next = 0;
  auto alone = [&] {
    for (; next < count; ++next)
    {
      long status = 0;
      HttpClient::Get(urls[next], timeout, headers, &status, nullptr, true, "", "", "", 0);
      done(next, status);
    }
  };

  std::string headerText;
  std::vector<Target> targets(count);
  bool pipelined = HeaderText(headers, headerText);
  for (size_t i = 0; pipelined && i < count; ++i)
    pipelined = SplitUrl(urls[i], targets[i]) && targets[i].server == targets[0].server;
  if (!pipelined)
    return alone();
  const std::string& server = targets[0].server;
  const std::string fixedHeaders = std::string(" HTTP/1.0\r\nHost: ") + targets[0].authority +
                                   "\r\nUser-Agent: " + HttpClient::kUserAgent +
                                   "\r\nAccept: */*\r\nAccept-Encoding: gzip\r\n" + headerText + "\r\n";

  Connection& connection = KeptConnection();
  HostCircuitBreaker& breaker = HostCircuitBreaker::Get();
  bool retriedStale = false;
  std::string in;
  std::string out;
  char buffer[kReadBytes];
  while (next < count)
  {
    // A server that counts as down is the client's business, probe and all.
    if (breaker.isOpen(urls[next]))
      return alone();
    const bool reused = connection.usableFor(server);
    if (!reused && !connection.open(server))
      return alone(); // the client tries and reports the connection itself
    HostCircuitBreaker::Permit permit = breaker.admit(urls[next]);
    if (!permit.allowed)
      return alone();
    const auto wait = std::chrono::seconds(permit.probe ? std::min(timeout, HostCircuitBreaker::kProbeTimeoutSeconds)
                                                        : timeout);

    Attempt attempt;
    ReplyReader reader;
    in.clear();
    out.clear();
    size_t outSent = 0;
    size_t written = next;
    Clock::time_point deadline = Clock::now() + wait;
    while (next < count && attempt.failure == CURLE_OK && !attempt.closing)
    {
      for (; written < count && written - next < kMaxInFlight; ++written)
      {
        out += "GET " + targets[written].path + fixedHeaders;
        Log::Out(LOG_LEVEL_DEBUG, "HTTP requesting %s %s", "GET", urls[written].c_str());
      }
      bool progress = false;
      if (outSent < out.size())
      {
        size_t sent = 0;
        const CURLcode rc = curl_easy_send(connection.handle, out.data() + outSent, out.size() - outSent, &sent);
        if (rc == CURLE_OK)
        {
          outSent += sent;
          progress = sent > 0;
          if (outSent == out.size())
          {
            out.clear();
            outSent = 0;
          }
        }
        else if (rc != CURLE_AGAIN)
        {
          attempt.failure = CURLE_SEND_ERROR;
          break;
        }
      }

      size_t got = 0;
      const CURLcode rc = curl_easy_recv(connection.handle, buffer, sizeof buffer, &got);
      if (rc == CURLE_OK && got == 0)
      {
        attempt.failure = attempt.bytesOfWaitingReply ? CURLE_RECV_ERROR : CURLE_GOT_NOTHING;
        break;
      }
      if (rc != CURLE_OK && rc != CURLE_AGAIN)
      {
        attempt.failure = CURLE_RECV_ERROR;
        break;
      }
      if (rc == CURLE_OK)
      {
        progress = true;
        in.append(buffer, got);
        attempt.bytesOfWaitingReply = true;
        for (;;)
        {
          const ReplyReader::Result result = reader.next(in);
          if (result == ReplyReader::kNeedMore)
            break;
          if (result == ReplyReader::kBad)
          {
            attempt.failure = CURLE_WEIRD_SERVER_REPLY;
            break;
          }
          long status = reader.status;
          Log::Out(LOG_LEVEL_DEBUG, "HTTP %ld response from %s %s", status, "GET", urls[next].c_str());
          const std::string redirect =
              status >= 300 && status < 400 ? RedirectTarget(targets[next], reader.location) : std::string();
          if (!redirect.empty())
            HttpClient::Get(redirect, timeout, headers, &status, nullptr, true, "", "", "", 0);
          done(next, status);
          ++next;
          ++attempt.answered;
          attempt.bytesOfWaitingReply = !in.empty();
          deadline = Clock::now() + wait;
          if (reader.closes)
          {
            attempt.closing = true;
            break;
          }
          if (next == count)
            break;
        }
      }
      if (progress || next == count || attempt.failure != CURLE_OK || attempt.closing)
        continue;
      const Clock::time_point now = Clock::now();
      if (now >= deadline)
        attempt.failure = CURLE_OPERATION_TIMEDOUT;
      else if (HostCircuitBreaker::Abandoned(permit))
        attempt.failure = CURLE_ABORTED_BY_CALLBACK;
      else
      {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd ready{connection.socket, static_cast<short>(POLLIN | (outSent < out.size() ? POLLOUT : 0)), 0};
        poll(&ready, 1, static_cast<int>(std::min<long long>(left + 1, kPollSliceMs)));
      }
    }

    if (attempt.failure == CURLE_OK && !attempt.closing)
    {
      breaker.record(permit, true);
      break;
    }
    connection.close();
    if (attempt.failure == CURLE_OK)
    {
      // The server ended the connection after a reply: the rest go on over a new one.
      breaker.record(permit, true);
      continue;
    }
    // A kept connection that the server closed just as the burst went out:
    // nothing was answered or lost, so the burst goes again over a new one.
    if (reused && !retriedStale && !permit.probe && attempt.answered == 0 && !attempt.bytesOfWaitingReply &&
        (attempt.failure == CURLE_GOT_NOTHING || attempt.failure == CURLE_SEND_ERROR))
    {
      retriedStale = true;
      continue;
    }
    // The request waiting for its reply fails as a lone one would; the ones
    // after it go on.
    if (attempt.answered > 0)
      breaker.record(permit, true);
    if (attempt.failure != CURLE_ABORTED_BY_CALLBACK || !HostCircuitBreaker::Abandoned(permit))
      breaker.record(permit, !IsNoAnswer(attempt.failure));
    done(next, FailedStatus(urls[next], attempt.failure));
    ++next;
  }
}
