#include "Library/Server/ChangestampAllocator.h"

#include <exception>
#include <mutex>

#include <soci/error.h>

#include "CommonNetwork.h"
#include "HostCircuitBreaker.h"
#include "RunProblems.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"

ChangestampAllocator* ChangestampAllocator::g_allocator = nullptr;

namespace
{
// Bounds how long a save can wait for the server.
constexpr int kChangestampTimeoutSeconds = 5;
std::once_flag g_allocatorOnce;

// The stamp a Reservation holds for its thread, when t_haveReserved.
thread_local bool t_haveReserved = false;
thread_local int64_t t_reserved = 0;
} // namespace

ChangestampAllocator& ChangestampAllocator::Get()
{
  std::call_once(g_allocatorOnce, [] { g_allocator = new ChangestampAllocator(); });
  return *g_allocator;
}

bool ChangestampAllocator::fetch(int64_t& stamp)
{
  // A stamp must never be reused, so its reply is never cached.
  ZarnClientPtr client = ZarnClient::Create(ZarnServerInfo::GetLocal(), ClientProfilePtr(),
                                            kChangestampTimeoutSeconds, ZarnClientFlags_NoCache);
  ZarnContainerPtr container = client->getContainer("/library/changestamp", PageRequest(), ZarnHeaders());
  long value = 0;
  if (!container || !container->get("changestamp", value))
    return false;
  stamp = value;
  return true;
}

int64_t ChangestampAllocator::allocate()
{
  if (t_haveReserved)
  {
    t_haveReserved = false;
    return t_reserved;
  }
  int64_t stamp = 0;
  if (fetch(stamp))
    return stamp;
  // No stamp, no save: when the server is silent (not merely wrong), the
  // run's summary tells the user why nothing was filed.
  const std::string server = HostCircuitBreaker::ServerOf(GetLoopbackUrl("", GetServerPort()));
  if (!HostCircuitBreaker::Get().answering(server))
    RunProblems::Note(RunProblem::ServerUnanswered, server);
  throw soci::soci_error("Unable to allocate a changestamp from the server");
}

ChangestampAllocator::Reservation::Reservation()
{
  if (t_haveReserved)
    return;
  // Without a stamp nothing is reserved and nothing is reported: the save
  // inside the scope asks again and reports the failure where it always did,
  // once.
  try
  {
    if (Get().fetch(t_reserved))
    {
      t_haveReserved = true;
      m_owner = true;
    }
  }
  catch (const std::exception&)
  {
  }
}

ChangestampAllocator::Reservation::~Reservation()
{
  if (m_owner)
    t_haveReserved = false;
}
