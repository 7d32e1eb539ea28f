/*
 * Keeps one record per event name, with its sinks and last raise time, and calls a hook on each
 * sink when the event is raised. Each notify method pairs an event name with its hook and hands
 * both to raise, which gets a snapshot of the sinks from recordRaise and delivers to it unlocked.
 * m_lock covers each access to m_sinks and the records in it.
 */
#include "ServerEventManager.h"

// These strings are the lookup keys: a sink registered under any other text gets an entry that no
// notify method here raises.
const char* const kEventLibrarySectionChanged = "zarn.event.library.section.changed";
const char* const kEventLibrarySectionDeleted = "zarn.event.library.section.deleted";
const char* const kEventLogRotated = "zarn.event.log.rotated";
const char* const kEventPreferencesModified = "zarn.event.preferences.modified";
const char* const kEventServerStartup = "zarn.event.server.startup";
const char* const kEventServerShutdown = "zarn.event.server.shutdown";

const char* ToString(LibrarySectionChangeType change)
{
  switch (change)
  {
  case LibrarySectionItemsNone: return "None";
  case LibrarySectionItemsAdded: return "ItemsAdded";
  case LibrarySectionItemsDeleted: return "ItemsDeleted";
  case LibrarySectionItemsViewed: return "ItemsViewed";
  case LibrarySectionItemsUnviewed: return "ItemsUnviewed";
  case LibrarySectionItemsSkipped: return "ItemsSkipped";
  }
  return "Unknown";
}

// A function-local static is ready on first use, even when a static initialiser elsewhere asks for
// the manager.
ServerEventManager*& ServerEventManager::GetSingletonPointerRef()
{
  static ServerEventManager* s_manager = nullptr;
  return s_manager;
}

// Every call allocates a manager and overwrites the pointer, so it must run only through the once
// flag in GetSingleton.
ServerEventManager* ServerEventManager::CreateSingletonStatic()
{
  GetSingletonPointerRef() = new ServerEventManager();
  return GetSingletonPointerRef();
}

ServerEventManager* ServerEventManager::GetSingleton()
{
  static std::once_flag s_once;
  std::call_once(s_once, [] { CreateSingletonStatic(); });
  return GetSingletonPointerRef();
}

ServerEventManager& ServerEventManager::Get()
{
  return *GetSingleton();
}

// Locks again under callers that already hold m_lock, which is why the mutex is recursive.
ServerEventManager::EventContextPtr ServerEventManager::findOrCreateEvent(const std::string& eventName)
{
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  EventContextPtr& context = m_sinks[eventName];
  if (!context)
    context = std::make_shared<EventContext>();
  return context;
}

void ServerEventManager::registerSink(const std::string& eventName, IServerEventSink* sink)
{
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  findOrCreateEvent(eventName)->sinks.insert(sink);
}

void ServerEventManager::unregisterSink(const std::string& eventName, IServerEventSink* sink)
{
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto event = m_sinks.find(eventName);
  if (event != m_sinks.end())
    event->second->sinks.erase(sink);
}

// Uses find because operator[] would add an entry. An event that has sinks but was not raised yet
// also gives 0.
time_t ServerEventManager::getLastEventTime(const std::string& eventName)
{
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto event = m_sinks.find(eventName);
  return event == m_sinks.end() ? 0 : event->second->last;
}

// The stamp is set before delivery, so a hook that asks for the last time already sees the current
// raise.
std::set<IServerEventSink*> ServerEventManager::recordRaise(const std::string& eventName)
{
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  EventContextPtr context = findOrCreateEvent(eventName);
  context->last = time(nullptr);
  return context->sinks;
}

// Sinks run in pointer order, not registration order, and an exception from one skips the rest. A
// sink unregistered during delivery may still be called from the copy, so it must outlive raises
// in progress.
template <typename Hook, typename... Args>
void ServerEventManager::raise(const std::string& eventName, Hook hook, const Args&... args)
{
  // The copy is delivered after the lock is gone: hooks may take their time
  // or call back into the manager.
  for (IServerEventSink* sink : recordRaise(eventName))
    (sink->*hook)(args...);
}

// The time is kept per event name, not per section: changes to sections 3 and 7 update the same
// stamp.
void ServerEventManager::notifyLibrarySectionChanged(int sectionId, LibrarySectionChangeType change, int itemsAdded,
                                                     int itemsDeleted)
{
  raise(kEventLibrarySectionChanged, &IServerEventSink::onLibrarySectionChanged, sectionId, change, itemsAdded,
        itemsDeleted);
}

void ServerEventManager::notifyLibrarySectionDeleted(int sectionId, const std::string& uuid)
{
  raise(kEventLibrarySectionDeleted, &IServerEventSink::onLibrarySectionDeleted, sectionId, uuid);
}

void ServerEventManager::notifyLogRotated()
{
  raise(kEventLogRotated, &IServerEventSink::onLogRotated);
}

// One event serves all preferences, so a sink tells them apart by preferenceName.
void ServerEventManager::notifyPreferenceModified(const std::string& preferenceName)
{
  raise(kEventPreferencesModified, &IServerEventSink::onPreferenceModified, preferenceName);
}

void ServerEventManager::notifyServerStartup()
{
  raise(kEventServerStartup, &IServerEventSink::onServerStartup);
}

void ServerEventManager::notifyServerShutdown()
{
  raise(kEventServerShutdown, &IServerEventSink::onServerShutdown);
}
