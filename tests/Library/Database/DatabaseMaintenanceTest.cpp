// The library database as a whole, on the real template: emptying it for
// tests, the integrity check, backups taken while other threads read and
// write, optimisation, shutdown and the SQL trace.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/SqliteSession.h"
#include "Log.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

namespace
{
class DatabaseMaintenanceTest : public zarn_test::MediaLibraryTest
{
protected:
  // One text of every row of the tables named, for comparing two databases.
  static std::string Contents(sqlite3* handle, const std::vector<std::string>& tables)
  {
    std::string text;
    for (const std::string& table : tables)
    {
      // Stays null when the prepare fails. EXPECT does not leave the function, but stepping a null
      // statement returns an error, which ends the loop, and finalising null does nothing.
      sqlite3_stmt* statement = nullptr;
      // A table name cannot be bound as a parameter, so it is joined into the text. Sorting by
      // rowid gives both databases the same row order, without which equal contents could compare
      // as different.
      EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(handle, ("select * from " + table + " order by rowid").c_str(), -1,
                                              &statement, nullptr))
        << table;
      while (sqlite3_step(statement) == SQLITE_ROW)
      {
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
        {
          const unsigned char* value = sqlite3_column_text(statement, i);
          // Null gets a text of its own to keep it apart from an empty string, and the separator
          // keeps the values "a", "bc" from reading like "ab", "c".
          text += value ? reinterpret_cast<const char*>(value) : "<null>";
          text += '|';
        }
        text += '\n';
      }
      sqlite3_finalize(statement);
    }
    return text;
  }

  static std::string Scalar(sqlite3* handle, const std::string& sql)
  {
    return zarn_test::SqliteText(handle, sql, "none");
  }

  // Adds equally many items and tags, in one transaction. A second call adds to the first and
  // starts numbering at 1 again, so titles may repeat while the row counts add up.
  void fill(int items)
  {
    db.runTransaction(__FILE__, __LINE__, [&] {
      for (int i = 1; i <= items; ++i)
      {
        *db.get() << "insert into metadata_items (library_section_id, metadata_type, title) values (1, 1, ?)",
          soci::use("Title " + std::to_string(i));
        *db.get() << "insert into tags (tag, tag_type) values (?, 1)", soci::use("Tag " + std::to_string(i));
      }
    });
  }
};

// Opens a backup file on its own, read-only.
class BackupFile
{
public:
  // A constructor cannot use ASSERT, which returns from the function, so a failed open is recorded
  // and the test goes on.
  explicit BackupFile(const std::string& path)
  {
    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &m_handle, SQLITE_OPEN_READONLY, nullptr)) << path;
  }
  // sqlite3_open_v2 usually supplies a handle even when it fails, and that has to be closed too;
  // closing null does nothing. The object owns the handle and must not be copied, or it would be
  // closed twice.
  ~BackupFile() { sqlite3_close(m_handle); }
  sqlite3* get() const { return m_handle; }

private:
  sqlite3* m_handle = nullptr;
};

TEST_F(DatabaseMaintenanceTest, ClearTablesForTestsKeepsTheFiveTablesThatBelongToTheInstallation)
{
  fill(3);
  run("insert into accounts (id, name) values (9, 'kept')");
  // The template brings its own rows for this table, so the number is taken before clearing
  // instead of being written into the test.
  const std::string streamTypes = value("select count(*) from stream_types");
  Database::ClearTablesForTests();
  EXPECT_EQ(0, count("metadata_items"));
  EXPECT_EQ(0, count("tags"));
  EXPECT_EQ("kept", value("select name from accounts where id=9"));
  EXPECT_EQ(streamTypes, value("select count(*) from stream_types"));
}

TEST_F(DatabaseMaintenanceTest, CheckIntegrityTellsASoundDatabaseFromADamagedOne)
{
  fill(20);
  EXPECT_TRUE(Database::CheckIntegrity());

  // An index that no longer describes its table: the check reports missing rows.
  run("create table damaged (a integer, b integer)");
  run("create index damaged_a on damaged (a)");
  run("insert into damaged values (1, 100), (2, 200), (3, 300)");
  // Read before the edit, because the new version has to differ from the one the connections
  // already know.
  const int version = std::stoi(value("pragma schema_version"));
  run("pragma writable_schema=ON");
  // Changes the index definition but not its contents: the entries are still 1, 2 and 3 from
  // column a, while the check now looks for 100, 200 and 300 from column b. SQLite refuses this
  // update unless writable_schema is on.
  run("update sqlite_master set sql='CREATE INDEX damaged_a on damaged (b)' where name='damaged_a'");
  // A changed version makes connections parse the schema again. Otherwise they would go on with
  // the definition they hold in memory and find nothing wrong.
  run("pragma schema_version=" + std::to_string(version + 1));
  run("pragma writable_schema=OFF");
  EXPECT_FALSE(Database::CheckIntegrity());
}

TEST_F(DatabaseMaintenanceTest, ABackupIsAnIdenticalReadableDatabase)
{
  fill(50);
  const std::string backup = sandbox.dir().file("backup.db");
  std::atomic<bool> stop(false);
  std::atomic<int> reads(0);
  std::thread reader([&] {
    // The thread opens its own handle, since sessions belong to threads and the fixture's handle
    // is in use by the test.
    Database readerDb;
    while (!stop)
    {
      int n = 0;
      *readerDb.get() << "select count(*) from metadata_items", soci::into(n);
      ++reads;
    }
  });
  // The backup must run beside a reader that is already reading: on a busy
  // machine the thread may not have been scheduled yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(Database::Backup(backup));
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);

  BackupFile copy(backup);
  EXPECT_EQ("ok", Scalar(copy.get(), "pragma integrity_check"));
  const std::vector<std::string> tables = {"metadata_items", "tags", "taggings", "accounts", "stream_types",
                                           "schema_migrations"};
  // Compared after the reader has been joined and before the next fill, so the live database still
  // holds what was backed up.
  EXPECT_EQ(Contents(SqliteHandle(*db.get()), tables), Contents(copy.get(), tables));
  EXPECT_FALSE(boost::filesystem::exists(backup + ".partial"));

  // Another backup replaces the file; a folder that does not exist is a
  // logged failure, not a success.
  fill(5);
  ASSERT_TRUE(Database::Backup(backup));
  // Opened anew by path, because copy still holds the earlier backup. The expected 55 is the first
  // 50 items plus 5.
  BackupFile again(backup);
  EXPECT_EQ("55", Scalar(again.get(), "select count(*) from metadata_items"));
  EXPECT_FALSE(Database::Backup(sandbox.dir().file("no/such/folder/backup.db")));
}

TEST_F(DatabaseMaintenanceTest, ABackupTakenWhileWritersCommitIsOneConsistentState)
{
  // Every transaction of the writer adds one item and one tag: any committed
  // state holds as many of each.
  fill(200);
  std::atomic<bool> stop(false);
  std::atomic<int> commits(0);
  // Both inserts share one transaction. If a backup mixed pages from before and after a commit, it
  // could hold, say, 210 items but 209 tags, which the comparison at the end would catch.
  std::thread writer([&] {
    Database writerDb;
    for (int i = 0; !stop; ++i)
    {
      writerDb.runTransaction(__FILE__, __LINE__, [&] {
        *writerDb.get() << "insert into metadata_items (library_section_id, metadata_type, title) values (1, 1, 'w')";
        *writerDb.get() << "insert into tags (tag, tag_type) values ('w', 1)";
      });
      // Counted after the transaction returns, so the wait below sees commits that are complete.
      ++commits;
    }
  });
  while (commits < 5)
    std::this_thread::yield();
  std::vector<std::string> backups;
  for (int i = 0; i < 3; ++i)
  {
    // Each round has its own file, so all three can be examined once the writer has stopped.
    backups.push_back(sandbox.dir().file("during-" + std::to_string(i) + ".db"));
    ASSERT_TRUE(Database::Backup(backups.back()));
  }
  stop = true;
  writer.join();

  for (const std::string& backup : backups)
  {
    BackupFile copy(backup);
    EXPECT_EQ("ok", Scalar(copy.get(), "pragma integrity_check")) << backup;
    // The totals depend on how far the writer had come, so the two counts are compared with each
    // other and not with a fixed number.
    EXPECT_EQ(Scalar(copy.get(), "select count(*) from metadata_items"),
              Scalar(copy.get(), "select count(*) from tags"))
      << backup;
  }
}

TEST_F(DatabaseMaintenanceTest, OptimizeAndShutdownWhileAnotherThreadReads)
{
  fill(30);
  std::atomic<bool> stop(false);
  std::atomic<int> reads(0);
  std::thread reader([&] {
    for (int i = 0; i < 50 && !stop; ++i)
    {
      // Created inside the loop, so a handle is opened and released in each round while the
      // optimisation runs.
      Database readerDb;
      int n = 0;
      *readerDb.get() << "select count(*) from fts4_metadata_titles where fts4_metadata_titles match 'title'",
        soci::into(n);
      // All 30 titles begin with "Title", and the full-text match ignores case. A smaller number
      // would mean the reader saw the index half rebuilt.
      EXPECT_EQ(30, n);
      ++reads;
    }
  });
  // On a loaded machine the optimisation could be over before the reader
  // ran at all; it starts once the reader is under way.
  while (reads == 0)
    std::this_thread::yield();
  Database::Optimize(nullptr);
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(Database::CheckIntegrity());
  EXPECT_EQ("30", value("select count(*) from fts4_metadata_titles where fts4_metadata_titles match 'title'"));
}

TEST(DatabaseShutdownTest, ShutdownClosesEverySessionOfThePool)
{
  zarn_test::LibraryTemplateSandbox sandbox;
  {
    // The block ends the handle's life before the shutdown. The test has no fixture because a
    // fixture's db member would still be alive at that point.
    Database db;
    *db.get() << "insert into tags (tag, tag_type) values ('x', 1)";
  }
  EXPECT_GT(Database::GetPoolSize(), 0u);
  Database::Shutdown();
  EXPECT_EQ(0u, Database::GetPoolSize());
}

TEST_F(DatabaseMaintenanceTest, TheSqlTraceIsNestedAndLeavesOutSelectLists)
{
  // Both variables must be set before Log::Initialize for the log to be written where the test
  // reads it.
  zarn_test::ScopedEnv logDir("ZARN_MEDIA_SERVER_LOG_DIR", sandbox.dir().file("Logs"));
  zarn_test::ScopedEnv noSyslog("ZARN_MEDIA_SERVER_USE_SYSLOG");
  Log::Initialize("Trace Test");

  run("select 1 as untraced from tags");
  db.enableSqlTrace();
  // Enabled twice, so the first disable below leaves the trace running for the insert and the
  // second one ends it.
  db.enableSqlTrace();
  run("SELECT id, tag FROM tags WHERE tag_type=1");
  db.disableSqlTrace();
  run("insert into tags (tag, tag_type) values ('still traced', 1)");
  db.disableSqlTrace();
  run("select 2 as untraced_again from tags");
  ASSERT_TRUE(Log::Flush());
  Log::Shutdown();

  const std::string log = zarn_test::ReadFile(sandbox.dir().file("Logs/Trace Test.log"));
  // The column list "id, tag" is logged as a star, while the rest of the statement keeps its text
  // and its case.
  EXPECT_NE(std::string::npos, log.find("SQL: select * from tags WHERE tag_type=1")) << log;
  EXPECT_NE(std::string::npos, log.find("SQL: insert into tags (tag, tag_type) values ('still traced', 1)"));
  EXPECT_EQ(std::string::npos, log.find("id, tag FROM"));
  // One search covers both statements outside the traced span, as "untraced" is also the beginning
  // of "untraced_again".
  EXPECT_EQ(std::string::npos, log.find("untraced"));
}
} // namespace
