/*
 * Wraps a function as a DatabaseCallback so that it can wait in a transaction's queue.
 */
#include "Library/Database/AfterCommit.h"

#include <memory>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseCallback.h"

namespace
{
class FunctionCallback : public DatabaseCallback
{
public:
  explicit FunctionCallback(std::function<void()> work) : m_work(std::move(work)) {}
  void execute() override { m_work(); }

private:
  std::function<void()> m_work;
};
} // namespace

void AfterCommit::Run(const Database& db, const std::function<void()>& work)
{
  // A standard exception from work reaches the caller when run at once; queued, it is only logged.
  if (db.isInsideTransaction())
    db.callAfterCommit(std::make_shared<FunctionCallback>(work));
  else
    work();
}
