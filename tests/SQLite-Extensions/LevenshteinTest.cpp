/*
 * Checks the SQL function levenshtein and the C function levenshtein_distance, which count edits
 * byte by byte. Most tests run SELECT statements on one shared connection that has the function
 * registered; the registration test opens its own, because a function belongs to the connection it
 * was registered on.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "SQLite-Extensions/Levenshtein.h"
#include "tests/SQLite-Extensions/SqlTestDatabase.h"

using zarn_test::SqlTestDatabase;

namespace
{
SqlTestDatabase& Database()
{
  static SqlTestDatabase db(":memory:", false);
  // Runs once, after db is built; the comma operator drops the init result and leaves a true value
  // for the static to hold.
  static bool registered = (sqlite3_levenshtein_init(db.handle(), nullptr, nullptr), true);
  (void)registered;
  return db;
}
} // namespace

TEST(LevenshteinTest, DistancesOfTexts)
{
  // Two bytes in UTF-8: turning it into 'e' takes a substitution and a deletion, hence 2 and not
  // 1.
  const std::string e_acute = "\xC3\xA9";
  const std::string b1024(1024, 'b');
  const struct
  {
    std::string sql;
    std::string expected;
  } cases[] = {
      {"levenshtein('flaw', 'lawn')", "2"},
      {"levenshtein('abc', 'abc')", "0"},
      {"levenshtein('', 'abc')", "3"},
      {"levenshtein('abc', '')", "3"},
      {"levenshtein('', '')", "0"},
      {"levenshtein('a', 'A')", "1"},
      {"levenshtein('kitten', 'sitting')", "3"},
      {"levenshtein('" + e_acute + "', 'e')", "2"},
      {"levenshtein('caf" + e_acute + "', 'cafe')", "2"},
      {"levenshtein(NULL, 'x')", "NULL"},
      {"levenshtein('x', NULL)", "NULL"},
      {"levenshtein(NULL, NULL)", "NULL"},
      {"levenshtein(12, 123)", "1"},
      {"levenshtein(x'610062', 'a')", "0"}, // a text ends at its first zero byte
      {"levenshtein('" + std::string(1025, 'a') + "', 'a')", "NULL"},
      {"levenshtein('a', '" + std::string(1025, 'a') + "')", "NULL"},
      {"levenshtein('" + std::string(1024, 'a') + "', '" + b1024 + "')", "1024"},
      {"levenshtein(x'ff80c3', x'ff80')", "1"}, // not UTF-8: bytes still compare
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Database().scalar("SELECT " + c.sql)) << c.sql.substr(0, 80);
}

TEST(LevenshteinTest, ResultIsAnInteger)
{
  // scalar hands results back as text, so the type has to be asked for in SQL.
  EXPECT_EQ("integer", Database().scalar("SELECT typeof(levenshtein('a', 'b'))"));
}

TEST(LevenshteinTest, TakesExactlyTwoArguments)
{
  for (const char* sql : {"SELECT levenshtein('a')", "SELECT levenshtein('a', 'b', 'c')"})
  {
    sqlite3_stmt* stmt = nullptr;
    // SQLite checks the argument count while compiling the statement, so the prepare call fails
    // and stmt stays null, which sqlite3_finalize accepts.
    EXPECT_NE(SQLITE_OK, sqlite3_prepare_v2(Database().handle(), sql, -1, &stmt, nullptr)) << sql;
    EXPECT_NE(std::string::npos, std::string(sqlite3_errmsg(Database().handle())).find("wrong number of arguments"));
    sqlite3_finalize(stmt);
  }
}

TEST(LevenshteinTest, DistanceOfNullPointerIsRejected)
{
  // Called directly, the function reports a missing text as -1, where the SQL function gives NULL.
  EXPECT_EQ(-1, levenshtein_distance(nullptr, "a"));
  EXPECT_EQ(-1, levenshtein_distance("a", nullptr));
}

TEST(LevenshteinTest, InitReturnsOkAndRegistersOnEachConnection)
{
  SqlTestDatabase other(":memory:", false);
  // Fails although the shared connection may have the function already; only the init call below
  // adds it here.
  EXPECT_NE(SQLITE_OK, other.tryExec("SELECT levenshtein('a', 'b')"));
  EXPECT_EQ(SQLITE_OK, sqlite3_levenshtein_init(other.handle(), nullptr, nullptr));
  EXPECT_EQ("1", other.scalar("SELECT levenshtein('a', 'b')"));
}
