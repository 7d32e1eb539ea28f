/*
 * Checks when list observers hear of added, removed and updated items: at once outside a
 * transaction, after the commit inside one, and not at all after a rollback. Recorder observers
 * write each call as a line of text into the log vector of the fixture, so a test compares whole
 * sequences of calls. The fixture registers one observer, named "o", before each test body runs.
 */
#include "Library/Database/ListObservable.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include "tests/support/DatabaseSandbox.h"

namespace
{
struct Section
{
  explicit Section(int i) : id(i) {}
  int id;
};
typedef std::shared_ptr<Section> SectionPtr;

class Recorder : public ListObserver<Section>
{
public:
  explicit Recorder(std::vector<std::string>& log, const std::string& name) : m_log(log), m_name(name) {}
  void onAdd(const SectionPtr& s) override { m_log.push_back(m_name + " add " + std::to_string(s->id)); }
  void onRemove(const SectionPtr& s) override { m_log.push_back(m_name + " remove " + std::to_string(s->id)); }
  void onUpdate(const SectionPtr& s) override { m_log.push_back(m_name + " update " + std::to_string(s->id)); }

private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

class ListObservableTest : public ::testing::Test
{
protected:
  // Members are built in declaration order, so log exists before the Recorder that keeps a
  // reference to it.
  ListObservableTest() : observer(std::make_shared<Recorder>(log, "o")) { observable.registerObserver(observer); }

  zarn_test::DatabaseSandbox sandbox;
  std::vector<std::string> log;
  ListObservable<Section> observable;
  std::shared_ptr<Recorder> observer;
  SectionPtr one = std::make_shared<Section>(1);
  SectionPtr two = std::make_shared<Section>(2);
};
} // namespace

TEST_F(ListObservableTest, OutsideATransactionEveryObserverHearsAtOnce)
{
  auto second = std::make_shared<Recorder>(log, "p");
  observable.registerObserver(second);
  // Registering the same observer twice must not double its calls: the expected log holds "p add
  // 1" once.
  observable.registerObserver(second);
  Database db;
  observable.notifyAdd(db, one);
  observable.notifyRemove(db, two);
  // Sorting leaves the order in which observers are called out of the comparison.
  std::sort(log.begin(), log.end());
  EXPECT_EQ((std::vector<std::string>{"o add 1", "o remove 2", "p add 1", "p remove 2"}), log);
}

TEST_F(ListObservableTest, WithoutObserversNothingIsQueued)
{
  // The fixture still holds the observer, so a call that reached it by mistake would show in the
  // log.
  observable.deregisterObserver(observer);
  Database db;
  db.runTransaction(__FILE__, __LINE__, [&] { observable.notifyAdd(db, one); });
  EXPECT_TRUE(log.empty());
}

TEST_F(ListObservableTest, ReportsInsideATransactionWaitForTheCommitInOrder)
{
  Database db;
  db.runTransaction(__FILE__, __LINE__, [&] {
    observable.notifyAdd(db, one);
    observable.notifyUpdate(db, two);
    // A deregistered observer still gets what was reported before.
    observable.deregisterObserver(observer);
    EXPECT_TRUE(log.empty());
  });
  EXPECT_EQ((std::vector<std::string>{"o add 1", "o update 2"}), log);
}

// A report made through a nested handle belongs to the same transaction as one
// made through the handle that opened it: held until the commit, dropped on a
// rollback.
TEST_F(ListObservableTest, ReportsThroughANestedHandleAreHeldUntilCommitAndDroppedOnRollback)
{
  Database db;
  db.runTransaction(__FILE__, __LINE__, [&] {
    Database nested;
    observable.notifyAdd(nested, one);
    EXPECT_TRUE(log.empty());
  });
  EXPECT_EQ(std::vector<std::string>{"o add 1"}, log);

  log.clear();
  // The inner transaction ends normally, yet its report must wait for the outer one, which throws
  // and rolls back.
  EXPECT_THROW(db.runTransaction(__FILE__, __LINE__,
                                 [&] {
                                   Database nested;
                                   nested.runTransaction(__FILE__, __LINE__,
                                                         [&] { observable.notifyRemove(nested, two); });
                                   throw std::runtime_error("undo");
                                 }),
               std::runtime_error);
  // An empty transaction that commits would deliver a report left queued by the rollback.
  db.runTransaction(__FILE__, __LINE__, [&] {});
  EXPECT_TRUE(log.empty());
}
