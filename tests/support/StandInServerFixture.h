#pragma once
// Runs tools/StandInServer.py on 127.0.0.1:31900 for the span of a test.
// Tests that use it are registered with zarn_server_tests (one at a time).

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarn_test
{
struct RecordedRequest
{
  std::string method;
  std::string path;
  std::string rawPath;
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  // The client's TCP port: requests with the same port came over one connection.
  int clientPort = 0;

  // The value of the first query argument or header of that name, or "".
  std::string arg(const std::string& name) const;
  std::string header(const std::string& name) const;
};

// The requests of a stand-in's JSON-lines request log, oldest first (a line
// still being written is left out).
std::vector<RecordedRequest> ReadRequestLog(const std::string& path);

// Sends one control request ("<baseUrl>/__standin/<query>") to a stand-in, a
// POST of body when post, and returns the reply; throws "<what> control
// failed: <query>" unless it answers 200.
std::string SendStandInControl(const std::string& baseUrl, const std::string& query, const std::string& body, bool post,
                               const std::string& what);

// text escaped for a query string value.
std::string EscapeQueryValue(const std::string& text);

// Those of requests whose path is path, in their order.
std::vector<RecordedRequest> RequestsTo(std::vector<RecordedRequest> requests, const std::string& path);

class StandInServer
{
public:
  // Appends the requests recorded in one log file (none when it is missing).
  static void ReadRequests(const std::string& path, std::vector<RecordedRequest>& result);
  static constexpr int kPort = 31900;

  // stateDir holds the change-stamp counter and the request log; a new
  // temporary folder when empty. The constructor returns once the server listens.
  // requestLogLimit: bytes of the request log before it moves aside (0: the
  // stand-in's default). agentCatalogue: the JSON file of the items the
  // stand-in's metadata agents know (none: they find nothing).
  explicit StandInServer(const std::string& stateDir = "", long requestLogLimit = 0,
                         const std::string& agentCatalogue = "");
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  // A stand-in with a fresh state folder, retried for a minute while the fixed
  // port is still held (for a moment by a test run of another checkout).
  static std::unique_ptr<StandInServer> StartWhenPortFree();
  StandInServer& operator=(const StandInServer&) = delete;

  // stop() asks the stand-in to end (SIGTERM) and waits; kill() ends it with
  // SIGKILL, as a crash would.
  void stop();
  void kill();
  void start();

  const std::string& stateDir() const { return m_stateDir; }
  // The stand-in's process id while it runs, else -1.
  int pid() const { return m_pid; }
  std::string baseUrl() const;

  // Every request the server has logged so far, oldest first: the moved-aside
  // generation of the log, then the current one.
  std::vector<RecordedRequest> requests() const;
  // Requests to one path (decoded), oldest first.
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  // Waits up to timeoutMs until `count` requests reached the path.
  bool waitForRequests(const std::string& path, size_t count, int timeoutMs = 10000) const;

  // Switches: answer a path with a status, slowly, or with malformed XML.
  void refuse(const std::string& path, int status);
  void slow(const std::string& path, double seconds);
  void malformed(const std::string& path);
  // Closes the connection of every request to the path without an answer.
  void drop(const std::string& path);
  // Answers the path with this body (and status) until cleared or reset.
  void answer(const std::string& path, const std::string& body, int status = 200);
  void reset();

private:
  // The stand-in's exit status when the port is taken.
  static constexpr int kExitPortInUse = 3;
  // One attempt to start; false when the port was taken.
  bool launch();
  // A POST when body is not empty.
  void control(const std::string& query, const std::string& body = "") const;

  std::string m_stateDir;
  bool m_ownsStateDir = false;
  long m_requestLogLimit = 0;
  std::string m_agentCatalogue;
  int m_pid = -1;
};
} // namespace zarn_test
