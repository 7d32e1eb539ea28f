/*
 * Makes SQLite files from plain SQL and reads them back through the SQLite C API, while
 * CommittedCount goes through a Database session instead. The sandbox first redirects the support,
 * home and temporary folders by environment variables, then creates those folders and fills the
 * template with MakeSqliteFile. It has to exist before the code under test looks up those
 * variables.
 */
#include "tests/support/DatabaseSandbox.h"

#include <sqlite3.h>

#include <future>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"

namespace zarn_test
{
const char* const kSmallLibrarySchema =
  "CREATE TABLE metadata_items (id integer PRIMARY KEY AUTOINCREMENT, title varchar(255), "
  "extra_data varchar(255));"
  "CREATE TABLE metadata_item_settings (id integer PRIMARY KEY AUTOINCREMENT, "
  "metadata_item_id integer, rating float);"
  "CREATE TABLE media_items (id integer PRIMARY KEY AUTOINCREMENT, metadata_item_id integer, "
  "duration integer);"
  "CREATE TABLE media_parts (id integer PRIMARY KEY AUTOINCREMENT, media_item_id integer, file varchar(255));"
  "CREATE TABLE media_streams (id integer PRIMARY KEY AUTOINCREMENT, media_part_id integer, "
  "codec varchar(255));";

void MakeSqliteFile(const std::string& path, const std::string& sql)
{
  // SQLite's process-wide options must be set before its first use.
  DatabaseConfig::ConfigureSqliteOnce();
  // SQLite creates a missing file but not its missing folders.
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
  {
    // A failed open usually still yields a handle that must be closed; closing a null one does
    // nothing.
    sqlite3_close(db);
    throw std::runtime_error("cannot create test database " + path);
  }
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message belongs to SQLite, so it is copied before being freed. The throw waits until the
  // connection is closed, so no path leaks it.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK)
    throw std::runtime_error("cannot fill test database " + path + ": " + message);
}

std::string SqliteText(sqlite3* db, const std::string& sql, const std::string& none)
{
  sqlite3_stmt* statement = nullptr;
  std::string text = none;
  // If the prepare fails, the step is skipped and statement stays null, which finalize accepts.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
  {
    const unsigned char* value = sqlite3_column_text(statement, 0);
    // The column's pointer dies with the statement, so its text is copied before finalize.
    text = value ? reinterpret_cast<const char*>(value) : "";
  }
  sqlite3_finalize(statement);
  return text;
}

std::vector<std::string> SqliteRows(const std::string& path, const std::string& sql)
{
  std::vector<std::string> found;
  sqlite3* handle = nullptr;
  sqlite3_stmt* statement = nullptr;
  // Opened for writing as well: a library in WAL mode may need its shared
  // memory file made to be read.
  if (sqlite3_open(path.c_str(), &handle) == SQLITE_OK &&
      sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
      {
        const unsigned char* value = sqlite3_column_text(statement, i);
        // The separator goes before every column but the first: the values 5 and NULL give
        // "5|NULL".
        row += (i ? "|" : "") + std::string(value ? reinterpret_cast<const char*>(value) : "NULL");
      }
      found.push_back(row);
    }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return found;
}

SqliteConnection::SqliteConnection(const std::string& path)
{
  // The handle is kept even when the open fails, so that error() can tell why and the destructor
  // can close it.
  m_ok = sqlite3_open(path.c_str(), &m_db) == SQLITE_OK;
}

SqliteConnection::~SqliteConnection()
{
  sqlite3_close(m_db);
}

int SqliteConnection::exec(const std::string& sql)
{
  return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string SqliteConnection::error() const
{
  return sqlite3_errmsg(m_db);
}

// m_dir is declared before the variables that are built from its path, so it is constructed first
// and destroyed last.
DatabaseSandbox::DatabaseSandbox(const std::string& templateSchema)
  : m_support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_dir.file("support")),
    m_home("ZARN_MEDIA_SERVER_HOME", m_dir.file("home")), m_tmp("TMPDIR", m_dir.file("tmp"))
{
  boost::filesystem::create_directories(m_dir.file("support"));
  boost::filesystem::create_directories(m_dir.file("tmp"));
  boost::filesystem::create_directories(resourcesDir());
  if (!templateSchema.empty())
    MakeSqliteFile(templatePath(), templateSchema);
}

std::string DatabaseSandbox::templatePath() const
{
  return resourcesDir() + "/com.rizoriv.plugins.library.db";
}

std::string DatabaseSandbox::databasePath() const
{
  // Only names the path; the constructor creates neither this file nor the folders below the
  // support folder.
  return supportDir() + "/Zarn Media Server/Plug-in Support/Databases/com.rizoriv.plugins.library.db";
}
int CommittedCount(DatabaseConfig* config, const std::string& sql)
{
  // The async policy forces a separate thread, so the config is installed there before the session
  // is opened. Since get() blocks until the query is done, sql can be captured by reference; it
  // also rethrows what the query threw.
  return std::async(std::launch::async, [config, &sql] {
           Database::InstallConfig(config);
           Database other;
           int count = -1;
           *other.get() << sql, soci::into(count);
           return count;
         })
    .get();
}

} // namespace zarn_test
