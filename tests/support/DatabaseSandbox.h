#pragma once
// A private application-support folder and resources folder for tests that open
// the library database: the template is made from the SQL given, so a test
// controls exactly which tables exist.

#include <string>
#include <vector>

struct sqlite3;
class DatabaseConfig;

#include "tests/support/TestSupport.h"

namespace zarn_test
{
// A small schema with the joined tables the loaders and transactions need.
extern const char* const kSmallLibrarySchema;

// Creates an SQLite file at path and runs sql on it (several statements allowed).
void MakeSqliteFile(const std::string& path, const std::string& sql);

// The first column of the first row sql gives on db, as text (a NULL as ""),
// or none when the statement fails or gives no row.
std::string SqliteText(sqlite3* db, const std::string& sql, const std::string& none = "");

// Every row sql gives on the SQLite file at path, its columns joined by "|"
// (a NULL as "NULL"); none when the file cannot be opened or sql fails.
std::vector<std::string> SqliteRows(const std::string& path, const std::string& sql);

// The count sql gives through a session of another thread on config's
// database: what is committed, as other threads and the server see it.
int CommittedCount(DatabaseConfig* config, const std::string& sql);

// A raw connection through SQLite's default file system layer.
class SqliteConnection
{
public:
  explicit SqliteConnection(const std::string& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  bool ok() const { return m_ok; }
  int exec(const std::string& sql);
  std::string error() const;
  std::string value(const std::string& sql) { return SqliteText(m_db, sql, "(no row)"); }

private:
  sqlite3* m_db = nullptr;
  bool m_ok = false;
};

class DatabaseSandbox
{
public:
  // With an empty schema no template is written.
  explicit DatabaseSandbox(const std::string& templateSchema = kSmallLibrarySchema);

  std::string supportDir() const { return m_dir.file("support"); }
  std::string resourcesDir() const { return m_dir.file("home/Resources"); }
  std::string templatePath() const;
  std::string databasePath() const;
  const TempDir& dir() const { return m_dir; }

private:
  TempDir m_dir;
  ScopedEnv m_support;
  ScopedEnv m_home;
  ScopedEnv m_tmp;
};
} // namespace zarn_test
