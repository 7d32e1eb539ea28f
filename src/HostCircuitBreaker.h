#pragma once
// Requests to a server that stopped answering fail at once, for a while.
//
// A frozen server answers no request, and each one waits out its whole
// time-out: a scan asking for one change stamp per file then crawls (5 s a
// file), and a notification waits 90 s. After kFailuresToOpen requests in a
// row to one server (scheme, host and port) got no answer (time-out, refused
// or dropped connection), the server counts as down for kOpenSeconds:
// requests to it fail at once without touching the network, and requests
// already waiting on it are abandoned. Then one request goes out as a probe,
// with its time-out cut to kProbeTimeoutSeconds; an answer closes the
// breaker, silence opens it again. Any HTTP reply is an answer, whatever its
// status. The first opening for a server is logged at ERROR, later ones and
// the recovery at INFO: a dead server costs a few lines, not one per request.
//
// Any thread may use it: one mutex guards the table of servers; a request in
// flight checks its server's state through an atomic.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class HostCircuitBreaker
{
public:
  static constexpr int kFailuresToOpen = 3;
  static constexpr int kOpenSeconds = 30;
  static constexpr int kProbeTimeoutSeconds = 5;

  struct Host;
  // What admit() gave one request: hold it until record().
  struct Permit
  {
    bool allowed = true;
    bool probe = false;
    uint64_t generation = 0;
    std::shared_ptr<Host> host;
  };

  typedef std::function<std::chrono::steady_clock::time_point()> Clock;

  // The process's breaker, which every HTTP request asks.
  static HostCircuitBreaker& Get();
  // A breaker of its own, on the given clock (tests).
  explicit HostCircuitBreaker(Clock clock = &std::chrono::steady_clock::now);
  HostCircuitBreaker(const HostCircuitBreaker&) = delete;
  HostCircuitBreaker& operator=(const HostCircuitBreaker&) = delete;

  // Before a request to url: whether it may go out, and whether as a probe.
  Permit admit(const std::string& url);
  // After it: whether the server answered. A request abandoned because the
  // breaker opened meanwhile is not recorded.
  void record(const Permit& permit, bool answered);
  // Counts the server of url as down from now on, as kFailuresToOpen
  // silences in a row would (a caller that saw it hang on a request for
  // long), naming why in the log.
  void declareDown(const std::string& url, const std::string& why);
  // While a request waits: whether its server was declared down after it
  // went out, so that it should give up.
  static bool Abandoned(const Permit& permit);
  // Whether the server of url is taken to be up: false while its breaker is
  // open or after its last request got no answer.
  bool answering(const std::string& url);
  // Whether requests to the server of url fail at once now.
  bool isOpen(const std::string& url);
  // Forgets every server (a server started anew, in tests).
  void reset();

  // "scheme://host:port" of an address, the unit the breaker counts by.
  static std::string ServerOf(const std::string& url);

private:
  std::shared_ptr<Host> hostOf(const std::string& url);
  void open(Host& host, const std::string& why);

  Clock m_clock;
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<Host>> m_hosts;
};

struct HostCircuitBreaker::Host
{
  std::string name;
  int failures = 0;
  bool open = false;
  bool probing = false;
  bool everOpened = false;
  bool lastAnswered = true;
  std::chrono::steady_clock::time_point openUntil;
  // Bumped at each opening: requests admitted before it are abandoned.
  std::atomic<uint64_t> generation{0};
};
