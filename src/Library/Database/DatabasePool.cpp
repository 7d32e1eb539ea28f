/*
 * Takes all sessions of the pool by constructing one Database per slot, and gives them back when
 * destroyed, after an optional probe query on each.
 */
#include "Library/Database/DatabasePool.h"

#include <cassert>
#include <mutex>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Log.h"

namespace
{
std::mutex g_poolCaptureMutex;
}

DatabasePool::DatabasePool(bool checkConnections) : m_checkConnections(checkConnections)
{
  // One capture at a time: two running together could each hold some sessions and wait forever for
  // the rest.
  std::lock_guard<std::mutex> lock(g_poolCaptureMutex);
  std::size_t size = Database::GetPoolSize();
  m_dbs.resize(size);
  // With a size of 3, slots 1 and 2 are filled here and slot 0 last. Writing i + 1 < size keeps a
  // size of 0 from wrapping around.
  for (std::size_t i = 0; i + 1 < size; ++i)
  {
    m_dbs[i + 1] = std::make_shared<Database>(nullptr, Database::NonShared);
    Log::Out(LOG_LEVEL_DEBUG, "Captured session %zu.", i);
  }
  if (size > 0)
  {
    m_dbs[0] = std::make_shared<Database>(nullptr, Database::Normal);
    Log::Out(LOG_LEVEL_DEBUG, "Captured session %zu.", size - 1);
  }
  assert(Database::AllSessionsAllocated(GetThreadID()));
}

DatabasePool::~DatabasePool()
{
  if (m_checkConnections)
    executeOnAllQuietly("select * from metadata_items limit 1");
  for (auto& db : m_dbs)
    db.reset();
}

void DatabasePool::executeOnAllQuietly(const std::string& sql)
{
  for (auto& db : m_dbs)
  {
    if (!db || !db->get())
      continue;
    try
    {
      *db->get() << sql;
    }
    catch (const std::exception&)
    {
      // Probing only: a failure here is what the probe is allowed to find.
    }
  }
}
