#include "tests/support/StandInServerFixture.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <boost/filesystem.hpp>
#include <rapidjson/document.h>

#include "HostCircuitBreaker.h"
#include "tests/support/StandInProcess.h"

namespace fs = boost::filesystem;

namespace zarn_test
{
namespace
{
std::string Find(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name,
                 bool caseless)
{
  for (const auto& p : pairs)
  {
    if (p.first == name)
      return p.second;
    if (caseless && p.first.size() == name.size() &&
        std::equal(p.first.begin(), p.first.end(), name.begin(),
                   [](char a, char b) { return tolower(a) == tolower(b); }))
      return p.second;
  }
  return "";
}

size_t CollectBody(char* data, size_t size, size_t count, void* out)
{
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}
} // namespace

std::string RecordedRequest::arg(const std::string& name) const
{
  return Find(query, name, false);
}

std::string RecordedRequest::header(const std::string& name) const
{
  return Find(headers, name, true);
}

StandInServer::StandInServer(const std::string& stateDir, long requestLogLimit, const std::string& agentCatalogue)
  : m_stateDir(stateDir), m_requestLogLimit(requestLogLimit), m_agentCatalogue(agentCatalogue)
{
  if (m_stateDir.empty())
  {
    fs::path p = fs::temp_directory_path() / fs::unique_path("zarn-standin-%%%%-%%%%");
    fs::create_directories(p);
    m_stateDir = p.string();
    m_ownsStateDir = true;
  }
  try
  {
    start();
  }
  catch (...)
  {
    // No destructor runs for a half-built server: a failed start (the port
    // still taken, say) must not leave its empty state folder behind.
    if (m_ownsStateDir)
    {
      boost::system::error_code ignored;
      fs::remove_all(m_stateDir, ignored);
    }
    throw;
  }
}

std::unique_ptr<StandInServer> StandInServer::StartWhenPortFree()
{
  for (int attempt = 1;; ++attempt)
  {
    try
    {
      return std::make_unique<StandInServer>();
    }
    catch (const std::exception&)
    {
      if (attempt == 20)
        throw;
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
  }
}

StandInServer::~StandInServer()
{
  stop();
  if (m_ownsStateDir)
  {
    boost::system::error_code ec;
    fs::remove_all(m_stateDir, ec);
  }
}

std::string StandInServer::baseUrl() const
{
  return "http://127.0.0.1:" + std::to_string(kPort);
}

void StandInServer::start()
{
  // Another checkout's tests may hold the fixed port for a moment: a start
  // that finds it taken waits and tries again, up to a minute.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!launch())
  {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("stand-in server exited at start: port 31900 stayed in use");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool StandInServer::launch()
{
  if (m_pid > 0)
    return true;
  // A server that starts anew answers: what this process learnt about the
  // port's silence no longer holds.
  HostCircuitBreaker::Get().reset();
  std::string script = std::string(ZARN_SOURCE_DIR) + "/tools/StandInServer.py";
  std::string ready = m_stateDir + "/ready";
  std::string log = m_stateDir + "/requests.jsonl";
  fs::remove(ready);

  std::string port = std::to_string(kPort);
  // The system's interpreter when there is one: a version manager's shim found
  // first on PATH can cost a second or more per start, and tests start many.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // --exit-with-parent: a test process that is killed takes its stand-in along
  // instead of leaving the fixed port taken.
  std::vector<std::string> args{python,      script, "--port",       port,  "--state-dir",
                                m_stateDir,  "--request-log", log, "--ready-file", ready,
                                "--exit-with-parent"};
  if (m_requestLogLimit > 0)
  {
    args.push_back("--request-log-limit");
    args.push_back(std::to_string(m_requestLogLimit));
  }
  if (!m_agentCatalogue.empty())
  {
    args.push_back("--agent-catalogue");
    args.push_back(m_agentCatalogue);
  }
  m_pid = LaunchStandIn(args);

  // The ready file appears once the socket listens.
  int status = 0;
  if (WaitForStandIn(m_pid, [&] { return fs::exists(ready); }, status, "stand-in server"))
    return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitPortInUse)
    return false;
  throw std::runtime_error("stand-in server exited at start (status " + std::to_string(status) + ")");
}

void StandInServer::stop()
{
  StopStandIn(m_pid);
}

void StandInServer::kill()
{
  KillStandIn(m_pid);
}

void StandInServer::freeze()
{
  if (m_pid > 0)
    ::kill(m_pid, SIGSTOP);
}

void StandInServer::thaw()
{
  if (m_pid > 0)
    ::kill(m_pid, SIGCONT);
}

// The log of one server state folder: the rotated part first, then the live one.
std::vector<RecordedRequest> ReadRequestLog(const std::string& path)
{
  std::vector<RecordedRequest> result;
  StandInServer::ReadRequests(path + ".1", result);
  StandInServer::ReadRequests(path, result);
  return result;
}

std::vector<RecordedRequest> RequestsTo(std::vector<RecordedRequest> requests, const std::string& path)
{
  std::vector<RecordedRequest> result;
  for (auto& r : requests)
    if (r.path == path)
      result.push_back(std::move(r));
  return result;
}

void StandInServer::ReadRequests(const std::string& path, std::vector<RecordedRequest>& result)
{
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
  {
    rapidjson::Document doc;
    doc.Parse(line.c_str());
    // A line still being written, or the marker that opens a rotated log.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("method"))
      continue;
    RecordedRequest r;
    r.method = doc["method"].GetString();
    r.path = doc["path"].GetString();
    r.rawPath = doc["rawPath"].GetString();
    if (doc.HasMember("clientPort") && doc["clientPort"].IsInt())
      r.clientPort = doc["clientPort"].GetInt();
    for (const auto& pair : doc["query"].GetArray())
      r.query.emplace_back(pair[0].GetString(), pair[1].GetString());
    for (auto it = doc["headers"].MemberBegin(); it != doc["headers"].MemberEnd(); ++it)
      r.headers.emplace_back(it->name.GetString(), it->value.GetString());
    result.push_back(std::move(r));
  }
}

std::vector<RecordedRequest> StandInServer::requests() const
{
  // The stand-in writes its log in batches; a running one is asked to write
  // what it holds, so that every request answered so far is in the file.
  if (m_pid > 0)
    control("flush");
  return ReadRequestLog(m_stateDir + "/requests.jsonl");
}

std::vector<RecordedRequest> StandInServer::requestsTo(const std::string& path) const
{
  return RequestsTo(requests(), path);
}

bool StandInServer::waitForRequests(const std::string& path, size_t count, int timeoutMs) const
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline)
  {
    if (requestsTo(path).size() >= count)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return requestsTo(path).size() >= count;
}

std::string SendStandInControl(const std::string& baseUrl, const std::string& query, const std::string& body, bool post,
                               const std::string& what)
{
  CURL* curl = curl_easy_init();
  if (!curl)
    throw std::runtime_error("curl_easy_init failed");
  std::string url = baseUrl + "/__standin/" + query;
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (post)
  {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || status != 200)
    throw std::runtime_error(what + " control failed: " + query);
  return reply;
}

std::string EscapeQueryValue(const std::string& text)
{
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string result = escaped ? escaped : "";
  curl_free(escaped);
  return result;
}

void StandInServer::control(const std::string& query, const std::string& body) const
{
  SendStandInControl(baseUrl(), query, body, !body.empty(), "stand-in server");
}

void StandInServer::refuse(const std::string& path, int status)
{
  control("refuse?path=" + path + "&status=" + std::to_string(status));
}

void StandInServer::slow(const std::string& path, double seconds)
{
  control("slow?path=" + path + "&seconds=" + std::to_string(seconds));
}

void StandInServer::malformed(const std::string& path)
{
  control("malformed?path=" + path);
}

void StandInServer::drop(const std::string& path)
{
  control("drop?path=" + path);
}

void StandInServer::answer(const std::string& path, const std::string& body, int status)
{
  control("body?path=" + EscapeQueryValue(path) + "&status=" + std::to_string(status), body.empty() ? " " : body);
}

void StandInServer::redirect(const std::string& path, const std::string& to)
{
  control("redirect?path=" + EscapeQueryValue(path) + "&to=" + EscapeQueryValue(to));
}

void StandInServer::reset()
{
  control("reset");
}
} // namespace zarn_test
