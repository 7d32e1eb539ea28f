#pragma once
// A database file of a benchmark's own, in a fresh folder, opened through the
// file system layer named: a write-ahead log, SQLite's page cache as the
// program sets it, and a table of rows of about 1 KB (id, and a text under a
// unique index), about four rows a page in the table and in the index; and
// one statement of the benchmark's, run with one parameter.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include <boost/filesystem.hpp>

#include "Library/Database/DatabaseConfig.h"

class BenchRowsFile
{
public:
  BenchRowsFile(benchmark::State& state, const char* vfs, int rows) : m_state(state)
  {
    DatabaseConfig::ConfigureSqliteOnce();
    m_dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-bench-%%%%%%%%");
    boost::filesystem::create_directories(m_dir);
    if (sqlite3_open_v2((m_dir / "bench.db").string().c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        vfs) != SQLITE_OK)
    {
      state.SkipWithError("cannot open the database");
      return;
    }
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=2000;"
         "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE);"
         "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < " +
         std::to_string(rows) + ") INSERT INTO t SELECT n, printf('%06d%.994c', n, 'x') FROM k;");
  }
  ~BenchRowsFile()
  {
    sqlite3_finalize(m_statement);
    sqlite3_close(m_db);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_dir, ignored);
  }
  BenchRowsFile(const BenchRowsFile&) = delete;
  BenchRowsFile& operator=(const BenchRowsFile&) = delete;

  // The statement step runs, with one parameter.
  void prepare(const std::string& sql)
  {
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK)
      m_state.SkipWithError(sqlite3_errmsg(m_db));
  }

  // Runs the prepared statement once with value as its parameter.
  void step(int64_t value)
  {
    sqlite3_bind_int64(m_statement, 1, value);
    if (sqlite3_step(m_statement) != SQLITE_DONE)
      m_state.SkipWithError(sqlite3_errmsg(m_db));
    sqlite3_reset(m_statement);
  }

  // Runs sql; a failure ends the benchmark with SQLite's message.
  void exec(const std::string& sql)
  {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      m_state.SkipWithError(error ? error : "sqlite3_exec failed");
    sqlite3_free(error);
  }

private:
  benchmark::State& m_state;
  boost::filesystem::path m_dir;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_statement = nullptr;
};
