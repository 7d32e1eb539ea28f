// Commits of about 30 pages into the write-ahead log, as filing an item makes:
// through SQLite's Unix layer, which writes each frame in two calls (header,
// then page), and through the program's default layer, which gathers a
// commit's frames and writes them in one or two calls.
//
// Each commit changes one row on each of 14 table pages and 14 index pages of
// the same file; the log is copied back into the database as SQLite does by
// default (every 1,000 pages), in both. Compare BM_WalCommit/unix with
// BM_WalCommit/program.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include <boost/filesystem.hpp>

#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/StatementJournalVfs.h"

namespace
{
namespace fs = boost::filesystem;

constexpr int kRows = 4200;
constexpr int kRowsPerCommit = 14;
constexpr int kRowStep = kRows / kRowsPerCommit;

void Exec(benchmark::State& state, sqlite3* db, const std::string& sql)
{
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    state.SkipWithError(error ? error : "sqlite3_exec failed");
  sqlite3_free(error);
}

void BM_WalCommit(benchmark::State& state, const char* vfs)
{
  DatabaseConfig::ConfigureSqliteOnce();
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("zarn-wal-bench-%%%%%%%%");
  fs::create_directories(dir);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dir / "bench.db").string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      vfs) != SQLITE_OK)
  {
    state.SkipWithError("cannot open the database");
    sqlite3_close(db);
    return;
  }
  Exec(state, db,
       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=2000;"
       "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE);"
       "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < " +
         std::to_string(kRows) + ") INSERT INTO t SELECT n, printf('%06d%.994c', n, 'x') FROM k;");

  sqlite3_stmt* update = nullptr;
  // Rows kRowStep apart lie on pages of their own (about four rows a page),
  // in the table and in the index of v.
  const std::string sql = "UPDATE t SET v = printf('%06d%.993c%d', id, 'y', ?1 % 10) WHERE id IN (WITH RECURSIVE "
                          "r(n) AS (SELECT ?1 % " +
                          std::to_string(kRowStep) + " + 1 UNION ALL SELECT n + " + std::to_string(kRowStep) +
                          " FROM r WHERE n + " + std::to_string(kRowStep) + " <= " + std::to_string(kRows) +
                          ") SELECT n FROM r)";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &update, nullptr);
  int64_t round = 0;
  for (auto _ : state)
  {
    sqlite3_bind_int64(update, 1, round++);
    if (sqlite3_step(update) != SQLITE_DONE)
      state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(update);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
  fs::remove_all(dir);
  state.SetItemsProcessed(state.iterations());
  state.counters["rows_per_commit"] = kRowsPerCommit;
}

BENCHMARK_CAPTURE(BM_WalCommit, unix, "unix");
BENCHMARK_CAPTURE(BM_WalCommit, program, StatementJournalVfs::Name());
} // namespace
