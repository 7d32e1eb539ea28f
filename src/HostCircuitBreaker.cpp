/*
 * Keeps one record per server and decides from it whether a request may go out. A caller hands the
 * permit from admit() back to record(), which counts silences, opens the breaker or closes it
 * again; declareDown() opens it directly. The table and the records change under m_mutex, while
 * Abandoned() reads only the atomic generation and so takes no lock.
 */
#include "HostCircuitBreaker.h"

#include "Log.h"

HostCircuitBreaker::HostCircuitBreaker(Clock clock) : m_clock(std::move(clock))
{
}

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

std::shared_ptr<HostCircuitBreaker::Host> HostCircuitBreaker::hostOf(const std::string& url)
{
  const std::string server = ServerOf(url);
  std::shared_ptr<Host>& host = m_hosts[server];
  if (!host)
  {
    host = std::make_shared<Host>();
    host->name = server;
  }
  return host;
}

// The caller must hold m_mutex. Raising generation is what makes earlier permits, which carry a
// lower number, count as abandoned.
void HostCircuitBreaker::open(Host& host, const std::string& why)
{
  host.open = true;
  host.lastAnswered = false;
  host.openUntil = m_clock() + std::chrono::seconds(kOpenSeconds);
  ++host.generation;
  Log::Out(host.everOpened ? LOG_LEVEL_INFO : LOG_LEVEL_ERROR,
           "The server at %s %s: requests to it fail at once for the next %d s.", host.name.c_str(), why.c_str(),
           kOpenSeconds);
  host.everOpened = true;
}

HostCircuitBreaker::Permit HostCircuitBreaker::admit(const std::string& url)
{
  Permit permit;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::shared_ptr<Host> host = hostOf(url);
  permit.host = host;
  permit.generation = host->generation.load();
  if (!host->open)
    return permit;
  // Once the time is up, one request becomes the probe; the others stay refused until record()
  // clears probing.
  if (m_clock() < host->openUntil || host->probing)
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
  // Silences one and two return here and the third opens. After a failed probe the breaker is
  // still open, so it opens again without counting.
  if (!host.open && ++host.failures < kFailuresToOpen)
    return;
  open(host, "did not answer " + std::to_string(kFailuresToOpen) + " requests in a row");
}

void HostCircuitBreaker::declareDown(const std::string& url, const std::string& why)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  std::shared_ptr<Host> host = hostOf(url);
  if (!host->open)
    open(*host, why);
}

bool HostCircuitBreaker::Abandoned(const Permit& permit)
{
  return permit.host && !permit.probe && permit.generation != permit.host->generation.load();
}

bool HostCircuitBreaker::answering(const std::string& url)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_hosts.find(ServerOf(url));
  // A server not in the table is taken to be up.
  return found == m_hosts.end() || (!found->second->open && found->second->lastAnswered);
}

bool HostCircuitBreaker::isOpen(const std::string& url)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_hosts.find(ServerOf(url));
  return found != m_hosts.end() && found->second->open;
}

void HostCircuitBreaker::reset()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // Permits still held keep their Host alive through the shared_ptr.
  m_hosts.clear();
}
