/*
 * Tests the scalar SQL functions that come with spellfix1 and the init call that registers them,
 * on in-memory connections. Most checks pair an SQL expression with the text it should yield;
 * scalar() renders SQL NULL as "NULL", so a NULL result is compared like any other. The last test
 * loads edit costs from a table, which changes state that belongs to a single connection.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "SQLite-Extensions/Spellfix.h"
#include "tests/SQLite-Extensions/SqlTestDatabase.h"
#include "tests/support/BrokenUtf8.h"

using zarn_test::SqlTestDatabase;

TEST(SpellfixTest, InitRegistersTheModuleAndFunctions)
{
  // Passing false leaves the extensions unregistered, so the first CREATE fails for want of the
  // module and only the init call makes it work.
  SqlTestDatabase db(":memory:", false);
  EXPECT_NE(SQLITE_OK, db.tryExec("CREATE VIRTUAL TABLE t USING spellfix1"));
  EXPECT_EQ(SQLITE_OK, sqlite3_spellfix_init(db.handle(), nullptr, nullptr));
  EXPECT_EQ(SQLITE_OK, sqlite3_spellfix_init(db.handle(), nullptr, nullptr)) << "a second call is harmless";
  db.exec("CREATE VIRTUAL TABLE t USING spellfix1");
  for (const char* name : {"spellfix1_translit", "spellfix1_editdist", "spellfix1_phonehash", "spellfix1_scriptcode",
                           "editdist3"})
    EXPECT_EQ("1", db.scalar(std::string("SELECT count(DISTINCT name) FROM pragma_function_list WHERE name='") +
                             name + "'"))
        << name;
}

TEST(SpellfixTest, SqlFunctions)
{
  SqlTestDatabase db;
  // NULL in gives NULL out, and so does an input of 1025 characters, without an error. kitten to
  // sitting costs 150 + 150 + 100 = 400: k to s, e to i, and an added g.
  const struct
  {
    std::string sql;
    std::string expected;
  } cases[] = {
      {"spellfix1_translit('Caf\xC3\xA9 \xD0\x9C\xD0\xB8\xD1\x80')", "Cafe Mir"},
      {"spellfix1_translit(NULL)", "NULL"},
      {"spellfix1_translit(x'41ff42')", "A?B"},
      {"spellfix1_phonehash('phone') = spellfix1_phonehash('fone')", "1"},
      {"spellfix1_phonehash(NULL)", "NULL"},
      {"spellfix1_scriptcode('\xD0\x9C\xD0\xB8\xD1\x80')", "220"},
      {"spellfix1_scriptcode('abc')", "215"},
      {"spellfix1_scriptcode(NULL)", "NULL"},
      {"spellfix1_editdist('matrx', 'Matrix')", "100"},
      {"spellfix1_editdist('star*', 'Star Wars')", "0"},
      {"spellfix1_editdist('abc', 'abc')", "0"},
      {"spellfix1_editdist(NULL, 'abc')", "NULL"},
      {"spellfix1_editdist('" + std::string(1025, 'a') + "', 'a')", "NULL"},
      {"editdist3('kitten', 'sitting')", "400"}, // two substitutions and an insertion
      {"editdist3('abc', 'abc')", "0"},
      {"editdist3('', 'ab')", "200"},
      {"editdist3('abc', 'abc', 7)", "0"},
      {"editdist3(NULL, 'abc')", "NULL"},
      {"editdist3('" + std::string(1025, 'a') + "', 'a')", "NULL"},
  };
  // The message is cut to 80 characters because two of the expressions hold more than a thousand.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, db.scalar("SELECT " + c.sql)) << c.sql.substr(0, 80);
}

namespace
{
// Writes bytes as an SQL blob literal, so any byte can stand in the statement without quoting: C3
// A9 becomes x'c3a9'.
std::string HexLiteral(const std::string& bytes)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = "x'";
  for (char c : bytes)
  {
    // char may be signed, so without the cast a byte from 80 up could give a negative index.
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0f];
  }
  return hex + "'";
}
} // namespace

// The spelling keys measure broken text instead of refusing it: each byte
// that starts no valid sequence is one character of its own, shown as "?".
TEST(SpellfixTest, SqlFunctionsTakeEachBrokenByteAsOneCharacter)
{
  SqlTestDatabase db;
  for (const auto& c : zarn_test::BrokenUtf8Cases())
  {
    // CAST from blob to text keeps the bytes as they are, which is how malformed UTF-8 reaches the
    // function as a text value.
    const std::string text = "CAST(" + HexLiteral(c.bytes) + " AS TEXT)";
    EXPECT_EQ(c.mask, db.scalar("SELECT spellfix1_translit(" + text + ")")) << c.what;
  }
}

TEST(SpellfixTest, Editdist3LoadsACostTablePerConnection)
{
  SqlTestDatabase db;
  db.exec("CREATE TABLE costs(iLang INT, cFrom TEXT, cTo TEXT, iCost INT)");
  // In language 0, ph to f costs 10 as one step and '?' to '?' prices any other substitution at
  // 90. In language 1, an empty source prices any insertion at 1, so a to abc costs 2.
  db.exec("INSERT INTO costs VALUES(0, 'ph', 'f', 10), (0, '?', '?', 90), (1, '', '?', 1)");
  // By default this is 150 for replacing p with f plus 100 for removing h.
  EXPECT_EQ("250", db.scalar("SELECT editdist3('phone', 'fone')")) << "defaults before loading";
  // With one argument the function loads the named table and returns NULL instead of a distance.
  EXPECT_EQ("NULL", db.scalar("SELECT editdist3('costs')"));
  EXPECT_EQ("10", db.scalar("SELECT editdist3('phone', 'fone')"));
  EXPECT_EQ("90", db.scalar("SELECT editdist3('cat', 'cut')"));
  EXPECT_EQ("2", db.scalar("SELECT editdist3('a', 'abc', 1)"));
  EXPECT_EQ("10", db.scalar("SELECT editdist3('phone', 'fone', 5)")) << "unknown language falls back to 0";

  // A second connection still works with the default costs, so the loaded rules are not shared.
  SqlTestDatabase other;
  EXPECT_EQ("250", other.scalar("SELECT editdist3('phone', 'fone')"));

  EXPECT_NE(SQLITE_OK, db.tryExec("SELECT editdist3('no_such_table')"));
  EXPECT_NE(std::string::npos, db.lastError().find("no_such_table")) << db.lastError();
  EXPECT_EQ("10", db.scalar("SELECT editdist3('phone', 'fone')")) << "a failed load keeps the rules";
}
