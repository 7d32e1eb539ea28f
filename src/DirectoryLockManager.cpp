/*
 * Counts nested locks per path in one map shared by the whole process. An entry exists only while
 * its count is above zero, so isLocked merely tests for presence. The mutex covers the map, while
 * a once flag covers creating the instance.
 */
#include "DirectoryLockManager.h"

DirectoryLockManager*& DirectoryLockManager::GetSingletonPointerRef()
{
  static DirectoryLockManager* s_manager = nullptr;
  return s_manager;
}

DirectoryLockManager* DirectoryLockManager::CreateSingletonStatic()
{
  // Never destroyed: a component may still ask while static objects go away.
  GetSingletonPointerRef() = new DirectoryLockManager();
  return GetSingletonPointerRef();
}

DirectoryLockManager* DirectoryLockManager::GetSingleton()
{
  static std::once_flag s_once;
  // Concurrent first callers wait here until the pointer is set, so the read below needs no lock.
  std::call_once(s_once, [] { CreateSingletonStatic(); });
  return GetSingletonPointerRef();
}

DirectoryLockManager& DirectoryLockManager::Get()
{
  return *GetSingleton();
}

bool DirectoryLockManager::isLocked(const boost::filesystem::path& p) const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_locked.count(p) > 0;
}

void DirectoryLockManager::lock(const boost::filesystem::path& p)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // A new path starts at 0, so its first lock stores 1.
  ++m_locked[p];
}

void DirectoryLockManager::unlock(const boost::filesystem::path& p)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_locked.find(p);
  if (found == m_locked.end())
    return;
  if (--found->second <= 0)
    m_locked.erase(found);
}
