#pragma once
// Whether the server is starting, running or stopping, and the gate through
// which every child-job launch passes: launches are refused once the server
// is stopping, and a launch in progress and a change of state never overlap
// (both hold m_startProcessMutex).
//
// The state learns of start-up and shut-down as a sink of the server events;
// the owner may also stop launches directly with signalShutdown. One per
// process (Get), created on first use and never destroyed.
//
// Lock order: m_startProcessMutex before the job manager's map mutex.

#include <mutex>

#include "IServerEventSink.h"

class ServerState : public IServerEventSink
{
public:
  enum State
  {
    Starting = 0,
    Running = 1,
    Stopping = 2
  };

  static ServerState& Get();

  void onServerStartup() override;
  void onServerShutdown() override;
  void signalShutdown();

  // Only through a ServerStateLock, which holds the mutex.
  bool canLaunchProcess() const { return m_currentServerState != Stopping; }
  State currentState();

private:
  friend class ServerStateLock;
  ServerState();
  ~ServerState() override = default;

  static ServerState* GetSingleton();
  static ServerState* CreateSingletonStatic();
  static ServerState*& GetSingletonPointerRef();

  void setState(State state);

  std::mutex m_startProcessMutex;
  State m_currentServerState = Starting;
};

// Holds the launch gate for its lifetime.
class ServerStateLock
{
public:
  ServerStateLock();
  ServerStateLock(const ServerStateLock&) = delete;
  ServerStateLock& operator=(const ServerStateLock&) = delete;

  bool canLaunchProcess() const;

private:
  std::lock_guard<std::mutex> m_guardServerState;
};
