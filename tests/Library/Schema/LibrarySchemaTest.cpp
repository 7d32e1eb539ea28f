// The library database template built from Library/Schema/LibrarySchema.sql:
// its tables and columns as the row loaders read and write them, the typing
// that SOCI derives from the declared types, the indexes behind the finders,
// the title search tables and the build tool itself.

#include <gtest/gtest.h>

// SOCI's SQLite header includes sqlite3.h inside namespace sqlite_api, so it
// comes first and the raw API is used from that namespace.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace sqlite_api;

namespace
{
const std::string kTemplatePath = std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db";
const std::string kSchemaPath = std::string(ZARN_SOURCE_DIR) + "/Library/Schema/LibrarySchema.sql";

// Column kinds of the row mappings and the declared types that carry them.
enum Kind
{
  INT,      // 32-bit integer, flag or enumeration: "integer"
  INT64,    // sizes and change stamps: "bigint"
  REAL,     // "float"
  TIME,     // local-time text: "datetime"
  TEXT      // "varchar(255)" or "text"
};

struct Column
{
  const char* name;
  Kind kind;
};

struct Table
{
  const char* name;
  std::vector<Column> columns;
};

// Every table and column that the row mappings and the statements of the
// library model name, with the value kind they read and write.
const std::vector<Table>& ExpectedTables()
{
  static const std::vector<Table> tables = {
    {"metadata_items",
     {{"id", INT}, {"library_section_id", INT}, {"parent_id", INT}, {"metadata_type", INT}, {"guid", TEXT},
      {"hash", TEXT}, {"media_item_count", INT}, {"title", TEXT}, {"title_sort", TEXT},
      {"original_title", TEXT}, {"studio", TEXT}, {"rating", REAL}, {"audience_rating", REAL},
      {"rating_count", INT}, {"tagline", TEXT}, {"summary", TEXT}, {"content_rating", TEXT},
      {"content_rating_age", INT}, {"index", INT}, {"absolute_index", INT}, {"duration", INT},
      {"user_thumb_url", TEXT}, {"user_art_url", TEXT}, {"user_banner_url", TEXT}, {"user_music_url", TEXT},
      {"user_fields", TEXT}, {"originally_available_at", TIME}, {"available_at", TIME}, {"expires_at", TIME},
      {"refreshed_at", TIME}, {"year", INT}, {"added_at", TIME}, {"created_at", TIME}, {"updated_at", TIME},
      {"changed_at", INT64}, {"resources_changed_at", INT64}, {"tags_genre", TEXT},
      {"tags_collection", TEXT}, {"tags_director", TEXT}, {"tags_writer", TEXT}, {"tags_star", TEXT},
      {"deleted_at", TIME}, {"tags_country", TEXT}, {"extra_data", TEXT}}},
    {"tags",
     {{"id", INT}, {"metadata_item_id", INT}, {"tag", TEXT}, {"tag_type", INT}, {"tag_value", INT},
      {"user_thumb_url", TEXT}, {"user_art_url", TEXT}, {"user_music_url", TEXT}, {"created_at", TIME},
      {"updated_at", TIME}, {"extra_data", TEXT}, {"key", TEXT}}},
    {"taggings",
     {{"id", INT}, {"metadata_item_id", INT}, {"tag_id", INT}, {"index", INT}, {"text", TEXT},
      {"time_offset", INT}, {"end_time_offset", INT}, {"thumb_url", TEXT}, {"created_at", TIME},
      {"extra_data", TEXT}}},
    {"metadata_relations",
     {{"id", INT}, {"metadata_item_id", INT}, {"related_metadata_item_id", INT}, {"relation_type", INT},
      {"created_at", TIME}, {"updated_at", TIME}}},
    {"metadata_item_settings",
     {{"id", INT}, {"account_id", INT}, {"guid", TEXT}, {"rating", REAL}, {"view_offset", INT},
      {"view_count", INT}, {"last_viewed_at", TIME}, {"created_at", TIME}, {"updated_at", TIME},
      {"skip_count", INT}, {"last_skipped_at", TIME}, {"extra_data", TEXT}, {"changed_at", INT64}}},
    {"media_part_settings",
     {{"id", INT}, {"account_id", INT}, {"media_part_id", INT}, {"selected_audio_stream_id", INT},
      {"selected_subtitle_stream_id", INT}, {"settings", TEXT}, {"created_at", TIME}, {"updated_at", TIME},
      {"changed_at", INT64}}},
    {"media_item_settings",
     {{"id", INT}, {"account_id", INT}, {"media_item_id", INT}, {"settings", TEXT}, {"created_at", TIME},
      {"updated_at", TIME}}},
    {"accounts",
     {{"id", INT}, {"name", TEXT}, {"hashed_password", TEXT}, {"salt", TEXT}, {"created_at", TIME},
      {"updated_at", TIME}, {"default_audio_language", TEXT}, {"default_subtitle_language", TEXT},
      {"auto_select_subtitle", INT}, {"auto_select_audio", INT}}},
    {"versioned_metadata_items",
     {{"id", INT}, {"metadata_item_id", INT}, {"generator_id", INT}, {"target_tag_id", INT}, {"state", INT},
      {"state_context", INT}, {"selected_media_id", INT}, {"version_media_id", INT}, {"media_decision", INT},
      {"file_size", INT64}}},
    {"metadata_item_views",
     {{"id", INT}, {"account_id", INT}, {"guid", TEXT}, {"metadata_type", INT}, {"library_section_id", INT},
      {"grandparent_title", TEXT}, {"parent_index", INT}, {"parent_title", TEXT}, {"index", INT},
      {"title", TEXT}, {"thumb_url", TEXT}, {"viewed_at", TIME}, {"grandparent_guid", TEXT},
      {"originally_available_at", TIME}}},
    {"library_section_permissions",
     {{"id", INT}, {"library_section_id", INT}, {"account_id", INT}, {"permission", INT}}},
    {"media_items",
     {{"id", INT}, {"library_section_id", INT}, {"section_location_id", INT}, {"metadata_item_id", INT},
      {"type_id", INT}, {"width", INT}, {"height", INT}, {"size", INT64}, {"duration", INT}, {"bitrate", INT},
      {"container", TEXT}, {"video_codec", TEXT}, {"audio_codec", TEXT}, {"display_aspect_ratio", REAL},
      {"frames_per_second", REAL}, {"audio_channels", INT}, {"interlaced", INT}, {"source", TEXT},
      {"hints", TEXT}, {"display_offset", INT}, {"settings", TEXT}, {"created_at", TIME}, {"updated_at", TIME},
      {"optimized_for_streaming", INT}, {"deleted_at", TIME}, {"media_analysis_version", INT},
      {"sample_aspect_ratio", REAL}, {"proxy_type", INT}, {"extra_data", TEXT}, {"channel_id", INT},
      {"begins_at", TIME}, {"ends_at", TIME}}},
    {"media_parts",
     {{"id", INT}, {"media_item_id", INT}, {"directory_id", INT}, {"hash", TEXT}, {"open_subtitle_hash", TEXT},
      {"file", TEXT}, {"index", INT}, {"size", INT64}, {"duration", INT}, {"created_at", TIME},
      {"updated_at", TIME}, {"deleted_at", TIME}, {"extra_data", TEXT}}},
    {"media_streams",
     {{"id", INT}, {"stream_type_id", INT}, {"media_item_id", INT}, {"media_part_id", INT}, {"url", TEXT},
      {"index", INT}, {"codec", TEXT}, {"language", TEXT}, {"created_at", TIME}, {"updated_at", TIME},
      {"channels", INT}, {"bitrate", INT}, {"url_index", INT}, {"default", INT}, {"forced", INT},
      {"extra_data", TEXT}}},
    {"library_sections",
     {{"id", INT}, {"library_id", INT}, {"name", TEXT}, {"name_sort", TEXT}, {"section_type", INT},
      {"language", TEXT}, {"agent", TEXT}, {"scanner", TEXT}, {"user_thumb_url", TEXT}, {"user_art_url", TEXT},
      {"user_theme_music_url", TEXT}, {"public", INT}, {"created_at", TIME}, {"updated_at", TIME},
      {"scanned_at", TIME}, {"display_secondary_level", INT}, {"user_fields", TEXT}, {"query_xml", TEXT},
      {"query_type", INT}, {"uuid", TEXT}, {"changed_at", INT64}}},
    {"section_locations",
     {{"id", INT}, {"library_section_id", INT}, {"root_path", TEXT}, {"available", INT}, {"scanned_at", TIME},
      {"created_at", TIME}, {"updated_at", TIME}}},
    {"directories",
     {{"id", INT}, {"library_section_id", INT}, {"parent_directory_id", INT}, {"path", TEXT},
      {"created_at", TIME}, {"updated_at", TIME}, {"deleted_at", TIME}}},
    {"library_timeline_entries", {{"id", INT}, {"library_section_id", INT}}},
    {"play_queue_generators", {{"id", INT}, {"playlist_id", INT}, {"metadata_item_id", INT}, {"order", INT}}},
    {"play_queue_items", {{"id", INT}, {"metadata_item_id", INT}}},
    {"metadata_item_accounts", {{"id", INT}, {"account_id", INT}, {"metadata_item_id", INT}}},
    {"synced_metadata_items", {{"id", INT}, {"metadata_item_id", INT}}},
    {"stream_types", {{"id", INT}, {"name", TEXT}}},
    {"schema_migrations", {{"version", TEXT}}},
  };
  return tables;
}

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool DeclaredTypeFits(Kind kind, const std::string& declared)
{
  const std::string type = Lower(declared);
  switch (kind)
  {
  case INT:
    return type == "integer";
  case INT64:
    return type == "bigint";
  case REAL:
    return type == "float";
  case TIME:
    return type == "datetime";
  case TEXT:
    return type == "text" || type.rfind("varchar", 0) == 0;
  }
  return false;
}

// SQL keywords among the column names are written quoted, as the loaders do.
std::string Quoted(const std::string& column)
{
  static const std::set<std::string> keywords = {"index", "default", "order", "key"};
  return keywords.count(column) ? "'" + column + "'" : column;
}

// A raw SQLite connection on a private copy of the template: tests write into
// it and must never change the built template itself.
class TemplateCopy
{
public:
  TemplateCopy()
  {
    m_path = m_dir.file("library.db");
    fs::copy_file(kTemplatePath, m_path);
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the template copy: " + std::string(sqlite3_errmsg(m_db)));
  }
  ~TemplateCopy() { sqlite3_close(m_db); }
  TemplateCopy(const TemplateCopy&) = delete;
  TemplateCopy& operator=(const TemplateCopy&) = delete;

  sqlite3* db() const { return m_db; }
  const std::string& path() const { return m_path; }

  void exec(const std::string& sql) const
  {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
    {
      std::string what = message ? message : "";
      sqlite3_free(message);
      throw std::runtime_error(sql + ": " + what);
    }
  }

  // Every cell of every row as text (NULL as "NULL"). Throws on an SQL error.
  std::vector<std::vector<std::string>> rows(const std::string& sql) const
  {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
    std::vector<std::vector<std::string>> result;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
      {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      result.push_back(row);
    }
    std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(m_db);
    sqlite3_finalize(statement);
    if (!error.empty())
      throw std::runtime_error(sql + ": " + error);
    return result;
  }

  std::string scalar(const std::string& sql) const
  {
    auto result = rows(sql);
    return result.empty() || result[0].empty() ? "" : result[0][0];
  }

private:
  zarn_test::TempDir m_dir;
  std::string m_path;
  sqlite3* m_db = nullptr;
};

int RunTool(const std::string& schema, const std::string& output, const std::string& errorFile)
{
  std::string command = std::string("'") + ZARN_LIBRARY_TEMPLATE_TOOL + "' '" + schema + "' '" + output + "' 2>'" +
                        errorFile + "'";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(LibraryTemplateTest, BuiltTemplateOpensIntactAsOneFile)
{
  ASSERT_TRUE(fs::exists(kTemplatePath)) << kTemplatePath;
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(kTemplatePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  auto text = [db](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  };
  EXPECT_EQ("ok", text("PRAGMA integrity_check"));
  EXPECT_EQ("1", text("PRAGMA user_version"));
  EXPECT_EQ("1", text("SELECT version FROM schema_migrations"));
  // A template in WAL mode would be copied without its -wal file and lose data.
  EXPECT_EQ("delete", text("PRAGMA journal_mode"));
  // A fresh library has no rows, apart from the stream type reference rows.
  EXPECT_EQ("0", text("SELECT count(*) FROM metadata_items"));
  EXPECT_EQ("4", text("SELECT count(*) FROM stream_types"));
  sqlite3_close(db);
}

TEST(LibraryTemplateTest, EveryMappedColumnHasItsDeclaredType)
{
  TemplateCopy library;
  for (const auto& table : ExpectedTables())
  {
    SCOPED_TRACE(table.name);
    std::map<std::string, std::vector<std::string>> actual; // name -> type, notnull
    for (const auto& row : library.rows(std::string("PRAGMA table_info(") + table.name + ")"))
      actual[row[1]] = {row[2], row[3]};
    ASSERT_FALSE(actual.empty()) << "missing table";
    for (const auto& column : table.columns)
    {
      auto it = actual.find(column.name);
      ASSERT_NE(actual.end(), it) << "missing column " << column.name;
      EXPECT_TRUE(DeclaredTypeFits(column.kind, it->second[0]))
          << column.name << " is declared " << it->second[0];
      // NULL carries meaning in the row loaders; nothing may refuse it.
      EXPECT_EQ("0", it->second[1]) << column.name << " is NOT NULL";
    }
    EXPECT_EQ(table.columns.size(), actual.size()) << "columns that no row mapping names";
  }
}

TEST(LibraryTemplateTest, LoadersSelectListsRunWithTheirQuotedKeywords)
{
  TemplateCopy library;
  for (const auto& table : ExpectedTables())
  {
    std::string sql = "select ";
    for (const auto& column : table.columns)
    {
      if (&column != &table.columns.front())
        sql += ", ";
      sql += std::string(table.name) + "." + Quoted(column.name) + " as '" + table.name + "_" + column.name + "'";
    }
    sql += std::string(" from ") + table.name;
    EXPECT_NO_THROW(library.rows(sql)) << sql;
  }
}

// SOCI's SQLite backend types every result column by its declared type; the
// row loaders read each column with exactly that C++ type.
TEST(LibraryTemplateTest, SociReadsEachColumnAsItsKind)
{
  TemplateCopy library;
  const std::map<Kind, std::string> samples = {
    {INT, "7"}, {INT64, "1099511627776"}, {REAL, "1.5"}, {TIME, "'2015-06-01 12:30:45'"}, {TEXT, "'x'"}};
  const std::map<Kind, soci::data_type> sociTypes = {
    {INT, soci::dt_integer}, {INT64, soci::dt_long_long}, {REAL, soci::dt_double}, {TIME, soci::dt_date},
    {TEXT, soci::dt_string}};

  for (const auto& table : ExpectedTables())
  {
    std::string names, values;
    for (const auto& column : table.columns)
    {
      if (std::string(column.name) == "id" || std::string(table.name) == "stream_types" ||
          std::string(table.name) == "schema_migrations")
        continue;
      names += std::string(names.empty() ? "" : ",") + Quoted(column.name);
      values += std::string(values.empty() ? "" : ",") + samples.at(column.kind);
    }
    if (!names.empty())
      library.exec(std::string("insert into ") + table.name + " (" + names + ") values (" + values + ")");
  }

  soci::session sql(soci::sqlite3, "db=" + library.path());
  for (const auto& table : ExpectedTables())
  {
    SCOPED_TRACE(table.name);
    soci::row row;
    sql << "select * from " << table.name << " limit 1", soci::into(row);
    ASSERT_TRUE(sql.got_data());
    for (const auto& column : table.columns)
    {
      const soci::column_properties& properties = row.get_properties(column.name);
      EXPECT_EQ(sociTypes.at(column.kind), properties.get_data_type()) << column.name;
    }
  }

  // The values survive the round trip in their C++ types.
  soci::row row;
  sql << "select size, created_at, display_aspect_ratio, width from media_items", soci::into(row);
  EXPECT_EQ(1099511627776LL, row.get<long long>("size"));
  std::tm createdAt = row.get<std::tm>("created_at");
  EXPECT_EQ(115, createdAt.tm_year);
  EXPECT_EQ(5, createdAt.tm_mon);
  EXPECT_EQ(45, createdAt.tm_sec);
  EXPECT_DOUBLE_EQ(1.5, row.get<double>("display_aspect_ratio"));
  EXPECT_EQ(7, row.get<int>("width"));
}

// The finders of a library with hundreds of thousands of items must search
// indexes: a full SCAN of a table (or an index SQLite has to build on the fly)
// in any of these plans turns one lookup per scanned file into a crawl.
TEST(LibraryTemplateTest, FinderQueriesSearchIndexes)
{
  TemplateCopy library;
  const std::string itemJoins =
      " from metadata_items left join media_items on media_items.metadata_item_id=metadata_items.id"
      " left join media_parts on media_parts.media_item_id=media_items.id"
      " left join media_streams on media_streams.media_part_id=media_parts.id"
      " left join media_item_settings on media_item_settings.media_item_id=media_items.id and "
      "media_item_settings.account_id=?"
      " left join media_part_settings on media_part_settings.media_part_id=media_parts.id and "
      "media_part_settings.account_id=?"
      " left join metadata_item_settings on metadata_item_settings.guid=metadata_items.guid and "
      "metadata_item_settings.account_id=?"
      " left join metadata_items as parents on parents.id=metadata_items.parent_id"
      " left join metadata_items as grandparents on grandparents.id=parents.parent_id";
  const std::vector<std::string> queries = {
    // metadata items
    "select metadata_items.* " + itemJoins + " where metadata_items.id=?",
    "select metadata_items.* " + itemJoins + " where metadata_items.parent_id=?",
    "select id from metadata_items where (library_section_id=? or ?=-1) and guid=?",
    "select id from metadata_items where guid=? and (library_section_id=? or ?=-1) and id<>? and (`index`=? or ?=-1)",
    "select id from metadata_items where library_section_id=? and metadata_type=? and parent_id is null and title=?",
    "select id from metadata_items where library_section_id=? and metadata_type=? and parent_id=? and title=?",
    "select id from metadata_items where parent_id=? and `index`=?",
    "select id from metadata_items where parent_id=? and originally_available_at=?",
    "select id from metadata_items where parent_id=? and title=? and `index`=?",
    "select id from metadata_items where library_section_id=? and available_at=?",
    "select id from metadata_items where metadata_type=?",
    "select count(*) from metadata_items where parent_id=?",
    "select metadata_items.id from metadata_items  join metadata_items as parents on "
    "parents.id=metadata_items.parent_id  join metadata_items as grandparents on "
    "grandparents.id=parents.parent_id where grandparents.id=?",
    "select grandchildren.id from metadata_items as grandchildren join metadata_items as children on "
    "grandchildren.parent_id=children.id where children.parent_id=?",
    "select metadata_items.id from metadata_items join media_items on "
    "media_items.metadata_item_id=metadata_items.id join media_parts on media_items.id=media_parts.media_item_id "
    "where parent_id=? and directory_id=?",
    // media
    "select count(*) from media_items where metadata_item_id=?",
    "select id from media_items where section_location_id=?",
    "select id from media_items where deleted_at is not null and library_section_id=?",
    "select media_items.id from media_items join media_parts on media_parts.media_item_id=media_items.id "
    "where file=? and media_items.library_section_id=?",
    "select media_items.id from media_items join media_parts on media_parts.media_item_id=media_items.id "
    "where directory_id=? and section_location_id=?",
    "select media_parts.id from media_parts join directories on directories.id=media_parts.directory_id "
    "where size=? and library_section_id=? and media_parts.id<>?",
    "select media_parts.id from media_parts join directories on directories.id=media_parts.directory_id "
    "join media_items on media_items.id=media_parts.media_item_id where hash=? and "
    "media_items.library_section_id=? and media_parts.id<>? and display_offset=?",
    "select media_parts.id from media_parts where media_parts.hash=?",
    "SELECT distinct(file),size,updated_at,deleted_at FROM media_parts where directory_id=?",
    "select id from media_streams where media_part_id=? and media_streams.id=? and media_streams.stream_type_id=?",
    "delete from media_streams where media_item_id=?",
    "delete from media_streams where media_part_id=?",
    "select id from media_part_settings where account_id=? and media_part_id=?",
    "delete from media_part_settings where media_part_id=?",
    "delete from media_streams where id in (select media_streams.id from media_streams join media_items on "
    "media_items.id=media_streams.media_item_id where library_section_id=?)",
    "delete from media_part_settings where id in (select media_part_settings.id from media_part_settings join "
    "media_parts on media_parts.id=media_part_settings.media_part_id join media_items on "
    "media_items.id=media_parts.media_item_id where library_section_id=?)",
    // tags
    "select id from tags where tag_type=? and tag=?",
    "select id from tags where tag_type=?",
    "SELECT id FROM tags WHERE tag IN ('a','b')",
    "SELECT taggings.id as 'taggings_id', taggings.tag_id as 'taggings_tag_id', taggings.metadata_item_id as "
    "'taggings_metadata_item_id' FROM taggings WHERE taggings_tag_id=? AND taggings_metadata_item_id=?",
    "SELECT taggings.id as 'taggings_id', taggings.metadata_item_id as 'taggings_metadata_item_id' FROM taggings "
    "INNER JOIN tags ON taggings.tag_id=tags.id WHERE taggings_metadata_item_id=? AND tags.tag_type=?",
    "delete from taggings where tag_id=?",
    "delete from taggings where id in (select taggings.id from taggings  join tags on tags.id=taggings.tag_id  "
    "where tag_type=? and taggings.metadata_item_id=?)",
    "select tags.tag from tags join taggings on taggings.tag_id=tags.id join metadata_items as items on "
    "taggings.metadata_item_id=items.id where taggings.metadata_item_id=? and tags.tag_type=? order by "
    "taggings.`index`",
    // relations, settings, views, versions
    "select relation_type from metadata_relations where related_metadata_item_id=?",
    "select media_items.id from metadata_items join metadata_relations on "
    "metadata_relations.metadata_item_id=metadata_items.id join media_items on "
    "media_items.metadata_item_id=metadata_relations.related_metadata_item_id where "
    "metadata_relations.metadata_item_id=?",
    "select id from metadata_item_settings where account_id=? and guid=?",
    "select id from metadata_item_settings where guid=?",
    "delete from metadata_item_settings where account_id=?",
    "update metadata_item_views set guid=? where guid=?",
    "delete from metadata_item_views where account_id=? and guid=?",
    "select id from versioned_metadata_items where generator_id=? and metadata_item_id=?",
    "select id from versioned_metadata_items where version_media_id=?",
    "select id from versioned_metadata_items where selected_media_id=?",
    "select version_media_id from versioned_metadata_items where metadata_item_id=? and target_tag_id=?",
    "delete from versioned_metadata_items where generator_id=? and state=?",
    // sections, locations, directories
    "select id from library_sections where uuid=?",
    "select id from section_locations where library_section_id=? order by created_at",
    "select id from directories where library_section_id=? and path=? and parent_directory_id=? order by path",
    "select id from directories where library_section_id=? and path=? order by path",
    "select id from directories where parent_directory_id=?",
    "select distinct(directories.id) from directories join media_parts on media_parts.directory_id=directories.id "
    "join media_items on media_items.id=media_parts.media_item_id where section_location_id=?",
    "delete from library_timeline_entries where library_section_id=?",
    // rows that go with a destroyed item
    "delete from play_queue_items where metadata_item_id=?",
    "delete from play_queue_generators where metadata_item_id=?",
    "delete from metadata_item_accounts where metadata_item_id=?",
    "update play_queue_generators set metadata_item_id=? where metadata_item_id=?",
    "select metadata_items.id from metadata_items join synced_metadata_items on "
    "synced_metadata_items.metadata_item_id=metadata_items.id where metadata_items.id=?",
  };

  for (const auto& query : queries)
  {
    std::string plan;
    for (const auto& row : library.rows("EXPLAIN QUERY PLAN " + query))
      plan += row.back() + "\n";
    const bool scans = plan.find("SCAN ") != std::string::npos;
    const bool automatic = plan.find("AUTOMATIC") != std::string::npos;
    EXPECT_FALSE(scans || automatic) << query << "\n" << plan;
  }
}

// The lookups a scan makes for every file and folder: besides avoiding a scan,
// each must pick its selective index, not one that ranges over a whole section.
TEST(LibraryTemplateTest, PerFileLookupsUseTheirSelectiveIndex)
{
  TemplateCopy library;
  const struct
  {
    const char* query;
    const char* index;
  } cases[] = {
    {"select id from metadata_items where library_section_id=? and metadata_type=? and parent_id is null and "
     "title=?",
     "index_metadata_items_on_title"},
    {"select id from metadata_items where (library_section_id=? or ?=-1) and guid=?", "index_metadata_items_on_guid"},
    {"select id from metadata_items where parent_id=? and `index`=?", "index_metadata_items_on_parent_id_and_index"},
    {"select media_items.id from media_items join media_parts on media_parts.media_item_id=media_items.id where "
     "file=? and media_items.library_section_id=?",
     "index_media_parts_on_file"},
    {"select media_parts.id from media_parts join directories on directories.id=media_parts.directory_id where "
     "size=? and library_section_id=? and media_parts.id<>?",
     "index_media_parts_on_size"},
    {"select media_parts.id from media_parts join directories on directories.id=media_parts.directory_id join "
     "media_items on media_items.id=media_parts.media_item_id where hash=? and media_items.library_section_id=? "
     "and media_parts.id<>? and display_offset=?",
     "index_media_parts_on_hash"},
    {"select id from directories where library_section_id=? and path=? and parent_directory_id=? order by path",
     "index_directories_on_library_section_id_and_path"},
    {"select id from tags where tag_type=? and tag=?", "index_tags_on_tag_type_and_tag"},
    {"select id from metadata_item_settings where account_id=? and guid=?",
     "index_metadata_item_settings_on_guid_and_account_id"},
  };
  for (const auto& c : cases)
  {
    std::string plan;
    for (const auto& row : library.rows(std::string("EXPLAIN QUERY PLAN ") + c.query))
      plan += row.back() + "\n";
    EXPECT_NE(std::string::npos, plan.find(std::string("INDEX ") + c.index + " (")) << c.query << "\n" << plan;
  }
}

TEST(LibraryTemplateTest, TagNamesMatchRegardlessOfLetterCase)
{
  TemplateCopy library;
  library.exec("insert into tags (tag, tag_type) values ('Science Fiction', 1)");
  EXPECT_EQ("Science Fiction", library.scalar("select tag from tags where tag_type=1 and tag='science fiction'"));
  EXPECT_EQ("", library.scalar("select tag from tags where tag_type=2 and tag='science fiction'"));
}

TEST(LibraryTemplateTest, TitleSearchFollowsEveryItemChange)
{
  TemplateCopy library;
  const std::string find = "select metadata_items.id from metadata_items join fts4_metadata_titles on "
                           "metadata_items.id=fts4_metadata_titles.rowid where fts4_metadata_titles match ";
  library.exec("insert into metadata_items (title, title_sort, original_title) values "
               "('The Matrix', 'Matrix', 'Matrix, The')");
  const std::string id = library.scalar("select id from metadata_items");
  EXPECT_EQ(id, library.scalar(find + "'matrix'"));
  EXPECT_EQ(id, library.scalar(find + "'title_sort:matrix'"));

  // Diacritics and case do not stand in the way of a search.
  library.exec("update metadata_items set title='Amélie' where id=" + id);
  EXPECT_EQ(id, library.scalar(find + "'amelie'"));
  EXPECT_EQ("", library.scalar(find + "'title:matrix'"));

  // An update that does not touch the titles keeps the entry.
  library.exec("update metadata_items set year=2001 where id=" + id);
  EXPECT_EQ(id, library.scalar(find + "'amelie'"));

  library.exec("delete from metadata_items where id=" + id);
  EXPECT_EQ("0", library.scalar("select count(*) from fts4_metadata_titles"));

  // An item id is never given again, so search rows cannot point at a newcomer.
  library.exec("insert into metadata_items (title) values ('Heat')");
  EXPECT_NE(id, library.scalar("select id from metadata_items"));
}

TEST(LibraryTemplateToolTest, BuildsATemplateFromASchema)
{
  zarn_test::TempDir dir;
  const std::string schema = dir.write("ok.sql", "-- a comment\nCREATE TABLE t (a integer);\n"
                                                 "CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n"
                                                 "  UPDATE t SET a = a + 1 WHERE rowid = new.rowid;\nEND;\n"
                                                 "INSERT INTO t (a) VALUES (1);\n-- trailing comment\n");
  const std::string output = dir.file("out.db");
  ASSERT_EQ(0, RunTool(schema, output, dir.file("err.txt"))) << zarn_test::ReadFile(dir.file("err.txt"));
  EXPECT_FALSE(fs::exists(output + ".tmp"));

  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(output.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "select a from t", -1, &statement, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));
  EXPECT_EQ(2, sqlite3_column_int(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// A broken schema must fail the build with the place of the error and leave
// no template behind: neither a half-built one nor the outdated previous one.
TEST(LibraryTemplateToolTest, BrokenSchemaFailsWithItsLineAndLeavesNoTemplate)
{
  zarn_test::TempDir dir;
  const std::string schema = dir.write("bad.sql", "CREATE TABLE a (x integer);\n\n"
                                                  "-- the next statement names a missing table\n"
                                                  "CREATE INDEX i ON missing (x);\n");
  const std::string output = dir.write("out.db", "an older template");
  const std::string errors = dir.file("err.txt");
  EXPECT_EQ(1, RunTool(schema, output, errors));
  const std::string message = zarn_test::ReadFile(errors);
  EXPECT_NE(std::string::npos, message.find("bad.sql:4: error:")) << message;
  EXPECT_NE(std::string::npos, message.find("missing")) << message;
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(output + ".tmp"));

  EXPECT_EQ(1, RunTool(dir.file("no-such-schema.sql"), output, errors));
  EXPECT_FALSE(fs::exists(output));
}
