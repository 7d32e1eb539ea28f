#include "tests/support/StandInCodecServiceFixture.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace zarn_test
{
namespace
{
size_t CollectBody(char* data, size_t size, size_t count, void* out)
{
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string Escape(const std::string& text)
{
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string result = escaped ? escaped : "";
  curl_free(escaped);
  return result;
}
} // namespace

StandInCodecService::StandInCodecService()
{
  fs::path p = fs::temp_directory_path() / fs::unique_path("zarn-codec-standin-%%%%-%%%%");
  fs::create_directories(p);
  m_stateDir = p.string();
  try
  {
    start();
  }
  catch (...)
  {
    boost::system::error_code ec;
    fs::remove_all(m_stateDir, ec);
    throw;
  }
}

StandInCodecService::~StandInCodecService()
{
  stop();
  boost::system::error_code ec;
  fs::remove_all(m_stateDir, ec);
}

std::string StandInCodecService::baseUrl() const
{
  return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string StandInCodecService::libraryUrl(const std::string& codecFileName) const
{
  return baseUrl() + "/libraries/" + codecFileName;
}

void StandInCodecService::start()
{
  std::string script = std::string(ZARN_SOURCE_DIR) + "/tools/StandInCodecService.py";
  std::string ready = m_stateDir + "/ready";
  std::string log = m_stateDir + "/requests.jsonl";

  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0)
  {
    execlp("python3", "python3", script.c_str(), "--port", "0", "--state-dir", m_stateDir.c_str(), "--request-log",
           log.c_str(), "--ready-file", ready.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  m_pid = pid;

  // The ready file appears, whole, once the socket listens; it carries the port.
  for (int i = 0; i < 1500; ++i)
  {
    std::ifstream in(ready);
    int port = 0;
    if (in >> port && port > 0)
    {
      m_port = port;
      return;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
    {
      m_pid = -1;
      throw std::runtime_error("stand-in codec service exited at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  throw std::runtime_error("stand-in codec service did not start");
}

void StandInCodecService::stop()
{
  if (m_pid <= 0)
    return;
  kill(m_pid, SIGTERM);
  for (int i = 0; i < 500; ++i)
  {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
    {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

std::vector<RecordedRequest> StandInCodecService::requests() const
{
  return ReadRequestLog(m_stateDir + "/requests.jsonl");
}

std::vector<RecordedRequest> StandInCodecService::requestsTo(const std::string& path) const
{
  std::vector<RecordedRequest> result;
  for (auto& r : requests())
    if (r.path == path)
      result.push_back(std::move(r));
  return result;
}

std::string StandInCodecService::control(const std::string& query, const std::string& body, bool post) const
{
  CURL* curl = curl_easy_init();
  if (!curl)
    throw std::runtime_error("curl_easy_init failed");
  std::string url = baseUrl() + "/__standin/" + query;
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
    throw std::runtime_error("stand-in codec service control failed: " + query);
  return reply;
}

std::string StandInCodecService::library(const std::string& codecFileName) const
{
  return control("library?name=" + Escape(codecFileName));
}

void StandInCodecService::setLibrary(const std::string& codecFileName, const std::string& bytes)
{
  control("library?name=" + Escape(codecFileName), bytes, true);
}

void StandInCodecService::fault(const std::string& codecFileName, const std::string& kind)
{
  control("fault?name=" + Escape(codecFileName) + "&kind=" + Escape(kind));
}

void StandInCodecService::refuse(const std::string& path, int status)
{
  control("refuse?path=" + Escape(path) + "&status=" + std::to_string(status));
}

void StandInCodecService::malformed(const std::string& path)
{
  control("malformed?path=" + Escape(path));
}

void StandInCodecService::stall(const std::string& path)
{
  control("stall?path=" + Escape(path));
}

void StandInCodecService::reset()
{
  control("reset");
}
} // namespace zarn_test
