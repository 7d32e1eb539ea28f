/*
 * Checks the helpers that build SQL text: apostrophe doubling, LIKE patterns, joined conditions
 * and limit clauses. Most tests compare the produced strings, and one runs the patterns in an
 * in-memory SQLite database to see that they match what they should. EscForLike returns a quoted
 * literal with its escape clause, LikePattern the bare pattern for binding.
 */
#include "Library/Database/Database.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/SqliteSession.h"

namespace
{
struct LikeCase
{
  std::string text;
  DbWildcardType::Enum wildcard;
  bool escapeSpaces;
  std::string expected;
};
} // namespace

TEST(DatabaseSqlText, EscDoublesApostrophes)
{
  EXPECT_EQ("", Database::Esc(""));
  EXPECT_EQ("it''s ''quoted''", Database::Esc("it's 'quoted'"));
}

TEST(DatabaseSqlText, EscForLikePatterns)
{
  // LeadingWordStart puts "% " in front, and escaping spaces turns each blank into "% ", so "a b"
  // becomes "% a% b" and allows other text between the words. The escape clause is added only when
  // a character had to be escaped.
  const std::vector<LikeCase> cases = {
    {"a b", DbWildcardType::LeadingWordStart, true, "'% a% b'"},
    {"a b", DbWildcardType::None, false, "'a b'"},
    {"ab", DbWildcardType::Leading, false, "'%ab'"},
    {"ab", DbWildcardType::Trailing, false, "'ab%'"},
    {"ab", DbWildcardType::Both, false, "'%ab%'"},
    {"ab", DbWildcardType::BothWordStart, false, "'% ab%'"},
    {"50%_off", DbWildcardType::None, false, "'50\\%\\_off' escape '\\'"},
    {"o'neil", DbWildcardType::Trailing, false, "'o''neil%'"},
    // The escape character itself is escaped, and announced.
    {"a\\b", DbWildcardType::None, false, "'a\\\\b' escape '\\'"},
    {"a\\%", DbWildcardType::Both, false, "'%a\\\\\\%%' escape '\\'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Database::EscForLike(c.text, c.wildcard, c.escapeSpaces)) << c.text;
}

// The patterns must match in SQLite exactly the literal text they were made from.
TEST(DatabaseSqlText, EscForLikeMatchesLiterallyInSqlite)
{
  soci::session sql;
  OpenSqliteSession(sql, "db=:memory:");
  sql << "create table n (v text)";
  // Near misses for each other: left unescaped, a%b would also find axb and a_b, and a_b would
  // find axb.
  for (const char* v : {"a\\b", "a\\\\b", "ab", "axb", "a%b", "a_b", "a\\%b", "o'neil"})
  {
    // A named value: the statement runs when the whole expression ends, after
    // a temporary bound with use() would already have been destroyed.
    const std::string value(v);
    sql << "insert into n values (:v)", soci::use(value);
  }

  for (const char* literal : {"a\\b", "a%b", "a_b", "a\\%b", "o'neil"})
  {
    // soci fetches at most as many rows as the vector has elements and then shrinks it to the
    // number found. Ten is more than the eight rows of the table.
    std::vector<std::string> found(10);
    sql << "select v from n where v like " + Database::EscForLike(literal, DbWildcardType::None, false),
      soci::into(found);
    EXPECT_EQ(std::vector<std::string>{literal}, found) << literal;

    // The same pattern unquoted, as a bound value.
    const std::string pattern = Database::LikePattern(literal, DbWildcardType::None, false);
    std::vector<std::string> bound(10);
    sql << "select v from n where v like :p escape '\\'", soci::use(pattern), soci::into(bound);
    EXPECT_EQ(std::vector<std::string>{literal}, bound) << literal;
  }
  EXPECT_EQ("% 100\\%", Database::LikePattern("100%", DbWildcardType::LeadingWordStart, true));
}

TEST(DatabaseSqlText, CombineAndAddConditions)
{
  EXPECT_EQ("b = 2", Database::CombineConditions("", "b = 2"));
  EXPECT_EQ("a = 1", Database::CombineConditions("a = 1", ""));
  EXPECT_EQ("a = 1 and b = 2", Database::CombineConditions("a = 1", "b = 2"));
  EXPECT_EQ("", Database::AddConditions(""));
  EXPECT_EQ(" and c ", Database::AddConditions("c"));
}

TEST(DatabaseSqlText, FormatOffsetAndLimit)
{
  struct Case
  {
    int offset, limit;
    const char* expected;
  };
  // A negative value means that the part is not given, while 0 is a real value. An offset alone
  // still needs a limit in SQLite, where -1 stands for no bound.
  for (const Case& c : {Case{10, 20, "limit 10,20"}, Case{-1, 20, "limit 20"}, Case{10, -1, "limit 10,-1"},
                        Case{-1, -1, ""}, Case{0, 0, "limit 0,0"}})
    EXPECT_EQ(c.expected, Database::FormatOffsetAndLimit(c.offset, c.limit)) << c.offset << "," << c.limit;
}
