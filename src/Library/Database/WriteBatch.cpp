/*
 * Ties a batch to the thread's database configuration: the constructor claims the gathering state
 * there under the transaction lock, commits go through the database handle, and the destructor
 * commits and gives the claim up. A thread-local pointer to the innermost gathering batch serves
 * the static calls. A batch that gathers nothing leaves both alone, and its methods return at
 * once.
 */
#include "Library/Database/WriteBatch.h"

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Log.h"

namespace
{
thread_local WriteBatch* t_current = nullptr;
} // namespace

WriteBatch::WriteBatch(const Database& db, std::chrono::milliseconds span) : m_db(db), m_span(span)
{
  DatabaseConfig* config = Database::GetConfig();
  std::lock_guard<WriteLock> lock(config->transactionMonitor);
  if (config->m_gathering.thread || config->isInsideTransaction)
    return;
  config->m_gathering.thread = GetThreadID();
  config->m_gathering.lostBlocks = 0;
  m_gathering = true;
  // Batches of different databases can nest on one thread; the destructor puts this one back, so
  // they must end in reverse order.
  m_outer = t_current;
  t_current = this;
}

WriteBatch::~WriteBatch()
{
  if (!m_gathering)
    return;
  commit();
  DatabaseConfig* config = Database::GetConfig();
  {
    std::lock_guard<WriteLock> lock(config->transactionMonitor);
    // Blocks end inside the batch's scope, so the commit above found none
    // open and ended the transaction, or lost it.
    if (config->m_gathering.session)
      Log::Out(LOG_LEVEL_ERROR, "A batch of writes ends with a write block still open.");
    else
      config->m_gathering.thread = nullptr;
  }
  t_current = m_outer;
}

void WriteBatch::commitIfDue()
{
  if (!m_gathering)
    return;
  const DatabaseConfig::Gathering& batch = Database::GetConfig()->m_gathering;
  // The span counts from openedAt, and a batch without a session has nothing to commit.
  if (batch.session && std::chrono::steady_clock::now() - batch.openedAt >= m_span)
    commit();
}

bool WriteBatch::commit()
{
  if (!m_gathering)
    return true;
  return m_db.commitGathered(__FILE__, __LINE__);
}

bool WriteBatch::holding() const
{
  return m_gathering && Database::GetConfig()->m_gathering.session != nullptr;
}

int WriteBatch::lostBlocks() const
{
  return m_gathering ? Database::GetConfig()->m_gathering.lostBlocks : 0;
}

void WriteBatch::CommitCurrentIfDue()
{
  if (t_current)
    t_current->commitIfDue();
}

void WriteBatch::CommitCurrent()
{
  if (t_current)
    t_current->commit();
}

bool WriteBatch::CurrentHolding()
{
  return t_current && t_current->holding();
}
