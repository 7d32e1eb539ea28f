// Rowid lookups, inserts and MATCH searches on a 100,000-word spellfix1 table.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "SQLite-Extensions/SQLiteExtensions.h"

namespace
{
// The filled table uses rowids 1 to this count. BM_SpellfixRowidLookup draws from the same range,
// and the largest id in BM_SpellfixRowidJoin, 97,000, has to stay within it for each item to find
// its word.
constexpr int kWordCount = 100000;

// Pronounceable pseudo-words, the same on every run.
std::vector<std::string> MakeWords()
{
  static const char* const syllables[] = {"ka", "lo", "mi", "ster", "dra", "ven", "tor", "qui", "bel", "ron",
                                          "sa",  "pe", "nu", "gri", "fa",  "the", "wo",  "zen", "ix",  "ar"};
  // The fixed seed makes runs comparable. The standard leaves the distributions' algorithm to the
  // library, so another standard library may give other words.
  std::mt19937 random(12345);
  // Indexes into the twenty syllables above: a change to that table has to change the upper bound
  // 19 too.
  std::uniform_int_distribution<int> syllable(0, 19);
  std::uniform_int_distribution<int> length(2, 5);
  std::vector<std::string> words;
  words.reserve(kWordCount);
  for (int i = 0; i < kWordCount; ++i)
  {
    std::string word;
    // The length is drawn once, when the loop starts, and counted down: 2 may give "ka" + "lo" =
    // "kalo". The same word can come up twice; the copies differ only by rowid.
    for (int n = length(random); n > 0; --n)
      word += syllables[syllable(random)];
    words.push_back(word);
  }
  return words;
}

// Built on the first call and kept until exit, so pointers into the strings stay valid while
// statements hold them; InsertAll relies on this.
const std::vector<std::string>& Words()
{
  static const std::vector<std::string> words = MakeWords();
  return words;
}

void Exec(sqlite3* db, const char* sql)
{
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
  {
    // The message belongs to SQLite and is freed on the next line, so it is copied first for the
    // exception.
    std::string reason = error ? error : "";
    sqlite3_free(error);
    throw std::runtime_error(std::string(sql) + ": " + reason);
  }
}

// The caller owns the statement and has to finalize it, before closing the connection where it
// does so.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql)
{
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
  return stmt;
}

sqlite3* OpenWithTable()
{
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // The module has to be registered on this connection before CREATE VIRTUAL TABLE can name it. A
  // ":memory:" database is private to its connection, so each call yields a separate, empty table.
  RegisterSQLiteExtensions(db);
  Exec(db, "CREATE VIRTUAL TABLE words USING spellfix1");
  return db;
}

void InsertAll(sqlite3* db)
{
  // One transaction around the whole fill; without it each insert would commit by itself and the
  // commits would be part of the figure.
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO words(rowid, word) VALUES(?1, ?2)");
  const auto& words = Words();
  for (int i = 0; i < kWordCount; ++i)
  {
    sqlite3_bind_int(insert, 1, i + 1);
    // SQLITE_STATIC makes SQLite read the string in place without a copy, which holds because the
    // vocabulary is never changed or freed during the fill.
    sqlite3_bind_text(insert, 2, words[i].data(), static_cast<int>(words[i].size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db));
    // A stepped statement has to be reset before it can take new bindings.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
}

// One filled table shared by the read benchmarks.
sqlite3* FilledDatabase()
{
  static sqlite3* db = [] {
    sqlite3* opened = OpenWithTable();
    InsertAll(opened);
    return opened;
  }();
  return db;
}

void BM_SpellfixInsert100k(benchmark::State& state)
{
  // Builds the vocabulary before the clock starts, or the first iteration would pay for it.
  Words();
  for (auto _ : state)
  {
    state.PauseTiming();
    // A new database for each iteration, because InsertAll uses the same rowids each time. Opening
    // and closing are kept off the clock.
    sqlite3* db = OpenWithTable();
    state.ResumeTiming();
    InsertAll(db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWordCount);
}
BENCHMARK(BM_SpellfixInsert100k)->Unit(benchmark::kMillisecond);

void BM_SpellfixRowidLookup(benchmark::State& state)
{
  sqlite3* db = FilledDatabase();
  sqlite3_stmt* lookup = Prepare(db, "SELECT word FROM words WHERE rowid=?1");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> id(1, kWordCount);
  std::size_t bytes = 0;
  for (auto _ : state)
  {
    sqlite3_bind_int(lookup, 1, id(random));
    if (sqlite3_step(lookup) == SQLITE_ROW)
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(lookup, 0));
    sqlite3_reset(lookup);
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(lookup);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpellfixRowidLookup);

// The shape of the item queries: a real table joined to the vocabulary on rowid.
void BM_SpellfixRowidJoin(benchmark::State& state)
{
  sqlite3* db = FilledDatabase();
  // The library may call this function several times to settle the iteration count, while the
  // database is shared: the static runs the CREATE TABLE only once, as a second one would make
  // Exec throw. The ids are 97, 194, up to 97,000, so the join counts 1000 rows.
  static bool made = (Exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                               "INSERT INTO items SELECT i * 97 FROM n"),
                      true);
  (void)made;
  sqlite3_stmt* join = Prepare(db, "SELECT count(*) FROM items JOIN words ON items.id=words.rowid");
  for (auto _ : state)
  {
    sqlite3_step(join);
    benchmark::DoNotOptimize(sqlite3_column_int(join, 0));
    sqlite3_reset(join);
  }
  sqlite3_finalize(join);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SpellfixRowidJoin);

void BM_SpellfixMatch(benchmark::State& state)
{
  sqlite3* db = FilledDatabase();
  sqlite3_stmt* match = Prepare(db, "SELECT word FROM words WHERE word MATCH ?1 AND top=10");
  const auto& words = Words();
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pick(0, kWordCount - 1);
  for (auto _ : state)
  {
    std::string pattern = words[pick(random)];
    // "kalo" has four letters, so the one at index 2 goes and "kao" is searched. Words have at
    // least two syllables, so the pattern never becomes empty.
    pattern.erase(pattern.size() / 2, 1); // one typo
    // The pattern dies with the iteration while the binding outlives it, hence SQLITE_TRANSIENT,
    // which has SQLite take its own copy.
    sqlite3_bind_text(match, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(match) == SQLITE_ROW)
      benchmark::DoNotOptimize(sqlite3_column_text(match, 0));
    sqlite3_reset(match);
  }
  sqlite3_finalize(match);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpellfixMatch);
} // namespace
