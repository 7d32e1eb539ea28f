#pragma once
// The cache of paged item listings that each database configuration owns: for
// up to 16 recent listings (keyed by type, condition, order, group and
// account) the total and the ordered ids, so later pages of the same listing
// skip the count and id statements.
//
// Any thread may call it; every operation holds the (non-recursive) mutex for
// its whole body. Entry bodies are shared with callers and read without a
// lock: a body is filled before its entry is put and never written after.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

template <class T>
class MRUList;

struct QueryCacheEntryGuts
{
  std::size_t count = 0;
  std::vector<int> ids;
};

class QueryCacheEntry
{
public:
  QueryCacheEntry();

  std::string key() const { return m_key; }
  void setKey(const std::string& key) { m_key = key; }
  std::size_t count() const { return m_guts->count; }
  // Changes the shared body, not the entry.
  void setCount(std::size_t count) const { m_guts->count = count; }
  std::vector<int>& ids() const { return m_guts->ids; }

private:
  std::shared_ptr<QueryCacheEntryGuts> m_guts;
  std::string m_key;
};

class QueryCache
{
public:
  explicit QueryCache(std::size_t size);
  ~QueryCache();
  QueryCache(const QueryCache&) = delete;
  QueryCache& operator=(const QueryCache&) = delete;

  bool get(int type, const std::string& cond, const std::string& order, const std::string& group, int accountId,
           QueryCacheEntry& entry);
  void put(int type, const std::string& cond, const std::string& order, const std::string& group, int accountId,
           QueryCacheEntry& entry);
  void clear();

  static std::string buildKey(int type, const std::string& cond, const std::string& order, const std::string& group,
                              int accountId);

private:
  std::unique_ptr<MRUList<QueryCacheEntry>> m_queryCache;
  std::mutex m_mutex;
};
