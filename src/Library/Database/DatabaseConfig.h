#pragma once
// One SQLite database file and what the process shares about it: the pool of
// open sessions, the state of the process-wide write transaction and the caches
// that must be dropped when the file changes under them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/tss.hpp>

#include "Library/Database/DatabaseCallback.h"
#include "Library/Database/MetadataCounterCache.h"
#include "Library/Database/QueryCache.h"
#include "Library/Database/Vfs/WalCheckpointer.h"
#include "Library/Database/WriteLock.h"
#include "Log.h"

struct sqlite3;

namespace soci
{
class session;
}

class ConnectionPool;
class Database;

class DatabaseConfig
{
public:
  DatabaseConfig(std::size_t poolSize, const std::string& filename, const std::string& protoDB,
                 bool forceCleanInstall, const std::string& prefix, const std::string& identifier);
  virtual ~DatabaseConfig();
  DatabaseConfig(const DatabaseConfig&) = delete;
  DatabaseConfig& operator=(const DatabaseConfig&) = delete;

  virtual bool verbose() const { return false; }
  virtual bool isEpg() const { return true; }

  std::string handlerPrefix() const { return prefix; }

  // Tells the run's summary (RunProblems) of a read-only, full or damaged
  // database, given an SQLite result code; other codes are left alone.
  static void NoteStorageFailure(int code);
  // Tells the run's summary that a write gave up on a database that another
  // program kept locked past every retry.
  static void NoteLockedOut();
  // The files of the database at path that cannot be written, separated by
  // ", ": the file, its "-wal" and "-shm" and the folder that holds them;
  // "" when each can be. SQLite makes the "-wal" and "-shm" with the mode of
  // the file, so a file made read-only leaves them read-only too, and a user
  // told of the file alone mends it and is refused again.
  static std::string UnwritableFiles(const std::string& path);
  // Removes the file and its "-shm" and "-wal" companions.
  static void Delete(const std::string& path);
  void deleteFiles();
  // Full path of this configuration's file.
  std::string fullPath() const { return m_fullPath; }
  // Where a configuration of filename keeps its file, without opening it.
  static std::string PathOf(const std::string& filename);

  // Captures and closes every session. Leasing afterwards throws.
  void shutdown();
  // Takes over srcConfig's file. Throws when the file could not be moved; the
  // sessions then stay on this configuration's own file.
  void replaceWith(DatabaseConfig& srcConfig);

  // Sets SQLite's process-wide options; only the first call does anything.
  // Must precede every other use of SQLite in the process.
  static void ConfigureSqliteOnce();

  // How a refused begin or commit waits before its next attempt (tries is the
  // number of failures so far). The default sleeps 250 milliseconds.
  void setTransactionRetryWait(std::function<void(int tries)> wait);
  void waitBeforeTransactionRetry(int tries) const;

  // What transactions use to reach SQLite; tests replace them to make the
  // database refuse.
  virtual void sessionBegin(soci::session& sql);
  virtual void sessionCommit(soci::session& sql);
  virtual void sessionRollback(soci::session& sql);

  static int BusyHandlerCallback(void* handle, int count);
  static void LogSqliteError(void* b, int a, const char* str);

  // The WAL is checkpointed once it holds SQLite's usual 1,000 pages, but
  // not by the commit that finds it so: the commit asks the configuration's
  // checkpointing thread (WalCheckpointer), which copies it (passive: writers
  // go on meanwhile), so that neither the committing thread nor the threads
  // waiting for the write lock wait on its copying and its syncs.
  static int WalCommitHook(void* config, sqlite3* handle, const char* database, int pages);
  // Waits for the checkpoint asked for, if any, and ends the checkpointing
  // thread: before the log is truncated and before the sessions are closed.
  void finishCheckpoints();
  // SQLite starts the log over only after a checkpoint copied all of it,
  // which the checkpointing thread never does while commits keep adding to
  // it: through a long scan the log would grow by every page committed. So
  // once it holds kLogRestartPages, the commit that found it so copies the
  // rest itself, still holding the write lock (no other commit of this
  // process can add to it), once the checkpointing thread's copy is over,
  // and waits a moment for the readers still in it: the next commit starts
  // it over. Called by the outermost commit on its session right after
  // SQLite committed.
  void restartLogIfDue(soci::session& sql);
  static constexpr int kLogRestartPages = 8000;

  // Fields shared with the transaction code.
  std::string file;
  std::atomic<int> transactionLine{0};
  std::string transactionFile;
  std::atomic<thread_id> transactionThreadID{nullptr};
  std::atomic<bool> isInsideTransaction{false};
  std::atomic<const Database*> transactionSession{nullptr};
  std::string prefix;
  std::string identifier;
  MetadataCounterCache counterCache;
  QueryCache queryCache;
  std::recursive_mutex monitor;
  WriteLock transactionMonitor;
  std::shared_ptr<ConnectionPool> connectionPool;
  boost::thread_specific_ptr<soci::session> t_session;
  std::mutex optimizationMutex;

  static bool g_inTestMode;

private:
  friend class Database;
  friend class WriteBatch;

  // The write-ahead log's size (pages) at the last commit, and the size at
  // which the next checkpoint is tried (WalCommitHook).
  std::atomic<int> m_lastWalPages{0};
  std::atomic<int> m_nextCheckpointPages{1000};
  // The log's size at which its restart is next tried, and whether the last
  // commit found it past that size (restartLogIfDue).
  std::atomic<int> m_nextLogRestartPages{kLogRestartPages};
  std::atomic<bool> m_logRestartDue{false};
  WalCheckpointer m_checkpointer;

  void openSession(soci::session& sql, const std::string& dbFullPath);
  void openSessions(ConnectionPool& pool);
  void initializeSession(soci::session& sql);
  void installFromTemplate(const std::string& target, const std::string& protoDB,
                           const std::string& filename);
  void closeAllSessions();
  void reopenAllSessions();

  // Transaction bookkeeping, touched only by the thread holding transactionMonitor.
  struct TransactionLevel
  {
    std::string file;
    int line = 0;
    bool committed = false;
  };
  std::vector<TransactionLevel> m_levels;
  // The open outermost block runs in a savepoint of a batch (WriteBatch).
  bool m_blockGathered = false;
  bool m_rollbackOnly = false;
  std::string m_rollbackReason;
  std::vector<DatabaseCallbackPtr> m_committedCallbacks;
  std::string m_commitFile;
  int m_commitLine = 0;

  // A thread's write blocks gathered into one transaction (WriteBatch). The
  // thread is set and cleared under transactionMonitor (and read by any
  // thread); the rest is touched by that thread alone. While the transaction is open (session set), the
  // batch holds one level of transactionMonitor of its own.
  struct Gathering
  {
    std::atomic<thread_id> thread{nullptr};
    soci::session* session = nullptr;
    std::chrono::steady_clock::time_point openedAt;
    std::vector<DatabaseCallbackPtr> callbacks;
    int blocks = 0;
    int lostBlocks = 0;
  };
  Gathering m_gathering;

  std::string m_fullPath;
  std::function<void(int)> m_retryWait;
};
