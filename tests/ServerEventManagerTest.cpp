/*
 * Checks how the single ServerEventManager delivers events to sinks registered under an event
 * name, and how it keeps the time at which an event was last raised. A recording sink turns each
 * hook call into a line of text for comparison, and a scoped helper removes the sink when the test
 * ends. The tests share one manager, so recorded times carry over from one to the next; checks
 * that expect a time of zero therefore use names that are not raised here.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServerEventManager.h"
#include "tests/support/BoundedWait.h"

namespace
{
// Records every hook it receives as text; an optional action runs inside the hook.
class RecordingSink : public IServerEventSink
{
public:
  // Runs on the raising thread after the call has been recorded, so an action that reads calls()
  // already finds its own entry. It has to be set before the event is raised.
  std::function<void()> duringHook;

  void onLibrarySectionChanged(int sectionId, LibrarySectionChangeType change, int itemsAdded,
                               int itemsDeleted) override
  {
    record("changed " + std::to_string(sectionId) + " " + ToString(change) + " " + std::to_string(itemsAdded) +
           " " + std::to_string(itemsDeleted));
  }
  void onLibrarySectionDeleted(int sectionId, const std::string& uuid) override
  {
    record("deleted " + std::to_string(sectionId) + " " + uuid);
  }
  void onLogRotated() override { record("rotated"); }
  void onPreferenceModified(const std::string& name) override { record("pref " + name); }
  void onServerStartup() override { record("startup"); }
  void onServerShutdown() override { record("shutdown"); }

  std::vector<std::string> calls() const
  {
    // The copy is made under the lock, so a caller can compare it while other threads go on
    // recording.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

private:
  void record(const std::string& call)
  {
    {
      // The inner block frees the mutex before the action runs. The action may read calls() or
      // raise an event that comes back to this sink, and either would block for ever on a mutex
      // this thread still held.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back(call);
    }
    if (duringHook)
      duringHook();
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

// Registers a sink for the span of a test, so no stack sink outlives it in the manager.
class ScopedSink
{
public:
  // The sink has to be declared before this object, so that it is destroyed after it has been
  // unregistered.
  ScopedSink(const std::string& eventName, IServerEventSink* sink) : m_eventName(eventName), m_sink(sink)
  {
    ServerEventManager::Get().registerSink(eventName, sink);
  }
  // Some tests have already removed the sink by now, so this relies on a second unregistering
  // having no effect.
  ~ScopedSink() { ServerEventManager::Get().unregisterSink(m_eventName, m_sink); }
  // A copy would unregister the same sink when it ended, while the first object still counted on
  // it.
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

private:
  std::string m_eventName;
  IServerEventSink* m_sink;
};

// Besides being short, Calls({...}) keeps commas inside parentheses, which the test macros need,
// as braces alone do not protect them.
typedef std::vector<std::string> Calls;
ServerEventManager& Events()
{
  return ServerEventManager::Get();
}
} // namespace

TEST(ServerEventManagerTest, GetReturnsOneManager)
{
  EXPECT_EQ(&ServerEventManager::Get(), &ServerEventManager::Get());
}

TEST(ServerEventManagerTest, RaiseWithoutSinkRecordsItsTime)
{
  const struct
  {
    const char* name;
    std::function<void()> raise;
  } cases[] = {
      {"zarn.event.log.rotated", [] { Events().notifyLogRotated(); }},
      {"zarn.event.preferences.modified", [] { Events().notifyPreferenceModified("logDebug"); }},
      {"zarn.event.library.section.changed",
       [] { Events().notifyLibrarySectionChanged(3, LibrarySectionItemsDeleted, 0, 1); }},
      {"zarn.event.library.section.deleted", [] { Events().notifyLibrarySectionDeleted(3, "uuid-3"); }},
      {"zarn.event.server.startup", [] { Events().notifyServerStartup(); }},
      {"zarn.event.server.shutdown", [] { Events().notifyServerShutdown(); }},
  };
  for (const auto& c : cases)
  {
    // The clock counts whole seconds, so the recorded time is held between two readings; a tick
    // during the call then does no harm.
    const time_t before = time(nullptr);
    c.raise();
    const time_t after = time(nullptr);
    EXPECT_GE(Events().getLastEventTime(c.name), before) << c.name;
    EXPECT_LE(Events().getLastEventTime(c.name), after) << c.name;
  }
}

TEST(ServerEventManagerTest, RegisteringOrUnknownNamesLeaveTheTimeAtZero)
{
  RecordingSink sink;
  ScopedSink registered("zarn.event.registered.only", &sink);
  // Zero means that the event has not been raised. Registering a sink must not count as raising.
  EXPECT_EQ(0, Events().getLastEventTime("zarn.event.registered.only"));
  EXPECT_EQ(0, Events().getLastEventTime("zarn.event.never.seen"));
  // Removing a sink from a name that has none must do nothing, and must not record a time either.
  Events().unregisterSink("zarn.event.never.registered", &sink);
  EXPECT_EQ(0, Events().getLastEventTime("zarn.event.never.registered"));
  EXPECT_TRUE(sink.calls().empty());
}

TEST(ServerEventManagerTest, EachHookReceivesItsArgumentsAndOnlyItsEvent)
{
  // Each event has its own sink, so a hook delivered to the wrong one would show as an extra line
  // there.
  RecordingSink changed, deleted, prefs;
  ScopedSink a("zarn.event.library.section.changed", &changed);
  ScopedSink b("zarn.event.library.section.deleted", &deleted);
  ScopedSink c("zarn.event.preferences.modified", &prefs);

  Events().notifyLibrarySectionChanged(7, LibrarySectionItemsViewed, 2, 5);
  Events().notifyLibrarySectionDeleted(9, "abc-def");
  Events().notifyPreferenceModified("FriendlyName");
  // No sink here is registered for this event, so none of the three lists may grow.
  Events().notifyLogRotated();

  EXPECT_EQ(Calls({"changed 7 ItemsViewed 2 5"}), changed.calls());
  EXPECT_EQ(Calls({"deleted 9 abc-def"}), deleted.calls());
  EXPECT_EQ(Calls({"pref FriendlyName"}), prefs.calls());
}

TEST(ServerEventManagerTest, SinkRegisteredTwiceReceivesOnceAndNothingAfterUnregistering)
{
  RecordingSink sink;
  ScopedSink registered("zarn.event.log.rotated", &sink);
  // The same pointer under the same name is kept once. That is why one raise gives one line, and
  // why the single removal below is enough to stop delivery.
  Events().registerSink("zarn.event.log.rotated", &sink);
  Events().notifyLogRotated();
  EXPECT_EQ(Calls({"rotated"}), sink.calls());

  Events().unregisterSink("zarn.event.log.rotated", &sink);
  Events().notifyLogRotated();
  EXPECT_EQ(Calls({"rotated"}), sink.calls());
}

TEST(ServerEventManagerTest, SinksAreCalledInPointerOrder)
{
  // Array elements lie at rising addresses, so pointer order is index order: 0, 1, 2. They are
  // registered as 2, 0, 1, so delivery in order of registration would fail the test.
  RecordingSink sinks[3];
  std::vector<const RecordingSink*> order;
  for (auto* sink : {&sinks[2], &sinks[0], &sinks[1]})
    sink->duringHook = [&order, sink] { order.push_back(sink); };
  ScopedSink a("zarn.event.log.rotated", &sinks[2]);
  ScopedSink b("zarn.event.log.rotated", &sinks[0]);
  ScopedSink c("zarn.event.log.rotated", &sinks[1]);
  Events().notifyLogRotated();
  EXPECT_EQ((std::vector<const RecordingSink*>{&sinks[0], &sinks[1], &sinks[2]}), order);
}

TEST(ServerEventManagerTest, HooksRunOutsideTheManagersLock)
{
  RecordingSink sink;
  // Another thread uses the manager while the hook runs: were the raising
  // thread still holding the lock, that thread would block until the timeout.
  sink.duringHook = [] {
    // Listens to a different event from the outer sink, so the raise in the thread does not start
    // this hook again. The thread is joined inside the bounded call, before this local sink goes
    // away.
    RecordingSink other;
    zarn_test::RunWithin(
        "manager call from another thread during a hook",
        [&] {
          std::thread caller([&] {
            Events().registerSink("zarn.event.preferences.modified", &other);
            Events().notifyPreferenceModified("LogVerbose");
            Events().unregisterSink("zarn.event.preferences.modified", &other);
          });
          caller.join();
        },
        std::chrono::seconds(5));
    EXPECT_EQ(Calls({"pref LogVerbose"}), other.calls());
  };
  ScopedSink registered("zarn.event.log.rotated", &sink);
  Events().notifyLogRotated();
  EXPECT_EQ(Calls({"rotated"}), sink.calls());
}

TEST(ServerEventManagerTest, HookMayUnregisterItselfAndRaiseAnotherEvent)
{
  RecordingSink sink;
  sink.duringHook = [&] {
    // Limits the action to the first call. The rotation records one line, so the hook removes
    // itself and raises the preference event. That reaches the same sink and records a second
    // line, and with two lines the action does nothing more.
    if (sink.calls().size() == 1)
    {
      Events().unregisterSink("zarn.event.log.rotated", &sink);
      Events().notifyPreferenceModified("logTokens");
    }
  };
  ScopedSink rotated("zarn.event.log.rotated", &sink);
  ScopedSink modified("zarn.event.preferences.modified", &sink);
  zarn_test::RunWithin("raise", [] { Events().notifyLogRotated(); });
  // The sink is no longer registered for this event, so the list stays at two lines.
  Events().notifyLogRotated();
  EXPECT_EQ(Calls({"rotated", "pref logTokens"}), sink.calls());
}

TEST(ServerEventManagerTest, ThrowingHookStopsTheDeliveryAfterTheTimeIsRecorded)
{
  RecordingSink sinks[2];
  // Sinks are called in pointer order, so this one comes first and its exception keeps the second
  // from being reached. The exception passes through the manager to the code that raised the
  // event.
  sinks[0].duringHook = [] { throw std::runtime_error("sink failed"); };
  ScopedSink a("zarn.event.server.shutdown", &sinks[0]);
  ScopedSink b("zarn.event.server.shutdown", &sinks[1]);
  EXPECT_THROW(Events().notifyServerShutdown(), std::runtime_error);
  EXPECT_NE(0, Events().getLastEventTime("zarn.event.server.shutdown"));
  EXPECT_EQ(Calls({"shutdown"}), sinks[0].calls());
  EXPECT_TRUE(sinks[1].calls().empty());
}

TEST(ServerEventManagerTest, ChangeTypeNames)
{
  // The named values above zero are powers of two, but only single ones have a name: 3, which is 1
  // + 2, gives Unknown and not a joined text. The same goes for 32 and -1, which lie outside the
  // named values.
  const struct
  {
    int change;
    const char* name;
  } cases[] = {{0, "None"},          {1, "ItemsAdded"},    {2, "ItemsDeleted"}, {4, "ItemsViewed"},
               {8, "ItemsUnviewed"}, {16, "ItemsSkipped"}, {3, "Unknown"},      {32, "Unknown"},
               {-1, "Unknown"}};
  // ToString returns a C string, so the text has to be compared; EXPECT_EQ would compare the
  // pointers.
  for (const auto& c : cases)
    EXPECT_STREQ(c.name, ToString(static_cast<LibrarySectionChangeType>(c.change))) << c.change;
}
