/*
 * Keeps the one process-wide record of the server's phase, whose constructor subscribes it to the
 * start-up and shut-down events. The event callbacks and signalShutdown all write the phase
 * through setState, under the mutex that a ServerStateLock holds while launch code asks
 * canLaunchProcess.
 */
#include "ServerState.h"

#include "ServerEventManager.h"

ServerState*& ServerState::GetSingletonPointerRef()
{
  static ServerState* s_state = nullptr;
  return s_state;
}

ServerState* ServerState::CreateSingletonStatic()
{
  // Never destroyed: the event manager keeps a pointer to it as a sink.
  GetSingletonPointerRef() = new ServerState();
  return GetSingletonPointerRef();
}

ServerState* ServerState::GetSingleton()
{
  static std::once_flag s_once;
  // Threads that race on first use wait here until the constructor has returned, so none of them
  // reads a null pointer.
  std::call_once(s_once, [] { CreateSingletonStatic(); });
  return GetSingletonPointerRef();
}

ServerState& ServerState::Get()
{
  return *GetSingleton();
}

ServerState::ServerState()
{
  ServerEventManager::Get().registerSink(kEventServerStartup, this);
  ServerEventManager::Get().registerSink(kEventServerShutdown, this);
}

void ServerState::setState(State state)
{
  std::lock_guard<std::mutex> lock(m_startProcessMutex);
  m_currentServerState = state;
}

void ServerState::onServerStartup()
{
  setState(Running);
}

void ServerState::onServerShutdown()
{
  setState(Stopping);
}

void ServerState::signalShutdown()
{
  setState(Stopping);
}

ServerState::State ServerState::currentState()
{
  // Takes the mutex itself, and std::mutex is not recursive: a thread that holds a ServerStateLock
  // must not call this or setState.
  std::lock_guard<std::mutex> lock(m_startProcessMutex);
  return m_currentServerState;
}

ServerStateLock::ServerStateLock() : m_guardServerState(ServerState::Get().m_startProcessMutex) {}

bool ServerStateLock::canLaunchProcess() const
{
  return ServerState::Get().canLaunchProcess();
}
