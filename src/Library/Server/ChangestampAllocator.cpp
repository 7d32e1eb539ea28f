#include "Library/Server/ChangestampAllocator.h"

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
} // namespace

ChangestampAllocator& ChangestampAllocator::Get()
{
  std::call_once(g_allocatorOnce, [] { g_allocator = new ChangestampAllocator(); });
  return *g_allocator;
}

int64_t ChangestampAllocator::allocate()
{
  // A stamp must never be reused, so its reply is never cached.
  ZarnClientPtr client = ZarnClient::Create(ZarnServerInfo::GetLocal(), ClientProfilePtr(),
                                            kChangestampTimeoutSeconds, ZarnClientFlags_NoCache);
  ZarnContainerPtr container = client->getContainer("/library/changestamp", PageRequest(), ZarnHeaders());
  long stamp = 0;
  if (container && container->get("changestamp", stamp))
    return stamp;
  // No stamp, no save: when the server is silent (not merely wrong), the
  // run's summary tells the user why nothing was filed.
  const std::string server = HostCircuitBreaker::ServerOf(GetLoopbackUrl("", GetServerPort()));
  if (!HostCircuitBreaker::Get().answering(server))
    RunProblems::Note(RunProblem::ServerUnanswered, server);
  throw soci::soci_error("Unable to allocate a changestamp from the server");
}
