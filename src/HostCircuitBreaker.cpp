#include "HostCircuitBreaker.h"

#include "Log.h"

namespace
{
std::chrono::steady_clock::time_point Now()
{
  return std::chrono::steady_clock::now();
}
} // namespace

HostCircuitBreaker& HostCircuitBreaker::Get()
{
  static HostCircuitBreaker breaker;
  return breaker;
}

std::string HostCircuitBreaker::ServerOf(const std::string& url)
{
  const std::string::size_type scheme = url.find("://");
  const std::string::size_type start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::string::size_type end = url.find_first_of("/?#", start);
  return url.substr(0, end);
}

HostCircuitBreaker::Permit HostCircuitBreaker::admit(const std::string& url)
{
  Permit permit;
  const std::string server = ServerOf(url);
  std::lock_guard<std::mutex> lock(m_mutex);
  std::shared_ptr<Host>& host = m_hosts[server];
  if (!host)
  {
    host = std::make_shared<Host>();
    host->name = server;
  }
  permit.host = host;
  permit.generation = host->generation.load();
  if (!host->open)
    return permit;
  if (Now() < host->openUntil || host->probing)
  {
    permit.allowed = false;
    return permit;
  }
  host->probing = true;
  permit.probe = true;
  return permit;
}

void HostCircuitBreaker::record(const Permit& permit, bool answered)
{
  if (!permit.allowed || !permit.host)
    return;
  Host& host = *permit.host;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (permit.probe)
    host.probing = false;
  else if (permit.generation != host.generation.load())
    return; // abandoned when the breaker opened: says nothing new
  host.lastAnswered = answered;
  if (answered)
  {
    if (host.open)
      Log::Out(LOG_LEVEL_INFO, "The server at %s answers again.", host.name.c_str());
    host.open = false;
    host.failures = 0;
    return;
  }
  if (!host.open && ++host.failures < kFailuresToOpen)
    return;
  host.open = true;
  host.openUntil = Now() + std::chrono::seconds(kOpenSeconds);
  ++host.generation;
  Log::Out(host.everOpened ? LOG_LEVEL_INFO : LOG_LEVEL_ERROR,
           "The server at %s did not answer %d requests in a row: requests to it fail at once for the next %d s.",
           host.name.c_str(), host.failures, kOpenSeconds);
  host.everOpened = true;
}

bool HostCircuitBreaker::Abandoned(const Permit& permit)
{
  return permit.host && !permit.probe && permit.generation != permit.host->generation.load();
}

bool HostCircuitBreaker::answering(const std::string& url)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_hosts.find(ServerOf(url));
  return found == m_hosts.end() || (!found->second->open && found->second->lastAnswered);
}

void HostCircuitBreaker::reset()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hosts.clear();
}
