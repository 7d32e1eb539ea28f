/*
 * Clearing takes the cache's mutex, so it waits while another thread holds it.
 */
#include "Library/QueryCache.h"

void QueryCache::clear()
{
  std::lock_guard<std::mutex> lock(m_mutex);
}
