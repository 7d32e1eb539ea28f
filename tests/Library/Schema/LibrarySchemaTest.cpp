// The library database template built from Library/Schema/LibrarySchema.sql:
// its tables and columns as the row loaders read and write them, the indexes
// behind the finders, the title search tables and the build tool itself.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "CommonFiles.h"
#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/Library/Schema/LibrarySchemaTables.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;

using namespace zarn_schema_test;

namespace
{
const std::string kSchemaPath = std::string(ZARN_SOURCE_DIR) + "/src/Library/Schema/LibrarySchema.sql";


// A raw SQLite connection on a private copy of the template: tests write into
// it and must never change the built template itself.
class TemplateCopy
{
public:
  // Throws if the copy cannot be opened or prepared, so a test that gets past this line has a
  // working connection.
  TemplateCopy()
  {
    m_path = m_dir.file("library.db");
    fs::copy_file(kTemplatePath, m_path);
    // Without SQLITE_OPEN_CREATE a missing copy is reported as an error instead of becoming a new,
    // empty database.
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the template copy: " + std::string(sqlite3_errmsg(m_db)));
    // As on every session of the program: the title triggers write spellfix1 tables.
    if (RegisterSQLiteExtensions(m_db) != SQLITE_OK)
      throw std::runtime_error("cannot register the SQLite extensions");
  }
  // The destructor body runs before the members are destroyed, so the connection is closed while
  // its directory still exists. sqlite3_close refuses to close with open statements, which is why
  // rows() finalizes each one it prepares.
  ~TemplateCopy() { sqlite3_close(m_db); }
  // A copied object would close the same connection a second time.
  TemplateCopy(const TemplateCopy&) = delete;
  TemplateCopy& operator=(const TemplateCopy&) = delete;

  sqlite3* db() const { return m_db; }
  const std::string& path() const { return m_path; }

  // Runs one or more statements and discards their rows. An error throws with the SQL text, which
  // ends the test at that point.
  void exec(const std::string& sql) const
  {
    // SQLite allocates the error text, so it is copied into a std::string and then released with
    // sqlite3_free before the throw.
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
    // Only the first statement in the text is prepared. Parameters are left unbound and count as
    // NULL, which is enough for the plan tests, whose queries are full of "?". If preparing fails,
    // the pointer stays null and there is nothing to finalize.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
    std::vector<std::vector<std::string>> result;
    int rc;
    // The loop ends on SQLITE_DONE as well as on an error, so the last code is kept and told apart
    // below.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
      {
        // The pointer is valid only until the next step or finalize, so the text is copied at
        // once. A null pointer stands for SQL NULL; a cell that holds the word "NULL" would look
        // the same in the result.
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      result.push_back(row);
    }
    // The message is taken before the finalize, which could replace it, and the throw comes after
    // the finalize, so the statement is released on the error path too.
    std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(m_db);
    sqlite3_finalize(statement);
    if (!error.empty())
      throw std::runtime_error(sql + ": " + error);
    return result;
  }

  // The first cell of the first row, or "" when no row is found. The tests use "" to say "no
  // match"; a NULL cell gives "NULL" instead.
  std::string scalar(const std::string& sql) const
  {
    auto result = rows(sql);
    return result.empty() || result[0].empty() ? "" : result[0][0];
  }

private:
  // Declared first, so it is constructed before the path and the connection and destroyed after
  // them.
  zarn_test::TempDir m_dir;
  std::string m_path;
  sqlite3* m_db = nullptr;
};

// Runs the template build tool as a separate process and returns its exit code, or -1 if the shell
// did not end by a normal exit. What the tool writes to stderr lands in errorFile, which the
// redirection empties at the start of each run.
int RunTool(const std::string& schema, const std::string& output, const std::string& errorFile)
{
  // Single quotes keep spaces and other special characters in the paths from the shell. A path
  // must not contain a single quote itself.
  std::string command = std::string("'") + ZARN_LIBRARY_TEMPLATE_TOOL + "' '" + schema + "' '" + output + "' 2>'" +
                        errorFile + "'";
  int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so it has to be unpacked before it can
  // be compared with 0 or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(LibraryTemplateTest, BuiltTemplateOpensIntactAsOneFile)
{
  ASSERT_TRUE(fs::exists(kTemplatePath)) << kTemplatePath;
  sqlite3* db = nullptr;
  // Opened read-only because this is the built template itself, not a private copy.
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(kTemplatePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  auto text = [db](const char* sql) { return zarn_test::SqliteText(db, sql); };
  EXPECT_EQ("ok", text("PRAGMA integrity_check"));
  EXPECT_EQ("1", text("PRAGMA user_version"));
  EXPECT_EQ("1", text("SELECT version FROM schema_migrations"));
  // A template in WAL mode would be copied without its -wal file and lose data.
  EXPECT_EQ("delete", text("PRAGMA journal_mode"));
  // A fresh library has no rows, apart from the stream type reference rows.
  EXPECT_EQ("0", text("SELECT count(*) FROM metadata_items"));
  // These rows come with the schema, so a new stream type there changes this count.
  EXPECT_EQ("4", text("SELECT count(*) FROM stream_types"));
  sqlite3_close(db);
}

// The build puts the template where the program looks for its resources: the
// Resources folder beside the executable (the test runs from the same folder).
TEST(LibraryTemplateTest, LiesWhereTheProgramLooksForIt)
{
  zarn_test::ScopedEnv noHome("ZARN_MEDIA_SERVER_HOME");
  const std::string resource = GetResourcePath("com.rizoriv.plugins.library.db");
  ASSERT_TRUE(fs::exists(resource)) << resource;
  // Compares the identity of the files, not the spelling of the paths, so a symbolic link or a
  // relative part in one of them does no harm.
  EXPECT_TRUE(fs::equivalent(resource, kTemplatePath)) << resource;
}

TEST(LibraryTemplateTest, EveryMappedColumnHasItsDeclaredType)
{
  TemplateCopy library;
  for (const auto& table : ExpectedTables())
  {
    SCOPED_TRACE(table.name);
    std::map<std::string, std::vector<std::string>> actual; // name -> type, notnull
    // table_info gives one row per column: position, name, declared type, NOT NULL flag and more.
    // Cells 1 to 3 are kept here.
    for (const auto& row : library.rows(std::string("PRAGMA table_info(") + table.name + ")"))
      actual[row[1]] = {row[2], row[3]};
    ASSERT_FALSE(actual.empty()) << "missing table";
    for (const auto& column : table.columns)
    {
      auto it = actual.find(column.name);
      // An ASSERT, because the lines below dereference the iterator.
      ASSERT_NE(actual.end(), it) << "missing column " << column.name;
      EXPECT_TRUE(DeclaredTypeFits(column.kind, it->second[0]))
          << column.name << " is declared " << it->second[0];
      // NULL carries meaning in the row loaders; nothing may refuse it.
      EXPECT_EQ("0", it->second[1]) << column.name << " is NOT NULL";
    }
    // The loop has found each expected name, so equal counts leave no room for extra columns. With
    // 4 names expected and 5 columns in the table, one column is used by no mapping.
    EXPECT_EQ(table.columns.size(), actual.size()) << "columns that no row mapping names";
  }
}

// Every table of the template is one that the library model names, or a part
// of the title search.
TEST(LibraryTemplateTest, HoldsNoTableThatNothingNames)
{
  TemplateCopy library;
  // These names are permitted, not required. SQLite makes sqlite_sequence for AUTOINCREMENT ids
  // and sqlite_stat1 when ANALYZE runs; the others are the virtual tables of the title search.
  std::set<std::string> known = {"sqlite_sequence", "sqlite_stat1", "fts4_metadata_titles",
                                  "spellfix_metadata_titles", "spellfix_metadata_sort_titles",
                                  "spellfix_metadata_original_titles"};
  for (const auto& table : ExpectedTables())
    known.insert(table.name);
  // Virtual tables and the ordinary tables in which they keep their data are listed as 'table'
  // too, while indexes and triggers are not.
  for (const auto& row : library.rows("select name from sqlite_master where type='table'"))
  {
    const std::string& name = row[0];
    // The search modules create their own storage tables, named after the virtual table with a
    // suffix, such as spellfix_metadata_titles_vocab. The size test has to come before the
    // compare: for a name shorter than six characters, size() - 6 would wrap around to a huge
    // position and compare would throw.
    const bool searchShadow = name.rfind("fts4_metadata_titles_", 0) == 0 ||
                              (name.rfind("spellfix_metadata_", 0) == 0 && name.size() > 6 &&
                               name.compare(name.size() - 6, 6, "_vocab") == 0);
    EXPECT_TRUE(known.count(name) || searchShadow) << name;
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
      // The first column is recognized by its address, so the loop variable must stay a reference;
      // a copy would have an address of its own and put a comma right after "select".
      if (&column != &table.columns.front())
        sql += ", ";
      // For the index column of media_streams this gives media_streams.'index' as
      // 'media_streams_index'. The table name in front makes SQLite read the quoted word as a
      // column, so a missing column is an error and not a string constant.
      sql += std::string(table.name) + "." + Quoted(column.name) + " as '" + table.name + "_" + column.name + "'";
    }
    sql += std::string(" from ") + table.name;
    EXPECT_NO_THROW(library.rows(sql)) << sql;
  }
}

// The finders of a library with hundreds of thousands of items must search
// indexes: a full SCAN of a table (or an index SQLite has to build on the fly)
// in any of these plans turns one lookup per scanned file into a crawl.
TEST(LibraryTemplateTest, FinderQueriesSearchIndexes)
{
  TemplateCopy library;
  // The joins that load an item with its media, settings and parents. Each joined table gets its
  // own line in the plan, so a missing index on a single one of them fails the queries that use
  // this text.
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
  // SQLite plans from the exact text, so a query belongs here in the form the finder sends it. In
  // "(library_section_id=? or ?=-1) and guid=?", for example, the bracket cannot narrow an index
  // search, because its second half names no column; the index on guid has to do the work.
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
    // EXPLAIN QUERY PLAN only describes the statement, so the deletes and updates in the list
    // change nothing. The readable description of a step is the last cell of its row.
    for (const auto& row : library.rows("EXPLAIN QUERY PLAN " + query))
      plan += row.back() + "\n";
    // "SCAN" also stands for a walk over a whole index, which is refused here as well. A step that
    // uses an index to narrow its rows starts with "SEARCH".
    const bool scans = plan.find("SCAN ") != std::string::npos;
    // SQLite writes AUTOMATIC for an index it builds for the duration of one query.
    const bool automatic = plan.find("AUTOMATIC") != std::string::npos;
    EXPECT_FALSE(scans || automatic) << query << "\n" << plan;
  }
}

// The lookups a scan makes for every file and folder: besides avoiding a scan,
// each must pick its selective index, not one that ranges over a whole section.
TEST(LibraryTemplateTest, PerFileLookupsUseTheirSelectiveIndex)
{
  TemplateCopy library;
  // Each query is paired with the index that has to appear in its plan. Renaming an index in the
  // schema means renaming it here.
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
    // The text matches "USING INDEX" and "USING COVERING INDEX" alike. The space and bracket end
    // the name, so a longer index name that merely begins the same way does not pass, and the
    // bracket opens the list of columns the search is narrowed by.
    EXPECT_NE(std::string::npos, plan.find(std::string("INDEX ") + c.index + " (")) << c.query << "\n" << plan;
  }
}

TEST(LibraryTemplateTest, TagNamesMatchRegardlessOfLetterCase)
{
  TemplateCopy library;
  library.exec("insert into tags (tag, tag_type) values ('Science Fiction', 1)");
  // The comparison ignores letter case, but the tag comes back as it was stored.
  EXPECT_EQ("Science Fiction", library.scalar("select tag from tags where tag_type=1 and tag='science fiction'"));
  // The tag type still separates equal names.
  EXPECT_EQ("", library.scalar("select tag from tags where tag_type=2 and tag='science fiction'"));
}

TEST(LibraryTemplateTest, FullTextSearchFollowsEveryItemChange)
{
  TemplateCopy library;
  // Ends in "match ", so that each check only appends its quoted search expression.
  const std::string find = "select metadata_items.id from metadata_items join fts4_metadata_titles on "
                           "metadata_items.id=fts4_metadata_titles.rowid where fts4_metadata_titles match ";
  library.exec("insert into metadata_items (title, title_sort, original_title) values "
               "('The Matrix', 'Matrix', 'Matrix, The')");
  // The table held no items before the insert, so this is the new item's id. It is kept as text
  // and joined into the statements below.
  const std::string id = library.scalar("select id from metadata_items");
  EXPECT_EQ(id, library.scalar(find + "'matrix'"));
  // The "title_sort:" prefix limits the search to that column, which shows that the columns are
  // indexed separately.
  EXPECT_EQ(id, library.scalar(find + "'title_sort:matrix'"));

  // Diacritics and case do not stand in the way of a search.
  library.exec("update metadata_items set title='Amélie' where id=" + id);
  EXPECT_EQ(id, library.scalar(find + "'amelie'"));
  // The prefix is needed: title_sort and original_title still contain "Matrix", so a search
  // without it would find the item.
  EXPECT_EQ("", library.scalar(find + "'title:matrix'"));

  // An update that does not touch the titles keeps the entry.
  library.exec("update metadata_items set year=2001 where id=" + id);
  EXPECT_EQ(id, library.scalar(find + "'amelie'"));

  library.exec("delete from metadata_items where id=" + id);
  // Counts the search entries after the only item is gone, so a delete that left its entry behind
  // would give 1.
  EXPECT_EQ("0", library.scalar("select count(*) from fts4_metadata_titles"));

  // An item id is never given again, so search rows cannot point at a newcomer.
  library.exec("insert into metadata_items (title) values ('Heat')");
  // The table is empty at this point. An ordinary SQLite rowid would start again at 1 and give the
  // deleted item's id to "Heat".
  EXPECT_NE(id, library.scalar("select id from metadata_items"));
}

// Each search vocabulary follows its title column: the item is found by a
// misspelling through the join the item queries make, and renaming or
// deleting the item leaves no stale word behind.
TEST(LibraryTemplateTest, SpellfixVocabulariesFollowEveryItemChange)
{
  TemplateCopy library;
  // Each title column with the vocabulary that follows it. The loop changes one column at a time,
  // so a trigger that fed the wrong vocabulary would show up in the word, in the count or in the
  // search.
  const struct
  {
    const char* column;
    const char* table;
  } cases[] = {{"title", "spellfix_metadata_titles"},
               {"title_sort", "spellfix_metadata_sort_titles"},
               {"original_title", "spellfix_metadata_original_titles"}};
  // Two items with the same text in all three columns, so each vocabulary starts with two words.
  library.exec("insert into metadata_items (title, title_sort, original_title) values "
               "('Casablanca', 'Casablanca', 'Casablanca'), ('Vertigo', 'Vertigo', 'Vertigo')");
  const std::string id = library.scalar("select id from metadata_items where title='Casablanca'");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    // The join is on rowid, so a word must be stored under the id of its item to be found.
    const std::string find = "select metadata_items.id from metadata_items join " + table + " on metadata_items.id=" +
                             table + ".rowid where " + table + ".word match ";
    // "top=1" asks for the best candidate only, so "casablanka" has to lead to "Casablanca" and
    // not to the other word.
    EXPECT_EQ(id, library.scalar(find + "'casablanka' and " + table + ".top=1"));

    library.exec(std::string("update metadata_items set ") + c.column + "='Notorious' where id=" + id);
    EXPECT_EQ("Notorious", library.scalar("select word from " + table + " where rowid=" + id));
    // "Notorious" and "Vertigo". A third row would be the old word left behind by the update.
    EXPECT_EQ("2", library.scalar("select count(*) from " + table));
    EXPECT_EQ(id, library.scalar(find + "'notorius' and " + table + ".top=1"));

    // An item without the title has no word (a vocabulary word cannot be NULL).
    library.exec(std::string("update metadata_items set ") + c.column + "=NULL where id=" + id);
    // Only "Vertigo" is left.
    EXPECT_EQ("1", library.scalar("select count(*) from " + table));
  }
  // By now the first item has NULL in all three columns and the second still has its words, so the
  // delete has to cope with an item that has no vocabulary rows.
  library.exec("delete from metadata_items");
  // Counted in the ordinary table behind the virtual one, where the words are actually stored.
  for (const auto& c : cases)
    EXPECT_EQ("0", library.scalar(std::string("select count(*) from ") + c.table + "_vocab")) << c.table;
}

// Saving an item rewrites every column; the search rows must stay untouched
// when the titles did not change, and change when only letter case did.
TEST(LibraryTemplateTest, SaveWithUnchangedTitlesKeepsSearchRows)
{
  TemplateCopy library;
  library.exec("insert into metadata_items (title, title_sort, original_title) values ('Heat', 'heat', 'Heat')");
  const std::string id = library.scalar("select id from metadata_items");
  // The rank serves as a marker: a trigger that removed the word and inserted it again would not
  // carry the 5 over.
  library.exec("update spellfix_metadata_titles set rank=5 where rowid=" + id);
  // Assigns each title the value it already has, as a full save does, and changes only the year.
  library.exec("update metadata_items set title='Heat', title_sort='heat', original_title='Heat', year=1995 "
               "where id=" + id);
  EXPECT_EQ("5", library.scalar("select rank from spellfix_metadata_titles_vocab where id=" + id));

  // From "heat" to "Heat": a trigger that compared the titles without regard to letter case would
  // take them for equal and keep the old word.
  library.exec("update metadata_items set title_sort='Heat' where id=" + id);
  EXPECT_EQ("Heat", library.scalar("select word from spellfix_metadata_sort_titles where rowid=" + id));
}

// Every save reads the new row's id back from the session's last inserted row
// id; the rows the triggers insert into the search tables must not replace it.
TEST(LibraryTemplateTest, LastInsertRowIdIsTheNewItemDespiteTriggers)
{
  TemplateCopy library;
  // Adding and deleting a first item uses up id 1, so the item checked below gets an id that
  // differs from the first row of an empty table.
  library.exec("insert into metadata_items (title) values ('Alien')");
  library.exec("delete from metadata_items");
  library.exec("insert into metadata_items (title, title_sort, original_title) values ('Aliens', 'Aliens', 'x')");
  const std::string id = library.scalar("select id from metadata_items");
  EXPECT_EQ("2", id);
  // Read through the C interface first and then through the SQL function, so that both ways of
  // asking are covered. The scalar() call in between only selects and does not change the value.
  EXPECT_EQ(id, std::to_string(sqlite3_last_insert_rowid(library.db())));
  EXPECT_EQ(id, library.scalar("select last_insert_rowid()"));
}

TEST(LibraryTemplateToolTest, BuildsATemplateFromASchema)
{
  zarn_test::TempDir dir;
  // The semicolon inside the trigger body must not end the CREATE TRIGGER statement, and the
  // trailing comment leaves text with no statement in it. The tool has to get through both.
  const std::string schema = dir.write("ok.sql", "-- a comment\nCREATE TABLE t (a integer);\n"
                                                 "CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n"
                                                 "  UPDATE t SET a = a + 1 WHERE rowid = new.rowid;\nEND;\n"
                                                 "INSERT INTO t (a) VALUES (1);\n-- trailing comment\n");
  const std::string output = dir.file("out.db");
  ASSERT_EQ(0, RunTool(schema, output, dir.file("err.txt"))) << zarn_test::ReadFile(dir.file("err.txt"));
  // No working file may remain beside the finished template.
  EXPECT_FALSE(fs::exists(output + ".tmp"));

  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(output.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "select a from t", -1, &statement, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));
  // The insert stores 1 and the trigger adds 1. A result of 2 shows that the trigger was created
  // whole and before the insert ran.
  EXPECT_EQ(2, sqlite3_column_int(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// A broken schema must fail the build with the place of the error and leave
// no template behind: neither a half-built one nor the outdated previous one.
TEST(LibraryTemplateToolTest, BrokenSchemaFailsWithItsLineAndLeavesNoTemplate)
{
  zarn_test::TempDir dir;
  // The faulty statement begins on the fourth line, after the table, an empty line and a comment.
  // The expected "bad.sql:4:" therefore means that the blank and comment lines are counted, and
  // that the error points at the statement and not at the comment above it.
  const std::string schema = dir.write("bad.sql", "CREATE TABLE a (x integer);\n\n"
                                                  "-- the next statement names a missing table\n"
                                                  "CREATE INDEX i ON missing (x);\n");
  // A file already stands at the output path, so the check further down shows that a failed run
  // removes it.
  const std::string output = dir.write("out.db", "an older template");
  const std::string errors = dir.file("err.txt");
  EXPECT_EQ(1, RunTool(schema, output, errors));
  const std::string message = zarn_test::ReadFile(errors);
  EXPECT_NE(std::string::npos, message.find("bad.sql:4: error:")) << message;
  EXPECT_NE(std::string::npos, message.find("missing")) << message;
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(output + ".tmp"));

  // A schema that cannot be read has to fail with the same exit code and create no output either.
  EXPECT_EQ(1, RunTool(dir.file("no-such-schema.sql"), output, errors));
  EXPECT_FALSE(fs::exists(output));
}
