#include "tests/support/StandInCodecServiceFixture.h"

#include <fstream>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "tests/support/StandInProcess.h"

namespace fs = boost::filesystem;

namespace zarn_test
{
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
    // No destructor runs when a constructor throws, so the folder is removed here; the error_code
    // overload keeps a failed removal from replacing the first exception.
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

  m_pid = LaunchStandIn({"python3", script, "--port", "0", "--state-dir", m_stateDir, "--request-log", log,
                          "--ready-file", ready});

  // The ready file appears, whole, once the socket listens; it carries the port.
  auto readPort = [&] {
    // Opened afresh on each poll: while the file is missing the extraction fails and the wait goes
    // on.
    std::ifstream in(ready);
    int port = 0;
    if (in >> port && port > 0)
    {
      m_port = port;
      return true;
    }
    return false;
  };
  int status = 0;
  // False means the child ended by itself; a timeout throws from inside WaitForStandIn.
  if (!WaitForStandIn(m_pid, readPort, status, "stand-in codec service"))
    throw std::runtime_error("stand-in codec service exited at start");
}

void StandInCodecService::stop()
{
  StopStandIn(m_pid);
}

std::vector<RecordedRequest> StandInCodecService::requests() const
{
  return ReadRequestLog(m_stateDir + "/requests.jsonl");
}

std::vector<RecordedRequest> StandInCodecService::requestsTo(const std::string& path) const
{
  return RequestsTo(requests(), path);
}

std::string StandInCodecService::control(const std::string& query, const std::string& body, bool post) const
{
  return SendStandInControl(baseUrl(), query, body, post, "stand-in codec service");
}

std::string StandInCodecService::library(const std::string& codecFileName) const
{
  return control("library?name=" + EscapeQueryValue(codecFileName));
}

void StandInCodecService::setLibrary(const std::string& codecFileName, const std::string& bytes)
{
  // Differs from library() in being a POST; post is passed as true so that empty bytes are sent as
  // one too.
  control("library?name=" + EscapeQueryValue(codecFileName), bytes, true);
}

void StandInCodecService::fault(const std::string& codecFileName, const std::string& kind)
{
  // Escaping keeps a name such as "a&b" one value: it travels as a%26b and cannot begin another
  // argument.
  control("fault?name=" + EscapeQueryValue(codecFileName) + "&kind=" + EscapeQueryValue(kind));
}

void StandInCodecService::refuse(const std::string& path, int status)
{
  control("refuse?path=" + EscapeQueryValue(path) + "&status=" + std::to_string(status));
}

void StandInCodecService::malformed(const std::string& path)
{
  control("malformed?path=" + EscapeQueryValue(path));
}

void StandInCodecService::stall(const std::string& path)
{
  control("stall?path=" + EscapeQueryValue(path));
}

void StandInCodecService::reset()
{
  control("reset");
}
} // namespace zarn_test
