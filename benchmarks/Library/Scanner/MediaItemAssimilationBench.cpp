// Taking scanned media into the library, with the stand-in server handing
// out change stamps, against raw SQLite doing the least a scan must do:
//
// - EmptyLibrary: 10,000 scanned media objects (one file each, a movie's name
//   and year as hints, in 100 folders) into an empty movie section: matching
//   (path, then the size gate), syncing, a new metadata item with its stamp,
//   the media rows, the file hashes and the analysis queue.
//   RawSqlite_InsertRows writes the same three rows per object in a
//   transaction of its own, without a stamp or a hash.
// - Rescan: the same 10,000 objects again into the full section, as a scan
//   of unchanged media that has been analysed: the path match, the identity
//   checks and a stat of every file, and nothing written.
//   RawSqlite_LookupByPath does the path lookup and the stat alone.
// - MatchAmongCopies: a new file whose content 1,000 stored parts share (a
//   library of copies, or the synthetic corpus's identical movies): every
//   stored copy is a candidate, read and looked at on disk to tell a copy
//   from a move. RawSqlite_CandidatesAndStat reads the same three columns
//   of the candidates and stats each file, the least that question takes.
//   With duringScan:1 the match runs as a scan runs it, keeping the copies
//   it has checked, so repeated matches read only what was filed since.
//
// - SizeGateBehindOtherSections: the size gate for files of one size filed
//   into a section while 1,000 older parts of that size sit in another
//   section (the corpus's TV episodes are the size of its movies). The gate
//   asks with the size's last match of the section first.
//   RawSqlite_SizeQuery runs the gate's query alone, which steps over the
//   other section's parts each time.
//
// Counters: StmtsPerObjectFirst1k and StmtsPerObjectLast1k are the SQLite
// statements per object over the first and the last thousand objects of a
// run: they stay equal as the library grows (no query scans what is stored).

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <curl/curl.h>
#include <soci/soci.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/AnalysisPipeline/AnalysisQueue.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/SqliteSession.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/HashMatchMemo.h"
#include "Library/Scanner/Scanner.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace
{
constexpr int kObjects = 10000;
constexpr int kPerFolder = 100;
const char* const kTemplate = "com.rizoriv.plugins.library.db";

class BenchLibraryConfig : public DatabaseConfig
{
public:
  explicit BenchLibraryConfig(const std::string& file)
    : DatabaseConfig(4, file, kTemplate, true, "/library", "assimilation-bench")
  {
  }
  bool verbose() const override { return true; }
  bool isEpg() const override { return false; }
};

std::string RelativePath(int i)
{
  return "F" + std::to_string(i / kPerFolder) + "/Film " + std::to_string(i) + " (" + std::to_string(2000 + i % 20) +
         ").mkv";
}

// The media folder, written once per process: files of distinct sizes, so
// that a new file passes the size gate without being hashed.
const std::string& MediaRoot()
{
  static zarn_test::TempDir* dir = new zarn_test::TempDir();
  static const std::string root = [] {
    std::string path = dir->file("Films");
    for (int i = 0; i < kObjects; ++i)
    {
      std::string content(static_cast<size_t>(1000 + i), 'x');
      std::string number = std::to_string(i);
      content.replace(0, number.size(), number);
      dir->write("Films/" + RelativePath(i), content);
    }
    return path;
  }();
  return root;
}

// Counts the statements SQLite starts on one connection while it lives.
class StatementCounter
{
public:
  explicit StatementCounter(sqlite3* handle) : m_handle(handle)
  {
    sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementCounter::OnTrace, this);
  }
  ~StatementCounter() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
  long count() const { return m_count; }

private:
  static int OnTrace(unsigned, void* context, void*, void* text)
  {
    if (strncmp(static_cast<const char*>(text), "--", 2) != 0)
      ++static_cast<StatementCounter*>(context)->m_count;
    return 0;
  }
  sqlite3* m_handle;
  long m_count = 0;
};

// A library of its own with a movie section whose location is the media folder.
class BenchLibrary
{
public:
  explicit BenchLibrary(const std::string& name)
  {
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/" + kTemplate, m_sandbox.templatePath());
    m_config = std::make_unique<BenchLibraryConfig>(name + ".db");
    m_scope = std::make_unique<DatabaseConfigScope>(*m_config);
    m_db = std::make_unique<Database>();
    exec("insert into library_sections (id, name, section_type, scanned_at, uuid) values (1, 'Films', 1, "
         "'2020-01-01 00:00:00', 'bench')");
    exec("insert into section_locations (id, library_section_id, root_path, available) values (1, 1, '" +
         m_mediaRoot + "', 1)");
    section = LibrarySection::Find(*m_db, 1);
  }
  ~BenchLibrary()
  {
    section.reset();
    m_db.reset();
    m_scope.reset();
  }

  const Database& db() const { return *m_db; }
  void exec(const std::string& sql) const { *m_db->get() << sql; }
  sqlite3* handle() const { return SqliteHandle(*m_db->get()); }
  std::string path() const { return m_config->fullPath(); }

  // Forgets every media and metadata item: an empty section again.
  void empty() const
  {
    exec("delete from media_items");
    exec("delete from media_parts");
    exec("delete from media_streams");
    exec("delete from metadata_items");
    exec("delete from directories");
  }

  std::shared_ptr<LibrarySection> section;

private:
  // The media folder outlives every library: it is made before the first
  // sandbox points TMPDIR into itself.
  const std::string& m_mediaRoot = MediaRoot();
  zarn_test::DatabaseSandbox m_sandbox{""};
  std::unique_ptr<BenchLibraryConfig> m_config;
  std::unique_ptr<DatabaseConfigScope> m_scope;
  std::unique_ptr<Database> m_db;
};

// Notices go nowhere, and the stamps come from the stand-in, for the span
// of a benchmark.
class ServerScope
{
public:
  ServerScope() : m_server(zarn_test::StandInServer::StartWhenPortFree())
  {
    zarn_test::StartLogWriterOnce(); // as in a scan
    curl_global_init(CURL_GLOBAL_ALL);
    m_previous = COCOA_SetMessageSender([](const std::string&) {});
    COCOA_CreationBatchStart(1);
  }
  ~ServerScope()
  {
    COCOA_DrainMessages();
    COCOA_SetMessageSender(m_previous);
  }

private:
  std::unique_ptr<zarn_test::StandInServer> m_server;
  CocoaMessageSender m_previous;
};

void ClearAnalysisQueue()
{
  AnalysisQueue::Background().takePending();
}

// Assimilates every object once; statements per object of the first and the
// last thousand go to the counters. Returns how many came back as stored.
int AssimilateAll(const BenchLibrary& library, benchmark::State& state)
{
  int stored = 0;
  long firstK = 0;
  long lastK = 0;
  for (int i = 0; i < kObjects; ++i)
  {
    std::string relPath = RelativePath(i);
    auto item = std::make_shared<MediaItem>();
    item->librarySectionId = 1;
    item->sectionLocationId = 1;
    item->mediaParts.push_back(std::make_shared<MediaPart>(relPath, MediaRoot() + "/" + relPath));
    std::map<std::string, std::string> hints = {
      {"type", "Movie"}, {"name", "Film " + std::to_string(i)}, {"year", std::to_string(2000 + i % 20)}};
    Scanner::ApplyHintsToMediaItem(item, hints);

    int newItemID = -1;
    StatementCounter counter(library.handle());
    MediaItemPtr result = MediaItem::AssimilateMediaItem(library.db(), library.section,
                                                         "F" + std::to_string(i / kPerFolder), item, hints, 1,
                                                         newItemID, nullptr, nullptr);
    if (result)
      ++stored;
    else if (newItemID < 1)
      throw std::runtime_error("object " + std::to_string(i) + " was not taken in");
    if (i < 1000)
      firstK += counter.count();
    if (i >= kObjects - 1000)
      lastK += counter.count();
  }
  state.counters["StmtsPerObjectFirst1k"] = static_cast<double>(firstK) / 1000.0;
  state.counters["StmtsPerObjectLast1k"] = static_cast<double>(lastK) / 1000.0;
  return stored;
}

// What the background analysis would have left: a container, both hashes
// and an audio stream with its channels, so that a rescan finds nothing to do.
void MarkAnalysed(const BenchLibrary& library)
{
  library.exec("update media_items set container='mkv'");
  library.exec("update media_parts set open_subtitle_hash=hash where ifnull(open_subtitle_hash,'')=''");
  library.exec("insert into media_streams (media_item_id, media_part_id, stream_type_id, channels, \"index\") "
               "select media_item_id, id, 2, 2, 0 from media_parts");
}

void BM_AssimilateEmptyLibrary(benchmark::State& state)
{
  MediaRoot();
  BenchLibrary library("assimilate-empty");
  ServerScope server;
  for (auto _ : state)
  {
    if (AssimilateAll(library, state) != 0)
      throw std::runtime_error("an empty library matched stored media");
    state.PauseTiming();
    ClearAnalysisQueue();
    library.empty();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_AssimilateRescan(benchmark::State& state)
{
  MediaRoot();
  BenchLibrary library("assimilate-rescan");
  ServerScope server;
  AssimilateAll(library, state);
  MarkAnalysed(library);
  ClearAnalysisQueue();
  for (auto _ : state)
  {
    if (AssimilateAll(library, state) != kObjects)
      throw std::runtime_error("a rescan did not find every stored item");
  }
  state.counters["QueuedForAnalysis"] = static_cast<double>(AnalysisQueue::Background().takePending().size());
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// --- Raw SQLite twins ---------------------------------------------------------

void Check(sqlite3* handle, int rc, int expected)
{
  if (rc != expected)
    throw std::runtime_error(sqlite3_errmsg(handle));
}

// One statement on a raw connection of its own to the bench library.
class RawQuery
{
public:
  RawQuery(const BenchLibrary& library, const char* sql)
  {
    Check(m_db, sqlite3_open(library.path().c_str(), &m_db), SQLITE_OK);
    Check(m_db, sqlite3_prepare_v2(m_db, sql, -1, &m_statement, nullptr), SQLITE_OK);
  }
  ~RawQuery()
  {
    sqlite3_finalize(m_statement);
    sqlite3_close(m_db);
  }
  RawQuery(const RawQuery&) = delete;
  RawQuery& operator=(const RawQuery&) = delete;
  sqlite3* db() const { return m_db; }
  sqlite3_stmt* statement() const { return m_statement; }

private:
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_statement = nullptr;
};

void BM_AssimilateEmptyLibrary_RawSqlite_InsertRows(benchmark::State& state)
{
  MediaRoot();
  BenchLibrary library("assimilate-raw-insert");
  sqlite3* raw = nullptr;
  Check(raw, sqlite3_open(library.path().c_str(), &raw), SQLITE_OK);
  RegisterSQLiteExtensions(raw);
  sqlite3_stmt* metadata = nullptr;
  sqlite3_stmt* media = nullptr;
  sqlite3_stmt* part = nullptr;
  sqlite3_prepare_v2(raw,
                     "insert into metadata_items (library_section_id, metadata_type, title, year, media_item_count) "
                     "values (1, 1, ?, ?, 1)",
                     -1, &metadata, nullptr);
  sqlite3_prepare_v2(raw,
                     "insert into media_items (library_section_id, section_location_id, metadata_item_id, size, "
                     "hints) values (1, 1, ?, ?, ?)",
                     -1, &media, nullptr);
  sqlite3_prepare_v2(raw,
                     "insert into media_parts (media_item_id, file, size, updated_at) values (?, ?, ?, ?)", -1,
                     &part, nullptr);
  for (auto _ : state)
  {
    for (int i = 0; i < kObjects; ++i)
    {
      std::string file = MediaRoot() + "/" + RelativePath(i);
      struct stat st;
      if (::stat(file.c_str(), &st) != 0)
        throw std::runtime_error("missing " + file);
      std::string title = "Film " + std::to_string(i);
      std::string hints = "name=Film%20" + std::to_string(i) + "&year=" + std::to_string(2000 + i % 20);
      std::string when = Database::TimeString(st.st_mtime);
      Check(raw, sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_bind_text(metadata, 1, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(metadata, 2, 2000 + i % 20);
      Check(raw, sqlite3_step(metadata), SQLITE_DONE);
      sqlite3_reset(metadata);
      sqlite3_bind_int64(media, 1, sqlite3_last_insert_rowid(raw));
      sqlite3_bind_int64(media, 2, st.st_size);
      sqlite3_bind_text(media, 3, hints.c_str(), -1, SQLITE_TRANSIENT);
      Check(raw, sqlite3_step(media), SQLITE_DONE);
      sqlite3_reset(media);
      sqlite3_bind_int64(part, 1, sqlite3_last_insert_rowid(raw));
      sqlite3_bind_text(part, 2, file.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(part, 3, st.st_size);
      sqlite3_bind_text(part, 4, when.c_str(), -1, SQLITE_TRANSIENT);
      Check(raw, sqlite3_step(part), SQLITE_DONE);
      sqlite3_reset(part);
      Check(raw, sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    state.PauseTiming();
    sqlite3_exec(raw, "delete from metadata_items; delete from media_items; delete from media_parts;", nullptr,
                 nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_finalize(metadata);
  sqlite3_finalize(media);
  sqlite3_finalize(part);
  sqlite3_close(raw);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_AssimilateRescan_RawSqlite_LookupByPath(benchmark::State& state)
{
  MediaRoot();
  BenchLibrary library("assimilate-raw-lookup");
  library.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<" + std::to_string(kObjects) +
               ") insert into media_items (id, library_section_id, section_location_id, metadata_item_id, "
               "display_offset) select i, 1, 1, i, 0 from n");
  {
    soci::session& sql = *library.db().get();
    sql << "begin";
    for (int i = 0; i < kObjects; ++i)
    {
      std::string file = MediaRoot() + "/" + RelativePath(i);
      int id = i + 1;
      sql << "insert into media_parts (media_item_id, file) values (:id, :file)", soci::use(id), soci::use(file);
    }
    sql << "commit";
  }
  const RawQuery query(library, "select media_items.id from media_items join media_parts on "
                                "media_parts.media_item_id=media_items.id where file=? and "
                                "media_items.section_location_id=1 and display_offset=0");
  sqlite3_stmt* lookup = query.statement();
  for (auto _ : state)
  {
    for (int i = 0; i < kObjects; ++i)
    {
      std::string file = MediaRoot() + "/" + RelativePath(i);
      struct stat st;
      if (::stat(file.c_str(), &st) != 0)
        throw std::runtime_error("missing " + file);
      sqlite3_bind_text(lookup, 1, file.c_str(), -1, SQLITE_TRANSIENT);
      Check(query.db(), sqlite3_step(lookup), SQLITE_ROW);
      benchmark::DoNotOptimize(sqlite3_column_int(lookup, 0));
      sqlite3_reset(lookup);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
constexpr int kCopies = 1000;

// kCopies stored copies of one content in folder "Copies" of the section,
// and one more copy on disk that is not stored: the scanned file.
std::string StoreCopies(const BenchLibrary& library)
{
  static zarn_test::TempDir* dir = new zarn_test::TempDir();
  const std::string content(4096, 'c');
  for (int i = 0; i <= kCopies; ++i)
    dir->write("Copies/c" + std::to_string(i) + ".mkv", content);
  std::string hash;
  std::string openSubtitleHash;
  MediaPart::ComputeHashes(dir->file("Copies/c0.mkv"), hash, openSubtitleHash);
  library.exec("insert into directories (id, library_section_id, path, created_at) values (1, 1, 'Copies', "
               "'2020-01-01 00:00:00')");
  library.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<" + std::to_string(kCopies) +
               ") insert into media_items (id, library_section_id, section_location_id, metadata_item_id, "
               "display_offset) select i, 1, 1, i, 0 from n");
  soci::session& sql = *library.db().get();
  sql << "begin";
  for (int i = 0; i < kCopies; ++i)
  {
    std::string file = dir->file("Copies/c" + std::to_string(i) + ".mkv");
    int id = i + 1;
    long long size = static_cast<long long>(content.size());
    sql << "insert into media_parts (media_item_id, directory_id, file, size, hash) values (:id, 1, :file, :size, "
           ":hash)",
      soci::use(id), soci::use(file), soci::use(size), soci::use(hash);
  }
  sql << "commit";
  return dir->file("Copies/c" + std::to_string(kCopies) + ".mkv");
}

void BM_MatchAmongCopies(benchmark::State& state)
{
  BenchLibrary library("match-copies");
  const std::string scannedFile = StoreCopies(library);
  // During a scan the copies checked once are kept: later files of the same
  // content read only what was filed since.
  HashMatchMemo scan;
  HashMatchMemo* copiesSeen = state.range(0) == 1 ? &scan : nullptr;
  for (auto _ : state)
  {
    auto item = std::make_shared<MediaItem>();
    item->librarySectionId = 1;
    item->sectionLocationId = 1;
    item->mediaParts.push_back(std::make_shared<MediaPart>("Copies/c.mkv", scannedFile));
    MediaPartPtr matchingPart;
    MediaPartPtr scannedPart;
    MediaItemPtr copy = MediaItem::FindByHash(library.db(), item, matchingPart, scannedPart, "", copiesSeen);
    if (!copy || !matchingPart || matchingPart->id != 1)
      state.SkipWithError("the first stored copy was not found");
  }
  state.SetItemsProcessed(state.iterations() * kCopies);
}

void BM_MatchAmongCopies_RawSqlite_CandidatesAndStat(benchmark::State& state)
{
  BenchLibrary library("match-copies-raw");
  const std::string scannedFile = StoreCopies(library);
  std::string hash;
  std::string openSubtitleHash;
  const RawQuery query(library,
                       "select media_parts.id, media_parts.media_item_id, media_parts.file from media_parts join "
                       "directories on directories.id=media_parts.directory_id join media_items on "
                       "media_items.id=media_parts.media_item_id where hash=? and media_items.library_section_id=1 "
                       "and media_parts.id<>-1 and display_offset=0 order by media_parts.id");
  sqlite3_stmt* candidates = query.statement();
  for (auto _ : state)
  {
    MediaPart::ComputeHashes(scannedFile, hash, openSubtitleHash);
    struct stat scanned;
    if (::stat(scannedFile.c_str(), &scanned) != 0)
      throw std::runtime_error("missing " + scannedFile);
    sqlite3_bind_text(candidates, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    int first = -1;
    int rows = 0;
    while (sqlite3_step(candidates) == SQLITE_ROW)
    {
      ++rows;
      struct stat st;
      const char* file = reinterpret_cast<const char*>(sqlite3_column_text(candidates, 2));
      bool copy = file && ::stat(file, &st) == 0 && st.st_ino != scanned.st_ino;
      if (copy && first == -1)
        first = sqlite3_column_int(candidates, 0);
    }
    sqlite3_reset(candidates);
    if (first != 1 || rows != kCopies)
      state.SkipWithError("the candidates were not read");
  }
  state.SetItemsProcessed(state.iterations() * kCopies);
}

constexpr int kOtherSectionParts = 1000;

// kOtherSectionParts parts of one size in folder 1 of section 1, then a few
// of that size in folder 2 of section 2: the scanned part's section.
void StoreSizesBehindOtherSection(const BenchLibrary& library)
{
  library.exec("insert into directories (id, library_section_id, path) values (1, 1, 'A'), (2, 2, 'B')");
  library.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<" +
               std::to_string(kOtherSectionParts) +
               ") insert into media_parts (directory_id, file, size) select 1, 'A/' || i, 4096 from n");
  library.exec("insert into media_parts (directory_id, file, size) values (2, 'B/1', 4096), (2, 'B/2', 4096)");
}

void BM_SizeGateBehindOtherSections(benchmark::State& state)
{
  BenchLibrary library("size-gate");
  StoreSizesBehindOtherSection(library);
  auto scanned = std::make_shared<MediaPart>("B/new", "/B/new");
  scanned->size = 4096;
  // As during a scan: the part found last for the size is tried first.
  HashMatchMemo scan;
  for (auto _ : state)
  {
    MediaPartPtr found = MediaPart::FindMatchBySize(library.db(), 2, scanned, scan.sizeMatchHint(2, scanned->size));
    if (!found)
    {
      state.SkipWithError("no part of the size was found");
      break;
    }
    scan.noteSizeMatch(2, scanned->size, found->id);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SizeGateBehindOtherSections_RawSqlite_SizeQuery(benchmark::State& state)
{
  BenchLibrary library("size-gate-raw");
  StoreSizesBehindOtherSection(library);
  const RawQuery query(library, "select media_parts.id from media_parts join directories on "
                                "directories.id=media_parts.directory_id where size=4096 and "
                                "library_section_id=2 and media_parts.id<>-1");
  for (auto _ : state)
  {
    if (sqlite3_step(query.statement()) != SQLITE_ROW)
      state.SkipWithError("no part of the size was found");
    sqlite3_reset(query.statement());
  }
  state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_SizeGateBehindOtherSections)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizeGateBehindOtherSections_RawSqlite_SizeQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchAmongCopies)->ArgName("duringScan")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchAmongCopies_RawSqlite_CandidatesAndStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimilateEmptyLibrary)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AssimilateEmptyLibrary_RawSqlite_InsertRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AssimilateRescan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AssimilateRescan_RawSqlite_LookupByPath)->Unit(benchmark::kMillisecond)->Iterations(2);
