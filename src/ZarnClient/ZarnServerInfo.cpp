/*
 * Keeps the one record of this machine's server for the whole process and answers whether an id
 * means that server. The first request builds the record from the machine identifier, the loopback
 * URL and a preference; later requests get a reference to the same object.
 */
#include "ZarnClient/ZarnServerInfo.h"

#include <memory>
#include <mutex>
#include <utility>

#include "MachineId.h"
#include "CommonNetwork.h"
#include "Preferences.h"

const char* const kLocalServerSentinelId = "0000000000000000100000000000000000000000";
const char* const kOnlineServiceSentinelId = "ffffffffffffffffefffffffffffffffffffffff";

namespace
{
std::unique_ptr<ZarnServerInfo> g_localServerInfo;
std::once_flag g_localServerInfoOnce;
} // namespace

ZarnServerInfo::ZarnServerInfo(std::string id_, std::string url_, std::string accessToken_, std::string name_,
                               bool owned_, bool local_)
    : id(std::move(id_)), url(std::move(url_)), accessToken(std::move(accessToken_)), name(std::move(name_)),
      owned(owned_), local(local_)
{
}

const ZarnServerInfo& ZarnServerInfo::GetLocal()
{
  // Threads that arrive during the first build wait here until it ends. Should the build throw,
  // the flag stays unset and the next call tries again.
  std::call_once(g_localServerInfoOnce, [] {
    g_localServerInfo = std::make_unique<ZarnServerInfo>(GetMachineIdentifier(), GetLoopbackUrl("", GetServerPort()),
                                                         Preferences::Get().getStringValue("ZarnOnlineToken"), "",
                                                         true, true);
  });
  return *g_localServerInfo;
}

bool IsLocalMachineId(const std::string& id)
{
  // The sentinel is compared first, so asking about it does not build the record.
  return id == kLocalServerSentinelId || id == ZarnServerInfo::GetLocal().id;
}
