// One save of a row of a table with eight indexes (as metadata_items has), each
// in its own write transaction, the way analysis saves an item: only its change
// stamp differs from what the row holds.
//   WholeRow_Database       the update naming every column (what saves did);
//   ChangedColumns_Database the probe and the update naming what differs
//                           (ChangedColumnsUpdate, what saves do now);
//   ChangedColumn_RawSqlite the best a caller that knows what changed can do:
//                           one prepared update of that column, raw C API.
// Each commit writes the row's page, plus one page per index the update names.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "benchmarks/Library/Database/BenchLibrary.h"
#include "Library/Database/Rows/ChangedColumnsUpdate.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "tests/support/DatabaseSandbox.h"

namespace
{
// Both the rows filled in and the cycle of ids the saves walk through: id % kRows + 1 takes 0 to 1
// and 10000 back to 1, so each update finds a row.
constexpr int kRows = 10000;

// The order is a rule: CreateAndFill inserts its values by position, the id first and then these
// ten. A column added here also needs a value in that SELECT and a matching r_ name in Write.
const std::vector<std::string> kColumns = {"library_section_id", "parent_id", "metadata_type", "guid", "title",
                                           "title_sort", "added_at", "available_at", "changed_at", "summary"};

struct BenchRow
{
  int id = 0;
  // Raised before each save, so it differs from the 0 of the fill and, once the ids wrap, from the
  // stamp of the earlier round.
  long long changedAt = 0;
};
} // namespace

template <>
struct DatabaseRowConversion<BenchRow>
{
  // Each name is a column of kColumns behind r_, the form of the placeholders in WholeRowUpdate
  // and the prefix handed to ChangedColumnsUpdate.
  static void Write(DatabaseRowWriter& row, const BenchRow& r)
  {
    // The values every row was filled with, but the stamp.
    row.integer("r_id", r.id, false);
    row.integer("r_library_section_id", 1, false);
    // Must agree with i % 100 + 1 in the fill (id 250 gives 51 in both); otherwise more than the
    // stamp would differ from the stored row.
    row.integer("r_parent_id", r.id % 100 + 1, false);
    row.integer("r_metadata_type", 13, false);
    row.text("r_guid", "local://" + std::to_string(r.id));
    row.text("r_title", "IMG_" + std::to_string(r.id));
    row.text("r_title_sort", "IMG_" + std::to_string(r.id));
    row.text("r_added_at", "2026-12-13 01:00:00");
    row.text("r_available_at", "2026-12-12 10:00:00");
    row.integer64("r_changed_at", r.changedAt, false);
    row.text("r_summary", "A summary of some length, as items have.");
  }
};

namespace soci
{
template <>
struct type_conversion<BenchRow>
{
  // With soci::values as the base, one soci::use of a BenchRow supplies the named parameters of a
  // whole statement.
  typedef values base_type;
  // Empty because rows are only bound as input here; no query reads into a BenchRow.
  static void from_base(const values&, indicator, BenchRow&) {}
  static void to_base(const BenchRow& r, values& v, indicator& ind)
  {
    DatabaseRowWriter::Fill(v, r);
    ind = i_ok;
  }
};
} // namespace soci

namespace
{
void Exec(sqlite3* db, const std::string& sql)
{
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
  {
    // Copied first, since the message is SQLite's memory and is gone after sqlite3_free.
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// Works through a connection of its own on the library's file and closes it before the timed loop,
// so the saves meet a finished table.
void CreateAndFill(const std::string& path)
{
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open " + path);
  std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE r (id integer PRIMARY KEY";
  for (const std::string& column : kColumns)
    sql += ", " + column + (column == "title_sort" ? " varchar(255) COLLATE NOCASE" : " varchar(255)");
  sql += ");";
  // changed_at has no index, while a whole-row update names all eight indexed columns: nine pages
  // a commit against one.
  for (const char* column : {"library_section_id", "metadata_type", "parent_id", "guid", "title", "title_sort",
                             "added_at", "available_at"})
    sql += std::string("CREATE INDEX r_") + column + " ON r (" + column + ");";
  // One transaction spares a commit per row. The checkpoint comes after COMMIT because SQLite
  // refuses one inside a write transaction; it moves the filled pages out of the log before the
  // saves are timed.
  sql += "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
         ") INSERT INTO r SELECT i, 1, i % 100 + 1, 13, 'local://' || i, 'IMG_' || i, 'IMG_' || i, "
         "'2026-12-13 01:00:00', '2026-12-12 10:00:00', 0, 'A summary of some length, as items have.' FROM n; "
         "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);";
  Exec(db, sql);
  sqlite3_close(db);
}

std::string WholeRowUpdate()
{
  std::string sql = "update r set ";
  // Gives "library_section_id=:r_library_section_id,parent_id=:r_parent_id" and so on, with no
  // comma before the first.
  for (std::size_t k = 0; k < kColumns.size(); ++k)
    sql += (k ? "," : "") + kColumns[k] + "=:r_" + kColumns[k];
  return sql + " where id=:r_id";
}

void BM_SaveWholeRow_Database(benchmark::State& state)
{
  BenchLibrary library;
  CreateAndFill(library.path());
  const Database& db = library.db();
  const std::string sql = WholeRowUpdate();
  BenchRow row;
  for (auto _ : state)
  {
    row.id = row.id % kRows + 1;
    ++row.changedAt;
    // The const view makes the row input only, so SOCI does not convert it back after the update.
    db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << sql, soci::use(std::as_const(row)); });
  }
}
BENCHMARK(BM_SaveWholeRow_Database)->Unit(benchmark::kMicrosecond);

void BM_SaveChangedColumns_Database(benchmark::State& state)
{
  BenchLibrary library;
  CreateAndFill(library.path());
  const Database& db = library.db();
  // Built once outside the loop, so its construction is not part of a save's time.
  const ChangedColumnsUpdate update("r", kColumns, "r_");
  BenchRow row;
  for (auto _ : state)
  {
    row.id = row.id % kRows + 1;
    ++row.changedAt;
    db.runTransaction(__FILE__, __LINE__, [&] { update.apply(db, std::as_const(row)); });
  }
}
BENCHMARK(BM_SaveChangedColumns_Database)->Unit(benchmark::kMicrosecond);

void BM_SaveChangedColumn_RawSqlite(benchmark::State& state)
{
  BenchLibrary library;
  CreateAndFill(library.path());
  sqlite3* db = nullptr;
  if (sqlite3_open(library.path().c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open " + library.path());
  // The cache size and synchronous level belong to a connection, not to the file, so this one has
  // to set them itself.
  Exec(db, "PRAGMA cache_size=2000; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_prepare_v3(db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &begin, nullptr);
  sqlite3_prepare_v3(db, "update r set changed_at=? where id=?", -1, SQLITE_PREPARE_PERSISTENT, &update, nullptr);
  sqlite3_prepare_v3(db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit, nullptr);
  int id = 0;
  long long stamp = 0;
  for (auto _ : state)
  {
    id = id % kRows + 1;
    sqlite3_step(begin);
    // A statement that has run must be reset before its next bind or fresh run.
    sqlite3_reset(begin);
    sqlite3_bind_int64(update, 1, ++stamp);
    sqlite3_bind_int(update, 2, id);
    sqlite3_step(update);
    sqlite3_reset(update);
    if (sqlite3_step(commit) != SQLITE_DONE)
      state.SkipWithError("commit failed");
    sqlite3_reset(commit);
  }
  // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is still
  // unfinalized.
  sqlite3_finalize(begin);
  sqlite3_finalize(update);
  sqlite3_finalize(commit);
  sqlite3_close(db);
}
BENCHMARK(BM_SaveChangedColumn_RawSqlite)->Unit(benchmark::kMicrosecond);
} // namespace
