#include "Library/Database/WriteBatch.h"

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/LongRunningOperation.h"
#include "tests/Library/Database/TransactionFixture.h"
#include "tests/support/CapturedNotifications.h"

using zarn_test::Callback;
using zarn_test::HasLogLineContaining;
using zarn_test::kMustHappen;
using zarn_test::kMustNotHappen;

namespace
{
class WriteBatchTest : public zarn_test::TransactionTest
{
protected:
  int committedRows() { return zarn_test::CommittedCount(config.get(), "select count(*) from t"); }

  // One write block inserting a, which queues a callback and a notification.
  void block(const Database& db, int a, bool fail = false)
  {
    db.runTransaction(__FILE__, __LINE__, [&] {
      *db.get() << "insert into t values (" << a << ")";
      db.callAfterCommit(Callback([this, a] { ran.push_back(a); }));
      COCOA_SendMessage("http://server/notify?a=" + std::to_string(a));
      if (fail)
        throw std::runtime_error("block " + std::to_string(a) + " failed");
    });
  }

  zarn_test::CapturedNotifications notifications;
  std::vector<int> ran;
};
} // namespace

// Blocks commit together; a failed one is undone alone, with its callback.
// Until the commit nothing is seen: not the rows by another thread, not the
// notifications by the server, not the callbacks.
TEST_F(WriteBatchTest, BlocksCommitTogetherAndAFailedOneIsUndoneAlone)
{
  Database db;
  WriteBatch batch(db, std::chrono::hours(1));
  block(db, 1);
  EXPECT_THROW(block(db, 2, true), std::runtime_error);
  block(db, 3);
  *db.get() << "insert into t values (4)"; // a write outside any block joins too

  EXPECT_TRUE(batch.holding());
  EXPECT_EQ(1, config->begins.load());
  EXPECT_EQ(0, config->commitAttempts.load());
  EXPECT_EQ(0, committedRows());
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(notifications.take().empty());
  batch.commitIfDue();
  EXPECT_EQ(0, config->commitAttempts.load());

  EXPECT_TRUE(batch.commit());
  EXPECT_FALSE(batch.holding());
  EXPECT_EQ(1, config->commitAttempts.load());
  EXPECT_EQ(3, committedRows());
  int failed = -1;
  *db.get() << "select count(*) from t where a=2", soci::into(failed);
  EXPECT_EQ(0, failed);
  EXPECT_EQ((std::vector<int>{1, 3}), ran);
  // The failed block's notification had gone out at once before; it still
  // does, in its place.
  EXPECT_EQ((std::vector<std::string>{"http://server/notify?a=1", "http://server/notify?a=2",
                                      "http://server/notify?a=3"}),
            notifications.take());
  EXPECT_EQ(0, batch.lostBlocks());
  EXPECT_TRUE(lockIsFree());

  // The next block opens the next transaction.
  block(db, 5);
  EXPECT_EQ(2, config->begins.load());
}

// Another thread's block waits for the batch as for any open transaction,
// and runs once the batch has held its writes for its span.
TEST_F(WriteBatchTest, OtherThreadsWaitUntilTheBatchCommitsWhenDue)
{
  Database db;
  // Long enough that the first look, after kMustNotHappen, is early on a slow machine too.
  WriteBatch batch(db, std::chrono::seconds(1));
  block(db, 1);
  DatabaseConfig* cfg = config.get();
  auto other = std::async(std::launch::async, [cfg] {
    Database::InstallConfig(cfg);
    Database mine;
    mine.runTransaction(__FILE__, __LINE__, [&] { *mine.get() << "insert into t values (2)"; });
  });
  EXPECT_EQ(std::future_status::timeout, other.wait_for(kMustNotHappen));
  batch.commitIfDue(); // not due yet
  EXPECT_EQ(std::future_status::timeout, other.wait_for(kMustNotHappen));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  batch.commitIfDue();
  ASSERT_EQ(std::future_status::ready, other.wait_for(kMustHappen));
  EXPECT_EQ(2, committedRows());
}

// A commit that fails after SQLite rolled the transaction back (a full disk)
// loses every block gathered: the batch says how many, their callbacks never
// run, the lock is free and the next block starts afresh.
TEST_F(WriteBatchTest, ALostTransactionLosesItsBlocksAndSaysHowMany)
{
  Database db;
  WriteBatch batch(db, std::chrono::hours(1));
  block(db, 1);
  block(db, 2);
  config->failCommitsLikeAFullDisk = true;
  EXPECT_FALSE(batch.commit());
  EXPECT_EQ(2, batch.lostBlocks());
  EXPECT_FALSE(batch.holding());
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(0, committedRows());
  EXPECT_TRUE(lockIsFree());
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "The writes of 2 blocks gathered since the last commit are lost"));

  config->failCommitsLikeAFullDisk = false;
  block(db, 3);
  EXPECT_TRUE(batch.commit());
  EXPECT_EQ(1, committedRows());
  EXPECT_EQ((std::vector<int>{3}), ran);
  EXPECT_EQ(2, batch.lostBlocks());
}

// What is gathered is committed before its session goes back to the pool,
// and when the batch ends; a batch begun inside a block gathers nothing.
TEST_F(WriteBatchTest, GatheredWritesAreCommittedBeforeTheSessionIsGivenBack)
{
  Database db;
  {
    WriteBatch batch(db, std::chrono::hours(1));
    block(db, 1);
    {
      LongRunningOperation pause(db);
      EXPECT_EQ(1, committedRows());
    }
    block(db, 2);
    EXPECT_EQ(1, committedRows());
  }
  EXPECT_EQ(2, committedRows());
  EXPECT_EQ((std::vector<int>{1, 2}), ran);

  db.runTransaction(__FILE__, __LINE__, [&] {
    WriteBatch inside(db, std::chrono::hours(1));
    EXPECT_FALSE(inside.holding());
    *db.get() << "insert into t values (3)";
  });
  EXPECT_EQ(3, committedRows());
  EXPECT_EQ(3, config->begins.load());
  EXPECT_EQ(3, config->commitAttempts.load());
}
