#pragma once
// The in-process event bus: components raise named events, registered sinks
// receive them through their hooks, and the time each event was last raised
// is remembered (also when nobody listens).
//
// Thread safety: any thread may register, unregister, query or raise. The lock
// guards only the event table; hooks run after it is released, on the raising
// thread, over a copy of the sinks taken under it, so a hook may register,
// unregister or raise without deadlock and a slow sink holds up no other raiser.

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "IServerEventSink.h"

extern const char* const kEventLibrarySectionChanged; // "zarn.event.library.section.changed"
extern const char* const kEventLibrarySectionDeleted; // "zarn.event.library.section.deleted"
extern const char* const kEventLogRotated;            // "zarn.event.log.rotated"
extern const char* const kEventPreferencesModified;   // "zarn.event.preferences.modified"
extern const char* const kEventServerStartup;         // "zarn.event.server.startup"
extern const char* const kEventServerShutdown;        // "zarn.event.server.shutdown"

// "ItemsAdded" and so on; "Unknown" for any other value, combinations included.
const char* ToString(LibrarySectionChangeType change);

class ServerEventManager
{
public:
  static ServerEventManager& Get();

  // Registering a sink twice for one event keeps one entry. The manager never owns a sink.
  void registerSink(const std::string& eventName, IServerEventSink* sink);
  void unregisterSink(const std::string& eventName, IServerEventSink* sink);
  // When the event was last raised; 0 when never (querying records nothing).
  time_t getLastEventTime(const std::string& eventName);

  void notifyLibrarySectionChanged(int sectionId, LibrarySectionChangeType change, int itemsAdded,
                                   int itemsDeleted);
  void notifyLibrarySectionDeleted(int sectionId, const std::string& uuid);
  void notifyLogRotated();
  void notifyPreferenceModified(const std::string& preferenceName);
  void notifyServerStartup();
  void notifyServerShutdown();

private:
  struct EventContext
  {
    time_t last = 0;
    std::set<IServerEventSink*> sinks;
  };
  typedef std::shared_ptr<EventContext> EventContextPtr;

  ServerEventManager() = default;
  ServerEventManager(const ServerEventManager&) = delete;
  ServerEventManager& operator=(const ServerEventManager&) = delete;

  static ServerEventManager* GetSingleton();
  static ServerEventManager* CreateSingletonStatic();
  static ServerEventManager*& GetSingletonPointerRef();

  EventContextPtr findOrCreateEvent(const std::string& eventName);
  // Stamps the event with the current time and returns its sinks as they are now.
  std::set<IServerEventSink*> recordRaise(const std::string& eventName);
  template <typename Hook, typename... Args>
  void raise(const std::string& eventName, Hook hook, const Args&... args);

  std::map<std::string, EventContextPtr> m_sinks;
  std::recursive_mutex m_lock;
};
