#include "Library/Database/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/ProcessCpuTimer.h"
#include "Library/Database/SqliteSession.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"
#include "tests/Library/Database/TransactionFixture.h"

using namespace std::chrono_literals;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

using zarn_test::Callback;
using zarn_test::CountingConfig;
using zarn_test::kMustHappen;
using zarn_test::kMustNotHappen;
using TransactionTest = zarn_test::TransactionTest;

TEST_F(TransactionTest, NestedBlocksSendOneBeginAndOneCommit)
{
  Database outer;
  bool innerStarted = true;
  outer.runTransaction(__FILE__, __LINE__, [&] {
    *outer.get() << "insert into t values (1)";
    Database inner;
    innerStarted = inner.beginTransaction(__FILE__, __LINE__);
    ProcessCpuTimer timer;
    *inner.get() << "insert into t values (2)";
    inner.commitTransaction(__FILE__, __LINE__, timer, innerStarted);
  });
  EXPECT_FALSE(innerStarted);
  EXPECT_EQ(1, config->begins.load());
  EXPECT_EQ(1, config->commitAttempts.load());
  EXPECT_EQ(2, rows(outer));
  EXPECT_FALSE(Database::IsInsideTransaction());
  EXPECT_TRUE(lockIsFree());
}

TEST_F(TransactionTest, ErrorInNestedBlockLogsEachLevelAndRollsBackEverything)
{
  Database db;
  int outerLine = __LINE__ + 1;
  EXPECT_THROW(db.runTransaction(__FILE__, outerLine,
                                 [&] {
                                   *db.get() << "insert into t values (1)";
                                   Database inner;
                                   inner.runTransaction(__FILE__, 7, [&] {
                                     *inner.get() << "insert into t values (2)";
                                     throw std::runtime_error("boom");
                                   });
                                 }),
               std::runtime_error);
  std::string file = __FILE__;
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Exception inside transaction (inside=1) (" + file + ":7): boom\n"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Exception inside transaction (inside=1) (" + file + ":" +
                                            std::to_string(outerLine) + "): boom\n"));
  EXPECT_EQ(0, rows(db));
  EXPECT_FALSE(Database::IsInsideTransaction());
  EXPECT_TRUE(lockIsFree());
}

// A caller that swallows a nested block's error must not get half an operation
// committed.
TEST_F(TransactionTest, SwallowedNestedErrorRollsBackTheWholeTransaction)
{
  Database db;
  EXPECT_THROW(db.runTransaction(__FILE__, __LINE__,
                                 [&] {
                                   *db.get() << "insert into t values (1)";
                                   try
                                   {
                                     Database inner;
                                     inner.runTransaction(__FILE__, __LINE__, [&] {
                                       *inner.get() << "insert into t values (2)";
                                       throw std::runtime_error("half done");
                                     });
                                   }
                                   catch (const std::runtime_error&)
                                   {
                                   }
                                   *db.get() << "insert into t values (3)";
                                 }),
               std::runtime_error);
  EXPECT_EQ(0, rows(db));
  EXPECT_TRUE(lockIsFree());

  // The next transaction is not affected.
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << "insert into t values (4)"; });
  EXPECT_EQ(1, rows(db));
}

TEST_F(TransactionTest, BeginRefusedByALockedDatabaseIsRetriedUntilItIsFree)
{
  Database db;
  // Another connection holds the write lock; the session gives up at once
  // instead of waiting in its busy handler.
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(config->fullPath().c_str(), &other));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  sqlite3_busy_timeout(SqliteHandle(*db.get()), 0);
  config->setTransactionRetryWait([&](int tries) {
    waits.push_back(tries);
    if (tries == 9)
      sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });

  bool started = db.beginTransaction("writer.cpp", 12);
  EXPECT_TRUE(started);
  ProcessCpuTimer timer;
  db.commitTransaction("writer.cpp", 13, timer, started);
  sqlite3_close(other);

  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}), waits);
  for (int tries = 1; tries <= 9; ++tries)
    EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR,
                                     "Failed to begin transaction (writer.cpp:12) (tries=" + std::to_string(tries) +
                                       "): "));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "(tries=10)"));
  EXPECT_TRUE(lockIsFree());
}

TEST_F(TransactionTest, BeginRefusedTenTimesReachesTheCallerWithTheLockReleased)
{
  Database db;
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(config->fullPath().c_str(), &other));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  sqlite3_busy_timeout(SqliteHandle(*db.get()), 0);

  EXPECT_THROW(db.beginTransaction("writer.cpp", 20), soci::soci_error);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_EQ(9u, waits.size());
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Failed to begin transaction (writer.cpp:20) (tries=10): "));
  EXPECT_FALSE(Database::IsInsideTransaction());
  EXPECT_TRUE(lockIsFree());
}

TEST_F(TransactionTest, RefusedCommitIsRetried)
{
  struct Case
  {
    int refusals;
    bool committed;
  };
  for (const Case& c : {Case{9, true}, Case{10, false}})
  {
    Database db;
    *db.get() << "delete from t";
    waits.clear();
    config->refuseCommits = c.refusals;
    config->commitAttempts = 0;
    auto write = [&] { db.runTransaction("writer.cpp", 30, [&] { *db.get() << "insert into t values (1)"; }); };
    if (c.committed)
      EXPECT_NO_THROW(write());
    else
      EXPECT_THROW(write(), soci::soci_error);
    EXPECT_EQ(std::min(c.refusals + 1, 10), config->commitAttempts.load()) << c.refusals;
    EXPECT_EQ(c.committed ? 1 : 0, rows(db)) << c.refusals;
    EXPECT_TRUE(lockIsFree());
  }
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Failed to commit transaction (writer.cpp:30) (tries=10): "));
  EXPECT_TRUE(
    HasLogLine(LOG_LEVEL_ERROR, "Exception inside transaction (inside=1) (writer.cpp:30): database is locked\n"));
}

// After a full disk SQLite has ended the transaction: a retried commit could
// only fail again ("no transaction is active"), and did so ten times, with
// waits, for every write of a run on a full disk.
TEST_F(TransactionTest, ACommitAfterWhichSQLiteEndedTheTransactionIsNotRetried)
{
  Database db;
  config->failCommitsLikeAFullDisk = true;
  EXPECT_THROW(db.runTransaction("writer.cpp", 40, [&] { *db.get() << "insert into t values (1)"; }),
               soci::soci_error);
  EXPECT_EQ(1, config->commitAttempts.load());
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(0, rows(db));
  EXPECT_TRUE(lockIsFree());
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "Failed to roll back transaction (writer.cpp:40)"));
}

TEST_F(TransactionTest, SecondThreadWaitsForTheRunningTransactionToEnd)
{
  Database db;
  bool started = db.beginTransaction(__FILE__, __LINE__);
  *db.get() << "insert into t values (1)";

  DatabaseConfig* cfg = config.get();
  auto other = std::async(std::launch::async, [cfg] {
    Database::InstallConfig(cfg);
    Database mine;
    mine.runTransaction(__FILE__, __LINE__, [&] { *mine.get() << "insert into t values (2)"; });
    int count = 0;
    *mine.get() << "select count(*) from t", soci::into(count);
    return count;
  });
  EXPECT_EQ(std::future_status::timeout, other.wait_for(kMustNotHappen));

  ProcessCpuTimer timer;
  db.commitTransaction(__FILE__, __LINE__, timer, started);
  ASSERT_EQ(std::future_status::ready, other.wait_for(kMustHappen));
  EXPECT_EQ(2, other.get());
}

// A write block is judged by the CPU time the process used while it was
// held or waited for, not by how long it took: an idle wait is no cause for
// a warning, a busy one is.
TEST_F(TransactionTest, BlocksAreReportedTooLongByTheProcessorTimeTheProcessUsed)
{
  config->verboseLog = true;
  Database db;
  db.runTransaction("sleeper.cpp", 10, [&] {
    *db.get() << "insert into t values (1)";
    std::this_thread::sleep_for(300ms);
  });
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_WARNING, "Held transaction for too long (sleeper.cpp:10)"));

  db.runTransaction("burner.cpp", 20, [&] {
    *db.get() << "insert into t values (2)";
    zarn_test::UseProcessorFor(150ms);
  });
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "Held transaction for too long (burner.cpp:20): "));

  // A writer that waits while another holds the lock and keeps a processor
  // busy names where that other block began.
  DatabaseConfig* cfg = config.get();
  std::promise<void> holding;
  auto holder = std::async(std::launch::async, [cfg, &holding] {
    Database::InstallConfig(cfg);
    Database mine;
    mine.runTransaction("holder.cpp", 30, [&] {
      *mine.get() << "insert into t values (3)";
      holding.set_value();
      zarn_test::UseProcessorFor(200ms);
    });
  });
  holding.get_future().wait();
  db.runTransaction("waiter.cpp", 40, [&] { *db.get() << "insert into t values (4)"; });
  holder.get();
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "to start a transaction on waiter.cpp:40"));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "Transaction that was running was started on thread "));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, " at holder.cpp:30"));
  EXPECT_EQ(4, rows(db));
}

// Post-commit work sees the transaction ended, and its failures cannot undo or
// misreport what was committed.
TEST_F(TransactionTest, CallbacksRunAfterTheTransactionHasEndedAndTheirErrorsAreOnlyLogged)
{
  Database db;
  std::vector<std::string> ran;
  EXPECT_NO_THROW(db.runTransaction("writer.cpp", 40, [&] {
    *db.get() << "insert into t values (1)";
    ASSERT_TRUE(db.isInsideTransaction());
    db.callAfterCommit(Callback([&] {
      ran.push_back(Database::IsInsideTransaction() ? "inside" : "after");
      EXPECT_TRUE(lockIsFree());
    }));
    db.callAfterCommit(Callback([&] { throw std::runtime_error("observer failed"); }));
    db.callAfterCommit(Callback([&] { ran.push_back("third"); }));
  }));
  EXPECT_EQ((std::vector<std::string>{"after", "third"}), ran);
  EXPECT_EQ(1, rows(db));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "observer failed"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "Exception inside transaction"));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "Failed to roll back"));
}

TEST_F(TransactionTest, RolledBackCallbacksNeverRun)
{
  Database db;
  int runs = 0;
  EXPECT_THROW(db.runTransaction(__FILE__, __LINE__,
                                 [&] {
                                   db.callAfterCommit(Callback([&] { ++runs; }));
                                   throw std::runtime_error("fail");
                                 }),
               std::runtime_error);
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << "insert into t values (1)"; });
  EXPECT_EQ(0, runs);
}

TEST_F(TransactionTest, NestedHandleTakesPartInTheOpenTransaction)
{
  // Made first, the non-shared handle leases a session of its own.
  Database bystander(nullptr, Database::NonShared);
  Database outer;
  ASSERT_NE(bystander.get(), outer.get());
  int runs = 0;
  EXPECT_FALSE(outer.isInsideTransaction());
  outer.runTransaction(__FILE__, __LINE__, [&] {
    Database inner;
    EXPECT_TRUE(outer.isInsideTransaction());
    EXPECT_TRUE(inner.isInsideTransaction());
    EXPECT_FALSE(bystander.isInsideTransaction());
    inner.callAfterCommit(Callback([&] { ++runs; }));
    EXPECT_EQ(0, runs);
  });
  EXPECT_EQ(1, runs);
  EXPECT_FALSE(outer.isInsideTransaction());
}

namespace
{
// The size of the main database file: it grows only when a checkpoint copies
// the WAL's pages into it.
std::uintmax_t MainFileSize(const std::string& path)
{
  return boost::filesystem::file_size(path);
}

// A configuration whose commits note the main file's size the moment SQLite
// has committed, while the write lock is still held.
class CheckpointWatchingConfig : public CountingConfig
{
public:
  void sessionCommit(soci::session& sql) override
  {
    CountingConfig::sessionCommit(sql);
    sizeAtCommit = MainFileSize(path);
  }
  std::string path;
  std::uintmax_t sizeAtCommit = 0;
};

// Enough rows of a kilobyte each to take the WAL past 1,000 pages.
const char* const kFillWal = "insert into t select randomblob(1000) from "
                             "(with recursive n(i) as (select 1 union all select i + 1 from n where i < 4500) "
                             "select i from n)";
} // namespace

TEST_F(TransactionTest, AFullWalIsCheckpointedOffTheCommittingThreadNotUnderTheLock)
{
  scope.reset();
  auto watching = std::make_unique<CheckpointWatchingConfig>();
  DatabaseConfigScope watchingScope(*watching);
  watching->path = sandbox.dir().file("tmp/tx.db");
  Database db;
  const std::uintmax_t before = MainFileSize(watching->path);

  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << kFillWal; });

  // The commit itself left the pages in the WAL: no checkpoint ran while the
  // other threads waited for the lock.
  EXPECT_EQ(before, watching->sizeAtCommit);
  EXPECT_TRUE(lockIsFree());
  // The checkpointing thread copied them into the database.
  watching->finishCheckpoints();
  EXPECT_GT(MainFileSize(watching->path), before + 4000 * 1000);

  // It starts again for the next full log, and the configuration's end stops it.
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << kFillWal; });
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << kFillWal; });
  watching->finishCheckpoints();
  EXPECT_GT(MainFileSize(watching->path), before + 3 * 4000 * 1000);
}

TEST_F(TransactionTest, AFullWalLeftByAStatementOutsideAnyBlockIsCheckpointedAtOnce)
{
  Database db;
  const std::string path = sandbox.dir().file("tmp/tx.db");
  const std::uintmax_t before = MainFileSize(path);
  *db.get() << kFillWal;
  Database::GetConfig()->finishCheckpoints();
  EXPECT_GT(MainFileSize(path), before + 4000 * 1000);
}

namespace
{
// Another connection to the library that reads, as the analysis threads do:
// each read holds a snapshot that keeps the WAL from starting over.
class Reader
{
public:
  explicit Reader(const std::string& path)
  {
    sqlite3_open_v2(path.c_str(), &m_handle, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Reader()
  {
    sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(m_handle);
  }
  // Ends the snapshot held (if any) and takes one of everything committed.
  void readAgain()
  {
    sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr);
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(m_handle, "BEGIN; SELECT count(*) FROM t", nullptr, nullptr, nullptr));
  }

private:
  sqlite3* m_handle = nullptr;
};
} // namespace

TEST_F(TransactionTest, WhileReadersHoldTheWalCheckpointsWaitForAThousandNewPages)
{
  Database db;
  const std::string path = sandbox.dir().file("tmp/tx.db");
  const char* const kFewRows = "insert into t select randomblob(1000) from "
                               "(with recursive n(i) as (select 1 union all select i + 1 from n where i < 20) "
                               "select i from n)";
  // A small commit starts the WAL over; the reader's snapshot then needs it,
  // so it cannot start over again while the reader reads.
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << kFewRows; });
  Reader reader(path);
  reader.readAgain();
  // Past the mark: checkpointed (up to what the reader still needs).
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << kFillWal; });
  Database::GetConfig()->finishCheckpoints();
  reader.readAgain();
  const std::uintmax_t before = MainFileSize(path);

  // Small commits while the WAL stays past the mark copy nothing: each would
  // have cost a checkpoint (and its fsyncs), the first copying the whole fill
  // the reader has seen since.
  for (int i = 0; i < 5; ++i)
  {
    db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << kFewRows; });
    reader.readAgain();
  }
  Database::GetConfig()->finishCheckpoints();
  EXPECT_EQ(before, MainFileSize(path));

  // A thousand pages later the checkpoint comes.
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << kFillWal; });
  Database::GetConfig()->finishCheckpoints();
  EXPECT_GT(MainFileSize(path), before + 4000 * 1000);
}

TEST_F(TransactionTest, AWalThatCommitsWithoutPauseKeepAddingToStartsOverRatherThanGrowOn)
{
  Database db;
  const std::string wal = sandbox.dir().file("tmp/tx.db") + "-wal";
  // 8,000 rows of a kilobyte; rewriting them all commits some 2,000 pages.
  db.runTransaction(__FILE__, __LINE__, [&] {
    *db.get() << "insert into t select randomblob(1000) from "
                 "(with recursive n(i) as (select 1 union all select i + 1 from n where i < 8000) "
                 "select i from n)";
  });
  // Commit after commit, as a scan does: each checkpoint copies a log that
  // the next commit is already adding to, so none of them copies it whole.
  const int kCommits = 25;
  std::uintmax_t largest = 0;
  for (int i = 0; i < kCommits; ++i)
  {
    db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << "update t set a = randomblob(1000)"; });
    largest = std::max(largest, boost::filesystem::file_size(wal));
  }
  Database::GetConfig()->finishCheckpoints();
  // Some 50,000 pages were committed; the log started over well before.
  EXPECT_LT(largest, std::uintmax_t(4) * DatabaseConfig::kLogRestartPages * 4096);
  EXPECT_EQ(8000, rows(db));
}
