#include "Library/Database/Database.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <soci/soci.h>

#include "CommonTime.h"
#include "Library/Database/ConnectionPool.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/LibraryDatabaseConfig.h"
#include "Library/Database/ProcessCpuTimer.h"
#include "Library/Database/SqliteSession.h"
#include "Library/Server/ServerNotifications.h"

thread_local DatabaseConfig* Database::t_databaseConfig = nullptr;

namespace
{
const std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();
const int kTransactionAttempts = 10;

// Set once a step gave up on a lock another program held past every retry:
// the steps after it are tried once (with the busy handler's own wait), as
// ten tries of each, some 20 s a write, would keep the run going for hours
// only to fail the same way.
std::atomic<bool> g_lockedOut{false};

bool IsLockRefusal(const std::string& what)
{
  // SQLite's texts for SQLITE_BUSY and SQLITE_LOCKED.
  return what.find("database is locked") != std::string::npos ||
         what.find("database table is locked") != std::string::npos;
}

// Runs one begin or commit, retrying what SQLite refuses for a while
// (typically a database still locked after the busy handler gave up). The
// last failure is passed on, at once when stillOpen says that SQLite has
// ended the transaction itself: after a full disk, a read-only or a damaged
// file it rolls back, and a retried commit would only fail again ("no
// transaction is active"), four times a second, for every write of the run.
template <class Step>
void RetryTransactionStep(const char* what, const char* file, int line, const DatabaseConfig& config,
                          Step step, const std::function<bool()>& stillOpen = nullptr)
{
  for (int tries = 0;;)
  {
    try
    {
      step();
      return;
    }
    catch (const soci::soci_error& e)
    {
      ++tries;
      Log::Out(LOG_LEVEL_ERROR, "Failed to %s transaction (%s:%d) (tries=%d): %s", what, file, line, tries,
               e.what());
      if (stillOpen && !stillOpen())
        throw;
      const bool lockRefusal = IsLockRefusal(e.what());
      if (tries >= kTransactionAttempts || (lockRefusal && g_lockedOut))
      {
        if (lockRefusal)
        {
          g_lockedOut = true;
          DatabaseConfig::NoteLockedOut();
        }
        throw;
      }
      config.waitBeforeTransactionRetry(tries);
    }
  }
}

// The commit of an outermost transaction, retried as a begin is, and the
// log's restart when it is due.
void CommitSession(DatabaseConfig& config, soci::session& sql, const char* file, int line)
{
  RetryTransactionStep("commit", file, line, config, [&] { config.sessionCommit(sql); }, [&] {
    sqlite3* handle = SqliteHandle(sql);
    if (!handle)
      return true;
    // SQLite's error log does not hear of a commit that failed.
    DatabaseConfig::NoteStorageFailure(sqlite3_errcode(handle));
    return sqlite3_get_autocommit(handle) == 0;
  });
  config.restartLogIfDue(sql);
}

void RunCallbacks(const std::vector<DatabaseCallbackPtr>& callbacks, const std::string& file, int line)
{
  for (const auto& callback : callbacks)
  {
    try
    {
      callback->execute();
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Exception in post-commit callback (%s:%d): %s", file.c_str(), line, e.what());
    }
  }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
  std::string::size_type pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos)
  {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}
} // namespace

// ---------------------------------------------------------------------------
// Sessions

Database::Database(DatabaseConfig*, AllocationType type)
  : m_allocationType(type), m_leasedIndex(kNoSlot), m_timer(std::chrono::steady_clock::now())
{
  if (!t_databaseConfig)
    t_databaseConfig = LibraryDatabaseConfig::Get();
  allocateSession();
}

Database::~Database()
{
  freeSession();
}

void Database::allocateSession() const
{
  if (m_db)
    return;

  if (m_allocationType == InMemory)
  {
    auto* sql = new soci::session();
    try
    {
      OpenSqliteSession(*sql, "db=:memory:");
    }
    catch (...)
    {
      delete sql;
      throw;
    }
    m_db = sql;
  }
  else
  {
    DatabaseConfig* config = GetConfig();
    m_db = config->t_session.get();
    // Only a handle that leases owns the slot; one that picked up the thread's
    // session must never give it back, even if it leased on an earlier turn.
    m_originalOwner = false;
    if (!m_db)
    {
      m_leasedIndex = config->connectionPool->lease();
      m_db = config->connectionPool->at(m_leasedIndex);
      m_leasedConfig = config;
      if (m_allocationType != NonShared)
        config->t_session.reset(m_db);
      m_originalOwner = true;
    }
  }
  m_timer = std::chrono::steady_clock::now();
}

void Database::freeSession() const
{
  if (!m_db)
    return;

  // Writes gathered on the session are committed before it goes back to the
  // pool: another thread would find the transaction open on it.
  if (m_originalOwner && m_leasedConfig && m_leasedConfig->m_gathering.thread.load() == GetThreadID() &&
      m_leasedConfig->m_gathering.session == m_db)
    commitGathered(__FILE__, __LINE__);

  if (m_allocationType == InMemory)
  {
    m_db->close();
    delete m_db;
  }
  else if (m_originalOwner && m_leasedIndex != kNoSlot && m_leasedConfig)
  {
    m_leasedConfig->connectionPool->giveBack(m_leasedIndex);
    if (m_allocationType != NonShared && m_leasedConfig->t_session.get() == m_db)
      m_leasedConfig->t_session.release();
  }

  m_leasedIndex = kNoSlot;
  m_leasedConfig = nullptr;
  m_originalOwner = false;
  m_db = nullptr;

  double seconds =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - m_timer).count();
  if (seconds >= 5.0)
    Log::Out(LOG_LEVEL_DEBUG, "Database session alive for %f seconds; potential deadlock!", seconds);
}

soci::session& Database::session() const
{
  if (!m_db)
    throw std::runtime_error("The database handle holds no session");
  return *m_db;
}

int64_t Database::getLastRowID() const
{
  sqlite3* handle = SqliteHandle(session());
  if (!handle)
    throw std::runtime_error("The database session is not open");
  return sqlite3_last_insert_rowid(handle);
}

namespace
{
std::atomic<uint64_t> g_writeCount{0};
} // namespace

uint64_t Database::WriteCount()
{
  return g_writeCount.load(std::memory_order_acquire);
}

void Database::NoteWrite()
{
  g_writeCount.fetch_add(1, std::memory_order_acq_rel);
}

DatabaseConfig* Database::GetConfig()
{
  return t_databaseConfig ? t_databaseConfig : LibraryDatabaseConfig::Get();
}

void Database::InstallConfig(DatabaseConfig* config)
{
  t_databaseConfig = config;
}

bool Database::IsConfigVerbose()
{
  return GetConfig()->verbose();
}

std::size_t Database::GetPoolSize()
{
  return GetConfig()->connectionPool->size();
}

bool Database::AllSessionsAllocated(thread_id thread)
{
  return GetConfig()->connectionPool->allSessionsAllocatedByThread(thread);
}

std::recursive_mutex& Database::GetLock()
{
  return GetConfig()->monitor;
}

void Database::EnableTestMode()
{
  DatabaseConfig::g_inTestMode = true;
}

// ---------------------------------------------------------------------------
// Write transactions

bool Database::beginTransaction(const char* file, int line) const
{
  ProcessCpuTimer timer;
  DatabaseConfig* config = GetConfig();
  config->transactionMonitor.lock();

  bool started = false;
  if (!config->isInsideTransaction)
  {
    const bool gathered = config->m_gathering.thread == GetThreadID();
    try
    {
      soci::session& sql = session();
      if (gathered)
        beginGatheredBlock(sql, file, line);
      else
        RetryTransactionStep("begin", file, line, *config, [&] { config->sessionBegin(sql); });
    }
    catch (...)
    {
      // The failed begin releases its own lock level before passing the error on.
      config->transactionMonitor.unlock();
      throw;
    }
    started = true;
    config->m_blockGathered = gathered;
    config->m_levels.clear();
    config->m_rollbackOnly = false;
    config->m_rollbackReason.clear();
    config->transactionThreadID = GetThreadID();
    config->transactionSession = this;
    config->isInsideTransaction = true;
  }

  double seconds = timer.seconds();
  if (seconds > 0.1)
  {
    Log::Out(LOG_LEVEL_WARNING, "Took too long (%f seconds) to start a transaction on %s:%d", seconds, file,
             line);
    Log::Out(LOG_LEVEL_WARNING, "Transaction that was running was started on thread %p at %s:%d",
             config->transactionThreadID.load(), config->transactionFile.c_str(),
             config->transactionLine.load());
  }

  config->transactionFile = file;
  config->transactionLine = line;
  config->transactionThreadID = GetThreadID();
  config->m_levels.push_back({file, line, false});
  return started;
}

void Database::commitTransaction(const char* file, int line, const ProcessCpuTimer& transactionTimer,
                                 bool startedTransaction) const
{
  DatabaseConfig* config = GetConfig();
  double seconds = transactionTimer.seconds();
  if (seconds > 0.1 && config->verbose())
    Log::Out(LOG_LEVEL_WARNING, "Held transaction for too long (%s:%d): %f seconds", file, line, seconds);

  if (!config->m_levels.empty())
    config->m_levels.back().committed = true;

  if (startedTransaction)
  {
    // A nested block that failed leaves the transaction half done: committing
    // what did succeed would make a partial operation durable.
    if (config->m_rollbackOnly)
      throw std::runtime_error("Transaction rolled back: a nested write block failed at " +
                               config->m_rollbackReason);

    soci::session& sql = session();
    if (config->m_blockGathered)
    {
      // The block's writes join the batch's transaction, and its post-commit
      // work waits for that transaction's commit.
      sql << "RELEASE gathered_block";
      DatabaseConfig::Gathering& batch = config->m_gathering;
      batch.callbacks.insert(batch.callbacks.end(), m_postCommitFunctions.begin(), m_postCommitFunctions.end());
      ++batch.blocks;
    }
    else
    {
      CommitSession(*config, sql, file, line);
      config->m_committedCallbacks.swap(m_postCommitFunctions);
    }
    m_postCommitFunctions.clear();
    config->m_commitFile = file;
    config->m_commitLine = line;
  }

  endTransaction(startedTransaction);
}

void Database::endTransaction(bool startedTransaction) const
{
  DatabaseConfig* config = GetConfig();

  if (!config->m_levels.empty())
  {
    DatabaseConfig::TransactionLevel level = config->m_levels.back();
    config->m_levels.pop_back();
    // A nested level that ends without having committed failed; its error may
    // have been swallowed by a caller, so the whole transaction must not commit.
    if (!level.committed && !startedTransaction && !config->m_rollbackOnly)
    {
      config->m_rollbackOnly = true;
      config->m_rollbackReason = level.file + ":" + std::to_string(level.line);
    }
  }

  std::vector<DatabaseCallbackPtr> callbacks;
  std::string commitFile;
  int commitLine = 0;
  if (startedTransaction)
  {
    config->m_blockGathered = false;
    config->isInsideTransaction = false;
    config->transactionSession = nullptr;
    m_postCommitFunctions.clear();
    callbacks.swap(config->m_committedCallbacks);
    commitFile = config->m_commitFile;
    commitLine = config->m_commitLine;
    config->m_levels.clear();
    config->m_rollbackOnly = false;
    config->m_rollbackReason.clear();
  }
  config->transactionMonitor.unlock();

  // Post-commit work runs once the transaction is over: what was committed
  // stays committed whatever a callback does, and a callback may write again.
  RunCallbacks(callbacks, commitFile, commitLine);
}

void Database::rollbackTransaction(const char* file, int line) const
{
  // After a full disk or an I/O error SQLite has rolled back already.
  sqlite3* handle = SqliteHandle(session());
  if (GetConfig()->m_blockGathered)
  {
    // The block alone is undone, as its own transaction would have been.
    if (handle && sqlite3_get_autocommit(handle) == 0)
    {
      try
      {
        session() << "ROLLBACK TO gathered_block";
        session() << "RELEASE gathered_block";
        return;
      }
      catch (const std::exception& e)
      {
        Log::Out(LOG_LEVEL_ERROR, "Failed to roll back transaction (%s:%d): %s", file, line, e.what());
      }
    }
    loseGathered(file, line);
    return;
  }
  if (handle && sqlite3_get_autocommit(handle) != 0)
    return;
  try
  {
    GetConfig()->sessionRollback(session());
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Failed to roll back transaction (%s:%d): %s", file, line, e.what());
  }
}

// ---------------------------------------------------------------------------
// Gathered write blocks (WriteBatch)

void Database::beginGatheredBlock(soci::session& sql, const char* file, int line) const
{
  DatabaseConfig* config = GetConfig();
  DatabaseConfig::Gathering& batch = config->m_gathering;
  // A batch open on another session (its handle gave the session back) is
  // committed before this one opens.
  if (batch.session && batch.session != &sql)
    commitGathered(file, line);
  if (!batch.session)
  {
    RetryTransactionStep("begin", file, line, *config, [&] { config->sessionBegin(sql); });
    // The batch's own level: other threads' blocks wait until it commits.
    config->transactionMonitor.lock();
    batch.session = &sql;
    batch.openedAt = std::chrono::steady_clock::now();
    COCOA_HoldNotifications();
  }
  sql << "SAVEPOINT gathered_block";
}

bool Database::commitGathered(const char* file, int line) const
{
  DatabaseConfig* config = GetConfig();
  DatabaseConfig::Gathering& batch = config->m_gathering;
  config->transactionMonitor.lock();
  // Between blocks only: an open block commits with a later call.
  if (!batch.session || config->isInsideTransaction)
  {
    config->transactionMonitor.unlock();
    return true;
  }
  bool committed = false;
  try
  {
    CommitSession(*config, *batch.session, file, line);
    committed = true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Failed to commit the %d write blocks gathered (%s:%d): %s", batch.blocks, file, line,
             e.what());
  }
  if (!committed)
  {
    loseGathered(file, line);
    config->transactionMonitor.unlock();
    return false;
  }
  std::vector<DatabaseCallbackPtr> callbacks;
  callbacks.swap(batch.callbacks);
  batch.blocks = 0;
  batch.session = nullptr;
  config->transactionMonitor.unlock();
  config->transactionMonitor.unlock();
  // What the server hears of the gathered writes goes out once it can read
  // them, and before what their post-commit work tells it.
  COCOA_ReleaseNotifications();
  RunCallbacks(callbacks, file, line);
  return true;
}

void Database::loseGathered(const char* file, int line) const
{
  DatabaseConfig* config = GetConfig();
  DatabaseConfig::Gathering& batch = config->m_gathering;
  if (!batch.session)
    return;
  sqlite3* handle = SqliteHandle(*batch.session);
  if (handle && sqlite3_get_autocommit(handle) == 0)
  {
    try
    {
      config->sessionRollback(*batch.session);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Failed to roll back transaction (%s:%d): %s", file, line, e.what());
    }
  }
  // The blocks had each succeeded: their writes are gone with the
  // transaction, and so is the work meant for after its commit.
  Log::Out(LOG_LEVEL_ERROR, "The writes of %d blocks gathered since the last commit are lost (%s:%d).", batch.blocks,
           file, line);
  batch.lostBlocks += batch.blocks;
  batch.blocks = 0;
  batch.callbacks.clear();
  batch.session = nullptr;
  config->transactionMonitor.unlock();
  COCOA_ReleaseNotifications();
}

void Database::runTransaction(const char* file, int line, const std::function<void()>& statements) const
{
  bool started = beginTransaction(file, line);
  ProcessCpuTimer timer;
  try
  {
    statements();
    commitTransaction(file, line, timer, started);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception inside transaction (inside=%d) (%s:%d): %s\n",
             IsInsideTransaction() ? 1 : 0, file, line, e.what());
    if (started)
      rollbackTransaction(file, line);
    endTransaction(started);
    throw;
  }
  catch (...)
  {
    // Not a standard error: nothing to log, but the lock and the transaction
    // must not outlive the block.
    if (started)
      rollbackTransaction(file, line);
    endTransaction(started);
    throw;
  }
}

bool Database::IsInsideTransaction()
{
  return GetConfig()->isInsideTransaction;
}

bool Database::isInsideTransaction() const
{
  DatabaseConfig* config = GetConfig();
  const Database* owner = config->transactionSession.load();
  if (!owner)
    return false;
  if (owner == this)
    return true;
  if (!m_db || config->transactionThreadID.load() != GetThreadID())
    return false;
  return owner->m_db == m_db;
}

void Database::callAfterCommit(const DatabaseCallbackPtr& callback) const
{
  const Database* owner = GetConfig()->transactionSession.load();
  if (owner && owner != this && isInsideTransaction())
    owner->m_postCommitFunctions.push_back(callback);
  else
    m_postCommitFunctions.push_back(callback);
}

void Database::clearPostCommit() const
{
  m_postCommitFunctions.clear();
}

// ---------------------------------------------------------------------------
// SQL text

std::string Database::Esc(const std::string& str)
{
  std::string out = str;
  ReplaceAll(out, "'", "''");
  return out;
}

std::string Database::LikePattern(const std::string& str, DbWildcardType::Enum wildcard, bool escapeSpaces)
{
  std::string text = str;
  // The backslash is the escape character, so a literal one must be escaped
  // first or it would turn the character after it into a literal.
  ReplaceAll(text, "\\", "\\\\");
  ReplaceAll(text, "%", "\\%");
  ReplaceAll(text, "_", "\\_");
  if (escapeSpaces)
    ReplaceAll(text, " ", "% ");

  std::string prefix;
  if (wildcard == DbWildcardType::LeadingWordStart || wildcard == DbWildcardType::BothWordStart)
    prefix = "% ";
  else if (wildcard == DbWildcardType::Leading || wildcard == DbWildcardType::Both)
    prefix = "%";

  std::string suffix;
  if (wildcard == DbWildcardType::Trailing || wildcard == DbWildcardType::Both ||
      wildcard == DbWildcardType::BothWordStart)
    suffix = "%";
  return prefix + text + suffix;
}

std::string Database::EscForLike(const std::string& str, DbWildcardType::Enum wildcard, bool escapeSpaces)
{
  const std::string pattern = LikePattern(str, wildcard, escapeSpaces);
  std::string result = "'" + Esc(pattern) + "'";
  if (pattern.find('\\') != std::string::npos)
    result += " escape '\\'";
  return result;
}

std::string Database::CombineConditions(const std::string& cond1, const std::string& cond2)
{
  if (!cond1.empty() && !cond2.empty())
    return cond1 + " and " + cond2;
  return cond1 + cond2;
}

std::string Database::AddConditions(const std::string& conditions)
{
  if (conditions.empty())
    return std::string();
  return " and " + conditions + " ";
}

std::string Database::FormatOffsetAndLimit(int offset, int limit)
{
  char buffer[64];
  if (offset >= 0 && limit >= 0)
    snprintf(buffer, sizeof(buffer), "limit %d,%d", offset, limit);
  else if (limit >= 0)
    snprintf(buffer, sizeof(buffer), "limit %d", limit);
  else if (offset >= 0)
    snprintf(buffer, sizeof(buffer), "limit %d,-1", offset);
  else
    return std::string();
  return buffer;
}

// ---------------------------------------------------------------------------
// Times

// The time helpers live in CommonTime, below the library; these forward so
// that the library's callers keep one vocabulary.
tm Database::NullTm() { return CommonTime::NullTm(); }
bool Database::TmIsNull(const tm& t) { return CommonTime::TmIsNull(t); }
tm Database::Now() { return CommonTime::NowLocal(); }
tm Database::NowLocal() { return CommonTime::NowLocal(); }
tm Database::ToTm(time_t time) { return CommonTime::ToTm(time); }
void Database::ToTm(tm& theTm, time_t time) { CommonTime::ToTm(theTm, time); }
bool Database::ToGmtTm(int64_t time, tm& result) { return CommonTime::ToGmtTm(time, result); }
time_t Database::ToTime(const tm& timeStruct, bool utc) { return CommonTime::ToTime(timeStruct, utc); }
std::string Database::TimeString(const tm& theTime, bool includeTime) { return CommonTime::TimeString(theTime, includeTime); }
std::string Database::TimeString(time_t time, bool includeTime) { return CommonTime::TimeString(time, includeTime); }
void Database::ServerLocalTmToUTCTm(tm& t, int64_t& tzOffset) { CommonTime::ServerLocalTmToUTCTm(t, tzOffset); }
long Database::ServerLocalTZOffset(const tm& t) { return CommonTime::ServerLocalTZOffset(t); }
long Database::TimeDiff(const tm& a, const tm& b) { return CommonTime::TimeDiff(a, b); }

// ---------------------------------------------------------------------------
// Row loaders

namespace
{
// Loads and rows are numbered per thread; number 0 means "none". Numbers are
// never reused within a thread (the counters only grow and skip 0), so
// nothing remembered for an earlier row or load can be taken for the current one.
thread_local unsigned t_loadSerial = 0;
thread_local unsigned t_lastLoadSerial = 0;
thread_local unsigned t_rowSerial = 0;
thread_local unsigned t_lastRowSerial = 0;

unsigned NextSerial(unsigned& last)
{
  if (++last == 0)
    ++last;
  return last;
}

// Where a column sits, remembered by the address of the caller's name. The
// name is copied too: a name built on the fly may leave its address to a
// different name later, and the copy tells them apart.
struct ColumnEntry
{
  const soci::values* values;
  unsigned load;
  const char* pointer;
  const soci::column_properties* properties;
  std::size_t position;
  std::size_t columns;
  std::size_t length;
  char name[48];
};
// A joined load reads well over a hundred names (item, media item, part,
// stream and setting columns). Names are string literals packed next to each
// other, so slots by address collide once the table is small against their
// spread: at 64 slots most names evicted each other on every row and each
// lookup fell back to a scan that copies every column name from SOCI (three
// times slower loads of items with media).
constexpr std::size_t kColumnSlots = 1024;
thread_local ColumnEntry t_columns[kColumnSlots] = {};

std::size_t ColumnSlot(const char* column)
{
  return (reinterpret_cast<std::uintptr_t>(column) >> 3) % kColumnSlots;
}

bool ScanColumns(const soci::values& v, const char* column, std::size_t length, std::size_t& position,
                 const soci::column_properties*& properties)
{
  std::size_t count = v.get_number_of_columns();
  for (std::size_t i = 0; i < count; ++i)
  {
    const soci::column_properties& props = v.get_properties(i);
    const std::string& name = props.get_name();
    if (name.size() == length && memcmp(name.data(), column, length) == 0)
    {
      position = i;
      properties = &props;
      return true;
    }
  }
  return false;
}

// The position of a column in a row. Loaders ask for the same few names on
// every row of a result. Inside a load, the statement's row object and its
// columns stay the same from the first row to the last, so a position found
// once is trusted for the whole load when the same row object (same address,
// same number of columns) asks for the same name: a comparison of the name
// with the copy instead of reading the column's name from SOCI. Outside a
// load, a remembered position is checked against the row's own column name,
// since another statement's row may sit at the same address.
bool FindColumn(const soci::values& v, const char* column, std::size_t& position,
                const soci::column_properties*& properties)
{
  ColumnEntry& entry = t_columns[ColumnSlot(column)];
  const unsigned load = t_loadSerial;
  const std::size_t count = v.get_number_of_columns();
  if (entry.pointer == column && entry.values == &v && entry.columns == count && strcmp(entry.name, column) == 0)
  {
    if (load != 0 && entry.load == load)
    {
      // A column found missing stays missing for the rest of the load.
      if (entry.position >= count)
        return false;
      position = entry.position;
      properties = entry.properties;
      return true;
    }
    if (entry.position < count)
    {
      const soci::column_properties& props = v.get_properties(entry.position);
      const std::string& name = props.get_name();
      if (name.size() == entry.length && memcmp(name.data(), column, entry.length) == 0)
      {
        position = entry.position;
        properties = &props;
        entry.load = load;
        entry.properties = &props;
        return true;
      }
    }
  }
  std::size_t length = strlen(column);
  if (!ScanColumns(v, column, length, position, properties))
  {
    // Row conversions ask for optional columns (ancestors, settings,
    // streams) that many statements do not select: remembering the absence
    // spares a scan of every column name on every row.
    if (load != 0 && length < sizeof(entry.name))
    {
      entry = ColumnEntry{&v, load, column, nullptr, count, count, length, {}};
      memcpy(entry.name, column, length + 1);
    }
    return false;
  }
  if (length < sizeof(entry.name))
  {
    entry = ColumnEntry{&v, load, column, properties, position, count, length, {}};
    memcpy(entry.name, column, length + 1);
  }
  return true;
}

// The id read from each column position during the current row of a load.
struct RowIdMemo
{
  const soci::values* values;
  unsigned row;
  int id;
};
constexpr std::size_t kMemoColumns = 128;
thread_local RowIdMemo t_rowIds[kMemoColumns] = {};
} // namespace

Database::RowFetchScope::RowFetchScope() : m_previousLoad(t_loadSerial), m_previousRow(t_rowSerial)
{
  t_loadSerial = NextSerial(t_lastLoadSerial);
}

Database::RowFetchScope::~RowFetchScope()
{
  t_loadSerial = m_previousLoad;
  t_rowSerial = m_previousRow;
}

void Database::RowFetchScope::nextRow()
{
  t_rowSerial = NextSerial(t_lastRowSerial);
}

int Database::RowId(const soci::values& v, const char* column)
{
  std::size_t i = 0;
  const soci::column_properties* properties = nullptr;
  if (!FindColumn(v, column, i, properties))
    return -1;
  // The columns of a parent's and its child's conversions overlap: the child's
  // id, read by the parent to find the child, is read again by the child.
  RowIdMemo* memo = nullptr;
  if (t_rowSerial != 0 && i < kMemoColumns)
  {
    memo = &t_rowIds[i];
    if (memo->row == t_rowSerial && memo->values == &v)
      return memo->id;
  }
  int id = ReadRowId(v, i, *properties);
  if (memo)
    *memo = RowIdMemo{&v, t_rowSerial, id};
  return id;
}

bool Database::ColumnPosition(const soci::values& v, const char* column, std::size_t& position)
{
  const soci::column_properties* properties = nullptr;
  return FindColumn(v, column, position, properties);
}

int Database::ReadRowId(const soci::values& v, std::size_t i, const soci::column_properties& properties)
{
  if (v.get_indicator(i) == soci::i_null)
    return -1;
  // SQLite's backend types a column by its declared type; expressions and
  // undeclared columns arrive as text.
  switch (properties.get_data_type())
  {
  case soci::dt_integer: return v.get<int>(i);
  case soci::dt_long_long: return static_cast<int>(v.get<long long>(i));
  case soci::dt_unsigned_long_long: return static_cast<int>(v.get<unsigned long long>(i));
  case soci::dt_double: return static_cast<int>(v.get<double>(i));
  case soci::dt_string:
  {
    std::string text = v.get<std::string>(i);
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
      return -1;
    return static_cast<int>(value);
  }
  default: return -1;
  }
}

void Database::ReportLoadTime(float milliseconds, std::size_t count)
{
  if (!(milliseconds > 50 || count > 100))
    return;
  if (!IsConfigVerbose())
    return;
  if (milliseconds > 200 && count < 100)
    Log::Out(LOG_LEVEL_WARNING, "SLOW QUERY: It took %f ms to retrieve %zu items.", milliseconds, count);
  else
    Log::Out(LOG_LEVEL_DEBUG, "It took %f ms to retrieve %zu items.", milliseconds, count);
}
