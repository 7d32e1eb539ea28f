// The database layer against the raw SQLite C API doing the same work on the
// same kind of file (WAL journal, cache of 2000 pages): inserting 100,000 rows
// in one transaction, and loading 100,000 joined rows (10,000 items, each with
// one media item, one part and ten streams) into records with their children;
// and writing 2,000 small blocks, each committed alone or gathered.
// Compare each "Database" figure with its "RawSqlite" twin.
//
// Every benchmark works on databases of its own (a fresh folder, a fresh
// configuration with fresh sessions and page caches), and every insert
// iteration on a fresh file, so a figure is the same run alone or after the
// others. The raw twins allocate only what the layer's caller gets too: the
// records and their texts for a load, nothing for an insert.
//
// Where a joined load's extra time goes (callgrind, instructions per row,
// SQLite's step and sort included, about 5,500 of them): raw 6,500; GetList
// through SOCI 11,100 (1.7x): SOCI copies all eight columns of every row into
// its row object (~1,950), its typed reads cost a dynamic_cast per value and
// two copies per text, and finding columns by name costs the rest. The direct
// load (DatabaseRow::GetList) steps the statement itself and reads the
// columns from it: 8,100 (1.25x; wall time 55 ms against 45 raw and 76
// through SOCI). What remains over raw: finding each column by name once per
// read (a short scan of the names asked for so far, ~10 a row), the check
// of each value's storage class, and the copy of the record being filled into
// the result list on every row, which keeps GetList's contract (a record in
// the list is never changed once a later row has started another).
// Only record types whose conversion reads through DatabaseRow alone can take
// the direct load: a conversion that reads SOCI's row object would see a row
// that SOCI no longer fills.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "benchmarks/Library/Database/BenchLibrary.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Database/SqliteSession.h"
#include "Library/Database/WriteBatch.h"
#include "tests/support/DatabaseSandbox.h"

namespace
{
constexpr int kRows = 100000;
constexpr int kItems = 10000;
constexpr int kStreamsPerPart = kRows / kItems;

struct BenchStream
{
  int id = -1;
  std::string codec;
};
struct BenchPart
{
  int id = -1;
  std::string file;
  std::vector<std::shared_ptr<BenchStream>> streams;
};
struct BenchMedia
{
  int id = -1;
  int duration = 0;
  std::vector<std::shared_ptr<BenchPart>> parts;
};
struct BenchItem
{
  int id = -1;
  std::string title;
  std::vector<std::shared_ptr<BenchMedia>> media;
};
} // namespace

template <>
struct DatabaseRowConversion<BenchStream>
{
  static void Read(const DatabaseRow& row, BenchStream& s)
  {
    if (row.begin("media_streams_id", s))
      s.codec = row.text("media_streams_codec");
  }
};
template <>
struct DatabaseRowConversion<BenchPart>
{
  static void Read(const DatabaseRow& row, BenchPart& p)
  {
    if (row.begin("media_parts_id", p))
      p.file = row.text("media_parts_file");
    row.children("media_streams_id", p.streams);
  }
};
template <>
struct DatabaseRowConversion<BenchMedia>
{
  static void Read(const DatabaseRow& row, BenchMedia& m)
  {
    if (row.begin("media_items_id", m))
      m.duration = row.integer("media_items_duration", 0);
    row.children("media_parts_id", m.parts);
  }
};
template <>
struct DatabaseRowConversion<BenchItem>
{
  static void Read(const DatabaseRow& row, BenchItem& item)
  {
    if (row.begin("metadata_items_id", item))
      item.title = row.text("metadata_items_title");
    row.children("media_items_id", item.media);
  }
};

namespace
{
const char* const kJoinedQuery =
  "select metadata_items.id as metadata_items_id, metadata_items.title as metadata_items_title, "
  "media_items.id as media_items_id, media_items.duration as media_items_duration, "
  "media_parts.id as media_parts_id, media_parts.file as media_parts_file, "
  "media_streams.id as media_streams_id, media_streams.codec as media_streams_codec "
  "from metadata_items "
  "join media_items on media_items.metadata_item_id = metadata_items.id "
  "join media_parts on media_parts.media_item_id = media_items.id "
  "join media_streams on media_streams.media_part_id = media_parts.id "
  "order by metadata_items.id, media_items.id, media_parts.id, media_streams.id";

const char* const kInsertQuery = "INSERT INTO media_streams (media_part_id, codec) VALUES (?, ?)";

void Exec(sqlite3* db, const std::string& sql)
{
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
  {
    std::string message = error ? error : "";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

int Count(sqlite3* db, const char* table)
{
  sqlite3_stmt* st = nullptr;
  std::string sql = std::string("SELECT count(*) FROM ") + table;
  int count = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    count = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return count;
}

// The rows of the joined load, in one transaction; the counts are checked so
// that a fill that silently failed cannot make a load look fast.
void Fill(sqlite3* db)
{
  Exec(db, "BEGIN");
  sqlite3_stmt* item = nullptr;
  sqlite3_stmt* media = nullptr;
  sqlite3_stmt* part = nullptr;
  sqlite3_stmt* stream = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO metadata_items (id, title) VALUES (?, ?)", -1, &item, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO media_items (id, metadata_item_id, duration) VALUES (?, ?, 5400000)", -1,
                     &media, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO media_parts (id, media_item_id, file) VALUES (?, ?, ?)", -1, &part, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO media_streams (media_part_id, codec) VALUES (?, ?)", -1, &stream, nullptr);
  auto step = [db](sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE)
      throw std::runtime_error(std::string("fill failed: ") + sqlite3_errmsg(db));
    sqlite3_reset(st);
  };
  for (int i = 1; i <= kItems; ++i)
  {
    std::string title = "Title " + std::to_string(i);
    std::string file = "/media/" + std::to_string(i) + ".mkv";
    sqlite3_bind_int(item, 1, i);
    sqlite3_bind_text(item, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    step(item);
    sqlite3_bind_int(media, 1, i);
    sqlite3_bind_int(media, 2, i);
    step(media);
    sqlite3_bind_int(part, 1, i);
    sqlite3_bind_int(part, 2, i);
    sqlite3_bind_text(part, 3, file.c_str(), -1, SQLITE_TRANSIENT);
    step(part);
    for (int s = 0; s < kStreamsPerPart; ++s)
    {
      std::string codec = "codec" + std::to_string(s);
      sqlite3_bind_int(stream, 1, i);
      sqlite3_bind_text(stream, 2, codec.c_str(), -1, SQLITE_TRANSIENT);
      step(stream);
    }
  }
  for (sqlite3_stmt* st : {item, media, part, stream})
    sqlite3_finalize(st);
  Exec(db, "COMMIT");
  if (Count(db, "metadata_items") != kItems || Count(db, "media_items") != kItems ||
      Count(db, "media_parts") != kItems || Count(db, "media_streams") != kRows)
    throw std::runtime_error("the fill did not leave the expected rows");
}

sqlite3* OpenRaw(const std::string& path)
{
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
  {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  // The same set-up as the layer's sessions.
  Exec(db, "PRAGMA cache_size=2000; PRAGMA journal_mode=WAL;");
  return db;
}

// The layer's library filled through a separate connection on its file.
void FillLibrary(const BenchLibrary& library)
{
  sqlite3* raw = OpenRaw(library.path());
  try
  {
    Fill(raw);
  }
  catch (...)
  {
    sqlite3_close(raw);
    throw;
  }
  sqlite3_close(raw);
}

// One row of kInsertQuery through the raw statement st.
void InsertRawStream(sqlite3* db, sqlite3_stmt* st, int part)
{
  static const char kCodec[] = "codec";
  sqlite3_bind_int(st, 1, part);
  sqlite3_bind_text(st, 2, kCodec, sizeof(kCodec) - 1, SQLITE_STATIC);
  if (sqlite3_step(st) != SQLITE_DONE)
    throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_reset(st);
}

// A raw SQLite file of the same schema in a fresh folder.
class RawLibrary
{
public:
  RawLibrary()
  {
    std::string path = m_dir.file("raw.db");
    zarn_test::MakeSqliteFile(path, zarn_test::kSmallLibrarySchema);
    m_db = OpenRaw(path);
  }
  ~RawLibrary() { sqlite3_close(m_db); }
  sqlite3* db() const { return m_db; }

private:
  zarn_test::TempDir m_dir;
  sqlite3* m_db = nullptr;
};

void BM_Insert100kRows_Database(benchmark::State& state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto library = std::make_unique<BenchLibrary>();
    const Database& db = library->db();
    state.ResumeTiming();
    db.runTransaction(__FILE__, __LINE__, [&] {
      int part = 0;
      std::string codec = "codec";
      soci::statement st = (db.get()->prepare << kInsertQuery, soci::use(part), soci::use(codec));
      for (int i = 0; i < kRows; ++i)
      {
        part = i;
        st.execute(true);
      }
    });
    state.PauseTiming();
    int count = 0;
    *db.get() << "SELECT count(*) FROM media_streams", soci::into(count);
    if (count != kRows)
      throw std::runtime_error("unexpected insert");
    library.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Insert100kRows_RawSqlite(benchmark::State& state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto library = std::make_unique<RawLibrary>();
    sqlite3* db = library->db();
    state.ResumeTiming();
    Exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsertQuery, -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i)
      InsertRawStream(db, st, i);
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    state.PauseTiming();
    if (Count(db, "media_streams") != kRows)
      throw std::runtime_error("unexpected insert");
    library.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// 2,000 write blocks of ten rows each, as a scan files one item after another:
// each block committed alone, the blocks gathered by a WriteBatch (a savepoint
// each, committed every 50 ms), and the raw twin of the gathered run.
// Measured here: 38 µs a block alone, 18 µs gathered, 8 µs raw. What the
// gathered block costs over raw is the write block's own: the process-wide
// lock and its levels, four readings of the process's processor time (for the
// slow-transaction warnings) and the statement cache's look-ups; running the
// savepoints from that cache instead of preparing them each time changed
// nothing measurable.
constexpr int kBlocks = 2000;
constexpr int kRowsPerBlock = 10;
constexpr auto kGatherSpan = std::chrono::milliseconds(50);

void WriteBlock(const Database& db, int block)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (int row = 0; row < kRowsPerBlock; ++row)
    {
      SqliteCachedStatement insert(*db.get(), kInsertQuery);
      insert.bind(1, block);
      insert.bind(2, std::string("codec"));
      insert.step();
    }
  });
}

void WriteBlocks(benchmark::State& state, bool gathered)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto library = std::make_unique<BenchLibrary>();
    const Database& db = library->db();
    state.ResumeTiming();
    {
      std::optional<WriteBatch> batch;
      if (gathered)
        batch.emplace(db, kGatherSpan);
      for (int block = 0; block < kBlocks; ++block)
      {
        WriteBlock(db, block);
        if (batch)
          batch->commitIfDue();
      }
    }
    state.PauseTiming();
    int count = 0;
    *db.get() << "SELECT count(*) FROM media_streams", soci::into(count);
    if (count != kBlocks * kRowsPerBlock)
      throw std::runtime_error("unexpected insert");
    library.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_Write2kBlocks_OneCommitEach(benchmark::State& state)
{
  WriteBlocks(state, false);
}

void BM_Write2kBlocks_Gathered(benchmark::State& state)
{
  WriteBlocks(state, true);
}

void BM_Write2kBlocks_GatheredRawSqlite(benchmark::State& state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto library = std::make_unique<RawLibrary>();
    sqlite3* db = library->db();
    state.ResumeTiming();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsertQuery, -1, &st, nullptr);
    bool open = false;
    auto openedAt = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocks; ++block)
    {
      if (!open)
      {
        Exec(db, "BEGIN IMMEDIATE");
        open = true;
        openedAt = std::chrono::steady_clock::now();
      }
      Exec(db, "SAVEPOINT block");
      for (int row = 0; row < kRowsPerBlock; ++row)
        InsertRawStream(db, st, block);
      Exec(db, "RELEASE block");
      if (std::chrono::steady_clock::now() - openedAt >= kGatherSpan)
      {
        Exec(db, "COMMIT");
        open = false;
      }
    }
    if (open)
      Exec(db, "COMMIT");
    sqlite3_finalize(st);
    state.PauseTiming();
    if (Count(db, "media_streams") != kBlocks * kRowsPerBlock)
      throw std::runtime_error("unexpected insert");
    library.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void CheckLoad(const std::vector<std::shared_ptr<BenchItem>>& items)
{
  if (items.size() != kItems || items.back()->id != kItems || items.back()->title != "Title 10000" ||
      items.back()->media.size() != 1 || items.back()->media[0]->parts.size() != 1 ||
      items.back()->media[0]->parts[0]->streams.size() != kStreamsPerPart ||
      items.back()->media[0]->parts[0]->streams.back()->codec != "codec9")
    throw std::runtime_error("unexpected load");
}

// The loads are functions of their own so that a profiler can single them out
// (valgrind --tool=callgrind --toggle-collect='*LoadThrough*').
__attribute__((noinline)) std::vector<std::shared_ptr<BenchItem>> LoadThroughDatabase(const Database& db)
{
  BenchItem row;
  soci::statement st = (db.get()->prepare << kJoinedQuery, soci::into(row));
  return Database::GetList(st, row);
}

void BM_Load100kJoinedRows_Database(benchmark::State& state)
{
  BenchLibrary library;
  FillLibrary(library);
  const Database& db = library.db();
  for (auto _ : state)
  {
    std::vector<std::shared_ptr<BenchItem>> items = LoadThroughDatabase(db);
    CheckLoad(items);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

__attribute__((noinline)) std::vector<std::shared_ptr<BenchItem>> LoadThroughDirectRows(const Database& db)
{
  BenchItem row;
  soci::statement st = (db.get()->prepare << kJoinedQuery, soci::into(row));
  return DatabaseRow::GetList(st, row);
}

void BM_Load100kJoinedRows_DatabaseDirect(benchmark::State& state)
{
  BenchLibrary library;
  FillLibrary(library);
  const Database& db = library.db();
  for (auto _ : state)
  {
    std::vector<std::shared_ptr<BenchItem>> items = LoadThroughDirectRows(db);
    CheckLoad(items);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void AssignText(std::string& target, sqlite3_stmt* st, int column)
{
  const unsigned char* text = sqlite3_column_text(st, column);
  if (text)
    target.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

__attribute__((noinline)) std::vector<std::shared_ptr<BenchItem>> LoadThroughRawSqlite(sqlite3* db)
{
  std::vector<std::shared_ptr<BenchItem>> items;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kJoinedQuery, -1, &st, nullptr);
  BenchItem* item = nullptr;
  BenchMedia* media = nullptr;
  BenchPart* part = nullptr;
  while (sqlite3_step(st) == SQLITE_ROW)
  {
    int itemId = sqlite3_column_int(st, 0);
    if (!item || item->id != itemId)
    {
      items.push_back(std::make_shared<BenchItem>());
      item = items.back().get();
      item->id = itemId;
      AssignText(item->title, st, 1);
      media = nullptr;
    }
    int mediaId = sqlite3_column_int(st, 2);
    if (!media || media->id != mediaId)
    {
      item->media.push_back(std::make_shared<BenchMedia>());
      media = item->media.back().get();
      media->id = mediaId;
      media->duration = sqlite3_column_int(st, 3);
      part = nullptr;
    }
    int partId = sqlite3_column_int(st, 4);
    if (!part || part->id != partId)
    {
      media->parts.push_back(std::make_shared<BenchPart>());
      part = media->parts.back().get();
      part->id = partId;
      AssignText(part->file, st, 5);
    }
    part->streams.push_back(std::make_shared<BenchStream>());
    BenchStream& stream = *part->streams.back();
    stream.id = sqlite3_column_int(st, 6);
    AssignText(stream.codec, st, 7);
  }
  sqlite3_finalize(st);
  return items;
}

void BM_Load100kJoinedRows_RawSqlite(benchmark::State& state)
{
  RawLibrary library;
  Fill(library.db());
  sqlite3* db = library.db();
  for (auto _ : state)
  {
    std::vector<std::shared_ptr<BenchItem>> items = LoadThroughRawSqlite(db);
    CheckLoad(items);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
} // namespace

// One look-up per call, as a scan runs them (a part by its id, 10,000 times):
// through the layer's sessions, whose statements are kept prepared; through a
// bare SOCI session, which prepares every statement anew; and the raw API with
// one statement kept for all of them.
constexpr int kLookups = 10000;
const char* const kLookupQuery = "select file from media_parts where id=?";

void LookUpThroughSoci(soci::session& sql)
{
  std::string file;
  for (int i = 1; i <= kLookups; ++i)
  {
    sql << kLookupQuery, soci::use(i), soci::into(file);
    if (file.empty())
      throw std::runtime_error("part not found");
  }
}

void BM_LookUp10kParts_Database(benchmark::State& state)
{
  BenchLibrary library;
  FillLibrary(library);
  for (auto _ : state)
    LookUpThroughSoci(*library.db().get());
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_LookUp10kParts_SociUncached(benchmark::State& state)
{
  BenchLibrary library;
  FillLibrary(library);
  soci::session sql;
  // Quoted: the sandbox's path holds blanks, where SOCI splits its text.
  OpenUncachedSqliteSession(sql, "db=\"" + library.path() + "\"");
  for (auto _ : state)
    LookUpThroughSoci(sql);
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_LookUp10kParts_RawSqlite(benchmark::State& state)
{
  BenchLibrary library;
  FillLibrary(library);
  sqlite3* db = OpenRaw(library.path());
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kLookupQuery, -1, &st, nullptr);
  std::string file;
  for (auto _ : state)
  {
    for (int i = 1; i <= kLookups; ++i)
    {
      sqlite3_bind_int(st, 1, i);
      if (sqlite3_step(st) != SQLITE_ROW)
        throw std::runtime_error("part not found");
      AssignText(file, st, 0);
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kLookups);
}

BENCHMARK(BM_Insert100kRows_Database)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert100kRows_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write2kBlocks_OneCommitEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write2kBlocks_Gathered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write2kBlocks_GatheredRawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load100kJoinedRows_Database)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load100kJoinedRows_DatabaseDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load100kJoinedRows_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUp10kParts_Database)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUp10kParts_SociUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUp10kParts_RawSqlite)->Unit(benchmark::kMillisecond);
