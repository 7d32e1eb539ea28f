#pragma once
// A fixed set of open SQLite sessions that threads lease one at a time.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "Log.h"

namespace soci
{
class session;
}

class ConnectionPool
{
public:
  struct ConnectionPoolSession
  {
    thread_id threadId = nullptr;
    bool free = true;
    std::shared_ptr<soci::session> session;
  };

  explicit ConnectionPool(std::size_t size);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Waits until a slot is free. Throws once the pool has been shut down, so a
  // thread that comes late never waits for a slot that will not come back.
  std::size_t lease();
  void giveBack(std::size_t index);

  // Read without the mutex: the slot list only changes in shutdownAll.
  soci::session* at(std::size_t index) const { return m_sessions[index].session.get(); }
  std::size_t size() const { return m_sessions.size(); }

  bool allSessionsAllocatedByThread(thread_id thread) const;
  std::size_t freeSessions() const;
  void shutdownAll();
  bool isShutDown() const;

private:
  bool findFreeSession(std::size_t& index) const;

  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<ConnectionPoolSession> m_sessions;
  bool m_shutDown = false;
};
