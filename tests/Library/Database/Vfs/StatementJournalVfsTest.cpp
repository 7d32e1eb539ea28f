// A statement that fails inside a transaction is undone alone from its
// journal, whether the journal stayed in memory or outgrew it into a file of
// the temporary folder; only the one that outgrew memory makes a file there.
#include "Library/Database/Vfs/StatementJournalVfs.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "Library/Database/DatabaseConfig.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

using zarn_test::SqliteConnection;
using zarn_test::TempDir;

namespace
{
// SQLite's temporary folder for the test's length, watched for files made in it.
class WatchedTemporaryFolder
{
public:
  WatchedTemporaryFolder() : m_previous(sqlite3_temp_directory)
  {
    sqlite3_temp_directory = sqlite3_mprintf("%s", m_dir.path().c_str());
    m_watch = inotify_init1(IN_NONBLOCK);
    if (m_watch >= 0)
      inotify_add_watch(m_watch, m_dir.path().c_str(), IN_CREATE);
  }
  ~WatchedTemporaryFolder()
  {
    if (m_watch >= 0)
      close(m_watch);
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = m_previous;
  }
  WatchedTemporaryFolder(const WatchedTemporaryFolder&) = delete;
  WatchedTemporaryFolder& operator=(const WatchedTemporaryFolder&) = delete;

  bool watching() const { return m_watch >= 0; }
  bool fileMade() const
  {
    char events[4096];
    return ::read(m_watch, events, sizeof events) > 0;
  }

private:
  TempDir m_dir;
  char* m_previous;
  int m_watch = -1;
};

struct JournalCase
{
  const char* what;
  int rows;  // of about 1 KB each, in a table and a unique index
  bool file; // whether the journal outgrows memory
};

const JournalCase kCases[] = {
  // A few hundred pages: past SQLite's own 64 KB, within the layer's memory.
  {"in memory", 400, false},
  // Some 3,500 pages of table and index, past the layer's 8 MB.
  {"in a file", 6000, true},
};
} // namespace

TEST(StatementJournalVfsTest, TheProgramsConnectionsOpenThroughIt)
{
  DatabaseConfig::ConfigureSqliteOnce();
  ASSERT_NE(nullptr, sqlite3_vfs_find(nullptr));
  EXPECT_STREQ(StatementJournalVfs::Name(), sqlite3_vfs_find(nullptr)->zName);
}

TEST(StatementJournalVfsTest, AFailedStatementIsUndoneAloneFromItsJournal)
{
  DatabaseConfig::ConfigureSqliteOnce();
  for (const JournalCase& c : kCases)
  {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SqliteConnection db(dir.file("journal.db"));
    ASSERT_TRUE(db.ok());
    const std::string rows = std::to_string(c.rows);
    ASSERT_EQ(SQLITE_OK, db.exec("PRAGMA journal_mode=WAL;"
                                 "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE);"
                                 "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < " +
                                 rows + ") INSERT INTO t SELECT n, printf('%06d%.994c', n, 'x') FROM k;"))
      << db.error();

    WatchedTemporaryFolder temporary;
    ASSERT_TRUE(temporary.watching());
    ASSERT_EQ(SQLITE_OK, db.exec("BEGIN; INSERT INTO t VALUES(" + std::to_string(c.rows + 1) + ", 'kept');"));
    // Every row changes, then the last one collides with the first: the
    // statement stops there and each page it changed is read back. Twice, so
    // the journal is used again after it was emptied.
    for (int attempt = 0; attempt < 2; ++attempt)
      EXPECT_EQ(SQLITE_CONSTRAINT, db.exec("UPDATE t SET v = CASE WHEN id = " + rows +
                                           " THEN (SELECT v FROM t WHERE id = 1) ELSE v || '!' END "
                                           "WHERE id <= " +
                                           rows));
    ASSERT_EQ(SQLITE_OK, db.exec("COMMIT")) << db.error();
    EXPECT_EQ(c.file, temporary.fileMade());

    EXPECT_EQ(std::to_string(c.rows + 1), db.value("SELECT count(*) FROM t"));
    EXPECT_EQ("0", db.value("SELECT count(*) FROM t WHERE id <= " + rows + " AND v <> printf('%06d%.994c', id, 'x')"));
    EXPECT_EQ("kept", db.value("SELECT v FROM t WHERE id = " + std::to_string(c.rows + 1)));
    EXPECT_EQ("ok", db.value("PRAGMA integrity_check"));
  }
}
