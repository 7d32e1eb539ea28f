// The frames a connection appends to the write-ahead log are gathered and
// written out in few calls. Whatever is gathered, each commit is in the file
// when it returns, a full disk still fails the commit, and the frames of a
// transaction given up never land on another connection's commit.
#include "Library/Database/Vfs/WalFrameBuffer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Library/Database/DatabaseConfig.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

using zarn_test::SqliteConnection;
using zarn_test::TempDir;

namespace
{
// As the program's connections write: a commit does not wait for the disk.
const char* const kNoSync = "PRAGMA synchronous=NORMAL;";
const char* const kSchema = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                            "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE);";

// Inserts rows first .. first + count - 1 of about 1 KB each, tagged: a
// commit of n rows writes about n frames or more (table and index pages).
std::string InsertRows(int first, int count, const std::string& tag)
{
  return "WITH RECURSIVE k(n) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT n + 1 FROM k WHERE n < " +
         std::to_string(first + count - 1) + ") INSERT INTO t SELECT n, printf('" + tag +
         "%06d%.990c', n, 'x') FROM k;";
}

// How many rows carry the tag, each whole.
std::string WholeRows(SqliteConnection& db, const std::string& tag)
{
  return db.value("SELECT count(*) FROM t WHERE v = printf('" + tag + "%06d%.990c', id, 'x')");
}

// Runs body in a child process, which ends with body's result without closing
// anything, as a killed program would.
int InChild(const std::function<int()>& body)
{
  const pid_t pid = fork();
  if (pid == 0)
    _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(WalFrameBufferTest, EachCommitIsInTheFileWhenItReturns)
{
  DatabaseConfig::ConfigureSqliteOnce();
  TempDir dir;
  const std::string path = dir.file("library.db");
  {
    SqliteConnection writer(path);
    SqliteConnection reader(path);
    ASSERT_TRUE(writer.ok() && reader.ok());
    ASSERT_EQ(SQLITE_OK, writer.exec(kSchema)) << writer.error();
    // Commits of some 150 frames, more than the layer gathers at once, and
    // another connection reading each one.
    for (int commit = 0; commit < 5; ++commit)
    {
      ASSERT_EQ(SQLITE_OK, writer.exec("BEGIN;" + InsertRows(commit * 100 + 1, 100, "a") + "COMMIT;"))
        << writer.error();
      EXPECT_EQ(std::to_string((commit + 1) * 100), WholeRows(reader, "a"));
    }
  }
  // A program that ends right after its commit, closing nothing.
  EXPECT_EQ(0, InChild([&] {
              // Left open: the child ends without closing it.
              auto* db = new SqliteConnection(path);
              return db->exec(kNoSync + ("BEGIN;" + InsertRows(501, 100, "b") + "COMMIT;")) == SQLITE_OK ? 0 : 1;
            }));
  SqliteConnection after(path);
  EXPECT_EQ("500", WholeRows(after, "a"));
  EXPECT_EQ("100", WholeRows(after, "b"));
  EXPECT_EQ("ok", after.value("PRAGMA integrity_check"));
}

TEST(WalFrameBufferTest, AFullDiskFailsTheCommitAndLeavesTheLibraryWhole)
{
  DatabaseConfig::ConfigureSqliteOnce();
  TempDir dir;
  const std::string path = dir.file("library.db");
  {
    SqliteConnection db(path);
    ASSERT_EQ(SQLITE_OK, db.exec(std::string(kSchema) + InsertRows(1, 100, "a"))) << db.error();
  }
  // The child may make no file larger than 64 KB: the log's header and its
  // shared memory fit, the commit's 28 frames (well within what the layer
  // gathers) do not.
  const int result = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    SqliteConnection db(path);
    // A first commit starts the log (SQLite syncs the start of a log, which
    // writes out what is gathered): the commit below is not the first.
    if (db.exec(kNoSync + std::string("INSERT INTO t VALUES(1000, 'first')")) != SQLITE_OK ||
        db.value("SELECT count(*) FROM t") != "101")
      return 2;
    const rlimit limit = {64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return 3;
    if (db.exec("BEGIN;" + InsertRows(101, 30, "b") + "COMMIT;") == SQLITE_OK)
      return 1;
    db.exec("ROLLBACK");
    return db.value("SELECT count(*) FROM t") == "101" ? 0 : 4;
  });
  EXPECT_EQ(0, result) << "1: the commit was taken; 4: its rows are there after it failed";

  SqliteConnection after(path);
  EXPECT_EQ("ok", after.value("PRAGMA integrity_check"));
  EXPECT_EQ("100", WholeRows(after, "a"));
  EXPECT_EQ("0", WholeRows(after, "b"));
  ASSERT_EQ(SQLITE_OK, after.exec("BEGIN;" + InsertRows(101, 30, "b") + "COMMIT;")) << after.error();
  EXPECT_EQ("30", WholeRows(after, "b"));
}

TEST(WalFrameBufferTest, FramesOfATransactionGivenUpNeverLandOnAnothersCommit)
{
  DatabaseConfig::ConfigureSqliteOnce();
  TempDir dir;
  const std::string path = dir.file("library.db");
  SqliteConnection first(path);
  SqliteConnection second(path);
  ASSERT_EQ(SQLITE_OK, first.exec(std::string(kSchema) + InsertRows(1, 50, "a"))) << first.error();
  ASSERT_EQ(SQLITE_OK, second.exec(kNoSync));
  ASSERT_EQ("50", WholeRows(second, "a"));

  // With a cache of a few pages, the first connection's transaction writes
  // pages into the log before its end, one frame at a time (gathered, and
  // written out when read back), and is then given up.
  ASSERT_EQ(SQLITE_OK, first.exec("PRAGMA cache_size=10; BEGIN;" + InsertRows(1000, 40, "gone")));
  ASSERT_EQ(SQLITE_OK, first.exec("ROLLBACK"));
  // The second one's commit takes the same place in the log.
  ASSERT_EQ(SQLITE_OK, second.exec("BEGIN;" + InsertRows(2000, 40, "kept") + "COMMIT;")) << second.error();
  // The first one reads again.
  EXPECT_EQ("90", first.value("SELECT count(*) FROM t"));

  SqliteConnection after(path);
  EXPECT_EQ("ok", after.value("PRAGMA integrity_check"));
  EXPECT_EQ("40", WholeRows(after, "kept"));
  EXPECT_EQ("50", WholeRows(after, "a"));
  EXPECT_EQ("0", after.value("SELECT count(*) FROM t WHERE id >= 1000 AND id < 2000"));
}
