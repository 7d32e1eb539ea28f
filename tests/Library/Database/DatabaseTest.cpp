/*
 * Exercises the Database handle together with the configuration and session pool behind it. The
 * first handle installs the template if needed and opens the pool; after that a thread's handles
 * share one leased session, and the tests follow leases by counting free slots. Further tests
 * cover waiting and shutdown, scoped configurations, SQLite's busy and error callbacks, the
 * counter cache and the replacement of one database file by another. A thread started by a test
 * has to install the configuration itself before it opens a handle.
 */
#include "Library/Database/Database.h"

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/ConnectionPool.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/DatabasePool.h"
#include "Library/Database/LibraryDatabaseConfig.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Database/MetadataCounterCache.h"
#include "Library/Database/SqliteSession.h"
#include "Library/Server/ServerNotifications.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using zarn_test::DatabaseSandbox;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// Generous bound for anything that must happen; no test waits longer.
const auto kMustHappen = 20s;
// How long a wait that must not end is watched.
const auto kMustNotHappen = 200ms;

// Looks at the pool of the configuration current on the calling thread, so a handle must have
// opened that pool first.
std::size_t FreeSlots()
{
  return Database::GetConfig()->connectionPool->freeSessions();
}

int CountRows(const Database& db, const std::string& table)
{
  // Starts at -1 so that a count that was never read cannot pass for an empty table.
  int count = -1;
  *db.get() << "select count(*) from " + table, soci::into(count);
  return count;
}
} // namespace

TEST(DatabaseInstall, FirstDatabaseInstallsTemplateAndOpensTwentySessions)
{
  DatabaseSandbox sandbox;
  ASSERT_FALSE(fs::exists(sandbox.databasePath()));
  {
    // Opening this first handle does the installing; the checks before it show that no file was
    // there.
    Database db;
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Installing Library Database from [" + sandbox.templatePath() +
                                              "] to [" + sandbox.databasePath() + "]"));
    EXPECT_TRUE(fs::exists(sandbox.databasePath()));
    EXPECT_EQ(20u, Database::GetPoolSize());
    EXPECT_EQ(0, CountRows(db, "metadata_items"));
  }

  // Every pooled session is set up alike.
  DatabasePool all(false);
  for (std::size_t i = 0; i < 20; ++i)
  {
    soci::session& sql = *Database::GetConfig()->connectionPool->at(i);
    std::string journal;
    int cacheSize = 0;
    sql << "PRAGMA journal_mode", soci::into(journal);
    sql << "PRAGMA cache_size", soci::into(cacheSize);
    EXPECT_EQ("wal", journal) << "session " << i;
    EXPECT_EQ(2000, cacheSize) << "session " << i;
    std::string distance;
    // Two edits: drop the f of "flaw" to get "law", then append n.
    sql << "select levenshtein('flaw', 'lawn')", soci::into(distance);
    EXPECT_EQ("2", distance) << "session " << i;
    // The temp schema is private to its connection, so the same table name works in each session
    // and the library file is not changed.
    sql << "CREATE VIRTUAL TABLE temp.words USING spellfix1";
    sql << "DROP TABLE temp.words";
  }
}

TEST(DatabaseInstall, ExistingFileIsLeftUntouched)
{
  DatabaseSandbox sandbox;
  // The row titled 'kept' is the marker: a template copied over this file would leave the table
  // empty.
  zarn_test::MakeSqliteFile(sandbox.databasePath(),
                            std::string(zarn_test::kSmallLibrarySchema) +
                              "INSERT INTO metadata_items (title) VALUES ('kept');");
  Database db;
  EXPECT_EQ(1, CountRows(db, "metadata_items"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_DEBUG, "Installing Library Database"));
}

TEST(DatabaseInstall, ZeroByteDatabaseFileIsReplacedByTheTemplateWithAWarning)
{
  DatabaseSandbox sandbox;
  fs::create_directories(fs::path(sandbox.databasePath()).parent_path());
  // Opening the stream is enough to create an empty file. The folders are made by hand because no
  // handle has been opened yet.
  std::ofstream(sandbox.databasePath()).close();
  ASSERT_EQ(0u, fs::file_size(sandbox.databasePath()));

  Database db;
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "The database file " + sandbox.databasePath() +
                                                " is empty (0 bytes); installing the template in its place"));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_DEBUG, "Installing Library Database"));
  EXPECT_EQ(0, CountRows(db, "metadata_items"));
  EXPECT_GT(fs::file_size(sandbox.databasePath()), 0u);
}

// A missing or uncopyable template must fail the open: an empty database in its
// place would only fail later, on the first statement, as if it were corrupt.
TEST(DatabaseInstall, MissingTemplateIsAnErrorAndCreatesNoDatabase)
{
  DatabaseSandbox sandbox("");
  EXPECT_THROW(Database db, std::runtime_error);
  // SQLite creates a missing file by itself when it opens one, so the absence of the file shows
  // that the open was refused before that.
  EXPECT_FALSE(fs::exists(sandbox.databasePath()));

  // Nothing was stored: once the template is there, the next handle opens.
  zarn_test::MakeSqliteFile(sandbox.templatePath(), zarn_test::kSmallLibrarySchema);
  Database db;
  EXPECT_EQ(0, CountRows(db, "metadata_items"));
}

TEST(DatabaseInstall, FailedTemplateCopyIsAnErrorAndLeavesNoFile)
{
  DatabaseSandbox sandbox("");
  // A folder where the template file should be: it exists, but cannot be copied.
  fs::create_directories(sandbox.templatePath());
  EXPECT_THROW(Database db, std::runtime_error);
  EXPECT_FALSE(fs::exists(sandbox.databasePath()));
}

TEST(DatabaseInstall, PathWithApostropheBackslashAndBlankOpens)
{
  DatabaseSandbox sandbox;
  // The literal holds one backslash, beside the apostrophe and the blanks. The folder has to be
  // set as the support directory before the first handle, which installs the template there.
  std::string odd = sandbox.dir().file("it's a \\ folder");
  fs::create_directories(odd);
  zarn_test::ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", odd);
  Database db;
  *db.get() << "INSERT INTO metadata_items (title) VALUES ('x')";
  EXPECT_TRUE(fs::exists(odd + "/Zarn Media Server/Plug-in Support/Databases/com.rizoriv.plugins.library.db"));
  EXPECT_EQ(1, CountRows(db, "metadata_items"));
}

TEST(DatabaseSessions, NestedHandlesShareTheThreadSession)
{
  DatabaseSandbox sandbox;
  Database outer;
  {
    Database inner;
    // The thread's first handle leased one of the 20 sessions and the inner one borrows it, so 19
    // stay free both during and after the block.
    EXPECT_EQ(outer.get(), inner.get());
    EXPECT_EQ(19u, FreeSlots());
  }
  // The inner handle leased nothing and gives nothing back.
  EXPECT_EQ(19u, FreeSlots());
  Database again;
  EXPECT_EQ(outer.get(), again.get());
}

TEST(DatabaseSessions, ThreadBeyondThePoolWaitsForAFreeSession)
{
  DatabaseSandbox sandbox;
  // Non-shared handles each lease a slot of their own while the thread has no session.
  std::vector<std::unique_ptr<Database>> others;
  // Nineteen leases here and one for the shared handle below use up all 20. The shared one must
  // come last, since NonShared handles take slots of their own only while the thread has no
  // session.
  for (int i = 0; i < 19; ++i)
    others.push_back(std::make_unique<Database>(nullptr, Database::NonShared));
  auto first = std::make_unique<Database>();
  ASSERT_EQ(0u, FreeSlots());

  DatabaseConfig* config = Database::GetConfig();
  std::promise<soci::session*> leased;
  // The configuration is installed inside the thread, so that its handle waits on the same pool
  // that the test has emptied.
  std::thread waiter([&] {
    Database::InstallConfig(config);
    Database db;
    leased.set_value(db.get());
  });
  auto future = leased.get_future();
  // A timeout is the expected result: the thread must still be waiting while no slot is free.
  EXPECT_EQ(std::future_status::timeout, future.wait_for(kMustNotHappen));

  // Noted before the handle is destroyed, so that the waiting thread can be shown to receive
  // exactly the session given back.
  soci::session* freed = others.back()->get();
  others.pop_back();
  ASSERT_EQ(std::future_status::ready, future.wait_for(kMustHappen));
  EXPECT_EQ(freed, future.get());
  waiter.join();
}

TEST(DatabaseSessions, LongRunningOperationLendsTheSessionForItsSpan)
{
  DatabaseSandbox sandbox;
  Database db;
  EXPECT_EQ(19u, FreeSlots());
  {
    // Gives the slot back on construction and leases again on destruction. In between the handle
    // has no session and must not be used for queries.
    LongRunningOperation lro(db);
    EXPECT_EQ(nullptr, db.get());
    EXPECT_EQ(20u, FreeSlots());
  }
  // Checked for being present and not for being the same session, because another one may be
  // handed out on return.
  ASSERT_NE(nullptr, db.get());
  EXPECT_EQ(19u, FreeSlots());
  EXPECT_EQ(0, CountRows(db, "metadata_items"));
}

// A handle that leased, lent its session, and then picked up a session leased by
// another handle must not give that session back as if it were its own.
TEST(DatabaseSessions, HandleThatDidNotReleaseNeverFreesAnotherHandlesSession)
{
  DatabaseSandbox sandbox;
  auto owner = std::make_unique<Database>();
  std::unique_ptr<Database> later;
  {
    LongRunningOperation lro(*owner);
    later = std::make_unique<Database>();
  }
  // While owner's session was lent, later leased one and made it the thread's. When the operation
  // ended, owner joined that session instead of leasing again, so one slot is taken for both.
  ASSERT_EQ(later->get(), owner->get());
  EXPECT_EQ(19u, FreeSlots());

  owner.reset();
  // Still 19: owner's end must not free the slot, which later holds. A count of 20 would let
  // another thread lease a session that is in use here.
  EXPECT_EQ(19u, FreeSlots());
  Database next;
  EXPECT_EQ(later->get(), next.get());
  EXPECT_EQ(0, CountRows(next, "metadata_items"));
}

TEST(DatabaseSessions, LongRunningOperationOnASharingHandleReleasesNothing)
{
  DatabaseSandbox sandbox;
  Database owner;
  Database sharer;
  {
    LongRunningOperation lro(sharer);
    EXPECT_EQ(nullptr, sharer.get());
    // The slot belongs to owner, so sharer drops its pointer without freeing anything, and gets
    // the shared session back afterwards.
    EXPECT_EQ(19u, FreeSlots());
  }
  EXPECT_EQ(owner.get(), sharer.get());
}

TEST(DatabaseSessions, LeasingAfterShutdownFailsInsteadOfWaiting)
{
  DatabaseSandbox sandbox;
  { Database trial; }
  Database::GetConfig()->shutdown();

  DatabaseConfig* config = Database::GetConfig();
  // An exception thrown in the other thread is kept in the future and thrown again by get(), where
  // the test can check it.
  auto attempt = std::async(std::launch::async, [config] {
    Database::InstallConfig(config);
    Database db;
  });
  ASSERT_EQ(std::future_status::ready, attempt.wait_for(kMustHappen));
  EXPECT_THROW(attempt.get(), std::runtime_error);
}

TEST(ConnectionPool, ShutdownWakesAThreadWaitingForASession)
{
  ConnectionPool pool(1);
  // Takes the only slot, so the second lease has to wait until the shutdown wakes it with an
  // exception.
  std::size_t held = pool.lease();
  auto waiter = std::async(std::launch::async, [&pool] { return pool.lease(); });
  EXPECT_EQ(std::future_status::timeout, waiter.wait_for(kMustNotHappen));
  pool.shutdownAll();
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(kMustHappen));
  EXPECT_THROW(waiter.get(), std::runtime_error);
  pool.giveBack(held); // after shutdown: does nothing
}

TEST(DatabaseSessions, LastRowIdIsSixtyFourBit)
{
  DatabaseSandbox sandbox;
  Database db;
  *db.get() << "INSERT INTO metadata_items (id, title) VALUES (5000000000, 'big')";
  // Five billion does not fit in 32 bits: cut down to them it would read 705032704. The next row
  // gets the highest id plus one.
  EXPECT_EQ(5000000000LL, db.getLastRowID());
  *db.get() << "INSERT INTO metadata_items (title) VALUES ('next')";
  EXPECT_EQ(5000000001LL, db.getLastRowID());
}

TEST(DatabaseSessions, InMemoryHandleTakesNoSlot)
{
  DatabaseSandbox sandbox;
  Database pooled;
  Database memory(nullptr, Database::InMemory);
  EXPECT_NE(pooled.get(), memory.get());
  EXPECT_EQ(19u, FreeSlots());
  *memory.get() << "CREATE TABLE t (a integer)";
  *memory.get() << "INSERT INTO t VALUES (1)";
  EXPECT_EQ(1, CountRows(memory, "t"));
  // The special name must reach SQLite as it is; treated as a path, it would have left a file in
  // the working directory.
  EXPECT_FALSE(fs::exists(":memory:"));
}

TEST(DatabaseConfig, ScopeRestoresThePreviousConfiguration)
{
  DatabaseSandbox sandbox;
  Database::EnableTestMode();
  DatabaseConfig* library = LibraryDatabaseConfig::Get();
  Database::InstallConfig(library);
  zarn_test::MakeSqliteFile(sandbox.dir().file("tmp/other.db"), "CREATE TABLE other (a integer);");
  DatabaseConfig other(2, "other.db", "", false, "/other", "other");
  {
    DatabaseConfigScope scope(other);
    EXPECT_EQ(&other, Database::GetConfig());
    // Declared after the scope, so the handle is gone before the previous configuration returns.
    Database db;
    EXPECT_EQ(0, CountRows(db, "other"));
    EXPECT_EQ(2u, Database::GetPoolSize());
  }
  EXPECT_EQ(library, Database::GetConfig());
}

TEST(DatabaseConfig, BusyHandlerWarnsOnceAfterOneSecondAndGivesUpAfterTwo)
{
  struct Case
  {
    int count;
    int result;
    bool warns;
  };
  // SQLite passes the number of earlier calls for the same lock; a non-zero result means try again
  // and 0 means give up. The warning comes at exactly 100, so 99 and 199 stay silent, and from 200
  // on the handler stops waiting.
  for (const Case& c : {Case{0, 1, false}, Case{99, 1, false}, Case{100, 1, true}, Case{199, 1, false},
                        Case{200, 0, false}, Case{250, 0, false}})
  {
    std::size_t before = zarn_test::QueuedLogLines().size();
    EXPECT_EQ(c.result, DatabaseConfig::BusyHandlerCallback(nullptr, c.count)) << c.count;
    bool warned = zarn_test::QueuedLogLines().size() > before;
    EXPECT_EQ(c.warns, warned) << c.count;
  }
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Waited one whole second for a busy database."));
}

TEST(DatabaseConfig, SqliteErrorLogLevels)
{
  // Automatic indexes on names with sqlite_sq_ are dropped from the log altogether. The table
  // below shows the same code logged as information when the message has no such name.
  DatabaseConfig::LogSqliteError(nullptr, SQLITE_WARNING_AUTOINDEX, "automatic index on sqlite_sq_1(x)");
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_INFO, "sqlite_sq_"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "sqlite_sq_"));

  struct Case
  {
    int code;
    LogLevel level;
  };
  for (const Case& c : {Case{SQLITE_OK, LOG_LEVEL_INFO}, Case{SQLITE_SCHEMA, LOG_LEVEL_INFO},
                        Case{SQLITE_NOTICE_RECOVER_WAL, LOG_LEVEL_INFO},
                        Case{SQLITE_WARNING_AUTOINDEX, LOG_LEVEL_INFO}, Case{SQLITE_BUSY, LOG_LEVEL_ERROR},
                        Case{SQLITE_CORRUPT, LOG_LEVEL_ERROR}})
  {
    std::string message = "message " + std::to_string(c.code);
    DatabaseConfig::LogSqliteError(nullptr, c.code, message.c_str());
    // The first argument is the null pointer passed above, which glibc prints as (nil).
    EXPECT_TRUE(HasLogLine(c.level, "SQLITE3:(nil), " + std::to_string(c.code) + ", " + message)) << c.code;
  }
}

TEST(MetadataCounterCache, EveryClearQueuesOneFlushInOrder)
{
  DatabaseSandbox sandbox;
  Database db;
  zarn_test::CapturedNotifications notifications;
  // Discards what opening the database may already have sent, so the list below starts with the
  // first clear.
  notifications.take();
  MetadataCounterCache::Get()->clear();
  COCOA_SendMessage("http://127.0.0.1:31900/other");
  MetadataCounterCache::Get()->clear();
  MetadataCounterCache::Get()->clear();
  const std::string flush = "http://127.0.0.1:31900/:/metadata/flushMetadataCounterCache";
  // The last two flushes are neighbours and still both appear, so repeated clears are not merged,
  // and the other message keeps its place between them.
  EXPECT_EQ((std::vector<std::string>{flush, "http://127.0.0.1:31900/other", flush, flush}),
            notifications.take());

  MetadataCounterCache* mine = MetadataCounterCache::Get();
  // Asked for on another thread to show that there is one cache for the process and not one for
  // each thread.
  MetadataCounterCache* theirs = std::async(std::launch::async, [] { return MetadataCounterCache::Get(); }).get();
  EXPECT_EQ(mine, theirs);
}

class ReplaceWithTest : public ::testing::Test
{
protected:
  // Gives both files the same table, with the row 'old' in the target and none in the source, so
  // the titles read later tell which file is in use.
  ReplaceWithTest()
  {
    Database::EnableTestMode();
    zarn_test::MakeSqliteFile(sandbox.dir().file("tmp/target.db"),
                              "CREATE TABLE metadata_items (id integer PRIMARY KEY, title text);"
                              "INSERT INTO metadata_items (title) VALUES ('old');");
    zarn_test::MakeSqliteFile(sandbox.dir().file("tmp/source.db"),
                              "CREATE TABLE metadata_items (id integer PRIMARY KEY, title text);");
    target = std::make_unique<DatabaseConfig>(3, "target.db", "", false, "/t", "target");
    source = std::make_unique<DatabaseConfig>(3, "source.db", "", false, "/s", "source");
  }

  std::vector<std::string> titles(DatabaseConfig& config)
  {
    // Makes the given configuration current for this call alone, and the handle declared after it
    // is released before the configuration changes back.
    DatabaseConfigScope scope(config);
    Database db;
    // Room for ten titles; soci shrinks the vector to the rows it found.
    std::vector<std::string> out(10);
    *db.get() << "select title from metadata_items order by id", soci::into(out);
    return out;
  }

  // Declared first and so destroyed last: both configurations are gone before the folder with
  // their files is.
  DatabaseSandbox sandbox;
  std::unique_ptr<DatabaseConfig> target;
  std::unique_ptr<DatabaseConfig> source;
};

TEST_F(ReplaceWithTest, TakesOverTheSourceWithWhatIsStillInItsWriteAheadLog)
{
  {
    DatabaseConfigScope scope(*source);
    Database db;
    *db.get() << "INSERT INTO metadata_items (title) VALUES ('new')";
  }
  // The source's sessions are open, so its last write lives in its "-wal" file.
  ASSERT_TRUE(fs::exists(source->fullPath() + "-wal"));
  // Stale companions of the target's old file must not be applied to the new one.
  {
    // SQLite finds these companions by the name of the database file, so leftovers of the old
    // target would be taken for those of the file moved in.
    std::ofstream(target->fullPath() + "-wal") << "stale log";
    std::ofstream(target->fullPath() + "-shm") << "stale index";
  }
  zarn_test::CapturedNotifications notifications;

  target->replaceWith(*source);

  // The title 'new' was in the source's write-ahead log, so finding it here shows that the log's
  // contents came along with the main file.
  EXPECT_EQ(std::vector<std::string>{"new"}, titles(*target));
  // The source is moved, not copied, so nothing is left at its old path.
  EXPECT_FALSE(fs::exists(source->fullPath()));
  EXPECT_EQ(1u, notifications.take().size());
}

TEST_F(ReplaceWithTest, FailedMoveIsAnErrorAndKeepsTheTargetWorking)
{
  // The sessions keep the unlinked file open; only the move can notice.
  fs::remove(source->fullPath());
  EXPECT_THROW(target->replaceWith(*source), std::exception);
  // The failed replacement must leave the target's own file in place and its configuration able to
  // open sessions on it.
  EXPECT_EQ(std::vector<std::string>{"old"}, titles(*target));
}
