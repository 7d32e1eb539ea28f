/*
 * Registers the extensions on a bare connection, twice in a row, and proves through SQL that both
 * the function and the virtual table module arrived.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/SQLite-Extensions/SqlTestDatabase.h"

using zarn_test::SqlTestDatabase;

TEST(SQLiteExtensionsTest, RegistersSpellfixAndLevenshteinOnTheConnection)
{
  SqlTestDatabase db(":memory:", false);
  EXPECT_EQ(SQLITE_OK, RegisterSQLiteExtensions(db.handle()));
  EXPECT_EQ(SQLITE_OK, RegisterSQLiteExtensions(db.handle()));
  // Dropping the f and appending an n turns flaw into lawn, hence 2.
  EXPECT_EQ("2", db.scalar("SELECT levenshtein('flaw', 'lawn')"));
  EXPECT_EQ("1", db.scalar("SELECT count(*) FROM pragma_module_list WHERE name='spellfix1'"));
}
