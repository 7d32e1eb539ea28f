#include "Library/Database/SqliteStatementCache.h"

#include <gtest/gtest.h>
#include <soci/soci.h>
#include <sqlite3.h>

#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Database/SqliteSession.h"
#include "tests/support/TestSupport.h"

namespace
{
int CountRows(soci::session& sql, int below)
{
  int count = 0;
  sql << "select count(*) from t where v < :below", soci::use(below), soci::into(count);
  return count;
}

// A cached session on a table t of the values 0 to 9.
void OpenWithTenRows(soci::session& sql)
{
  OpenSqliteSession(sql, "db=:memory:");
  sql << "create table t (v integer)";
  for (int v = 0; v < 10; ++v)
    sql << "insert into t (v) values (:v)", soci::use(v);
}
} // namespace

// The statements of a session are prepared once and give the same answers on
// every later use, whatever was bound before.
TEST(SqliteStatementCache, SessionStatementsAreReusedWithFreshBindings)
{
  soci::session sql;
  OpenWithTenRows(sql);

  const SqliteStatementCache* cache = SessionStatementCache(sql);
  ASSERT_NE(nullptr, cache);
  const std::size_t missesBefore = cache->misses();
  for (int below : {3, 7, 0, 10, 3})
    EXPECT_EQ(below, CountRows(sql, below)) << below;
  EXPECT_EQ(missesBefore + 1, cache->misses());
  EXPECT_GE(cache->hits(), 4u);

  // A statement left in the middle of its rows starts over on its next use.
  {
    int v = -1;
    soci::statement st = (sql.prepare << "select v from t order by v", soci::into(v));
    st.execute(true);
    EXPECT_EQ(0, v);
  }
  std::vector<int> all(20);
  sql << "select v from t order by v", soci::into(all);
  ASSERT_EQ(10u, all.size());
  EXPECT_EQ(0, all.front());
  EXPECT_EQ(9, all.back());

  // A NULL bound before does not stay bound.
  soci::indicator nullValue = soci::i_null;
  int ignored = 0;
  sql << "insert into t (v) values (:v)", soci::use(ignored, nullValue);
  int count = 0;
  sql << "select count(*) from t where v is null", soci::into(count);
  EXPECT_EQ(1, count);
}

// Errors read as SOCI's own, and text the cache will not keep still runs.
TEST(SqliteStatementCache, ErrorsAndUncachedTextBehaveAsWithoutTheCache)
{
  soci::session sql;
  OpenSqliteSession(sql, "db=:memory:");
  try
  {
    sql << "select * from no_such_table";
    FAIL() << "no error";
  }
  catch (const soci::soci_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("no such table: no_such_table")) << e.what();
  }
  // Two statements in one text: SOCI runs the first, as before.
  sql << "create table a (v integer); create table b (v integer)";
  int count = -1;
  sql << "select count(*) from sqlite_master where name in ('a', 'b')", soci::into(count);
  EXPECT_EQ(1, count);
  // A schema change under a kept statement prepares it again.
  sql << "insert into a values (1)";
  int v = 0;
  sql << "select * from a", soci::into(v);
  EXPECT_EQ(1, v);
  sql << "alter table a add column w integer default 5";
  int w = 0;
  sql << "select * from a", soci::into(v), soci::into(w);
  EXPECT_EQ(5, w);
}

// A kept statement holds no read snapshot: a write by another connection is
// seen at once, and the other connection can check the log back in.
TEST(SqliteStatementCache, KeptStatementsHoldNoSnapshot)
{
  zarn_test::TempDir dir;
  const std::string path = dir.file("cache.db");
  soci::session reader;
  OpenSqliteSession(reader, "db=" + path);
  reader << "PRAGMA journal_mode=WAL";
  reader << "create table t (v integer)";
  reader << "insert into t values (1)";
  int count = 0;
  reader << "select count(*) from t", soci::into(count);
  EXPECT_EQ(1, count);

  soci::session writer;
  OpenSqliteSession(writer, "db=" + path);
  writer << "insert into t values (2)";
  int busy = -1, frames = 0, done = 0;
  writer << "PRAGMA wal_checkpoint(TRUNCATE)", soci::into(busy), soci::into(frames), soci::into(done);
  EXPECT_EQ(0, busy);
  reader << "select count(*) from t", soci::into(count);
  EXPECT_EQ(2, count);
}

// The cache on its own: bounded, several idle copies of one text, and nothing
// left behind that would keep the connection from closing.
TEST(SqliteStatementCache, BoundedAndFinalizedOnDestruction)
{
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
  {
    SqliteStatementCache cache(db, 2);
    int result = 0;
    sqlite3_stmt* one = cache.take("select 1", result);
    sqlite3_stmt* twin = cache.take("select 1", result);
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, twin);
    EXPECT_NE(one, twin);
    cache.give("select 1", one);
    cache.give("select 1", twin);
    EXPECT_EQ(2u, cache.idleCount());
    sqlite3_stmt* other = cache.take("select 2", result);
    cache.give("select 2", other);
    EXPECT_EQ(2u, cache.idleCount());
    // The oldest idle "select 1" went; the newer one is still there.
    EXPECT_NE(nullptr, cache.take("select 1", result));
    EXPECT_EQ(1u, cache.idleCount());
    EXPECT_EQ(nullptr, cache.take("select from", result));
    EXPECT_EQ(SQLITE_ERROR, result);
    EXPECT_EQ(nullptr, cache.take("select 1; select 2", result));
  }
  // The taken and never given back "select 1" is the caller's.
  sqlite3_stmt* left = sqlite3_next_stmt(db, nullptr);
  ASSERT_NE(nullptr, left);
  EXPECT_EQ(nullptr, sqlite3_next_stmt(db, left));
  sqlite3_finalize(left);
  EXPECT_EQ(SQLITE_OK, sqlite3_close(db));
}

// A statement a load steps itself comes from the session's cache and goes
// back to it, reset, whether its rows were read to the end or not; SOCI's
// next use of the same text finds it ready. A session without a cache
// prepares its own, and a text SQLite refuses is SOCI's kind of error.
TEST(SqliteStatementCache, DirectStatementsComeFromTheCacheAndGoBackReset)
{
  soci::session sql;
  OpenWithTenRows(sql);
  const SqliteStatementCache* cache = SessionStatementCache(sql);
  ASSERT_NE(nullptr, cache);

  EXPECT_EQ(3, CountRows(sql, 3));
  const std::size_t misses = cache->misses();
  for (int below : {5, 8})
  {
    // CountRows's own text, which SOCI left in the cache.
    SqliteCachedStatement statement(sql, "select count(*) from t where v < :below");
    statement.bind(1, below);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(below, sqlite3_column_int(statement.get(), 0));
  }
  {
    SqliteCachedStatement unfinished(sql, "select v from t order by v");
    ASSERT_TRUE(unfinished.step());
  }
  SqliteCachedStatement again(sql, "select v from t order by v");
  ASSERT_TRUE(again.step());
  EXPECT_EQ(0, sqlite3_column_int(again.get(), 0));
  EXPECT_EQ(misses + 1, cache->misses());
  EXPECT_EQ(6, CountRows(sql, 6));

  soci::session plain;
  OpenUncachedSqliteSession(plain, "db=:memory:");
  plain << "create table t (v integer)";
  SqliteCachedStatement own(plain, "select count(*) from t");
  ASSERT_TRUE(own.step());
  EXPECT_FALSE(own.step());
  EXPECT_THROW(SqliteCachedStatement(sql, "select nothing from nowhere"), soci::soci_error);
}
