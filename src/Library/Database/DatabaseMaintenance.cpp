// Operations on the library database as a whole: emptying it for tests, the
// integrity check, backup, optimisation, shutdown and the SQL trace.
#include <sqlite3.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/SqliteSession.h"
#include "Log.h"

namespace
{
// Owns a raw SQLite connection opened for the backup.
class RawConnection
{
public:
  RawConnection(const std::string& path, int flags)
  {
    // SQLite usually hands back a handle even when opening fails, so the status is kept apart from
    // the handle and the handle is closed in either case.
    m_status = sqlite3_open_v2(path.c_str(), &m_handle, flags, nullptr);
    if (m_handle)
      sqlite3_busy_timeout(m_handle, 10000);
  }
  // Closing a null handle does nothing, which covers an open that ran out of memory.
  ~RawConnection() { sqlite3_close(m_handle); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return m_status == SQLITE_OK; }
  sqlite3* get() const { return m_handle; }
  // The handle's message is the more detailed one; without a handle only the status code can be
  // put into words.
  std::string error() const { return m_handle ? sqlite3_errmsg(m_handle) : sqlite3_errstr(m_status); }

private:
  sqlite3* m_handle = nullptr;
  int m_status = SQLITE_ERROR;
};

// SQLite calls this when a statement finishes, with the statement as the third argument for
// SQLITE_TRACE_PROFILE. The text logged is the one prepared, with its placeholders, so bound
// values stay out of the log.
int ProfileHandlerCallback(unsigned, void*, void* statement, void*)
{
  static const std::regex kSelectList("select (.*) from", std::regex::icase);
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  // Shortens long column lists: "SELECT id, title FROM metadata_items" is logged as "select * from
  // metadata_items". A null text becomes an empty one, since the regex cannot take null.
  std::string text = std::regex_replace(sql ? sql : "", kSelectList, "select * from");
  if (text.size() > 4000)
    text.resize(4000);
  Log::Out(LOG_LEVEL_DEBUG, "SQL: %s", text.c_str());
  return 0;
}
} // namespace

void Database::ClearTablesForTests()
{
  Database db;
  std::vector<std::string> tables;
  soci::rowset<std::string> names = db.get()->prepare << "SELECT name FROM sqlite_master WHERE type = \"table\"";
  // Rows of these tables survive: the accounts, the record of applied migrations, the stream types
  // and SQLite's own bookkeeping.
  for (const std::string& name : names)
    if (name != "accounts" && name != "schema_migrations" && name != "sqlite_sequence" && name != "sqlite_stat1" &&
        name != "stream_types")
      tables.push_back(name);
  // Deleting starts only once the list of names is complete, so sqlite_master is not being stepped
  // through while rows go.
  for (const std::string& table : tables)
    *db.get() << "delete from " + table;
}

// False also when there is no session or the check cannot be prepared, not only when damage is
// found.
bool Database::CheckIntegrity()
{
  Database db;
  sqlite3* handle = db.get() ? SqliteHandle(*db.get()) : nullptr;
  if (!handle)
    return false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check;", -1, &statement, nullptr) != SQLITE_OK)
  {
    sqlite3_finalize(statement);
    return false;
  }
  bool sound = false;
  if (sqlite3_step(statement) == SQLITE_ROW)
  {
    const unsigned char* first = sqlite3_column_text(statement, 0);
    // A sound database gives the single row "ok"; otherwise the rows describe problems, so the
    // first one decides.
    sound = first && std::string(reinterpret_cast<const char*>(first)) == "ok";
  }
  sqlite3_finalize(statement);
  return sound;
}

// Copies into a ".partial" file and renames it only when the copy is complete, so a failed backup
// leaves an earlier backupFile as it was. The reason for a failure is logged and false returned.
bool Database::Backup(const std::string& backupFile)
{
  // A connection of its own: the calling thread's session may hold a write
  // transaction whose changes are not the database's yet.
  const std::string source = GetConfig()->fullPath();
  const std::string partial = backupFile + ".partial";
  boost::system::error_code ignored;
  // A partial file left by an interrupted run would otherwise be opened as the destination.
  boost::filesystem::remove(partial, ignored);

  bool copied = false;
  std::string failure;
  {
    RawConnection from(source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    RawConnection to(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!from.ok())
      failure = from.error();
    else if (!to.ok())
      failure = to.error();
    else if (sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main"))
    {
      // All pages in one step: one read transaction on the source, so the copy
      // is a single committed state however many writers go on meanwhile.
      int status = sqlite3_backup_step(backup, -1);
      // Busy and locked are passing states, so the step is repeated every 50 milliseconds until
      // SQLite answers otherwise; the call can last as long as the lock does.
      while (status == SQLITE_BUSY || status == SQLITE_LOCKED)
      {
        sqlite3_sleep(50);
        status = sqlite3_backup_step(backup, -1);
      }
      sqlite3_backup_finish(backup);
      // With -1 pages asked for, success is SQLITE_DONE rather than SQLITE_OK.
      copied = status == SQLITE_DONE;
      // The copied header carries the source's journal mode. Leaving WAL mode makes the backup one
      // file that needs no "-wal" beside it.
      if (!copied)
        failure = sqlite3_errstr(status);
      else
        sqlite3_exec(to.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    else
      failure = to.error();
  }

  if (copied)
  {
    // Both connections were closed at the end of the block above, so the file is renamed with no
    // handle of this function on it.
    boost::system::error_code error;
    boost::filesystem::rename(partial, backupFile, error);
    if (!error)
    {
      Log::Out(LOG_LEVEL_INFO, "Database: backed up %s to %s.", source.c_str(), backupFile.c_str());
      return true;
    }
    failure = error.message();
  }
  boost::filesystem::remove(partial, ignored);
  Log::Out(LOG_LEVEL_ERROR, "Database: couldn't back up %s to %s: %s", source.c_str(), backupFile.c_str(),
           failure.c_str());
  return false;
}

void Database::Optimize(const std::shared_ptr<Activity>&)
{
  Database db;
  *db.get() << "PRAGMA optimize";
  try
  {
    *db.get() << "INSERT INTO fts4_metadata_titles(fts4_metadata_titles) VALUES('optimize')";
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Database: couldn't optimise the title index: %s", e.what());
  }
}

void Database::Shutdown()
{
  GetConfig()->shutdown();
}

void Database::enableSqlTrace() const
{
  // Calls nest: only the step from 0 to 1 installs the callback. After two enables, one disable
  // takes the depth from 2 to 1 and tracing goes on.
  if (m_sqlTraceEnableDepth++ == 0 && m_db)
    if (sqlite3* handle = SqliteHandle(*m_db))
      sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, &ProfileHandlerCallback, nullptr);
}

void Database::disableSqlTrace() const
{
  // Only the step from 1 to 0 removes the callback, so each enable needs its own disable.
  if (m_sqlTraceEnableDepth-- == 1 && m_db)
    if (sqlite3* handle = SqliteHandle(*m_db))
      sqlite3_trace_v2(handle, 0, nullptr, nullptr);
}
