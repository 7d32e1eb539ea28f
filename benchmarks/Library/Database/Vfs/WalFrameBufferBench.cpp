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

#include "Library/Database/Vfs/StatementJournalVfs.h"
#include "benchmarks/Library/Database/BenchRowsFile.h"

namespace
{
constexpr int kRows = 4200;
constexpr int kRowsPerCommit = 14;
constexpr int kRowStep = kRows / kRowsPerCommit;

void BM_WalCommit(benchmark::State& state, const char* vfs)
{
  BenchRowsFile file(state, vfs, kRows);
  // Rows kRowStep apart lie on pages of their own, in the table and in the
  // index of v. Each update commits on its own.
  const std::string step = std::to_string(kRowStep);
  const std::string sql = "UPDATE t SET v = printf('%06d%.993c%d', id, 'y', ?1 % 10) WHERE id IN (WITH RECURSIVE "
                          "r(n) AS (SELECT ?1 % " +
                          step + " + 1 UNION ALL SELECT n + " + step + " FROM r WHERE n + " + step +
                          " <= " + std::to_string(kRows) + ") SELECT n FROM r)";
  file.prepare(sql);
  int64_t round = 0;
  for (auto _ : state)
  {
    file.step(round++);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rows_per_commit"] = kRowsPerCommit;
}

BENCHMARK_CAPTURE(BM_WalCommit, unix, "unix");
BENCHMARK_CAPTURE(BM_WalCommit, program, StatementJournalVfs::Name());
} // namespace
