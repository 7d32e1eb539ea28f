#pragma once
// A handle on the library database, and the essay on its transactions and
// write blocks (the lock is WriteLock.h, the gathering of blocks WriteBatch.h).
//
// Sessions. A handle lends its thread one SQLite session from the
// configuration's pool: the first handle of a thread leases a session and
// publishes it, every further handle created on that thread while the first
// lives shares it (and so shares one transaction). Work that is slow and needs
// no database (drawing images, asking the network, walking between folders)
// gives the session back for its span (LongRunningOperation), so that a
// busy pool does not starve the other threads.
//
// Write blocks. Every write goes inside a write block: runTransaction (or a
// begin paired with a commit or a rollback and an end). Blocks nest: only a
// thread's outermost begin and commit reach SQLite, and an inner block joins
// the outer one's transaction, so a caller that opens a block around the
// blocks of the functions it calls writes their rows in one transaction (an
// analysis records its summary, its version and its images' addresses so).
// A block that fails rolls back the transaction it began; an inner block that
// fails marks the whole transaction to be rolled back, even when its caller
// swallowed the error, so that half an operation never becomes durable.
//
// One writer at a time. Write transactions are serialised process-wide by the
// configuration's WriteLock, taken at the outermost begin and let go at its
// end: SQLite would otherwise meet a second writer with "busy", sleep and
// retry. Whatever needs an answer from elsewhere is fetched before the
// block, never inside it (a change stamp: ChangestampAllocator::Reservation),
// since every other writer waits for the holder. The lock can let one
// thread through first (WriteLock::FirstInLine), for the thread the run's
// end waits on.
//
// After the commit. Work queued with callAfterCommit (notifications to the
// server, files deleted once their rows are gone) runs once the outermost
// commit is done, outside the lock: what was committed stays committed
// whatever it does, and it may write again.
//
// Gathering. A thread that files item after item may open a WriteBatch: its
// outermost blocks then run as savepoints of one transaction the batch holds
// and commits every so often, instead of one commit (and one write of the
// same pages to the log) each. Other writers wait for that commit as for any
// open transaction, and a batch whose transaction is lost reports how many
// blocks went with it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Library/Database/DatabaseCallback.h"
#include "Log.h"

#include <soci/soci-backend.h>

namespace soci
{
class column_properties;
class session;
class statement;
class values;
} // namespace soci

class Activity;
class DatabaseConfig;
class ProcessCpuTimer;

namespace DbWildcardType
{
enum Enum
{
  None = 0,
  Leading = 1,
  LeadingWordStart = 2,
  Trailing = 3,
  Both = 4,
  BothWordStart = 5
};
}

// How the generic row loaders make an empty record of a type. Record types whose
// empty record needs constructor arguments specialise it.
template <class T>
struct DatabaseRecord
{
  static std::shared_ptr<T> MakeEmpty() { return std::make_shared<T>(); }
  // The empty record is T(): a loader may reset a record in place, without a
  // heap copy. A specialisation without this member is reset from MakeEmpty.
  static constexpr bool kDefaultConstructed = true;
};

class Database
{
public:
  enum AllocationType
  {
    Normal = 0,
    InMemory = 1,
    NonShared = 2
  };

  // The config argument is not read: a handle works on its thread's configuration.
  explicit Database(DatabaseConfig* config = nullptr, AllocationType type = Normal);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Callers hold handles by constant reference, and LongRunningOperation gives the
  // session back through one, so both work on a const handle.
  void allocateSession() const;
  void freeSession() const;

  // Null inside the span of a LongRunningOperation on this handle.
  soci::session* get() const { return m_db; }
  int64_t getLastRowID() const;

  static DatabaseConfig* GetConfig();
  static void InstallConfig(DatabaseConfig* config);
  static bool IsConfigVerbose();
  static std::size_t GetPoolSize();
  static bool AllSessionsAllocated(thread_id thread);
  static std::recursive_mutex& GetLock();
  // Configurations constructed afterwards keep their file in the temporary folder.
  static void EnableTestMode();

  // Write transactions. Every begin that returns is paired with one end; the
  // commit ends the transaction itself when it succeeds.
  bool beginTransaction(const char* file, int line) const;
  void commitTransaction(const char* file, int line, const ProcessCpuTimer& transactionTimer,
                         bool startedTransaction) const;
  void endTransaction(bool startedTransaction) const;
  void rollbackTransaction(const char* file, int line) const;

  // A whole write block: begin, the statements, commit; on an exception the
  // "Exception inside transaction" line, a rollback when this block began the
  // transaction, the end, and the exception passed on.
  void runTransaction(const char* file, int line, const std::function<void()>& statements) const;

  // Rows changed and commits made through any session of this process so
  // far (every session counts them through SQLite's hooks). A reader that
  // keeps rows across statements compares two readings to know whether they
  // may have changed meanwhile.
  static uint64_t WriteCount();
  static void NoteWrite();

  // Some thread has a write transaction open.
  static bool IsInsideTransaction();
  // This handle takes part in the open transaction: it began it, or it shares
  // the session of the handle that did on the thread that holds it.
  bool isInsideTransaction() const;
  // Queues work for after the outermost commit. A handle taking part in the open
  // transaction queues on the transaction, so nested handles defer like the
  // handle that began it.
  void callAfterCommit(const DatabaseCallbackPtr& callback) const;
  void clearPostCommit() const;

  // SQL text.
  static std::string Esc(const std::string& str);
  // The pattern of EscForLike without its quotes, for a bound parameter
  // compared by "like ? escape '\'": wildcards and backslashes in str match
  // only themselves, and apostrophes stay as they are.
  static std::string LikePattern(const std::string& str, DbWildcardType::Enum wildcard, bool escapeSpaces);
  static std::string EscForLike(const std::string& str, DbWildcardType::Enum wildcard,
                                bool escapeSpaces);
  static std::string CombineConditions(const std::string& cond1, const std::string& cond2);
  static std::string AddConditions(const std::string& conditions);
  static std::string FormatOffsetAndLimit(int offset, int limit);

  // --- The database as a whole (DatabaseMaintenance.cpp) ---------------------
  // Empties every table but accounts, schema_migrations, sqlite_sequence,
  // sqlite_stat1 and stream_types, one statement per table, outside any
  // transaction.
  static void ClearTablesForTests();
  // SQLite's integrity check answers "ok"; false on any problem or failure.
  static bool CheckIntegrity();
  // Copies the committed state of the database into backupFile (written
  // beside it and renamed into place, so an existing backup is replaced only
  // by a complete one). Writers may go on meanwhile: the copy is one snapshot.
  // False, logged, when the copy could not be made.
  static bool Backup(const std::string& backupFile);
  // Lets SQLite refresh its statistics and merges the title index's segments.
  static void Optimize(const std::shared_ptr<Activity>& activity);
  // Captures, closes and removes every session of the thread's configuration.
  static void Shutdown();
  // Nested: statements of this handle's session are logged at DEBUG ("SQL: ",
  // select lists as "*") from the first enable until the matching disable.
  void enableSqlTrace() const;
  void disableSqlTrace() const;

  // Times. Library times are local times; a tm whose date and clock fields are
  // all zero is the null time.
  static tm NullTm();
  static bool TmIsNull(const tm& timeStruct);
  static tm Now();
  static tm NowLocal();
  static tm ToTm(time_t time);
  static void ToTm(tm& theTm, time_t time);
  static bool ToGmtTm(int64_t time, tm& result);
  static time_t ToTime(const tm& timeStruct, bool utc = false);
  static std::string TimeString(const tm& theTime, bool includeTime = true);
  static std::string TimeString(time_t time, bool includeTime = true);
  static void ServerLocalTmToUTCTm(tm& t, int64_t& tzOffset);
  static long ServerLocalTZOffset(const tm& t);
  static long TimeDiff(const tm& a, const tm& b);
  static int Hours() { return 3600; }
  static int Days() { return Hours() * 24; }
  static int Weeks() { return Days() * 7; }

  // Generic row loaders (defined in Library/Database/DatabaseLoaders.h). Consecutive rows
  // of one id collapse into one record that carries the children of all of them.
  template <class T>
  static void GetList(soci::statement& st, std::vector<std::shared_ptr<T>>& ret, T& obj);
  template <class T>
  static std::vector<std::shared_ptr<T>> GetList(soci::statement& st, T& obj);
  // One loaded row into the list: a new record when its id differs from the
  // last one, otherwise the last record again with this row's children.
  template <class T>
  static void CollapseRow(std::vector<std::shared_ptr<T>>& ret, const T& obj, int& lastID);
  // Column names are usually literals: taking them as character pointers
  // spares building a text for every row.
  template <class T>
  static void GetChildren(const soci::values& v, soci::indicator ind, const char* childID,
                          std::vector<std::shared_ptr<T>>& childList);
  template <class T>
  static void GetChildren(const soci::values& v, soci::indicator ind, const std::string& childID,
                          std::vector<std::shared_ptr<T>>& childList)
  {
    GetChildren(v, ind, childID.c_str(), childList);
  }
  template <class T>
  static void BelongsTo(const soci::values& v, soci::indicator ind, const char* childID,
                        std::shared_ptr<T>& child);
  template <class T>
  static void BelongsTo(const soci::values& v, soci::indicator ind, const std::string& childID,
                        std::shared_ptr<T>& child)
  {
    BelongsTo(v, ind, childID.c_str(), child);
  }
  // The first step of a record's row conversion: when the row's id differs from
  // the record's, the record is reset to an empty one (so nothing of the previous
  // record, children or related rows, leaks into it) and true is returned for the
  // caller to fill its fields.
  template <class T>
  static bool BeginRecordRow(const soci::values& v, const char* idColumn, T& record);

  // A column of a row read as T (SOCI's strict typing by declared column type),
  // or nullValue when the column is absent or NULL. Finds the column faster
  // than SOCI's lookup by name, which matters on every row of a large load.
  template <class T>
  static T RowValue(const soci::values& v, const char* column, const T& nullValue);
  // Where a column sits in a row; false when the row has no such column.
  static bool ColumnPosition(const soci::values& v, const char* column, std::size_t& position);

  // An id column of a row: -1 when the column is absent or NULL.
  static int RowId(const soci::values& v, const char* column);
  static int RowId(const soci::values& v, const std::string& column) { return RowId(v, column.c_str()); }
  // Logs the timing of a load as the loaders do.
  static void ReportLoadTime(float milliseconds, std::size_t count);

private:
  // The span of one GetList. Column positions found during it are trusted
  // for the rest of it, and the ids read during one fetch are remembered, so a
  // child's id read by its parent is not read again by the child. Scopes nest:
  // a load run from inside a row conversion has its own.
  class RowFetchScope
  {
  public:
    RowFetchScope();
    ~RowFetchScope();
    RowFetchScope(const RowFetchScope&) = delete;
    RowFetchScope& operator=(const RowFetchScope&) = delete;
    void nextRow();

  private:
    unsigned m_previousLoad;
    unsigned m_previousRow;
  };

  friend class DatabaseConfig;
  friend class LongRunningOperation;
  friend class WriteBatch;

  static int ReadRowId(const soci::values& v, std::size_t position, const soci::column_properties& properties);

  soci::session& session() const;
  void leaveTransactionLevel(bool startedTransaction) const;

  // Gathered write blocks (WriteBatch): an outermost block of the gathering
  // thread opens a savepoint, in the batch's transaction, begun by the
  // first. commitGathered commits what is gathered when no block is open and
  // says whether it could; loseGathered ends a batch whose transaction failed.
  void beginGatheredBlock(soci::session& sql, const char* file, int line) const;
  bool commitGathered(const char* file, int line) const;
  void loseGathered(const char* file, int line) const;

  AllocationType m_allocationType;
  mutable soci::session* m_db = nullptr;
  mutable std::size_t m_leasedIndex;
  mutable std::vector<DatabaseCallbackPtr> m_postCommitFunctions;
  mutable int m_sqlTraceEnableDepth = 0;
  mutable bool m_originalOwner = false;
  mutable std::chrono::steady_clock::time_point m_timer;
  // The configuration this handle leased from, so the slot goes back to the
  // right pool even when a scope changed the thread's configuration meanwhile.
  mutable DatabaseConfig* m_leasedConfig = nullptr;

  static thread_local DatabaseConfig* t_databaseConfig;
};
