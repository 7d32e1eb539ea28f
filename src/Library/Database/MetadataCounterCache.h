#pragma once
// Counts of the children and grandchildren of metadata items. The scanner never
// fills it; what matters is clear(), which also asks the running server to drop
// its own counters after a write that can change them.

#include <map>
#include <mutex>

class MetadataCounterCache
{
public:
  // The cache of the calling thread's database configuration.
  static MetadataCounterCache* Get();

  void clear();

private:
  std::map<int, int> m_metadataTotalGrandchildren;
  std::map<int, std::map<int, int>> m_metadataViewedGrandchildren;
  std::map<int, int> m_metadataTotalChildren;
  std::mutex m_mutex;
};
