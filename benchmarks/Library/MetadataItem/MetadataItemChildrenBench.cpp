// Listing one level of a section: an album's 1,000 tracks, each with one
// media item of two parts, and the account's setting of half of them.
//
// MetadataItem::FindAllInSection (one lookup of the parent's type, then one
// statement that the row loaders fold into items with their media and the
// cached tags) against raw SQLite running the same select over the same joins
// and copying every column of every row into plain records folded by item id,
// on the same file. Both read 2,000 rows of 102 columns per listing.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "tests/support/DatabaseSandbox.h"

namespace
{
// Sets the track count for both benchmarks, the size each one checks and the figure given to
// SetItemsProcessed. Two parts per track make 2 x 1000 = 2000 joined rows.
constexpr int kChildren = 1000;
// Names both the file copied out of Resources and the template handed to the config, so the two
// uses stay in step.
const char* const kTemplate = "com.rizoriv.plugins.library.db";

// Gives the benchmark a database file of its own, named by the caller. DatabaseConfigScope
// receives it by reference, so it must outlive the scope.
class ChildrenBenchConfig : public DatabaseConfig
{
public:
  explicit ChildrenBenchConfig(const std::string& file)
    : DatabaseConfig(4, file, kTemplate, true, "/library", "children-bench")
  {
  }
  bool verbose() const override { return false; }
  bool isEpg() const override { return false; }
};

// The same select, joins and order as the section listing.
std::string ListingSql()
{
  // Column order is part of the contract: media item columns come first, then the item's, which is
  // what puts metadata_items.id at the index the raw reader uses. The account test sits in the
  // join rather than the where clause, so tracks without a setting still come back, with nulls.
  // Sorting by metadata_items.id ahead of any media column keeps the rows of one item next to each
  // other, and the raw fold relies on that.
  return "select " + std::string(MediaItem::SelectColumns()) + "," + MetadataItem::SelectList() + "," +
         MediaPart::SelectColumns() + "," + MetadataItemSetting::ColumnList() +
         " from metadata_items   left join media_items on media_items.metadata_item_id=metadata_items.id   left "
         "join media_parts on media_parts.media_item_id=media_items.id   left join metadata_item_settings on "
         "metadata_item_settings.guid=metadata_items.guid and metadata_item_settings.account_id=1 where "
         "metadata_items.parent_id=1 and metadata_items.library_section_id=1  order by "
         "metadata_items.absolute_index,metadata_items.`index`,metadata_items.title_sort ,metadata_items.id,"
         "media_items.width desc,metadata_items.originally_available_at ,media_items.id,media_parts.id";
}

class ChildrenLibrary
{
public:
  // Setup follows a strict order: template file, config, scope, database, rows, then the raw
  // connection. Database is built without arguments, so the scope naming its config has to exist
  // by then.
  ChildrenLibrary()
  {
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/" + kTemplate, m_sandbox.templatePath());
    m_config = std::make_unique<ChildrenBenchConfig>("children.db");
    m_scope = std::make_unique<DatabaseConfigScope>(*m_config);
    m_db = std::make_unique<Database>();
    // Track ids run from 100 to 100 + 1000 - 1 = 1099, clear of the album's id 1. The recursive
    // query adds one while i < 1099, so 1099 is the last id produced. Media items reuse the
    // track's id, and the even ids, 500 of them, get a settings row.
    const std::string last = std::to_string(100 + kChildren - 1);
    *m_db->get() << "BEGIN";
    *m_db->get() << "INSERT INTO library_sections (id, section_type) VALUES (1, 8)";
    *m_db->get() << "INSERT INTO metadata_items (id, library_section_id, metadata_type, title, title_sort) VALUES "
                    "(1, 1, 9, 'Album', 'album')";
    *m_db->get() << "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i+1 FROM n WHERE i<" + last +
                      ") INSERT INTO metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, "
                      "title_sort, \"index\", duration, tags_genre, tags_star) SELECT i, 1, 10, 1, 'track://'||i, "
                      "'Track '||i, 'track '||i, i, 200000, 'Rock|Pop', 'Someone' FROM n";
    *m_db->get() << "INSERT INTO media_items (id, metadata_item_id, library_section_id, duration, container, "
                    "audio_codec) SELECT id, id, 1, 200000, 'flac', 'flac' FROM metadata_items WHERE parent_id=1";
    *m_db->get() << "INSERT INTO media_parts (media_item_id, file, size) SELECT id, '/music/'||id||'-1.flac', 1000 "
                    "FROM media_items UNION ALL SELECT id, '/music/'||id||'-2.flac', 1000 FROM media_items";
    *m_db->get() << "INSERT INTO metadata_item_settings (account_id, guid, view_count) SELECT 1, guid, 2 FROM "
                    "metadata_items WHERE parent_id=1 AND id % 2 = 0";
    *m_db->get() << "COMMIT";
    // Opened only after COMMIT, because a second SQLite connection can't see rows of an open
    // transaction. It reads the same file as m_db, and read-only mode keeps it from changing what
    // the other benchmark lists.
    if (sqlite3_open_v2(m_config->fullPath().c_str(), &m_raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the raw twin");
  }
  ~ChildrenLibrary()
  {
    // Undoes the constructor in reverse: both connections go before the scope, and the config and
    // sandbox follow as members.
    sqlite3_close(m_raw);
    m_db.reset();
    m_scope.reset();
  }

  const Database& db() const { return *m_db; }
  sqlite3* raw() const { return m_raw; }

private:
  // Members are declared in order of dependence. The sandbox is built first and destroyed last, so
  // its folder outlasts the connections to the file inside, and m_config outlasts the scope that
  // was given a reference to it.
  zarn_test::DatabaseSandbox m_sandbox{""};
  std::unique_ptr<ChildrenBenchConfig> m_config;
  std::unique_ptr<DatabaseConfigScope> m_scope;
  std::unique_ptr<Database> m_db;
  sqlite3* m_raw = nullptr;
};

ChildrenLibrary& Library()
{
  // Built on the first call and never deleted, so both benchmarks share one file. They call this
  // before their timing loops, which keeps the inserts out of the results.
  static ChildrenLibrary* library = new ChildrenLibrary();
  return *library;
}

void BM_SectionLevelOf1000Children_MetadataItem(benchmark::State& state)
{
  ChildrenLibrary& library = Library();
  for (auto _ : state)
  {
    // Declared inside the loop, so freeing the items counts towards the time, as it does in the
    // raw version.
    std::vector<MetadataItemPtr> items;
    MetadataItem::FindAllInSection(library.db(), items, 1, 1, 1);
    // The size test comes first, so back() is never called on an empty list. Only the last track
    // is looked into: one media item with two parts shows that its two joined rows were folded
    // into one item.
    if (items.size() != static_cast<std::size_t>(kChildren) || items.back()->mediaItems.size() != 1 ||
        items.back()->mediaItems[0]->mediaParts.size() != 2)
      throw std::runtime_error("unexpected listing");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}

// One row's columns kept by storage class, as the row loaders keep them.
struct RawValue
{
  // Starts as SQL null, and only the member matching the type is filled. A blob would leave just
  // its type here.
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

// One item with all its joined rows, two per track in this data. The id is -1 until the first row
// sets it.
struct RawItem
{
  int64_t id = -1;
  std::vector<std::vector<RawValue>> rows;
};

void BM_SectionLevelOf1000Children_RawSqlite(benchmark::State& state)
{
  ChildrenLibrary& library = Library();
  const std::string sql = ListingSql();
  for (auto _ : state)
  {
    sqlite3_stmt* statement = nullptr;
    // Prepared anew in each iteration, so compiling the statement is part of the measured cost;
    // only the SQL text is built beforehand.
    if (sqlite3_prepare_v2(library.raw(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(library.raw()));
    std::vector<std::shared_ptr<RawItem>> items;
    const int columns = sqlite3_column_count(statement);
    // Indexes count from 0, so media columns take 0 to 31 and the id is at 32. A change to
    // MediaItem::SelectColumns() that adds or drops a column must be matched here, or rows get
    // folded by the wrong value.
    const int idColumn = 32; // metadata_items.id follows the 32 media item columns
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
      int64_t id = sqlite3_column_int64(statement, idColumn);
      // Comparing with the last item alone is enough because the order by keeps an item's rows
      // together. Ids 100, 100, 101 give a new item, a second row for it, then another new item.
      if (items.empty() || items.back()->id != id)
      {
        items.push_back(std::make_shared<RawItem>());
        items.back()->id = id;
      }
      std::vector<RawValue> row(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c)
      {
        RawValue& value = row[static_cast<std::size_t>(c)];
        // The type is read before any value, since SQLite leaves it undefined once a column
        // accessor has converted the value. Text is copied with its byte count, so an embedded
        // zero byte wouldn't cut it short.
        value.type = sqlite3_column_type(statement, c);
        if (value.type == SQLITE_INTEGER)
          value.integer = sqlite3_column_int64(statement, c);
        else if (value.type == SQLITE_FLOAT)
          value.real = sqlite3_column_double(statement, c);
        else if (value.type == SQLITE_TEXT)
          value.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
      }
      items.back()->rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    // Stepping stops on any result other than a row, so an error that cuts the listing off before
    // the last track shows up here as a short count.
    if (items.size() != static_cast<std::size_t>(kChildren))
      throw std::runtime_error("unexpected raw listing");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
} // namespace

BENCHMARK(BM_SectionLevelOf1000Children_MetadataItem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionLevelOf1000Children_RawSqlite)->Unit(benchmark::kMillisecond);
