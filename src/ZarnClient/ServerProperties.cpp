/*
 * Reads a server's root container through a ZarnClient and shares the resulting record
 * process-wide, keyed by URL. GetServerProperties tries the cache first; on a miss it builds a
 * record, initializes it and stores it only if that worked, so a failure is never cached.
 */
#include "ZarnClient/ServerProperties.h"

#include "Log.h"
#include "ZarnClient/SimpleCache.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"

namespace
{
constexpr int kPropertiesLifetimeSeconds = 600;
constexpr int kPurgeAfterFinds = 10;
constexpr int kRootTimeoutSeconds = 10;

SimpleCache<std::string, ServerPropertiesPtr>& ServerPropsCache()
{
  // Built on first use, which C++ makes thread-safe and independent of the order in which globals
  // are initialized.
  static SimpleCache<std::string, ServerPropertiesPtr> g_serverPropsCache(kPropertiesLifetimeSeconds,
                                                                          kPurgeAfterFinds);
  return g_serverPropsCache;
}

bool NonZero(const ZarnContainer& root, const char* name)
{
  // A missing attribute reads as false; any number but 0 reads as true.
  int value = 0;
  return root.get(name, value) && value != 0;
}
} // namespace

ServerPropertiesPtr ServerProperties::GetServerProperties(const std::string& url, const std::string& accessToken)
{
  ServerPropertiesPtr properties;
  if (ServerPropsCache().find(url, properties))
    return properties;
  properties = std::make_shared<ServerProperties>(url, accessToken);
  if (!properties->initialize())
    return ServerPropertiesPtr();
  ServerPropsCache().insert(url, properties);
  return properties;
}

ServerProperties::ServerProperties(const std::string& url_, const std::string& accessToken_)
    : url(url_), accessToken(accessToken_)
{
}

bool ServerProperties::initialize()
{
  if (m_initialized.load(std::memory_order_acquire))
    return true;
  std::lock_guard<std::mutex> lock(m_initLock);
  // Another thread may have finished while this one waited. The mutex already orders the fields,
  // so a relaxed load is enough.
  if (m_initialized.load(std::memory_order_relaxed))
    return true;

  ZarnServerInfo server("", url, accessToken, "", false, false);
  ZarnClientPtr client = ZarnClient::Create(server, ClientProfilePtr(), kRootTimeoutSeconds, ZarnClientFlags_None);
  ZarnContainerPtr root = client->getContainer("/");
  // On failure the flag stays unset, so a later call on the same record tries again.
  if (!root)
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to contact server %s", url.c_str());
    return false;
  }
  root->get("machineIdentifier", id);
  root->get("friendlyName", name);
  root->get("myZarnUsername", myZarnUsername);
  allowMediaDeletion = NonZero(*root, "allowMediaDeletion");
  isMultiUser = NonZero(*root, "multiuser");
  std::string serverClass;
  isSecondary = root->get("serverClass", serverClass) && serverClass == "secondary";
  // Published last: a reader that sees the flag sees every field.
  m_initialized.store(true, std::memory_order_release);
  return true;
}

void ServerProperties::ClearCache()
{
  // The root reply may stay in ZarnClient's document cache for up to 30 seconds, so a record
  // rebuilt at once can repeat the old values.
  ServerPropsCache().clear();
}

void ServerProperties::SetCacheClock(std::function<time_t()> clock)
{
  ServerPropsCache().setClock(std::move(clock));
}
