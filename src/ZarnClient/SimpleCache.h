#pragma once
// A small process-wide cache of shared values with a fixed lifetime per entry.
//
// Thread safety: one mutex guards the whole map; find and insert hold it for
// their whole run and the purge runs inside find's hold. Values are shared
// pointers, so a value handed out stays valid after its entry goes.
//
// An entry lives m_timeoutSec seconds from its insertion. A hit does not
// extend it: a reply that is asked for all the time would otherwise never be
// fetched again, and a change on the server would never be seen.

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

template <typename TValue>
struct SimpleCacheEntry
{
  SimpleCacheEntry() : cacheTime(std::time(nullptr)) {}
  SimpleCacheEntry(const TValue& v, time_t now) : cacheTime(now), value(v) {}

  time_t cacheTime; // seconds since the epoch of the insertion
  TValue value;
};

template <typename TKey, typename TValue>
class SimpleCache
{
public:
  // Seconds since the epoch; replaceable so that tests need not wait.
  typedef std::function<time_t()> Clock;
  typedef std::map<TKey, SimpleCacheEntry<TValue>> SimpleCacheMap;

  // purgeAfterGets: every that many finds, expired entries are dropped (0: never).
  SimpleCache(int timeoutSec, int purgeAfterGets)
      : m_timeoutSec(timeoutSec), m_purgeAfterGets(purgeAfterGets), m_clock(&SimpleCache::SystemTime)
  {
  }
  SimpleCache(const SimpleCache&) = delete;
  SimpleCache& operator=(const SimpleCache&) = delete;

  // True and value filled on a live hit. An expired entry is a miss and stays
  // until it is replaced or purged.
  bool find(const TKey& key, TValue& value)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_purgeAfterGets > 0 && ++m_getCount >= m_purgeAfterGets)
    {
      m_getCount = 0;
      purge();
    }
    auto it = m_cache.find(key);
    if (it == m_cache.end() || isCacheEntryExpired(it->second))
      return false;
    value = it->second.value;
    return true;
  }

  // Replaces any entry of the key; the lifetime starts now.
  void insert(const TKey& key, const TValue& value)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cache[key] = SimpleCacheEntry<TValue>(value, m_clock());
  }

  // Entries held, expired ones included.
  size_t size() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cache.size();
  }

  void clear()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cache.clear();
    m_getCount = 0;
  }

  // An empty clock restores the system clock.
  void setClock(Clock clock)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock ? std::move(clock) : Clock(&SimpleCache::SystemTime);
  }

private:
  static time_t SystemTime() { return std::time(nullptr); }

  // An entry exactly m_timeoutSec seconds old is still live.
  bool isCacheEntryExpired(const SimpleCacheEntry<TValue>& entry) const
  {
    return entry.cacheTime + m_timeoutSec < m_clock();
  }

  // Runs under m_mutex, held by find.
  void purge()
  {
    std::vector<TKey> expired;
    for (const auto& entry : m_cache)
      if (isCacheEntryExpired(entry.second))
        expired.push_back(entry.first);
    for (const auto& key : expired)
      m_cache.erase(key);
  }

  mutable std::mutex m_mutex;
  int m_timeoutSec;
  int m_getCount = 0;
  int m_purgeAfterGets;
  SimpleCacheMap m_cache;
  Clock m_clock;
};
