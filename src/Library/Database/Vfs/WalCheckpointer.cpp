#include "Library/Database/Vfs/WalCheckpointer.h"

#include <sqlite3.h>

#include "Log.h"

namespace
{
// A connection of the checkpointing thread, opened on the file the request
// names; null when it cannot be opened (the next request tries again).
sqlite3* OpenForCheckpoints(const std::string& path)
{
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
  {
    Log::Out(LOG_LEVEL_ERROR, "Database: cannot open %s to copy its write-ahead log (%s).", path.c_str(),
             handle ? sqlite3_errmsg(handle) : "out of memory");
    sqlite3_close(handle);
    return nullptr;
  }
  // A connection learns that the file keeps a write-ahead log only when it
  // first reads it; before that a checkpoint would do nothing. The read waits
  // out a moment's lock (a log being recovered) rather than fail.
  sqlite3_busy_timeout(handle, 2000);
  if (sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Database: cannot read %s to copy its write-ahead log (%s).", path.c_str(),
             sqlite3_errmsg(handle));
    sqlite3_close(handle);
    return nullptr;
  }
  return handle;
}
} // namespace

WalCheckpointer::~WalCheckpointer()
{
  finish();
}

void WalCheckpointer::request(const std::string& path)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_path = path;
  m_due = true;
  if (!m_thread.joinable())
    m_thread = std::thread(&WalCheckpointer::run, this);
  else
    m_wake.notify_one();
}

void WalCheckpointer::settle()
{
  std::unique_lock<std::mutex> lock(m_mutex);
  m_due = false;
  m_copied.wait(lock, [this] { return !m_copying; });
}

void WalCheckpointer::finish()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
      return;
    m_stopping = true;
  }
  m_wake.notify_one();
  m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_thread = std::thread();
  m_stopping = false;
}

void WalCheckpointer::run()
{
  sqlite3* handle = nullptr;
  std::string openedPath;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;)
  {
    m_wake.wait(lock, [this] { return m_due || m_stopping; });
    if (!m_due)
      break;
    m_due = false;
    m_copying = true;
    const std::string path = m_path;
    lock.unlock();
    if (handle && openedPath != path)
    {
      sqlite3_close(handle);
      handle = nullptr;
    }
    if (!handle)
    {
      handle = OpenForCheckpoints(path);
      openedPath = path;
    }
    if (handle)
      sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    m_copying = false;
    m_copied.notify_all();
  }
  lock.unlock();
  sqlite3_close(handle);
}
