// Metadata items against raw SQLite doing the same work on a copy of the same
// template database (same tables, indexes and title-search triggers):
//
// - Saving 10,000 new items. MetadataItem::save takes a change stamp from the
//   stand-in server (one loopback HTTP GET) and writes each item in a
//   transaction of its own (insert, then the provisional GUID), as a scan does.
//   Both sides run the template's title-search triggers.
//   RawSqlite_PerItemTransaction does the same two statements per item in a
//   transaction of its own without a stamp; RawSqlite_OneTransaction puts
//   all 10,000 in one. Compare with BM_ChangestampAllocate for the part of an
//   item's save that is the stamp alone.
// - FindWithCompleteData over 10,000 items (each with one media item, one
//   part, three streams, two tags and a per-account setting) against a raw
//   statement over the same joins that folds the rows into plain records, and
//   a second raw statement for the tags.
//
// - Listing the section of those 10,000 items with their media, as a browsing
//   reply does (MetadataItem::FindAllPagedWhere: the ordered ids, then one
//   statement loading the items with media, parts and the account's
//   setting), against one hand-written statement over the same joins that
//   folds the rows into plain records.
//
// - The camera tags of 1,000 analysed photos as the photo inspector writes
//   them through the item (MetadataItem::Find, then six tag types, each
//   compared with the stored ones first): the first analysis, which writes
//   every type, and a re-analysis of unchanged photos, which writes nothing;
//   beside one raw statement per photo reading its six types, the least a
//   comparison needs.
//
// Each benchmark runs its items once per iteration; compare the
// "MetadataItem" figure with its "RawSqlite" twin of the same run.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <boost/filesystem.hpp>
#include <curl/curl.h>
#include <soci/soci.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonStrings.h"
#include "Crypto/CryptoHash.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "MediaContainer.h"
#include "Library/Server/ServerNotifications.h"
#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace
{
constexpr int kItems = 10000;
const char* const kTemplate = "com.rizoriv.plugins.library.db";

// A plain connection that can run the template's title-search triggers,
// which feed the spellfix1 tables of our extensions.
sqlite3* OpenWithExtensions(const std::string& path)
{
  sqlite3* handle = nullptr;
  if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK || RegisterSQLiteExtensions(handle) != SQLITE_OK)
  {
    sqlite3_close(handle);
    throw std::runtime_error("cannot open " + path);
  }
  return handle;
}

// A library configuration of its own, so that these figures never share a
// file with another benchmark of the same process.
class BenchLibraryConfig : public DatabaseConfig
{
public:
  explicit BenchLibraryConfig(const std::string& file)
    : DatabaseConfig(4, file, kTemplate, true, "/library", "metadata-bench")
  {
  }
  bool verbose() const override { return true; }
  bool isEpg() const override { return false; }
};

// A sandbox holding the template, the layer's library file and a raw copy.
class BenchLibrary
{
public:
  explicit BenchLibrary(const std::string& name)
  {
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/" + kTemplate, m_sandbox.templatePath());
    m_config = std::make_unique<BenchLibraryConfig>(name + ".db");
    m_scope = std::make_unique<DatabaseConfigScope>(*m_config);
    m_db = std::make_unique<Database>();
    m_rawPath = m_sandbox.dir().file(name + "-raw.db");
    resetRaw();
  }
  ~BenchLibrary()
  {
    closeRaw();
    m_db.reset();
    m_scope.reset();
  }

  const Database& db() const { return *m_db; }
  sqlite3* raw() const { return m_raw; }

  // A fresh raw file: a copy of the template with the layer's own settings.
  void resetRaw()
  {
    closeRaw();
    boost::filesystem::copy_file(m_sandbox.templatePath(), m_rawPath,
                                 boost::filesystem::copy_option::overwrite_if_exists);
    m_raw = OpenWithExtensions(m_rawPath);
    exec("PRAGMA cache_size=2000; PRAGMA journal_mode=WAL;");
  }

  void exec(const std::string& sql) const
  {
    char* error = nullptr;
    if (sqlite3_exec(m_raw, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    {
      std::string message = error ? error : "";
      sqlite3_free(error);
      throw std::runtime_error(message + " in " + sql.substr(0, 80));
    }
  }
  void layerExec(const std::string& sql) const { *m_db->get() << sql; }

private:
  void closeRaw()
  {
    if (m_raw)
      sqlite3_close(m_raw);
    m_raw = nullptr;
  }

  zarn_test::DatabaseSandbox m_sandbox{""};
  std::unique_ptr<BenchLibraryConfig> m_config;
  std::unique_ptr<DatabaseConfigScope> m_scope;
  std::unique_ptr<Database> m_db;
  std::string m_rawPath;
  sqlite3* m_raw = nullptr;
};

std::string Title(int i)
{
  return "Title number " + std::to_string(i);
}

// --- Saving -------------------------------------------------------------------

void BM_SaveNewItems_MetadataItem(benchmark::State& state)
{
  curl_global_init(CURL_GLOBAL_ALL);
  BenchLibrary library("save");
  std::unique_ptr<zarn_test::StandInServer> server = zarn_test::StandInServer::StartWhenPortFree();
  // Creation notices go out fifteen per request on their own thread; the
  // benchmark keeps them off the stand-in that hands out the stamps.
  CocoaMessageSender previous = COCOA_SetMessageSender([](const std::string&) {});
  COCOA_CreationBatchStart(1);
  for (auto _ : state)
  {
    for (int i = 0; i < kItems; ++i)
    {
      MetadataItem item(1, METADATA_MOVIE);
      item.title = Title(i);
      item.year = 2000 + i % 20;
      item.duration = 5400000;
      item.save(library.db());
    }
    state.PauseTiming();
    library.layerExec("DELETE FROM metadata_items");
    state.ResumeTiming();
  }
  COCOA_DrainMessages();
  COCOA_SetMessageSender(previous);
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The insert and the GUID update of save, bound the same way, without a stamp.
void SaveRaw(BenchLibrary& library, bool transactionPerItem)
{
  static const std::string kInsert =
    "insert into metadata_items (library_section_id,parent_id,metadata_type,guid,hash,media_item_count,title,"
    "title_sort,original_title,studio,rating,audience_rating,rating_count,tagline,summary,content_rating,"
    "content_rating_age,'index',absolute_index,duration,user_thumb_url,user_art_url,user_banner_url,user_music_url,"
    "user_fields,tags_genre,tags_collection,tags_director,tags_writer,tags_star,originally_available_at,"
    "available_at,expires_at,refreshed_at,year,added_at,created_at,updated_at,deleted_at,changed_at,"
    "resources_changed_at,tags_country,extra_data) values (?1,NULL,?2,'','',0,?3,?4,'','',NULL,NULL,NULL,'','','',"
    "NULL,1,NULL,?5,'','','','','','','','','','',NULL,NULL,NULL,NULL,?6,?7,?7,NULL,NULL,?8,?8,'','')";
  sqlite3* raw = library.raw();
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* guid = nullptr;
  sqlite3_prepare_v2(raw, kInsert.c_str(), -1, &insert, nullptr);
  sqlite3_prepare_v2(raw, "update metadata_items set guid=?,hash=? where id=?", -1, &guid, nullptr);
  if (!transactionPerItem)
    library.exec("BEGIN IMMEDIATE");
  const std::string now = Database::TimeString(Database::Now(), true);
  for (int i = 0; i < kItems; ++i)
  {
    if (transactionPerItem)
      library.exec("BEGIN IMMEDIATE");
    std::string title = Title(i);
    std::string sortTitle = Serializable::NormalizeForSorting(title);
    sqlite3_bind_int(insert, 1, 1);
    sqlite3_bind_int(insert, 2, METADATA_MOVIE);
    sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, sortTitle.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 5, 5400000);
    sqlite3_bind_int(insert, 6, 2000 + i % 20);
    sqlite3_bind_text(insert, 7, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 8, i + 1);
    if (sqlite3_step(insert) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(raw));
    sqlite3_reset(insert);
    int64_t id = sqlite3_last_insert_rowid(raw);
    std::string provisional = "local://" + std::to_string(id);
    std::string hash = CryptoHash::GetText(ALG_SHA1, provisional);
    sqlite3_bind_text(guid, 1, provisional.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(guid, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(guid, 3, id);
    if (sqlite3_step(guid) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(raw));
    sqlite3_reset(guid);
    if (transactionPerItem)
      library.exec("COMMIT");
  }
  if (!transactionPerItem)
    library.exec("COMMIT");
  sqlite3_finalize(insert);
  sqlite3_finalize(guid);
}

void BM_SaveNewItems_RawSqlite_PerItemTransaction(benchmark::State& state)
{
  BenchLibrary library("save-raw");
  for (auto _ : state)
  {
    SaveRaw(library, true);
    state.PauseTiming();
    library.exec("DELETE FROM metadata_items");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_SaveNewItems_RawSqlite_OneTransaction(benchmark::State& state)
{
  BenchLibrary library("save-raw-one");
  for (auto _ : state)
  {
    SaveRaw(library, false);
    state.PauseTiming();
    library.exec("DELETE FROM metadata_items");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// --- Loading ------------------------------------------------------------------

// 10,000 movies with one media item, one part, three streams, two tags and
// account 1's setting each.
std::string FillSql()
{
  const std::string last = std::to_string(kItems);
  return "BEGIN;"
         "INSERT INTO tags (id, tag, tag_type) VALUES (1, 'Drama', 1), (2, 'Jane Doe', 6);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + last + ") "
         "INSERT INTO metadata_items (id, library_section_id, metadata_type, guid, title, title_sort, year, "
         "\"index\", duration, added_at, created_at, updated_at, changed_at, user_fields, extra_data) "
         "SELECT i, 1, 1, 'com.agent.movies://'||i||'?lang=en', 'Title number '||i, 'title number '||i, 2000, 1, "
         "5400000, '2015-06-01 12:00:00', '2015-06-01 12:00:00', '2015-06-01 12:00:00', i, 'lockedFields=1', "
         "'at%3AaudienceRatingImage=x' FROM n;"
         "INSERT INTO media_items (id, metadata_item_id, library_section_id, width, height, duration, container, "
         "video_codec, audio_codec, created_at) SELECT id, id, 1, 1920, 1080, 5400000, 'mkv', 'h264', 'aac', "
         "created_at FROM metadata_items;"
         "INSERT INTO media_parts (id, media_item_id, file, size, duration, created_at) SELECT id, id, "
         "'/media/movies/'||id||'.mkv', 4000000000, 5400000, created_at FROM media_items;"
         "INSERT INTO media_streams (media_part_id, media_item_id, stream_type_id, codec, \"index\") "
         "SELECT id, id, 1, 'h264', 0 FROM media_parts UNION ALL SELECT id, id, 2, 'aac', 1 FROM media_parts "
         "UNION ALL SELECT id, id, 3, 'srt', 2 FROM media_parts;"
         "INSERT INTO taggings (metadata_item_id, tag_id, \"index\", text) SELECT id, 1, 0, '' FROM metadata_items "
         "UNION ALL SELECT id, 2, 0, 'Hero' FROM metadata_items;"
         "INSERT INTO metadata_item_settings (account_id, guid, view_count, view_offset) SELECT 1, guid, 1, 1000 "
         "FROM metadata_items;"
         "COMMIT;";
}

std::vector<int> AllIds()
{
  std::vector<int> ids;
  for (int i = 1; i <= kItems; ++i)
    ids.push_back(i);
  return ids;
}

BenchLibrary& LoadLibrary()
{
  static BenchLibrary* library = [] {
    auto* created = new BenchLibrary("load");
    created->exec(FillSql());
    std::string fill = FillSql();
    // The layer's file gets the same rows through a plain connection of its own.
    sqlite3* handle = OpenWithExtensions(Database::GetConfig()->fullPath());
    char* error = nullptr;
    if (sqlite3_exec(handle, fill.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      throw std::runtime_error(error ? error : "fill failed");
    sqlite3_close(handle);
    return created;
  }();
  return *library;
}

void BM_FindWithCompleteData10k_MetadataItem(benchmark::State& state)
{
  BenchLibrary& library = LoadLibrary();
  const std::vector<int> ids = AllIds();
  for (auto _ : state)
  {
    std::vector<MetadataItemPtr> items;
    MetadataItem::FindWithCompleteData(library.db(), ids, items, 1);
    if (items.size() != static_cast<std::size_t>(kItems) || items.back()->tags.size() != 2 ||
        !items.back()->metadataItemSetting)
      throw std::runtime_error("unexpected load");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// A raw record: every column of a row block kept by its storage class.
struct RawValue
{
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};
struct RawRecord
{
  int64_t id = -1;
  std::vector<RawValue> values;
  std::vector<std::shared_ptr<RawRecord>> children;
  std::vector<std::shared_ptr<RawRecord>> tags;
};
typedef std::shared_ptr<RawRecord> RawRecordPtr;

RawRecordPtr ReadBlock(sqlite3_stmt* st, int first, int count)
{
  auto record = std::make_shared<RawRecord>();
  record->id = sqlite3_column_int64(st, first);
  record->values.resize(count);
  for (int c = 0; c < count; ++c)
  {
    RawValue& value = record->values[c];
    value.type = sqlite3_column_type(st, first + c);
    if (value.type == SQLITE_INTEGER)
      value.integer = sqlite3_column_int64(st, first + c);
    else if (value.type == SQLITE_FLOAT)
      value.real = sqlite3_column_double(st, first + c);
    else if (value.type != SQLITE_NULL)
      value.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, first + c)),
                        sqlite3_column_bytes(st, first + c));
  }
  return record;
}

// The same joins, select blocks and order as the complete load.
const char* const kRawItems =
  "select metadata_items.*, media_items.*, media_parts.*, media_streams.*, metadata_item_settings.*, "
  "media_item_settings.*, media_part_settings.*, grandparents.id, grandparents.title, grandparents.user_thumb_url, "
  "grandparents.user_art_url, grandparents.user_music_url, grandparents.content_rating, grandparents.updated_at, "
  "grandparents.guid, parents.user_thumb_url, parents.user_art_url, parents.user_music_url, parents.added_at, "
  "parents.updated_at, parents.\"index\", parents.title from metadata_items "
  "left join media_items on media_items.metadata_item_id=metadata_items.id "
  "left join media_parts on media_parts.media_item_id=media_items.id "
  "left join metadata_item_settings on metadata_item_settings.guid=metadata_items.guid and "
  "metadata_item_settings.account_id=1 "
  "left join metadata_items as parents on parents.id=metadata_items.parent_id "
  "left join metadata_items as grandparents on grandparents.id=parents.parent_id "
  "left join media_item_settings on media_item_settings.media_item_id=media_items.id and "
  "media_item_settings.account_id=1 "
  "left join media_part_settings on media_part_settings.media_part_id=media_parts.id and "
  "media_part_settings.account_id=1 "
  "left join media_streams on media_streams.media_part_id=media_parts.id where metadata_items.id in (";
const char* const kRawOrder =
  ") order by metadata_items.id,media_items.width desc,metadata_items.originally_available_at,media_items.id,"
  "media_parts.id,media_streams.id";
const char* const kRawTags =
  "select tags.*, taggings.* from tags join taggings on taggings.tag_id=tags.id join metadata_items as items on "
  "taggings.metadata_item_id=items.id where taggings.metadata_item_id in (";
const char* const kRawTagsEnd =
  ") and (case when tags.tag_type=207 and (taggings.\"index\"<1000 or taggings.\"index\">8000) then 0 else 1 end) "
  "order by taggings.metadata_item_id,tags.tag_type,taggings.\"index\"";

void BM_FindWithCompleteData10k_RawSqlite(benchmark::State& state)
{
  BenchLibrary& library = LoadLibrary();
  const std::string idList = IntegersToStringList(AllIds());
  const std::string itemsSql = kRawItems + idList + kRawOrder;
  const std::string tagsSql = kRawTags + idList + kRawTagsEnd;
  for (auto _ : state)
  {
    std::vector<RawRecordPtr> items;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(library.raw(), itemsSql.c_str(), -1, &st, nullptr);
    // Column blocks: item 44, media item 32, part 13, stream 16, then the rest.
    const int item = 0, media = 44, part = media + 32, stream = part + 13, rest = stream + 16;
    const int restCount = sqlite3_column_count(st) - rest;
    while (sqlite3_step(st) == SQLITE_ROW)
    {
      int64_t itemId = sqlite3_column_int64(st, item);
      if (items.empty() || items.back()->id != itemId)
      {
        items.push_back(ReadBlock(st, item, media));
        items.back()->children.push_back(ReadBlock(st, rest, restCount));
      }
      RawRecord& owner = *items.back();
      if (sqlite3_column_type(st, media) == SQLITE_NULL)
        continue;
      int64_t mediaId = sqlite3_column_int64(st, media);
      if (owner.children.size() < 2 || owner.children.back()->id != mediaId)
        owner.children.push_back(ReadBlock(st, media, part - media));
      RawRecord& mediaItem = *owner.children.back();
      int64_t partId = sqlite3_column_int64(st, part);
      if (mediaItem.children.empty() || mediaItem.children.back()->id != partId)
        mediaItem.children.push_back(ReadBlock(st, part, stream - part));
      if (sqlite3_column_type(st, stream) != SQLITE_NULL)
        mediaItem.children.back()->children.push_back(ReadBlock(st, stream, rest - stream));
    }
    sqlite3_finalize(st);

    sqlite3_prepare_v2(library.raw(), tagsSql.c_str(), -1, &st, nullptr);
    std::size_t next = 0;
    const int tagColumns = 12;
    while (sqlite3_step(st) == SQLITE_ROW)
    {
      RawRecordPtr tag = ReadBlock(st, 0, tagColumns);
      tag->children.push_back(ReadBlock(st, tagColumns, sqlite3_column_count(st) - tagColumns));
      int64_t owner = tag->children[0]->values[1].integer;
      while (next < items.size() && items[next]->id != owner)
        ++next;
      if (next < items.size())
        items[next]->tags.push_back(tag);
    }
    sqlite3_finalize(st);
    if (items.size() != static_cast<std::size_t>(kItems) || items.back()->tags.size() != 2)
      throw std::runtime_error("unexpected raw load");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
// --- Listing a section ----------------------------------------------------------

void BM_SectionListing10k_MetadataItem(benchmark::State& state)
{
  BenchLibrary& library = LoadLibrary();
  for (auto _ : state)
  {
    MetadataItem::FlushQueryCache();
    MediaContainer container;
    MetadataItem::FindAllPagedWhere(library.db(), container, METADATA_MOVIE, "metadata_items.library_section_id=1",
                                    "", 1, false, "", "", false);
    if (container.size() != static_cast<std::size_t>(kItems))
      throw std::runtime_error("unexpected listing");
    benchmark::DoNotOptimize(container);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_SectionListing10k_RawSqlite(benchmark::State& state)
{
  BenchLibrary& library = LoadLibrary();
  const char* const sql =
    "select metadata_items.*, media_items.*, media_parts.*, metadata_item_settings.* from metadata_items "
    "left join media_items on media_items.metadata_item_id=metadata_items.id "
    "left join media_parts on media_parts.media_item_id=media_items.id "
    "left join metadata_item_settings on metadata_item_settings.guid=metadata_items.guid and "
    "metadata_item_settings.account_id=1 "
    "where metadata_items.library_section_id=1 and metadata_items.metadata_type=1 "
    "order by metadata_items.title_sort,metadata_items.id,media_items.id,media_parts.id";
  for (auto _ : state)
  {
    std::vector<RawRecordPtr> items;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(library.raw(), sql, -1, &st, nullptr);
    const int media = 44, part = media + 32, setting = part + 13;
    const int settingCount = sqlite3_column_count(st) - setting;
    while (sqlite3_step(st) == SQLITE_ROW)
    {
      if (items.empty() || items.back()->id != sqlite3_column_int64(st, 0))
      {
        items.push_back(ReadBlock(st, 0, media));
        items.back()->children.push_back(ReadBlock(st, setting, settingCount));
      }
      RawRecord& owner = *items.back();
      if (sqlite3_column_type(st, media) == SQLITE_NULL)
        continue;
      if (owner.children.size() < 2 || owner.children.back()->id != sqlite3_column_int64(st, media))
        owner.children.push_back(ReadBlock(st, media, part - media));
      owner.children.back()->children.push_back(ReadBlock(st, part, setting - part));
    }
    sqlite3_finalize(st);
    if (items.size() != static_cast<std::size_t>(kItems))
      throw std::runtime_error("unexpected raw listing");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// --- One item by its id, as analysis and refresh load them -------------------

void BM_FindById10k_MetadataItem(benchmark::State& state)
{
  BenchLibrary& library = LoadLibrary();
  const std::vector<int> ids = AllIds();
  for (auto _ : state)
    for (int id : ids)
    {
      MetadataItemPtr item = MetadataItem::Find(library.db(), id);
      if (!item || item->id != id)
        throw std::runtime_error("unexpected load");
      benchmark::DoNotOptimize(item);
    }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The floor: one prepared statement stepped once per id, every column kept.
void BM_FindById10k_RawSqlite(benchmark::State& state)
{
  BenchLibrary& library = LoadLibrary();
  const std::vector<int> ids = AllIds();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(library.raw(), "select * from metadata_items where id=?", -1, &st, nullptr);
  for (auto _ : state)
    for (int id : ids)
    {
      sqlite3_bind_int(st, 1, id);
      if (sqlite3_step(st) != SQLITE_ROW)
        throw std::runtime_error("unexpected raw load");
      RawRecordPtr item = ReadBlock(st, 0, sqlite3_column_count(st));
      sqlite3_reset(st);
      benchmark::DoNotOptimize(item);
    }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kItems);
}

// --- Camera tags of analysed photos -------------------------------------------

constexpr int kPhotos = 1000;
constexpr int kFirstPhoto = 100001;

void SeedPhotos(BenchLibrary& library)
{
  const std::string rows = "with recursive n(i) as (select " + std::to_string(kFirstPhoto) +
                           " union all select i + 1 from n where i < " + std::to_string(kFirstPhoto + kPhotos - 1) +
                           ") ";
  library.layerExec(rows + "insert into metadata_items (id, library_section_id, metadata_type, title) "
                           "select i, 13, 13, 'IMG_' || i from n");
}

// One photo's analysis: its item, then the six camera tag types in one
// transaction, as MediaInspectorFreeImage::addAnalysisToMetadata writes them.
void WriteCameraTags(const Database& db, int photo)
{
  MetadataItemPtr item = MetadataItem::Find(db, photo);
  const std::pair<int, const char*> tags[] = {{200, "Canon"}, {201, "Canon EOS 80D"}, {205, "EF-S18-135mm"},
                                              {202, "f/5.6"}, {203, "1/250"},          {204, "200"}};
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (const auto& entry : tags)
    {
      MetadataAnalysisTarget::FoundTag tag;
      tag.tag = entry.second;
      tag.tagType = entry.first;
      item->setFoundTags(db, entry.first, {tag});
    }
  });
}

void BM_PhotoCameraTagsFirstAnalysis_MetadataItem(benchmark::State& state)
{
  BenchLibrary library("camera-first");
  SeedPhotos(library);
  for (auto _ : state)
  {
    state.PauseTiming();
    library.layerExec("delete from taggings");
    state.ResumeTiming();
    for (int photo = kFirstPhoto; photo < kFirstPhoto + kPhotos; ++photo)
      WriteCameraTags(library.db(), photo);
  }
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

void BM_PhotoCameraTagsUnchanged_MetadataItem(benchmark::State& state)
{
  BenchLibrary library("camera-unchanged");
  SeedPhotos(library);
  for (int photo = kFirstPhoto; photo < kFirstPhoto + kPhotos; ++photo)
    WriteCameraTags(library.db(), photo);
  for (auto _ : state)
    for (int photo = kFirstPhoto; photo < kFirstPhoto + kPhotos; ++photo)
      WriteCameraTags(library.db(), photo);
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

void BM_PhotoCameraTagsRead_RawSqlite(benchmark::State& state)
{
  BenchLibrary library("camera-raw");
  // The rows the item's writes leave, in the raw copy: six tags, six
  // taggings per photo.
  library.exec("with recursive n(i) as (select " + std::to_string(kFirstPhoto) + " union all select i + 1 from n "
               "where i < " + std::to_string(kFirstPhoto + kPhotos - 1) + ") insert into metadata_items (id, "
               "library_section_id, metadata_type, title) select i, 13, 13, 'IMG_' || i from n");
  library.exec("insert into tags (id, tag, tag_type) values (1, 'Canon', 200), (2, 'Canon EOS 80D', 201), "
               "(3, 'EF-S18-135mm', 205), (4, 'f/5.6', 202), (5, '1/250', 203), (6, '200', 204)");
  library.exec("insert into taggings (metadata_item_id, tag_id, \"index\") select metadata_items.id, tags.id, 0 from "
               "metadata_items, tags");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(library.raw(),
                     "select tags.id, tags.tag, tags.tag_type, tags.tag_value, taggings.id, taggings.\"index\", "
                     "taggings.text, taggings.thumb_url, taggings.extra_data from taggings join tags on "
                     "tags.id=taggings.tag_id where taggings.metadata_item_id=? and tags.tag_type between 200 and 205",
                     -1, &st, nullptr);
  int64_t rows = 0;
  for (auto _ : state)
  {
    for (int photo = kFirstPhoto; photo < kFirstPhoto + kPhotos; ++photo)
    {
      sqlite3_bind_int(st, 1, photo);
      while (sqlite3_step(st) == SQLITE_ROW)
        ++rows;
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * kPhotos);
}
} // namespace

BENCHMARK(BM_PhotoCameraTagsFirstAnalysis_MetadataItem)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PhotoCameraTagsUnchanged_MetadataItem)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PhotoCameraTagsRead_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SaveNewItems_MetadataItem)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveNewItems_RawSqlite_PerItemTransaction)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveNewItems_RawSqlite_OneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FindWithCompleteData10k_MetadataItem)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindWithCompleteData10k_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SectionListing10k_MetadataItem)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SectionListing10k_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindById10k_MetadataItem)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindById10k_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
