#include "Library/Database/DatabaseConfig.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "Log.h"
#include "PathUtils.h"
#include "RunProblems.h"

#include "Library/Database/ConnectionPool.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/DatabasePool.h"
#include "Library/Database/SqliteSession.h"
#include "Library/Database/Vfs/StatementJournalVfs.h"
#include "Library/Server/ServerNotifications.h"
#include "SQLite-Extensions/SQLiteExtensions.h"

bool DatabaseConfig::g_inTestMode = false;

namespace
{
const std::size_t kSessionOpeningThreads = 4;

// Configurations are set up one at a time, and SQLite is configured once.
std::mutex g_setupMutex;
bool g_sqliteConfigured = false;

void NoCleanup(soci::session*) {}

// The database file last opened, for SQLite's error log, which says no file.
std::mutex g_openedMutex;
std::string g_openedFile;

std::string OpenedFile()
{
  std::lock_guard<std::mutex> lock(g_openedMutex);
  return g_openedFile;
}

std::string ConnectionText(const std::string& path)
{
  // SOCI's SQLite backend splits the connection text at blanks outside double
  // quotes and takes what is between the quotes literally: apostrophes,
  // backslashes and blanks pass, a double quote cannot be expressed.
  if (path.find('"') != std::string::npos)
    throw std::runtime_error("The database path holds a double quote, which cannot be opened: " + path);
  return "db=\"" + path + "\" timeout=15";
}
} // namespace

void DatabaseConfig::ConfigureSqliteOnce()
{
  if (g_sqliteConfigured)
    return;
  g_sqliteConfigured = true;

  int rc = sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  if (rc != SQLITE_OK)
    Log::Out(LOG_LEVEL_ERROR, "Error setting multithreaded mode for SQLite3 (%d)", rc);
  rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  if (rc != SQLITE_OK)
    Log::Out(LOG_LEVEL_ERROR, "Error disabling memory status mode for SQLite3 (%d)", rc);
  sqlite3_config(SQLITE_CONFIG_LOG, &DatabaseConfig::LogSqliteError, nullptr);
  // Statement journals stay in memory up to its limit, not SQLite's 64 KB,
  // which filing an item outgrew: each made and deleted a temporary file.
  // After the calls above, since it initialises SQLite.
  StatementJournalVfs::Register();
  // Creation notices of rows not yet committed wait for the next batch.
  COCOA_SetTransactionProbe([] { return Database::IsInsideTransaction(); });
}

DatabaseConfig::DatabaseConfig(std::size_t poolSize, const std::string& filename, const std::string& protoDB,
                               bool forceCleanInstall, const std::string& prefix_,
                               const std::string& identifier_)
  : file(filename), prefix(prefix_), identifier(identifier_), queryCache(16), t_session(&NoCleanup)
{
  m_retryWait = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };

  Log::Out(LOG_LEVEL_DEBUG, "Opening %zu database sessions to library (%s), SQLite %s, threadsafe=%d", poolSize,
           identifier.c_str(), sqlite3_libversion(), sqlite3_threadsafe());

  std::lock_guard<std::mutex> lock(g_setupMutex);
  ConfigureSqliteOnce();

  m_fullPath = PathOf(filename);

  bool install = forceCleanInstall || !FileExists(m_fullPath);
  if (!install && FileSize(m_fullPath) == 0)
  {
    // A truncated copy or a failed restore: SQLite would open it as a new,
    // empty database and the first read of a library table would fail much later.
    Log::Out(LOG_LEVEL_WARNING, "The database file %s is empty (0 bytes); installing the template in its place",
             m_fullPath.c_str());
    install = true;
  }
  if (install)
    installFromTemplate(m_fullPath, protoDB, filename);

  // Opening a missing file would create an empty database in its place.
  if (!FileExists(m_fullPath))
    throw std::runtime_error("The database file is missing: " + m_fullPath);

  {
    std::lock_guard<std::mutex> opened(g_openedMutex);
    g_openedFile = m_fullPath;
  }
  auto pool = std::make_shared<ConnectionPool>(poolSize);
  openSessions(*pool);
  connectionPool = pool;
}

DatabaseConfig::~DatabaseConfig() = default;

std::string DatabaseConfig::PathOf(const std::string& filename)
{
  boost::filesystem::path root = g_inTestMode ? boost::filesystem::temp_directory_path() : GetZarnDatabasePath();
  return (root / filename).string();
}

void DatabaseConfig::installFromTemplate(const std::string& target, const std::string& protoDB,
                                         const std::string& filename)
{
  Delete(target);
  std::string source = GetResourcePath(protoDB.empty() ? filename : protoDB);
  Log::Out(LOG_LEVEL_DEBUG, "Installing Library Database from [%s] to [%s]", source.c_str(), target.c_str());

  boost::system::error_code ec;
  if (!boost::filesystem::is_regular_file(source, ec))
    throw std::runtime_error("The database template is missing: " + source);
  if (!CopyFile(source, target) || !FileExists(target))
  {
    // A half-written copy must not pass for a database on the next start.
    Delete(target);
    throw std::runtime_error("Couldn't install the database template " + source + " to " + target);
  }
}

void DatabaseConfig::openSession(soci::session& sql, const std::string& dbFullPath)
{
  OpenSqliteSession(sql, ConnectionText(dbFullPath));
  initializeSession(sql);
}

void DatabaseConfig::initializeSession(soci::session& sql)
{
  sql << "PRAGMA cache_size=2000";
  sql << "PRAGMA count_changes=OFF";
  sql << "PRAGMA journal_mode=WAL";
  sql << "PRAGMA synchronous=NORMAL";

  if (sqlite3* handle = SqliteHandle(sql))
  {
    sqlite3_busy_handler(handle, &DatabaseConfig::BusyHandlerCallback, handle);
    // Every changed row and every commit is counted (Database::WriteCount).
    sqlite3_update_hook(
      handle, [](void*, int, const char*, const char*, sqlite3_int64) { Database::NoteWrite(); }, nullptr);
    sqlite3_commit_hook(
      handle,
      [](void*) -> int {
        Database::NoteWrite();
        return 0;
      },
      nullptr);
    sqlite3_wal_hook(handle, &DatabaseConfig::WalCommitHook, this);
    // The spellfix1 module and the levenshtein function; their results are
    // not checked because a session without them still serves the library.
    RegisterSQLiteExtensions(handle);
  }
}

namespace
{
const int kWalCheckpointPages = 1000;
const int kLogRestartReaderWaitMs = 50;
} // namespace

int DatabaseConfig::WalCommitHook(void* context, sqlite3* handle, const char*, int pages)
{
  DatabaseConfig* config = static_cast<DatabaseConfig*>(context);
  // Commits are one at a time (SQLite's write lock), and so are these calls.
  // A log shorter than at the last commit started over: checkpoints are due
  // at the usual size again.
  if (pages < config->m_lastWalPages || pages < kWalCheckpointPages)
  {
    config->m_nextCheckpointPages = kWalCheckpointPages;
    config->m_nextLogRestartPages = kLogRestartPages;
  }
  config->m_lastWalPages = pages;
  config->m_logRestartDue = pages >= config->m_nextLogRestartPages;
  // While readers keep the log from starting over it only grows, and every
  // commit would find it past the mark and checkpoint again: two fsyncs for
  // the few pages that commit added. The next checkpoint waits for as many
  // new pages as the mark.
  if (pages < config->m_nextCheckpointPages)
    return SQLITE_OK;
  config->m_nextCheckpointPages = pages + kWalCheckpointPages;
  if (const char* path = sqlite3_db_filename(handle, "main"))
    config->m_checkpointer.request(path);
  return SQLITE_OK;
}

void DatabaseConfig::finishCheckpoints()
{
  m_checkpointer.finish();
}

void DatabaseConfig::restartLogIfDue(soci::session& sql)
{
  if (!m_logRestartDue.exchange(false))
    return;
  sqlite3* handle = SqliteHandle(sql);
  if (!handle)
    return;
  // The checkpointing thread's copy holds the checkpoint lock, without which
  // this copy fails at once: under commits that keep adding to the log it is
  // nearly always copying, and the log would never start over. Its copy is
  // passive and this thread holds the write lock, so it ends soon; the one
  // asked for next is dropped, as this copy takes everything.
  m_checkpointer.settle();
  // Readers are single statements, in and out of the log within a moment; a
  // reader that stays longer is not waited for, and the restart is tried
  // again a thousand pages later.
  sqlite3_busy_timeout(handle, kLogRestartReaderWaitMs);
  int logPages = 0;
  const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_RESTART, &logPages, nullptr);
  sqlite3_busy_handler(handle, &DatabaseConfig::BusyHandlerCallback, handle);
  if (rc != SQLITE_OK)
  {
    m_nextLogRestartPages = logPages + kWalCheckpointPages;
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
      Log::Out(LOG_LEVEL_WARNING, "Database: cannot start the write-ahead log over (%s); it holds %d pages.",
               sqlite3_errstr(rc), logPages);
  }
}

int DatabaseConfig::BusyHandlerCallback(void*, int count)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (count == 100)
    Log::Out(LOG_LEVEL_WARNING, "Waited one whole second for a busy database.");
  return count < 200 ? 1 : 0;
}

void DatabaseConfig::LogSqliteError(void* b, int a, const char* str)
{
  std::string message = str ? str : "";
  if (message.find("automatic index on sqlite_sq_") != std::string::npos)
    return;
  NoteStorageFailure(a);
  bool quiet = a == SQLITE_OK || a == SQLITE_SCHEMA || a == SQLITE_NOTICE_RECOVER_WAL ||
               a == SQLITE_WARNING_AUTOINDEX;
  Log::Out(quiet ? LOG_LEVEL_INFO : LOG_LEVEL_ERROR, "SQLITE3:%p, %d, %s", b, a, message.c_str());
}

void DatabaseConfig::NoteStorageFailure(int code)
{
  // Every write of the run fails the same way after these: the user hears
  // of them once, at the end, not only the log.
  if ((code & 0xff) == SQLITE_READONLY)
  {
    const std::string file = OpenedFile();
    const std::string unwritable = UnwritableFiles(file);
    RunProblems::Note(RunProblem::LibraryReadOnly, unwritable.empty() ? file : unwritable);
  }
  else if ((code & 0xff) == SQLITE_FULL)
    RunProblems::Note(RunProblem::DiskFull, OpenedFile());
  else if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB)
    RunProblems::Note(RunProblem::LibraryDamaged, OpenedFile() + ": " + sqlite3_errstr(code));
}

void DatabaseConfig::NoteLockedOut()
{
  RunProblems::Note(RunProblem::LibraryLocked, OpenedFile());
}

std::string DatabaseConfig::UnwritableFiles(const std::string& path)
{
  const std::string folder = boost::filesystem::path(path).parent_path().string();
  std::string unwritable;
  for (const std::string& file : {path, path + "-wal", path + "-shm", folder})
  {
    // A companion that is not there is made when needed, in the folder.
    if (access(file.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
      unwritable += (unwritable.empty() ? "" : ", ") + file;
  }
  return unwritable;
}

void DatabaseConfig::Delete(const std::string& path)
{
  DeleteFile(boost::filesystem::path(path), false);
  DeleteFile(boost::filesystem::path(path + "-shm"), false);
  DeleteFile(boost::filesystem::path(path + "-wal"), false);
}

void DatabaseConfig::deleteFiles()
{
  Delete((GetZarnDatabasePath() / file).string());
}

void DatabaseConfig::setTransactionRetryWait(std::function<void(int)> wait)
{
  m_retryWait = std::move(wait);
}

void DatabaseConfig::waitBeforeTransactionRetry(int tries) const
{
  if (m_retryWait)
    m_retryWait(tries);
}

void DatabaseConfig::sessionBegin(soci::session& sql)
{
  // IMMEDIATE takes the write lock at the begin, where a refusal is retried,
  // instead of at the first write inside the block, where it would fail it.
  sql << "BEGIN IMMEDIATE";
}

void DatabaseConfig::sessionCommit(soci::session& sql)
{
  sql << "COMMIT";
}

void DatabaseConfig::sessionRollback(soci::session& sql)
{
  sql << "ROLLBACK";
}

void DatabaseConfig::closeAllSessions()
{
  finishCheckpoints();
  for (std::size_t i = 0; i < connectionPool->size(); ++i)
    connectionPool->at(i)->close();
}

void DatabaseConfig::reopenAllSessions()
{
  openSessions(*connectionPool);
}

void DatabaseConfig::openSessions(ConnectionPool& pool)
{
  // Opening a session reads the whole schema, about a millisecond each: the
  // sessions after the first open side by side. The first opens alone, as it
  // is the one that recovers a write-ahead log left by a crash, which every
  // other session would wait for.
  openSession(*pool.at(0), m_fullPath);
  const std::size_t threads = std::min<std::size_t>(kSessionOpeningThreads, pool.size() - 1);
  std::vector<std::exception_ptr> failures(threads);
  std::vector<std::thread> openers;
  openers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t)
    openers.emplace_back([this, &pool, &failures, t, threads] {
      try
      {
        for (std::size_t i = 1 + t; i < pool.size(); i += threads)
          openSession(*pool.at(i), m_fullPath);
      }
      catch (...)
      {
        failures[t] = std::current_exception();
      }
    });
  for (std::thread& opener : openers)
    opener.join();
  for (const std::exception_ptr& failure : failures)
    if (failure)
      std::rethrow_exception(failure);
}

void DatabaseConfig::shutdown()
{
  Log::Out(LOG_LEVEL_DEBUG, "Database: Shutting down.");
  DatabaseConfigScope scope(*this);
  DatabasePool capture(false);
  connectionPool->shutdownAll();
}

void DatabaseConfig::replaceWith(DatabaseConfig& srcConfig)
{
  // Whatever the source still holds in its write-ahead log belongs in its main
  // file before the file moves: the log does not move with it.
  if (srcConfig.connectionPool->size() > 0)
  {
    soci::session& src = *srcConfig.connectionPool->at(0);
    int busy = 0, logFrames = 0, checkpointed = 0;
    src << "PRAGMA wal_checkpoint(TRUNCATE)", soci::into(busy), soci::into(logFrames), soci::into(checkpointed);
    if (busy != 0)
      throw std::runtime_error("Couldn't checkpoint the database " + srcConfig.m_fullPath +
                               " before moving it: it is busy");
  }
  srcConfig.closeAllSessions();

  DatabaseConfigScope scope(*this);
  DatabasePool capture(true);
  closeAllSessions();

  // A log or index left by the old file would be replayed onto the new one.
  DeleteFile(boost::filesystem::path(m_fullPath + "-wal"), false);
  DeleteFile(boost::filesystem::path(m_fullPath + "-shm"), false);
  bool moved = MoveFile(srcConfig.m_fullPath, m_fullPath);
  if (moved)
  {
    DeleteFile(boost::filesystem::path(srcConfig.m_fullPath + "-wal"), false);
    DeleteFile(boost::filesystem::path(srcConfig.m_fullPath + "-shm"), false);
  }

  reopenAllSessions();
  if (!moved)
    throw std::runtime_error("Couldn't move the database " + srcConfig.m_fullPath + " to " + m_fullPath);

  counterCache.clear();
  queryCache.clear();
}
