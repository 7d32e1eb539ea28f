/*
 * Hands out slots of a fixed list under one mutex: lease sleeps on the condition until a slot is
 * free, and giveBack frees it and wakes one waiter. The constructor creates the sessions without
 * opening them. After shutdownAll the list is empty, a lease throws and a return is ignored.
 */
#include "Library/Database/ConnectionPool.h"

#include <cassert>
#include <stdexcept>

#include <soci/soci.h>

ConnectionPool::ConnectionPool(std::size_t size)
{
  assert(size > 0);
  m_sessions.resize(size);
  for (auto& slot : m_sessions)
    slot.session = std::make_shared<soci::session>();
}

ConnectionPool::~ConnectionPool() = default;

// The caller must hold m_mutex. The lowest free slot wins; index is left alone when none is free.
bool ConnectionPool::findFreeSession(std::size_t& index) const
{
  for (std::size_t i = 0; i < m_sessions.size(); ++i)
  {
    if (m_sessions[i].free)
    {
      index = i;
      return true;
    }
  }
  return false;
}

std::size_t ConnectionPool::lease()
{
  std::unique_lock<std::mutex> lock(m_mutex);
  std::size_t index = 0;
  // Checked again after each wake, since another thread may have taken the slot first.
  while (!m_shutDown && !findFreeSession(index))
    m_cond.wait(lock);
  if (m_shutDown)
    throw std::runtime_error("The database has been shut down: no session can be leased");

  m_sessions[index].free = false;
  m_sessions[index].threadId = GetThreadID();
  return index;
}

void ConnectionPool::giveBack(std::size_t index)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A lease can outlast shutdownAll, so a late return may find no slots.
    if (m_sessions.empty())
      return;
    assert(index < m_sessions.size());
    if (index >= m_sessions.size())
      return;
    m_sessions[index].free = true;
    m_sessions[index].threadId = nullptr;
  }
  m_cond.notify_one();
}

// Also true for an empty list, as after shutdownAll.
bool ConnectionPool::allSessionsAllocatedByThread(thread_id thread) const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& slot : m_sessions)
  {
    if (slot.free || slot.threadId != thread)
      return false;
  }
  return true;
}

std::size_t ConnectionPool::freeSessions() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t count = 0;
  for (const auto& slot : m_sessions)
    count += slot.free ? 1 : 0;
  return count;
}

void ConnectionPool::shutdownAll()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& slot : m_sessions)
    {
      if (slot.session)
        slot.session->close();
    }
    m_sessions.clear();
    m_shutDown = true;
  }
  // Every waiter must wake and fail rather than wait for ever.
  m_cond.notify_all();
}

bool ConnectionPool::isShutDown() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_shutDown;
}
