// Rebuilding the title search indexes on the real template: drifted indexes
// (rows lost, stale rows of items long gone) come back to exactly what the
// schema's triggers would have written, and a missing index is skipped.
#include <gtest/gtest.h>

#include <string>

#include "Library/Database/FullTextSearch.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
class FullTextSearchTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into metadata_items (title, title_sort, original_title) values "
        "('Casablanca', 'Casablanca', 'Casablanca'), ('The Matrix', 'Matrix', ''), ('Amélie', 'Amelie', NULL)");
    casablanca = value("select max(id) from metadata_items where title='Casablanca'");
    matrix = value("select max(id) from metadata_items where title='The Matrix'");
  }

  // Every index's rows as one text, in rowid order.
  std::string Snapshot()
  {
    std::string text;
    for (const char* table : {"fts4_metadata_titles", "spellfix_metadata_titles", "spellfix_metadata_sort_titles",
                              "spellfix_metadata_original_titles"})
    {
      const bool fts = std::string(table).rfind("fts4", 0) == 0;
      soci::rowset<soci::row> rows =
        db.get()->prepare << (fts ? std::string("select docid || ':' || title || ':' || title_sort || ':' || "
                                                "ifnull(original_title, '<null>') from ")
                                  : std::string("select rowid || ':' || word from ")) +
                               table + " order by rowid";
      text += std::string(table) + "\n";
      for (const soci::row& row : rows)
        text += row.get<std::string>(0) + "\n";
    }
    return text;
  }

  std::string FindTitle(const std::string& words)
  {
    return value("select max(metadata_items.id) from metadata_items join fts4_metadata_titles on "
                 "metadata_items.id=fts4_metadata_titles.rowid where fts4_metadata_titles match '" +
                 words + "'");
  }

  std::string casablanca, matrix;
};
} // namespace

TEST_F(FullTextSearchTest, RebuildRestoresWhatTheTriggersWrite)
{
  const std::string expected = Snapshot();
  ASSERT_NE(std::string::npos, expected.find(casablanca + ":Casablanca"));

  // Drift: rows lost, a stale row of an item that no longer exists, and a
  // vocabulary word that no longer matches its item.
  run("delete from fts4_metadata_titles where docid=" + casablanca);
  run("insert into fts4_metadata_titles (docid, title, title_sort, original_title) values (9999, 'Ghost', 'Ghost', "
      "'Ghost')");
  run("delete from spellfix_metadata_titles");
  run("update spellfix_metadata_sort_titles set word='Wrong' where rowid=" + matrix);
  ASSERT_EQ("NULL", FindTitle("casablanca"));
  ASSERT_NE(expected, Snapshot());

  FullTextSearch().rebuildAll(db);

  EXPECT_EQ(expected, Snapshot());
  EXPECT_EQ(casablanca, FindTitle("casablanca"));
  EXPECT_EQ("NULL", FindTitle("ghost"));
  EXPECT_EQ(casablanca, value("select rowid from spellfix_metadata_titles where word match 'casablanka' and top=1"));
  // Rebuilding a sound index changes nothing.
  FullTextSearch().rebuildAll(db);
  EXPECT_EQ(expected, Snapshot());
}

TEST_F(FullTextSearchTest, AMissingIndexIsSkippedAndTheOthersAreRebuilt)
{
  run("drop table spellfix_metadata_original_titles");
  run("delete from fts4_metadata_titles");
  EXPECT_NO_THROW(FullTextSearch().rebuildAll(db));
  EXPECT_EQ(matrix, FindTitle("matrix"));
  EXPECT_EQ(value("select count(*) from metadata_items"), value("select count(*) from fts4_metadata_titles"));
  // Put the index back: the insert trigger needs it.
  run("create virtual table spellfix_metadata_original_titles using spellfix1");
  FullTextSearch().rebuildAll(db);
  EXPECT_EQ(value("select count(*) from metadata_items where original_title <> ''"),
            value("select count(*) from spellfix_metadata_original_titles"));
}

TEST_F(FullTextSearchTest, AnEmptyLibraryLeavesEmptyIndexes)
{
  run("delete from metadata_items");
  run("insert into fts4_metadata_titles (docid, title) values (5, 'Stale')");
  FullTextSearch().rebuildAll(db);
  EXPECT_EQ("0", value("select count(*) from fts4_metadata_titles"));
  EXPECT_EQ("0", value("select count(*) from spellfix_metadata_titles"));
}
