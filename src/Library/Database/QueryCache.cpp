/*
 * Keeps listings under a text key, with one mutex around the bounded list. get and put build that
 * key from the same five arguments, so a listing is found again until it is displaced or cleared.
 */
#include "Library/Database/QueryCache.h"

#include "Library/Database/MRUList.h"

QueryCacheEntry::QueryCacheEntry() : m_guts(std::make_shared<QueryCacheEntryGuts>()) {}

QueryCache::QueryCache(std::size_t size) : m_queryCache(new MRUList<QueryCacheEntry>(size)) {}

// Defined here, where MRUList is complete: unique_ptr needs the full type to delete it.
QueryCache::~QueryCache() = default;

std::string QueryCache::buildKey(int type, const std::string& cond, const std::string& order,
                                 const std::string& group, int accountId)
{
  // Type 1, condition "a", order "b", no group and account 2 give "1-a-b--2-".
  return std::to_string(type) + "-" + cond + "-" + order + "-" + group + "-" + std::to_string(accountId) + "-";
}

bool QueryCache::get(int type, const std::string& cond, const std::string& order, const std::string& group,
                     int accountId, QueryCacheEntry& entry)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queryCache->find(buildKey(type, cond, order, group, accountId), entry);
}

void QueryCache::put(int type, const std::string& cond, const std::string& order, const std::string& group,
                     int accountId, QueryCacheEntry& entry)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // The key is set before the insert because the list indexes by it; the stored copy shares the
  // caller's body.
  entry.setKey(buildKey(type, cond, order, group, accountId));
  m_queryCache->insert(entry);
}

void QueryCache::clear()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queryCache->clear();
}
