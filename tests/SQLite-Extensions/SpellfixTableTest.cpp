/*
 * Exercises the spellfix1 virtual table through SQL against a database file: schema, writes, rowid
 * lookups, MATCH queries, failures and transactions. The fixture creates a table named words, and
 * the tests look at it from two sides: through words itself and through its shadow table
 * words_vocab, which holds the rows with their derived keys k1 and k2. An INSERT or UPDATE on
 * words writes the vocabulary row together with its keys. A MATCH picks candidates that sound
 * alike and orders them by a score made of edit distance and rank. Results come back as text, so
 * numbers are compared as strings and SQL NULL as "NULL".
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/SQLite-Extensions/SqlTestDatabase.h"
#include "tests/support/TestSupport.h"

using zarn_test::SqlTestDatabase;
using Rows = std::vector<std::vector<std::string>>;
using Column = std::vector<std::string>;

namespace
{
// The database is a file rather than :memory:, because a memory database vanishes with its
// connection and the tests that call reopen() need the data to outlive it.
class SpellfixTableTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_path = m_dir.file("library.db");
    reopen();
    db().exec("CREATE VIRTUAL TABLE words USING spellfix1");
  }

  void reopen()
  {
    // The old connection is closed before the new one opens. With the assignment alone, both would
    // be open for a moment, since the old object is destroyed only after make_unique returns.
    m_db.reset();
    m_db = std::make_unique<SqlTestDatabase>(m_path);
  }

  // The reference is good only until the next reopen() or m_db.reset(), so tests call db() afresh
  // instead of keeping it.
  SqlTestDatabase& db() { return *m_db; }

  // Words are put between single quotes as they are, so none may contain a quote. Rank and langid
  // are left to their defaults, 1 and 0. A failing insert throws out of exec() and so fails the
  // test.
  void insertWords(const std::vector<std::pair<int, std::string>>& words)
  {
    for (const auto& w : words)
      db().exec("INSERT INTO words(rowid, word) VALUES(" + std::to_string(w.first) + ", '" + w.second + "')");
  }

  // The plan lines of a statement, as EXPLAIN QUERY PLAN reports them.
  std::string plan(const std::string& sql)
  {
    std::string text;
    // The last column of a plan row is the readable detail; the columns before it are node numbers
    // of no use here.
    for (const auto& row : db().rows("EXPLAIN QUERY PLAN " + sql))
      text += row.back() + "\n";
    return text;
  }

  // Members are destroyed in reverse order, so with the directory declared first the connection
  // closes before the directory object goes.
  zarn_test::TempDir m_dir;
  std::string m_path;
  std::unique_ptr<SqlTestDatabase> m_db;
};
} // namespace

TEST_F(SpellfixTableTest, CreateMakesTheVocabularyShadowTableAndItsIndex)
{
  // The pattern matches the table itself as well as what it creates, so an extra object with this
  // prefix would fail the comparison.
  EXPECT_EQ((Column{"words", "words_vocab", "words_vocab_index_langid_k2"}),
            db().column("SELECT name FROM sqlite_master WHERE name LIKE 'words%' ORDER BY name"));
  EXPECT_EQ((Column{"id", "rank", "langid", "word", "k1", "k2"}),
            db().column("SELECT name FROM pragma_table_info('words_vocab')"));
}

TEST_F(SpellfixTableTest, VisibleAndHiddenColumns)
{
  EXPECT_EQ((Column{"word", "rank", "distance", "langid", "score", "matchlen", "phonehash"}),
            db().column("SELECT name FROM pragma_table_info('words')"));
  insertWords({{1, "alpha"}});
  // Without a MATCH the hidden columns read as NULL. Each needs its own coalesce, because || with
  // one NULL operand makes the whole string NULL.
  EXPECT_EQ("NULL|NULL|NULL|NULL|NULL", db().rows("SELECT coalesce(top, 'NULL') || '|' || coalesce(scope, 'NULL') "
                                                  "|| '|' || coalesce(srchcnt, 'NULL') || '|' || "
                                                  "coalesce(soundslike, 'NULL') || '|' || coalesce(command, 'NULL') "
                                                  "FROM words")[0][0]);
}

TEST_F(SpellfixTableTest, VocabularySurvivesReopenAndConnectCreatesNothing)
{
  insertWords({{7, "Matrix"}});
  // Only SetUp runs CREATE, so after this the table is connected to as it stands in the file.
  reopen();
  EXPECT_EQ("Matrix", db().scalar("SELECT word FROM words WHERE rowid=7"));
  EXPECT_EQ("matrix", db().scalar("SELECT k1 FROM words_vocab WHERE id=7"));

  // Connecting to a table whose vocabulary is gone reports it instead of
  // quietly making an empty one.
  reopen();
  db().exec("DROP TABLE words_vocab");
  // A new connection holds no table object from before the drop, so the SELECT has to connect to
  // words and find its vocabulary missing.
  reopen();
  EXPECT_NE(SQLITE_OK, db().tryExec("SELECT word FROM words"));
  EXPECT_NE(std::string::npos, db().lastError().find("words_vocab")) << db().lastError();
  // The schema is queried instead of words_vocab itself, because selecting from a missing table
  // would make scalar() throw.
  EXPECT_EQ("0", db().scalar("SELECT count(*) FROM sqlite_master WHERE name='words_vocab'"));
}

TEST_F(SpellfixTableTest, InsertWithExplicitAndAutomaticRowid)
{
  db().exec("INSERT INTO words(rowid, word, rank, langid) VALUES(42, 'Alien', 5, 2)");
  EXPECT_EQ(42, sqlite3_last_insert_rowid(db().handle()));
  // With no rowid given the row goes one past the largest, 42 + 1 = 43, and the omitted rank and
  // langid become 1 and 0.
  db().exec("INSERT INTO words(word) VALUES('Aliens')");
  EXPECT_EQ(43, sqlite3_last_insert_rowid(db().handle()));
  EXPECT_EQ((Rows{{"42", "Alien", "5", "2"}, {"43", "Aliens", "1", "0"}}),
            db().rows("SELECT rowid, word, rank, langid FROM words ORDER BY rowid"));
  // For Alien, k1 is the lower-case form and k2 the sound: the leading vowel is kept, the later
  // vowels drop out and n is coded as M, giving ALM.
  EXPECT_EQ((Rows{{"42", "5", "2", "Alien", "alien", "ALM"}}),
            db().rows("SELECT id, rank, langid, word, k1, k2 FROM words_vocab WHERE id=42"));
}

TEST_F(SpellfixTableTest, RowidConflictsFollowTheConflictClause)
{
  insertWords({{1, "first"}});
  // With no conflict clause the insert fails and the row already there stays as it was.
  EXPECT_EQ(SQLITE_CONSTRAINT, db().tryExec("INSERT INTO words(rowid, word) VALUES(1, 'second')"));
  EXPECT_EQ("first", db().scalar("SELECT word FROM words WHERE rowid=1"));
  // exec() throws on an error code, so this also checks that the ignored row is reported as
  // success.
  db().exec("INSERT OR IGNORE INTO words(rowid, word) VALUES(1, 'ignored')");
  EXPECT_EQ("first", db().scalar("SELECT word FROM words WHERE rowid=1"));
  // All rows are read back, so a single result shows that the old row was replaced and not merely
  // joined by a second one.
  db().exec("INSERT OR REPLACE INTO words(rowid, word) VALUES(1, 'replaced')");
  EXPECT_EQ((Column{"replaced"}), db().column("SELECT word FROM words"));
}

TEST_F(SpellfixTableTest, UpdateRewritesTheKeys)
{
  insertWords({{1, "Matrix"}, {2, "Alien"}});
  db().exec("UPDATE words SET word='Caf\xC3\xA9' WHERE rowid=1");
  // Both keys follow the new word: k1 loses the capital and the accent, and k2 becomes CB, the
  // codes of c and f with the vowels dropped.
  EXPECT_EQ((Rows{{"Caf\xC3\xA9", "cafe", "CB"}}), db().rows("SELECT word, k1, k2 FROM words_vocab WHERE id=1"));
  db().exec("UPDATE words SET rank=9, langid=3 WHERE rowid=2");
  EXPECT_EQ((Rows{{"Alien", "9", "3"}}), db().rows("SELECT word, rank, langid FROM words WHERE rowid=2"));
  // A row may move to a free rowid, but moving it onto a taken one is a constraint error that
  // leaves both rows in place.
  db().exec("UPDATE words SET rowid=20 WHERE rowid=2");
  EXPECT_EQ((Column{"1", "20"}), db().column("SELECT rowid FROM words ORDER BY rowid"));
  EXPECT_EQ(SQLITE_CONSTRAINT, db().tryExec("UPDATE words SET rowid=1 WHERE rowid=20"));
  EXPECT_EQ((Column{"1", "20"}), db().column("SELECT rowid FROM words ORDER BY rowid"));
}

TEST_F(SpellfixTableTest, UpdateOfRankKeepsASoundsLikeSpelling)
{
  // The soundslike text stands in for the word when k2 is computed. The vocabulary has no column
  // for that text, so afterwards k2 is its only trace.
  db().exec("INSERT INTO words(rowid, word, soundslike) VALUES(1, 'Pho', 'fuh')");
  const std::string hash = db().scalar("SELECT k2 FROM words_vocab WHERE id=1");
  EXPECT_EQ(db().scalar("SELECT spellfix1_phonehash('fuh')"), hash);
  // An update that leaves the word alone must also leave k2 alone; hashing the stored word again
  // could lose the spelling given at insert.
  db().exec("UPDATE words SET rank=5 WHERE rowid=1");
  EXPECT_EQ(hash, db().scalar("SELECT k2 FROM words_vocab WHERE id=1"));
  // A new word without a soundslike value is hashed from itself, which ends the effect of the
  // earlier spelling.
  db().exec("UPDATE words SET word='Ramen' WHERE rowid=1");
  EXPECT_EQ(db().scalar("SELECT spellfix1_phonehash('ramen')"), db().scalar("SELECT k2 FROM words_vocab WHERE id=1"));
}

TEST_F(SpellfixTableTest, DeleteByRowidAndByWord)
{
  insertWords({{1, "alpha"}, {2, "beta"}, {3, "gamma"}, {4, "alps"}});
  db().exec("DELETE FROM words WHERE rowid=2");
  // The filter is on the word and not on the rowid, and it takes out several rows in one
  // statement: alpha and alps go, gamma stays.
  db().exec("DELETE FROM words WHERE word LIKE 'al%'");
  EXPECT_EQ((Column{"gamma"}), db().column("SELECT word FROM words"));
  EXPECT_EQ("1", db().scalar("SELECT count(*) FROM words_vocab"));
  // Deleting a rowid that does not exist changes nothing and is no error, or exec() would throw.
  db().exec("DELETE FROM words WHERE rowid=99");
  EXPECT_EQ("1", db().scalar("SELECT count(*) FROM words"));
}

TEST_F(SpellfixTableTest, RowidEqualityIsADirectLookup)
{
  insertWords({{1, "alpha"}, {2, "beta"}, {3, "gamma"}});
  // SQLite prints the index number chosen by the virtual table after "VIRTUAL TABLE INDEX",
  // followed by a colon. This pins 128 as the number for a lookup by rowid, so changing it in the
  // table means changing it here.
  EXPECT_NE(std::string::npos, plan("SELECT word FROM words WHERE rowid=2").find("VIRTUAL TABLE INDEX 128:"));
  EXPECT_EQ("beta", db().scalar("SELECT word FROM words WHERE rowid=2"));
  // Text that spells an integer finds the row just as the integer does. NULL and text that is no
  // number find nothing and raise no error.
  EXPECT_EQ("beta", db().scalar("SELECT word FROM words WHERE rowid='2'"));
  EXPECT_TRUE(db().column("SELECT word FROM words WHERE rowid=5").empty());
  EXPECT_TRUE(db().column("SELECT word FROM words WHERE rowid=NULL").empty());
  EXPECT_TRUE(db().column("SELECT word FROM words WHERE rowid='two'").empty());
  EXPECT_EQ((Column{"alpha", "beta", "gamma"}), db().column("SELECT word FROM words ORDER BY rowid"));
}

TEST_F(SpellfixTableTest, ItemJoinOnRowidDrivesFromTheItems)
{
  db().exec("CREATE TABLE metadata_items(id INTEGER PRIMARY KEY, title TEXT, library_section_id INTEGER)");
  db().exec("CREATE VIRTUAL TABLE spellfix_metadata_titles USING spellfix1");
  db().exec("CREATE VIRTUAL TABLE spellfix_metadata_sort_titles USING spellfix1");
  db().exec("CREATE VIRTUAL TABLE spellfix_metadata_original_titles USING spellfix1");
  const std::vector<std::pair<int, std::string>> items = {
      {1, "The Matrix"}, {2, "Alien"}, {3, "Aliens"}, {4, "Heat"}, {5, "Matrix Reloaded"}};
  for (const auto& item : items)
  {
    const std::string id = std::to_string(item.first);
    db().exec("INSERT INTO metadata_items(id, title, library_section_id) VALUES(" + id + ", '" + item.second + "', 1)");
    for (const char* table : {"spellfix_metadata_titles", "spellfix_metadata_sort_titles",
                              "spellfix_metadata_original_titles"})
      db().exec(std::string("INSERT INTO ") + table + "(rowid, word) VALUES(" + id + ", '" + item.second + "')");
  }

  for (const char* table : {"spellfix_metadata_titles", "spellfix_metadata_sort_titles",
                            "spellfix_metadata_original_titles"})
  {
    const std::string t = table;
    // The wanted plan walks metadata_items and does one rowid lookup in the vocabulary for each
    // item. Driven the other way round, the vocabulary would be scanned in full.
    const std::string sql = "select metadata_items.id, " + t + ".word from metadata_items join " + t +
                            " on metadata_items.id=" + t + ".rowid  where metadata_items.library_section_id=1"
                            " order by metadata_items.id";
    // The table name is part of the searched text, so the direct lookup has to be on the
    // vocabulary side of the join.
    EXPECT_NE(std::string::npos, plan(sql).find(t + " VIRTUAL TABLE INDEX 128:")) << plan(sql);
    EXPECT_EQ((Rows{{"1", "The Matrix"}, {"2", "Alien"}, {"3", "Aliens"}, {"4", "Heat"}, {"5", "Matrix Reloaded"}}),
              db().rows(sql));

    // Here the same join also carries a MATCH. One swap turns alein into alien, and aliens needs
    // an added letter on top, so these two are the nearest and fill top=2.
    const std::string matched = "select metadata_items.title from metadata_items join " + t +
                                " on metadata_items.id=" + t + ".rowid  where " + t + ".word match 'alein' and " + t +
                                ".top=2";
    EXPECT_EQ((Column{"Alien", "Aliens"}), db().column(matched)) << plan(matched);
  }
}

TEST_F(SpellfixTableTest, SelfJoinUsesTwoCursors)
{
  insertWords({{1, "alpha"}, {2, "beta"}});
  // Both sides read the same table, so two cursors are open at once. If they shared their position
  // or a running statement, the lookup for b would disturb the scan of a.
  EXPECT_EQ((Rows{{"alpha", "alpha"}, {"beta", "beta"}}),
            db().rows("SELECT a.word, b.word FROM words a JOIN words b ON b.rowid=a.rowid ORDER BY a.rowid"));
}

TEST_F(SpellfixTableTest, MatchReturnsNearestWordsFirst)
{
  insertWords({{1, "matrix"}, {2, "matrices"}, {3, "mattress"}, {4, "metric"}, {5, "alien"}, {6, "matrimony"}});
  // There is no ORDER BY, so the order checked below is the one the table itself delivers.
  const Rows rows = db().rows("SELECT word, distance FROM words WHERE word MATCH 'matrx'");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ("matrix", rows[0][0]);
  EXPECT_EQ("100", rows[0][1]);
  // All ranks are equal here, so ordering by score amounts to ordering by distance. The values go
  // through stoi because as text "75" would sort after "100".
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_LE(std::stoi(rows[i - 1][1]), std::stoi(rows[i][1])) << rows[i][0];
  for (const auto& row : rows)
    EXPECT_NE("alien", row[0]) << "a word that sounds different is not a candidate";

  EXPECT_EQ((Column{"matrix", "metric"}), db().column("SELECT word FROM words WHERE word MATCH 'matric' AND top=2"));
  // A strict bound on top is one less than its number: top<2 allows a single row.
  EXPECT_EQ((Column{"matrix"}), db().column("SELECT word FROM words WHERE word MATCH 'matrix' AND top<2"));
  // The best match lies at exactly 100, which tests both sides of the limit: <=100 and <101 let it
  // in, while <100 shuts it out.
  EXPECT_EQ((Column{"matrix"}), db().column("SELECT word FROM words WHERE word MATCH 'matrx' AND distance<=100"));
  EXPECT_EQ((Column{"matrix"}), db().column("SELECT word FROM words WHERE word MATCH 'matrx' AND distance<101"));
  EXPECT_TRUE(db().column("SELECT word FROM words WHERE word MATCH 'matrx' AND distance<100").empty());
  // Zero means no rows and is not taken for a missing limit, which would give the default of 20.
  EXPECT_TRUE(db().column("SELECT word FROM words WHERE word MATCH 'matrx' AND top=0").empty());
}

TEST_F(SpellfixTableTest, RankBreaksTiesBetweenEqualDistances)
{
  db().exec("INSERT INTO words(rowid, word, rank) VALUES(1, 'bat', 1), (2, 'bit', 1000), (3, 'but', 10)");
  // Each word is one vowel away from bet, so all distances are 75 and rank decides. A lower score
  // comes first: rank 1000 gives 75 + 32 - 10 = 97, rank 10 gives 75 + 32 - 4 = 103, and rank 1
  // gives 75 + 32 - 1 = 106.
  EXPECT_EQ((Column{"bit", "but", "bat"}), db().column("SELECT word FROM words WHERE word MATCH 'bet'"));
  const Rows scores = db().rows("SELECT word, distance, score FROM words WHERE word MATCH 'bet' AND top=1");
  // 1000 takes 10 binary digits, so the score is 107 - 10 = 97.
  EXPECT_EQ((Rows{{"bit", "75", "97"}}), scores); // 75 + 32 - bits(1000)
}

TEST_F(SpellfixTableTest, MatchIsConfinedToItsLanguage)
{
  db().exec("INSERT INTO words(rowid, word, langid) VALUES(1, 'chat', 0), (2, 'chat', 1), (3, 'chatte', 1)");
  // A MATCH without a langid searches language 0 only, so the same word in language 1 stays out.
  EXPECT_EQ((Column{"1"}), db().column("SELECT rowid FROM words WHERE word MATCH 'chat'"));
  EXPECT_EQ((Column{"2", "3"}), db().column("SELECT rowid FROM words WHERE word MATCH 'chat' AND langid=1"));
  // Without a MATCH, langid is a plain filter with no default: it selects by the stored value.
  EXPECT_EQ((Column{"2", "3"}), db().column("SELECT rowid FROM words WHERE langid=1 ORDER BY rowid"));
}

TEST_F(SpellfixTableTest, ScopeWidensOrNarrowsTheCandidates)
{
  insertWords({{1, "starling"}, {2, "stardust"}, {3, "stand"}});
  // s-t-r shares three sound classes only with the first two; one class
  // lets every word starting with an s sound in.
  EXPECT_EQ("2", db().scalar("SELECT count(*) FROM words WHERE word MATCH 'star' AND scope=3"));
  EXPECT_EQ("3", db().scalar("SELECT count(*) FROM words WHERE word MATCH 'star' AND scope=1"));
  // srchcnt counts the candidates looked at, here all three words. These columns repeat their
  // value on every result row, so max() reduces them to the one row that scalar() accepts.
  EXPECT_EQ("3", db().scalar("SELECT max(srchcnt) FROM words WHERE word MATCH 'star' AND scope=1"));
  EXPECT_EQ("1", db().scalar("SELECT max(scope) FROM words WHERE word MATCH 'star' AND scope=1"));
  // A query that sets no top reads back the default limit, 20.
  EXPECT_EQ("20", db().scalar("SELECT max(top) FROM words WHERE word MATCH 'star'"));
}

TEST_F(SpellfixTableTest, PrefixMatchReportsTheMatchedLength)
{
  insertWords({{1, "Star Wars"}, {2, "Stargate"}, {3, "Caf\xC3\xA9 Society"}});
  // The trailing star asks for a prefix match: only the closest beginning of the word is measured,
  // so the rest costs nothing and matchlen is the 4 characters of star.
  EXPECT_EQ((Rows{{"Star Wars", "0", "4"}, {"Stargate", "0", "4"}}),
            db().rows("SELECT word, distance, matchlen FROM words WHERE word MATCH 'star*' AND top=2"));
  // matchlen counts characters and not bytes: the matched beginning is 4 characters long but takes
  // 5 bytes in UTF-8.
  EXPECT_EQ((Rows{{"Caf\xC3\xA9 Society", "0", "4"}}),
            db().rows("SELECT word, distance, matchlen FROM words WHERE word MATCH 'cafe*'"));
  // Without the star the whole word is measured, so matchlen is its full length of 8.
  EXPECT_EQ((Rows{{"Stargate", "8"}}),
            db().rows("SELECT word, matchlen FROM words WHERE word MATCH 'stargate' AND top=1"));
}

TEST_F(SpellfixTableTest, MatchWithRowidKeepsOnlyThatRow)
{
  insertWords({{1, "matrix"}, {2, "matrices"}});
  // The nearer word, matrix, is in row 1, yet the rowid condition leaves only row 2.
  EXPECT_EQ((Column{"matrices"}), db().column("SELECT word FROM words WHERE word MATCH 'matrix' AND rowid=2"));
  EXPECT_TRUE(db().column("SELECT word FROM words WHERE word MATCH 'matrix' AND rowid='x'").empty());
}

TEST_F(SpellfixTableTest, MalformedInputNeverBreaksTheTable)
{
  // A word is required, whether it is given as NULL or left out of the column list.
  EXPECT_EQ(SQLITE_CONSTRAINT, db().tryExec("INSERT INTO words(rowid, word) VALUES(1, NULL)"));
  EXPECT_EQ("NOT NULL constraint failed: words.word", db().lastError());
  EXPECT_EQ(SQLITE_CONSTRAINT, db().tryExec("INSERT INTO words(rank) VALUES(3)"));

  // The word is stored whole, 2 MiB of it, while its key k1 is cut at 4096 characters. A row with
  // such a word must still be found, by a pattern of the same size and by a short prefix.
  const std::string huge(2 * 1024 * 1024, 'q');
  db().exec("INSERT INTO words(rowid, word) VALUES(2, '" + huge + "')");
  db().exec("INSERT INTO words(rowid, word) VALUES(3, x'61ff80c3')"); // a blob of non-UTF-8 bytes
  db().exec("INSERT INTO words(rowid, word) VALUES(4, 'ok' || char(0) || 'tail')");
  db().exec("INSERT INTO words(rowid, word) VALUES(5, 12345)");
  EXPECT_EQ(std::to_string(huge.size()), db().scalar("SELECT length(word) FROM words WHERE rowid=2"));
  EXPECT_EQ("4096", db().scalar("SELECT length(k1) FROM words_vocab WHERE id=2"));
  // The byte 61 is a, and each of the three bytes after it becomes one question mark.
  EXPECT_EQ("a???", db().scalar("SELECT k1 FROM words_vocab WHERE id=3"));
  EXPECT_EQ("2", db().scalar("SELECT rowid FROM words WHERE word MATCH '" + huge + "'"));
  EXPECT_EQ("2", db().scalar("SELECT rowid FROM words WHERE word MATCH 'qqqq*'"));
  EXPECT_EQ("3", db().scalar("SELECT rowid FROM words WHERE word MATCH x'61ff80c3' AND top=1"));
  // The number was stored as a word and is matched as text. scalar() accepts one row only, so this
  // also shows that nothing else matched.
  EXPECT_EQ("5", db().scalar("SELECT rowid FROM words WHERE word MATCH 12345"));

  // Each of these patterns leaves nothing to look up. That has to give no rows, not every word by
  // way of an empty prefix.
  const char* empty[] = {"NULL", "''", "'*'", "'***'", "'!!!'"};
  for (const char* pattern : empty)
    EXPECT_TRUE(db().column(std::string("SELECT word FROM words WHERE word MATCH ") + pattern).empty()) << pattern;
  // A NULL or negative limit gives no rows instead of falling back to a default. The limit is
  // printed on failure to show which one broke.
  for (const char* limit : {"top=NULL", "top=-5", "scope=NULL", "distance<NULL", "langid=NULL"})
    EXPECT_TRUE(db().column(std::string("SELECT word FROM words WHERE word MATCH 'ok' AND ") + limit).empty())
        << limit;
  // Oversized limits behave like generous ones. The value for top is the largest signed 64-bit
  // integer, so adding even 1 to it would overflow.
  EXPECT_EQ("4", db().scalar("SELECT rowid FROM words WHERE word MATCH 'ok' AND scope=1000000000"));
  EXPECT_EQ("4", db().scalar("SELECT rowid FROM words WHERE word MATCH 'ok' AND top=9223372036854775807"));
}

TEST_F(SpellfixTableTest, Commands)
{
  // A value in the command column is carried out and not stored, so the insert needs no word and
  // the vocabulary stays empty, also after an unknown command.
  db().exec("INSERT INTO words(command) VALUES('reset')");
  EXPECT_EQ(SQLITE_ERROR, db().tryExec("INSERT INTO words(command) VALUES('explode')"));
  EXPECT_EQ("unknown value for words.command: \"explode\"", db().lastError());
  EXPECT_EQ("0", db().scalar("SELECT count(*) FROM words_vocab"));
}

TEST_F(SpellfixTableTest, RenameAndDropCarryTheVocabulary)
{
  insertWords({{1, "alpha"}});
  EXPECT_EQ("alpha", db().scalar("SELECT word FROM words WHERE rowid=1")); // caches statements
  db().exec("ALTER TABLE words RENAME TO terms");
  // Statements that name words_vocab are of no use once the shadow table is terms_vocab, so both a
  // lookup and an insert have to work under the new name.
  EXPECT_EQ("alpha", db().scalar("SELECT word FROM terms WHERE rowid=1"));
  EXPECT_EQ("1", db().scalar("SELECT count(*) FROM terms_vocab"));
  db().exec("INSERT INTO terms(rowid, word) VALUES(2, 'beta')");
  EXPECT_EQ("2", db().scalar("SELECT count(*) FROM terms_vocab"));
  db().exec("DROP TABLE terms");
  // Both prefixes are checked, so neither the renamed objects nor leftovers under the old name may
  // survive the drop.
  EXPECT_EQ("0", db().scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE 'terms%' OR name LIKE 'words%'"));
}

TEST_F(SpellfixTableTest, ArgumentsAreRejected)
{
  EXPECT_NE(SQLITE_OK, db().tryExec("CREATE VIRTUAL TABLE other USING spellfix1(edit_cost_table=costs)"));
  EXPECT_EQ("unsupported spellfix1 argument: edit_cost_table=costs", db().lastError());
  // A refused CREATE must leave nothing half made; the pattern would also catch a vocabulary table
  // for other.
  EXPECT_EQ("0", db().scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE 'other%'"));
}

TEST_F(SpellfixTableTest, CreateInAnAttachedDatabaseKeepsTheVocabularyThere)
{
  db().exec("ATTACH '" + m_dir.file("other.db") + "' AS aux");
  db().exec("CREATE VIRTUAL TABLE aux.names USING spellfix1");
  db().exec("INSERT INTO aux.names(rowid, word) VALUES(1, 'alpha')");
  EXPECT_EQ("1", db().scalar("SELECT count(*) FROM aux.names_vocab"));
  // The shadow table has to be created in the schema named in the statement and not in main, or
  // the attached file would hold a table without its words.
  EXPECT_EQ("0", db().scalar("SELECT count(*) FROM main.sqlite_master WHERE name LIKE 'names%'"));
  // The f in alfa sounds like the ph in alpha, so the stored word is a candidate.
  EXPECT_EQ("alpha", db().scalar("SELECT word FROM aux.names WHERE word MATCH 'alfa'"));
}

TEST_F(SpellfixTableTest, ReadOnlyDatabaseReportsAnErrorOnWrite)
{
  insertWords({{1, "alpha"}});
  // m_db is empty from here until reopen(), so db() must not be called in between.
  m_db.reset();
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr));
  // Modules belong to a connection, and this one was opened without the helper class.
  // Unregistered, the insert would fail for want of the module and not because the database is
  // read-only.
  RegisterSQLiteExtensions(raw);
  EXPECT_EQ(SQLITE_READONLY, sqlite3_exec(raw, "INSERT INTO words(rowid, word) VALUES(2, 'beta')", nullptr, nullptr,
                                          nullptr));
  sqlite3_close(raw);
  reopen();
  EXPECT_EQ("1", db().scalar("SELECT count(*) FROM words"));
}

TEST_F(SpellfixTableTest, FailedStatementsAndRollbacksLeaveNoWordsBehind)
{
  // The first row is valid and the second conflicts with it. The statement fails as a whole, so
  // the word already written has to be undone too.
  EXPECT_EQ(SQLITE_CONSTRAINT, db().tryExec("INSERT INTO words(rowid, word) VALUES(1, 'a'), (1, 'b')"));
  EXPECT_EQ("0", db().scalar("SELECT count(*) FROM words"));
  db().exec("BEGIN");
  // The vocabulary is an ordinary table in the same database, so its rows take part in the
  // transaction and go with the ROLLBACK.
  insertWords({{5, "kept only until rollback"}});
  db().exec("ROLLBACK");
  EXPECT_EQ("0", db().scalar("SELECT count(*) FROM words_vocab"));
}

TEST_F(SpellfixTableTest, TriggersKeepAVocabularyInStepWithItems)
{
  // The update trigger deletes by old.id and inserts by new.id, so it covers a changed title and a
  // changed id alike. The test new.title <> '' skips empty titles and NULL ones too, since
  // comparing NULL gives NULL, which WHERE treats as false.
  db().exec("CREATE TABLE metadata_items(id INTEGER PRIMARY KEY, title TEXT);"
            "CREATE TRIGGER items_insert AFTER INSERT ON metadata_items BEGIN"
            "  INSERT INTO words(rowid, word) SELECT new.id, new.title WHERE new.title <> ''; END;"
            "CREATE TRIGGER items_update AFTER UPDATE OF id, title ON metadata_items BEGIN"
            "  DELETE FROM words WHERE rowid = old.id;"
            "  INSERT INTO words(rowid, word) SELECT new.id, new.title WHERE new.title <> ''; END;"
            "CREATE TRIGGER items_delete AFTER DELETE ON metadata_items BEGIN"
            "  DELETE FROM words WHERE rowid = old.id; END;");
  // Only items 1 and 3 get a word at first. Item 1 is then retitled, item 3 moves to 30 and is
  // deleted, item 2 gains its first title, and item 4 never has one, which leaves rows 1 and 2.
  db().exec("INSERT INTO metadata_items(id, title) VALUES(1, 'Alien'), (2, ''), (3, 'Heat'), (4, NULL)");
  db().exec("UPDATE metadata_items SET title='Aliens' WHERE id=1");
  db().exec("UPDATE metadata_items SET id=30 WHERE id=3");
  db().exec("UPDATE metadata_items SET title='Ronin' WHERE id=2");
  db().exec("DELETE FROM metadata_items WHERE id=30");
  EXPECT_EQ((Rows{{"1", "Aliens"}, {"2", "Ronin"}}), db().rows("SELECT rowid, word FROM words ORDER BY rowid"));
  EXPECT_EQ("aliens", db().scalar("SELECT k1 FROM words_vocab WHERE id=1"));
}
