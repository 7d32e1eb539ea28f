#pragma once
// A database of one table for the tests of write transactions: a
// configuration that counts what reaches SQLite and can refuse commits, and
// callbacks that record their runs.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseCallback.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
inline const auto kMustHappen = std::chrono::seconds(20);
inline const auto kMustNotHappen = std::chrono::milliseconds(200);

// A configuration that counts what reaches SQLite and can refuse commits.
class CountingConfig : public DatabaseConfig
{
public:
  CountingConfig() : DatabaseConfig(4, "tx.db", "", false, "/tx", "tx") {}

  void sessionBegin(soci::session& sql) override
  {
    ++begins;
    DatabaseConfig::sessionBegin(sql);
  }
  void sessionCommit(soci::session& sql) override
  {
    ++commitAttempts;
    if (refuseCommits > 0)
    {
      --refuseCommits;
      throw soci::soci_error("database is locked");
    }
    if (failCommitsLikeAFullDisk)
    {
      // SQLite rolls a transaction back itself when the disk is full.
      sql << "ROLLBACK";
      throw soci::soci_error("database or disk is full");
    }
    DatabaseConfig::sessionCommit(sql);
  }
  // As the library's configuration is: it reports write blocks held too long.
  bool verbose() const override { return verboseLog; }

  std::atomic<int> begins{0};
  std::atomic<int> commitAttempts{0};
  int refuseCommits = 0;
  bool failCommitsLikeAFullDisk = false;
  bool verboseLog = false;
};

class TransactionTest : public ::testing::Test
{
protected:
  TransactionTest()
  {
    Database::EnableTestMode();
    zarn_test::MakeSqliteFile(sandbox.dir().file("tmp/tx.db"), "CREATE TABLE t (a integer);");
    config = std::make_unique<CountingConfig>();
    scope = std::make_unique<DatabaseConfigScope>(*config);
    config->setTransactionRetryWait([this](int tries) { waits.push_back(tries); });
  }

  int rows(const Database& db)
  {
    int count = -1;
    *db.get() << "select count(*) from t", soci::into(count);
    return count;
  }

  // Whether another thread can take the write lock now.
  bool lockIsFree()
  {
    DatabaseConfig* cfg = config.get();
    return std::async(std::launch::async, [cfg] {
             bool locked = cfg->transactionMonitor.try_lock();
             if (locked)
               cfg->transactionMonitor.unlock();
             return locked;
           })
      .get();
  }

  zarn_test::DatabaseSandbox sandbox;
  std::unique_ptr<CountingConfig> config;
  std::unique_ptr<DatabaseConfigScope> scope;
  std::vector<int> waits;
};

class RecordingCallback : public DatabaseCallback
{
public:
  explicit RecordingCallback(std::function<void()> body) : m_body(std::move(body)) {}
  void execute() override { m_body(); }

private:
  std::function<void()> m_body;
};

inline DatabaseCallbackPtr Callback(std::function<void()> body)
{
  return std::make_shared<RecordingCallback>(std::move(body));
}
} // namespace zarn_test
