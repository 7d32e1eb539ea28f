#pragma once
// What a server says about itself in the attributes of its root container
// (the reply to "/"): machine identifier, display name, the account it is
// signed in with and three switches. GetServerProperties hands out one record
// per server URL, read once and kept for ten minutes; a server that does not
// answer gives an empty pointer and is asked again next time.
//
// Threads: initialize reads the server at most once per record (the flag is
// tested before and after m_initLock); after that the fields never change and
// any thread may read them. Two threads that miss the same URL at once each
// build a record; the later one stays in the cache.

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ServerProperties;
typedef std::shared_ptr<ServerProperties> ServerPropertiesPtr;

class ServerProperties
{
public:
  // The token takes no part in the cache key: a second caller with another
  // token for the same URL receives the first caller's record.
  static ServerPropertiesPtr GetServerProperties(const std::string& url, const std::string& accessToken);

  ServerProperties(const std::string& url, const std::string& accessToken);
  // Reads the root container once; true when the attributes are read.
  bool initialize();

  // Test hooks on the process-wide cache.
  static void ClearCache();
  static void SetCacheClock(std::function<time_t()> clock);

  const std::string url;
  const std::string accessToken;
  std::string id;             // "machineIdentifier"
  std::string name;           // "friendlyName"
  std::string myZarnUsername; // "myZarnUsername"
  bool allowMediaDeletion = false;
  bool isMultiUser = false;
  bool isSecondary = false; // "serverClass" is exactly "secondary"

private:
  std::mutex m_initLock;
  std::atomic<bool> m_initialized{false};
};
