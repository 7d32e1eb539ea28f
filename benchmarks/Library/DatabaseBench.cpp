// The database layer against the raw SQLite C API doing the same work on the
// same kind of file (WAL journal, cache of 2000 pages): inserting 100,000 rows
// in one transaction, and loading 100,000 joined rows (10,000 items, each with
// one media item, one part and ten streams) into records with their children.
// Compare each "Database" figure with its "RawSqlite" twin of the same run.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/DatabaseLoaders.h"
#include "tests/support/DatabaseSandbox.h"

namespace
{
// Times writes and reads through the Database layer and through plain sqlite3 calls, on two files
// that one shared BenchDatabases object keeps open for the whole process. The insert pair writes
// to media_streams and empties it again outside the timed part. The load pair first has both files
// filled from the same SQL text, then turns each joined row into a tree of item, media, part and
// stream: the layer through the soci conversions below, the raw side by a hand-written loop.
constexpr int kRows = 100000;
constexpr int kItems = 10000;
// 100,000 rows over 10,000 items gives 10 streams a part; with one media item and one part per
// item, the join returns kRows rows.
constexpr int kStreamsPerPart = kRows / kItems;

// Both loads build these same records with shared_ptr children, so the cost of allocating the tree
// is in both figures.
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

namespace soci
{
// soci calls from_base for a fetched row when a statement reads into one of these records. There
// is no to_base, so the records can be read but not bound as parameters.
template <>
struct type_conversion<BenchStream>
{
  typedef values base_type;
  static void from_base(const values& v, indicator, BenchStream& s)
  {
    if (Database::BeginRecordRow(v, "media_streams_id", s))
      s.codec = Database::RowValue<std::string>(v, "media_streams_codec", std::string());
  }
};
template <>
struct type_conversion<BenchPart>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, BenchPart& p)
  {
    if (Database::BeginRecordRow(v, "media_parts_id", p))
      p.file = Database::RowValue<std::string>(v, "media_parts_file", std::string());
    // Outside the if, so the children are visited even on a row where this record's own columns
    // are not read: rows of one part differ only in their stream.
    Database::GetChildren(v, ind, "media_streams_id", p.streams);
  }
};
template <>
struct type_conversion<BenchMedia>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, BenchMedia& m)
  {
    if (Database::BeginRecordRow(v, "media_items_id", m))
      m.duration = Database::RowValue<int>(v, "media_items_duration", 0);
    Database::GetChildren(v, ind, "media_parts_id", m.parts);
  }
};
template <>
struct type_conversion<BenchItem>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, BenchItem& item)
  {
    if (Database::BeginRecordRow(v, "metadata_items_id", item))
      item.title = Database::RowValue<std::string>(v, "metadata_items_title", std::string());
    Database::GetChildren(v, ind, "media_items_id", item.media);
  }
};
} // namespace soci

namespace
{
// The aliases must match the names the conversions ask for, and the column order must match the
// positions 0 to 7 that the raw loop reads. The sorting keeps rows of one parent together, which
// that loop relies on.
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

// Item, media and part number i all get id i, so the three levels join one to one. The single
// transaction spares a commit for each of the 130,000 inserts.
std::string FillSql()
{
  std::string sql = "BEGIN;";
  for (int i = 1; i <= kItems; ++i)
  {
    std::string id = std::to_string(i);
    sql += "INSERT INTO metadata_items (id, title) VALUES (" + id + ", 'Title " + id + "');";
    sql += "INSERT INTO media_items (id, metadata_item_id, duration) VALUES (" + id + ", " + id + ", 5400000);";
    sql += "INSERT INTO media_parts (id, media_item_id, file) VALUES (" + id + ", " + id + ", '/media/" + id +
           ".mkv');";
    for (int s = 0; s < kStreamsPerPart; ++s)
      sql += "INSERT INTO media_streams (media_part_id, codec) VALUES (" + id + ", 'codec" + std::to_string(s) +
             "');";
  }
  return sql + "COMMIT;";
}

// The library database of the layer, and a second file for the raw API.
class BenchDatabases
{
public:
  BenchDatabases()
  {
    m_db = std::make_unique<Database>();
    m_rawPath = m_sandbox.dir().file("raw.db");
    // The tables must exist before the handle is used; sqlite3_open on a missing path would give
    // an empty database.
    zarn_test::MakeSqliteFile(m_rawPath, zarn_test::kSmallLibrarySchema);
    if (sqlite3_open(m_rawPath.c_str(), &m_raw) != SQLITE_OK)
      throw std::runtime_error("cannot open " + m_rawPath);
    exec("PRAGMA cache_size=2000; PRAGMA journal_mode=WAL;");
  }
  ~BenchDatabases()
  {
    m_db.reset();
    sqlite3_close(m_raw);
  }

  const Database& db() const { return *m_db; }
  sqlite3* raw() const { return m_raw; }

  void exec(const std::string& sql) const
  {
    char* error = nullptr;
    if (sqlite3_exec(m_raw, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    {
      // The text belongs to SQLite, so it is copied before being freed and then thrown.
      std::string message = error ? error : "";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  void fillBoth() const
  {
    std::string sql = FillSql();
    exec(sql);
    *m_db->get() << "DELETE FROM media_streams";
    // A second, short-lived handle on the layer's file, because sqlite3_exec runs the whole script
    // of many statements in one call.
    sqlite3* layerHandle = nullptr;
    if (sqlite3_open(m_sandbox.databasePath().c_str(), &layerHandle) != SQLITE_OK)
      throw std::runtime_error("cannot open the library database");
    sqlite3_exec(layerHandle, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(layerHandle);
  }

private:
  // Declared first, so it is destroyed last, after the destructor body has closed both databases.
  zarn_test::DatabaseSandbox m_sandbox;
  std::unique_ptr<Database> m_db;
  std::string m_rawPath;
  sqlite3* m_raw = nullptr;
};

// Built on the first call, which each benchmark makes before its timed loop, so the setup is not
// measured.
BenchDatabases& Databases()
{
  static BenchDatabases databases;
  return databases;
}

// The benchmark library may call a load function several times while it settles the iteration
// count; the static makes the fill run once. fillBoth returns void, so the comma supplies the
// value. If it throws, the static stays unset and the next call tries again.
void FilledDatabases()
{
  static bool filled = (Databases().fillBoth(), true);
  (void)filled;
}

void BM_Insert100kRows_Database(benchmark::State& state)
{
  const Database& db = Databases().db();
  for (auto _ : state)
  {
    db.runTransaction(__FILE__, __LINE__, [&] {
      int part = 0;
      std::string codec;
      // soci keeps references to part and codec, so assigning them in the loop changes what the
      // next execute sends without preparing again.
      soci::statement st = (db.get()->prepare << "INSERT INTO media_streams (media_part_id, codec) VALUES (:p, :c)",
                            soci::use(part), soci::use(codec));
      for (int i = 0; i < kRows; ++i)
      {
        part = i;
        codec = "codec";
        st.execute(true);
      }
    });
    // Emptying the table is not timed, and lets the next iteration start from an empty one.
    state.PauseTiming();
    *db.get() << "DELETE FROM media_streams";
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Insert100kRows_RawSqlite(benchmark::State& state)
{
  const BenchDatabases& dbs = Databases();
  for (auto _ : state)
  {
    dbs.exec("BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(dbs.raw(), "INSERT INTO media_streams (media_part_id, codec) VALUES (?, ?)", -1, &st,
                       nullptr);
    for (int i = 0; i < kRows; ++i)
    {
      std::string codec = "codec";
      sqlite3_bind_int(st, 1, i);
      // SQLITE_TRANSIENT makes SQLite copy the text, since codec is destroyed at the end of each
      // pass.
      sqlite3_bind_text(st, 2, codec.c_str(), static_cast<int>(codec.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(dbs.raw()));
      // A stepped statement must be reset before it can take new bindings.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    dbs.exec("COMMIT");
    state.PauseTiming();
    dbs.exec("DELETE FROM media_streams");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Load100kJoinedRows_Database(benchmark::State& state)
{
  FilledDatabases();
  const Database& db = Databases().db();
  for (auto _ : state)
  {
    BenchItem row;
    soci::statement st = (db.get()->prepare << kJoinedQuery, soci::into(row));
    std::vector<std::shared_ptr<BenchItem>> items = Database::GetList(st, row);
    // Checks that rows were merged into parents: 10,000 items, not 100,000, and 10 streams under
    // the last one.
    if (items.size() != kItems || items.back()->media[0]->parts[0]->streams.size() != kStreamsPerPart)
      throw std::runtime_error("unexpected load");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// NULL becomes an empty string. The length is asked for after the text, so it counts the bytes of
// that same UTF-8 form.
std::string ColumnText(sqlite3_stmt* st, int column)
{
  const unsigned char* text = sqlite3_column_text(st, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st, column)) : std::string();
}

void BM_Load100kJoinedRows_RawSqlite(benchmark::State& state)
{
  FilledDatabases();
  const BenchDatabases& dbs = Databases();
  for (auto _ : state)
  {
    std::vector<std::shared_ptr<BenchItem>> items;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(dbs.raw(), kJoinedQuery, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
    {
      int itemId = sqlite3_column_int(st, 0);
      // Comparing with the last item is enough because the rows are sorted. Rows 1 to 10 all carry
      // item 1 and share one record; row 11 carries item 2 and starts the next.
      if (items.empty() || items.back()->id != itemId)
      {
        auto item = std::make_shared<BenchItem>();
        item->id = itemId;
        item->title = ColumnText(st, 1);
        items.push_back(item);
      }
      BenchItem& item = *items.back();
      int mediaId = sqlite3_column_int(st, 2);
      // A new item has no media yet, so the empty test also starts a fresh media record, and below
      // it a fresh part, before back() is used.
      if (item.media.empty() || item.media.back()->id != mediaId)
      {
        auto media = std::make_shared<BenchMedia>();
        media->id = mediaId;
        media->duration = sqlite3_column_int(st, 3);
        item.media.push_back(media);
      }
      BenchMedia& media = *item.media.back();
      int partId = sqlite3_column_int(st, 4);
      if (media.parts.empty() || media.parts.back()->id != partId)
      {
        auto part = std::make_shared<BenchPart>();
        part->id = partId;
        part->file = ColumnText(st, 5);
        media.parts.push_back(part);
      }
      // No comparison here: each joined row is a stream of its own.
      auto stream = std::make_shared<BenchStream>();
      stream->id = sqlite3_column_int(st, 6);
      stream->codec = ColumnText(st, 7);
      media.parts.back()->streams.push_back(stream);
    }
    sqlite3_finalize(st);
    if (items.size() != kItems)
      throw std::runtime_error("unexpected load");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
} // namespace

// The inserts are registered ahead of the loads, and so run first by default. Their DELETE would
// otherwise remove the streams that are filled in only once.
BENCHMARK(BM_Insert100kRows_Database)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert100kRows_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load100kJoinedRows_Database)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load100kJoinedRows_RawSqlite)->Unit(benchmark::kMillisecond);
