#pragma once
// The cache of paged item listings that each database configuration owns.

#include <cstddef>
#include <mutex>

class QueryCache
{
public:
  explicit QueryCache(std::size_t capacity) : m_capacity(capacity) {}

  std::size_t capacity() const { return m_capacity; }
  void clear();

private:
  std::size_t m_capacity;
  std::mutex m_mutex;
};
