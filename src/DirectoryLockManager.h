#pragma once
// A process-wide registry of folders that some component holds locked, so
// that others leave them alone: the media model asks it before removing a
// folder that deleting a media file has left empty, and keeps a locked one.
//
// Only the exact path counts (compared element by element, without
// normalisation): locking a folder locks neither its parent nor its
// subfolders. Any thread may ask; the mutex is held for the map lookup only,
// so the answer may change as soon as it is given.

#include <map>
#include <mutex>

#include <boost/filesystem/path.hpp>

class DirectoryLockManager
{
public:
  static DirectoryLockManager& Get();

  bool isLocked(const boost::filesystem::path& p) const;
  // Locks nest: a folder stays locked until every lock is undone. Unlocking a
  // folder that is not locked does nothing.
  void lock(const boost::filesystem::path& p);
  void unlock(const boost::filesystem::path& p);

private:
  DirectoryLockManager() = default;
  DirectoryLockManager(const DirectoryLockManager&) = delete;
  DirectoryLockManager& operator=(const DirectoryLockManager&) = delete;

  static DirectoryLockManager* GetSingleton();
  static DirectoryLockManager* CreateSingletonStatic();
  static DirectoryLockManager*& GetSingletonPointerRef();

  mutable std::mutex m_mutex;
  std::map<boost::filesystem::path, int> m_locked;
};
