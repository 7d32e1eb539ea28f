// Filing scanned episodes: 10,000 episodes of 100 shows (5 seasons of 20
// episodes each, one folder per show and season) go through
// MetadataItem::SyncWithMediaItem as a scan hands them over.
//
// - First: into an empty TV section. Each episode finds or creates its show
//   (by its folder, else by name) and season, takes a change stamp from the
//   stand-in server (one loopback GET), and is written with its media item
//   and part in one transaction.
// - Again: the same media items, now linked, synced once more: one read per
//   item and nothing to write.
// - RawSqlite: the same rows with hand-prepared statements on a plain
//   connection: show, season and episode looked up by key and inserted when
//   missing, then the media item and its part, one transaction per episode,
//   no change stamp. RawSqlite_Again reads each linked row once.
//
// Counters: statements per item over the first and the last 1,000 episodes
// of the first sync (equal when nothing grows with the section), and over
// the whole second sync.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <boost/filesystem.hpp>
#include <curl/curl.h>
#include <soci/soci.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Crypto/CryptoHash.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/SqliteSession.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Server/ServerNotifications.h"
#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
constexpr int kShows = 100;
constexpr int kSeasons = 5;
constexpr int kEpisodesPerSeason = 20;
// 100 × 5 × 20 = 10,000. The counters in SyncLibrary::fileAll need more than 1,000 items: with
// fewer, neither sampling point would be a proper boundary between thousands.
constexpr int kItems = kShows * kSeasons * kEpisodesPerSeason;
const char* const kTemplate = "com.rizoriv.plugins.library.db";
// The same path is spelled out again as root_path in kSectionRows, so the two have to change
// together. The benchmark writes no media under it: paths here are just text.
const char* const kRoot = "/media/tv";

class BenchConfig : public DatabaseConfig
{
public:
  explicit BenchConfig(const std::string& file) : DatabaseConfig(4, file, kTemplate, true, "/library", "sync-bench") {}
  bool verbose() const override { return true; }
  bool isEpg() const override { return false; }
};

// One episode in two forms: SyncWithMediaItem is given the text hints, while the raw twin binds
// the numbers and takes just the title from the hints.
struct Episode
{
  std::string relativePath;
  std::map<std::string, std::string> hints;
  int show, season, episode;
};

// Built on first use and then shared, in show, season, episode order. Index 1234 is show 13,
// season 2, episode 15: "Show 13/Season 2/Show 13 - s02e15.mkv". Callers rely on this fixed order
// to pair a media item with its episode by index.
const std::vector<Episode>& Episodes()
{
  static const std::vector<Episode> episodes = [] {
    std::vector<Episode> made;
    made.reserve(kItems);
    for (int show = 1; show <= kShows; ++show)
      for (int season = 1; season <= kSeasons; ++season)
        for (int episode = 1; episode <= kEpisodesPerSeason; ++episode)
        {
          const std::string name = "Show " + std::to_string(show);
          char file[64];
          // The widest result here, such as " - s05e20.mkv", is 13 characters, well inside the
          // buffer. %02d is a minimum width, so a season above 99 would lengthen the name rather
          // than lose digits.
          std::snprintf(file, sizeof(file), " - s%02de%02d.mkv", season, episode);
          // The braces fill Episode by position, so this list must follow the order in which its
          // fields are declared.
          made.push_back({name + "/Season " + std::to_string(season) + "/" + name + file,
                          {{"show", name},
                           {"season", std::to_string(season)},
                           {"episode", std::to_string(episode)},
                           {"name", "Episode " + std::to_string(episode)}},
                          show,
                          season,
                          episode});
        }
    return made;
  }();
  return episodes;
}

// Makes new objects on each call, so media from an earlier pass cannot carry its links into the
// next one.
MediaItemPtr ScannedMedia(const Episode& episode)
{
  auto part = std::make_shared<MediaPart>(episode.relativePath, std::string(kRoot) + "/" + episode.relativePath);
  // The digest is taken over the path, not over file content, which gives each episode its own
  // hash without any disk reads. RawLibrary::fileAll hashes its path the same way, so both sides
  // pay for it.
  part->hash = CryptoHash::GetText(ALG_SHA1, part->file);
  part->size = 700000000;
  auto media = std::make_shared<MediaItem>(part);
  // Both ids refer to the rows that kSectionRows inserts.
  media->librarySectionId = 2;
  media->sectionLocationId = 2;
  media->createdAt = Database::Now();
  return media;
}

const char* const kSectionRows =
  "INSERT INTO library_sections (id, name, section_type) VALUES (2, 'TV', 2);"
  "INSERT INTO section_locations (id, library_section_id, root_path) VALUES (2, 2, '/media/tv');";
// The section and its location stay, so the next pass can file into the same section without
// setting it up again.
const char* const kEmptySection =
  "DELETE FROM metadata_items; DELETE FROM media_items; DELETE FROM media_parts; DELETE FROM directories;";

// A library file of its own with the TV section, the stand-in server, and
// notifications kept off the stand-in that hands out the stamps.
class SyncLibrary
{
public:
  SyncLibrary()
  {
    curl_global_init(CURL_GLOBAL_ALL);
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/" + kTemplate, m_sandbox.templatePath());
    // The database is created without arguments, so the config and its scope have to be in place
    // first, and the template has to be in the sandbox before that.
    m_config = std::make_unique<BenchConfig>("sync.db");
    m_scope = std::make_unique<DatabaseConfigScope>(*m_config);
    m_db = std::make_unique<Database>();
    *m_db->get() << kSectionRows;
    m_server = zarn_test::StandInServer::StartWhenPortFree();
    // The former sender is kept so that the destructor can put it back for whatever runs next in
    // this process.
    m_previousSender = COCOA_SetMessageSender([](const std::string&) {});
    COCOA_CreationBatchStart(2);
  }
  ~SyncLibrary()
  {
    // Draining comes before the old sender returns, so messages still waiting go to the empty one.
    // The database is then released while its config scope still stands.
    COCOA_DrainMessages();
    COCOA_SetMessageSender(m_previousSender);
    m_server.reset();
    m_db.reset();
    m_scope.reset();
  }

  const Database& db() const { return *m_db; }
  sqlite3* handle() const { return SqliteHandle(*m_db->get()); }
  void exec(const std::string& sql) const
  {
    char* error = nullptr;
    // sqlite3_exec runs a whole list of statements, which kEmptySection needs with its four
    // deletes. The error text belongs to SQLite, so it is copied and freed before the throw.
    if (sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    {
      std::string message = error ? error : "";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }

  // Files every episode; the media items, linked, are returned.
  std::vector<MediaItemPtr> fileAll(benchmark::State* state)
  {
    std::vector<MediaItemPtr> media;
    media.reserve(kItems);
    // Counting starts here, after the library's set-up, so none of that work enters the figures.
    zarn_test::StatementCounter statements(*m_db);
    long firstThousand = 0;
    long beforeLast = 0;
    for (int i = 0; i < kItems; ++i)
    {
      // Both samples are taken before item i is filed. The first covers items 0 to 999; the second
      // is subtracted from the final count, leaving items 9,000 to 9,999.
      if (i == 1000)
        firstThousand = statements.count();
      if (i == kItems - 1000)
        beforeLast = statements.count();
      const Episode& episode = Episodes()[static_cast<std::size_t>(i)];
      media.push_back(ScannedMedia(episode));
      MetadataItemPtr muse;
      // A true result means the episode was filed. Passing media.back() lets the links land on the
      // very object that is returned, which the second sync depends on.
      if (!MetadataItem::SyncWithMediaItem(*m_db, METADATA_EPISODE, media.back(), episode.hints, muse,
                                           Database::NullTm(), nullptr))
        throw std::runtime_error("episode not filed: " + episode.relativePath);
    }
    // Null when the filing is just preparation, as in the Again benchmark, which reports a counter
    // of its own.
    if (state)
    {
      state->counters["stmts/item first 1k"] = static_cast<double>(firstThousand) / 1000;
      state->counters["stmts/item last 1k"] = static_cast<double>(statements.count() - beforeLast) / 1000;
    }
    return media;
  }

private:
  // Declared first and so destroyed last: the sandbox outlives the config, database and server
  // declared after it.
  zarn_test::DatabaseSandbox m_sandbox{""};
  std::unique_ptr<BenchConfig> m_config;
  std::unique_ptr<DatabaseConfigScope> m_scope;
  std::unique_ptr<Database> m_db;
  std::unique_ptr<zarn_test::StandInServer> m_server;
  CocoaMessageSender m_previousSender;
};

void BM_SyncEpisodes_First_MetadataItem(benchmark::State& state)
{
  SyncLibrary library;
  for (auto _ : state)
  {
    // The time includes building each scanned item and its path hash, as well as the sync.
    // Emptying the section is kept off the clock.
    library.fileAll(&state);
    state.PauseTiming();
    library.exec(kEmptySection);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_SyncEpisodes_Again_MetadataItem(benchmark::State& state)
{
  SyncLibrary library;
  // The first filing happens before the timed loop. These same objects are synced again, since
  // fresh ones from ScannedMedia would not be linked.
  const std::vector<MediaItemPtr> media = library.fileAll(nullptr);
  const std::vector<Episode>& episodes = Episodes();
  long statementsPerRun = 0;
  for (auto _ : state)
  {
    // A new counter for each pass, so the reported figure describes the last pass and does not
    // grow with the number of iterations: 10,000 statements over 10,000 items would show as 1.
    zarn_test::StatementCounter statements(library.db());
    for (int i = 0; i < kItems; ++i)
    {
      MetadataItemPtr muse;
      // Here the meaning of the result is turned round from fileAll: true would mean that
      // something was filed, so the timing would no longer be of an unchanged item.
      if (MetadataItem::SyncWithMediaItem(library.db(), METADATA_EPISODE, media[static_cast<std::size_t>(i)],
                                          episodes[static_cast<std::size_t>(i)].hints, muse, Database::NullTm(),
                                          nullptr))
        throw std::runtime_error("a linked episode was filed again");
    }
    statementsPerRun = statements.count();
  }
  state.counters["stmts/item"] = static_cast<double>(statementsPerRun) / kItems;
  state.SetItemsProcessed(state.iterations() * kItems);
}

// --- The same rows through hand-prepared statements ---------------------------

class RawStatement
{
public:
  // The connection must outlive the statement, because sqlite3_close refuses to close while
  // statements are still open. Users declare the statement after the library, so it is finalized
  // first.
  RawStatement(sqlite3* db, const char* sql) : m_db(db)
  {
    if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~RawStatement() { sqlite3_finalize(m_st); }
  // Parameters count from 1. Returning the statement allows calls to be chained up to step() or
  // insert(). SQLite keeps bindings across a reset, so callers set every parameter again for each
  // row.
  RawStatement& bind(int i, int v)
  {
    sqlite3_bind_int(m_st, i, v);
    return *this;
  }
  RawStatement& bind(int i, const std::string& v)
  {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding stays valid after a
    // temporary string such as a fresh digest is gone.
    sqlite3_bind_text(m_st, i, v.c_str(), -1, SQLITE_TRANSIENT);
    return *this;
  }
  // The first column of the first row, or -1; the statement is reset.
  int64_t step()
  {
    int rc = sqlite3_step(m_st);
    int64_t result = rc == SQLITE_ROW ? sqlite3_column_int64(m_st, 0) : -1;
    // An insert or update ends in SQLITE_DONE and yields -1, as does a lookup without a match. The
    // reset below is needed before the next bind, which SQLite rejects on a statement still in
    // mid-row.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(m_db));
    sqlite3_reset(m_st);
    return result;
  }
  int64_t insert()
  {
    // step() throws on failure, so the id read next is that of this insert and not one left by an
    // earlier insert on the connection.
    step();
    return sqlite3_last_insert_rowid(m_db);
  }

private:
  sqlite3* m_db;
  sqlite3_stmt* m_st = nullptr;
};

class RawLibrary
{
public:
  RawLibrary()
  {
    const std::string path = m_sandbox.dir().file("raw.db");
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/" + kTemplate, path);
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK || RegisterSQLiteExtensions(m_db) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    // With WAL a commit appends to a log instead of rewriting the database pages in place, which
    // matters with a transaction for each episode. The cache size is in pages.
    exec("PRAGMA cache_size=2000; PRAGMA journal_mode=WAL;");
    exec(kSectionRows);
  }
  ~RawLibrary() { sqlite3_close(m_db); }
  sqlite3* db() const { return m_db; }
  void exec(const std::string& sql) const
  {
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(m_db));
  }

  // Returns the episode ids.
  std::vector<int64_t> fileAll() const
  {
    // The six statements are prepared once per call and reused for all episodes, then finalized on
    // return, before the library can close its connection.
    RawStatement findShow(m_db, "select id from metadata_items where metadata_type=2 and library_section_id=2 "
                                "and title=?");
    // Serves both levels: a season is looked up by its show's id and number, an episode by its
    // season's id and number.
    RawStatement findChild(m_db, "select id from metadata_items where parent_id=? and \"index\"=?");
    // Parameters are parent, type, title, sort title and index, with type 2 for a show, 3 for a
    // season and 4 for an episode. The guid starts empty because it contains the row's id, known
    // after the insert.
    RawStatement insertItem(m_db, "insert into metadata_items (library_section_id, parent_id, metadata_type, "
                                  "title, title_sort, \"index\", guid, media_item_count, added_at, created_at) "
                                  "values (2, ?, ?, ?, ?, ?, '', 1, datetime('now'), datetime('now'))");
    RawStatement setGuid(m_db, "update metadata_items set guid='local://'||id, hash=? where id=?");
    RawStatement insertMedia(m_db, "insert into media_items (library_section_id, section_location_id, "
                                   "metadata_item_id, created_at) values (2, 2, ?, datetime('now'))");
    RawStatement insertPart(m_db, "insert into media_parts (media_item_id, hash, file, size, created_at) values "
                                  "(?, ?, ?, 700000000, datetime('now'))");
    std::vector<int64_t> ids;
    ids.reserve(kItems);
    for (const Episode& e : Episodes())
    {
      // Takes the write lock at the start, so the lookups and the inserts that depend on them form
      // one unit.
      exec("BEGIN IMMEDIATE");
      const std::string show = "Show " + std::to_string(e.show);
      int64_t showId = findShow.bind(1, show).step();
      // One episode in 100 gets here and one in 20 adds a season, so a full pass writes 100 + 500
      // + 10,000 = 10,600 metadata rows. A show has no parent, hence 0.
      if (showId == -1)
        showId = insertItem.bind(1, 0).bind(2, 2).bind(3, show).bind(4, show).bind(5, 1).insert();
      int64_t seasonId = findChild.bind(1, static_cast<int>(showId)).bind(2, e.season).step();
      if (seasonId == -1)
        seasonId =
          insertItem.bind(1, static_cast<int>(showId)).bind(2, 3).bind(3, "").bind(4, "").bind(5, e.season).insert();
      const std::string title = e.hints.at("name");
      int64_t id = findChild.bind(1, static_cast<int>(seasonId)).bind(2, e.episode).step();
      // Each season and episode number pair occurs once per show, so in an emptied section this
      // lookup finds nothing. It is still made because looking up before inserting is part of the
      // measured work.
      if (id == -1)
        id = insertItem.bind(1, static_cast<int>(seasonId))
               .bind(2, 4)
               .bind(3, title)
               .bind(4, title)
               .bind(5, e.episode)
               .insert();
      setGuid.bind(1, CryptoHash::GetText(ALG_SHA1, "local://" + std::to_string(id)))
        .bind(2, static_cast<int>(id))
        .step();
      int64_t media = insertMedia.bind(1, static_cast<int>(id)).insert();
      const std::string file = std::string(kRoot) + "/" + e.relativePath;
      insertPart.bind(1, static_cast<int>(media)).bind(2, CryptoHash::GetText(ALG_SHA1, file)).bind(3, file).insert();
      exec("COMMIT");
      ids.push_back(id);
    }
    return ids;
  }

private:
  zarn_test::DatabaseSandbox m_sandbox{""};
  sqlite3* m_db = nullptr;
};

void BM_SyncEpisodes_First_RawSqlite(benchmark::State& state)
{
  RawLibrary library;
  for (auto _ : state)
  {
    // Preparing the statements falls inside the timed part, once per pass and so spread over
    // 10,000 episodes.
    library.fileAll();
    state.PauseTiming();
    library.exec(kEmptySection);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_SyncEpisodes_Again_RawSqlite(benchmark::State& state)
{
  RawLibrary library;
  const std::vector<int64_t> ids = library.fileAll();
  // step() fetches the row but converts just its first column. The guid is text and gives 0 as a
  // number, which does no harm since DoNotOptimize merely keeps the read from being dropped.
  RawStatement read(library.db(), "select guid,title,year from metadata_items where id=?");
  for (auto _ : state)
    for (int64_t id : ids)
      benchmark::DoNotOptimize(read.bind(1, static_cast<int>(id)).step());
  state.SetItemsProcessed(state.iterations() * kItems);
}
} // namespace

// The First pair is fixed at one pass, so it starts from a newly made library. The Again pair has
// no fixed count and lets the benchmark library choose how often to repeat.
BENCHMARK(BM_SyncEpisodes_First_MetadataItem)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SyncEpisodes_First_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SyncEpisodes_Again_MetadataItem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncEpisodes_Again_RawSqlite)->Unit(benchmark::kMillisecond);
