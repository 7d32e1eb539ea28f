// Statements whose journals outgrow SQLite's own 64 KB of memory, inside one
// open write transaction: through SQLite's Unix layer, which moves each such
// journal into a new file of the temporary folder (made, filled and deleted
// per statement), and through the program's default layer, which keeps it in
// memory up to 8 MB. Filing a metadata item is one such statement.
//
// Each statement changes one row on each of 40 table pages and 40 index
// pages (a journal of some 330 KB); the transaction is rolled back after the
// run, so every iteration changes pages of the same file. Compare
// BM_StatementJournal/unix with BM_StatementJournal/program.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "Library/Database/Vfs/StatementJournalVfs.h"
#include "benchmarks/Library/Database/BenchRowsFile.h"

namespace
{
constexpr int kRows = 4000;
constexpr int kRowsPerStatement = kRows / 100;

void BM_StatementJournal(benchmark::State& state, const char* vfs)
{
  BenchRowsFile file(state, vfs, kRows);
  // Rows a hundred apart lie on pages of their own, in the table and in the
  // index of v.
  const std::string sql = "UPDATE t SET v = printf('%06d%.993c%d', id, 'y', ?1 % 10) WHERE id IN (WITH RECURSIVE "
                          "r(n) AS (SELECT ?1 % 100 + 1 UNION ALL SELECT n + 100 FROM r WHERE n + 100 <= " +
                          std::to_string(kRows) + ") SELECT n FROM r)";
  file.prepare(sql);
  file.exec("BEGIN IMMEDIATE");
  int64_t round = 0;
  for (auto _ : state)
  {
    file.step(round++);
  }
  file.exec("ROLLBACK");
  state.SetItemsProcessed(state.iterations());
  state.counters["rows_per_statement"] = kRowsPerStatement;
}

BENCHMARK_CAPTURE(BM_StatementJournal, unix, "unix");
BENCHMARK_CAPTURE(BM_StatementJournal, program, StatementJournalVfs::Name());
} // namespace
