#include "Library/Database/MetadataCounterCache.h"

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Server/ServerNotifications.h"

MetadataCounterCache* MetadataCounterCache::Get()
{
  return &Database::GetConfig()->counterCache;
}

void MetadataCounterCache::clear()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_metadataTotalGrandchildren.clear();
  m_metadataViewedGrandchildren.clear();
  m_metadataTotalChildren.clear();
  // Only appends to the notification queue, so holding the mutex is cheap and
  // keeps the flushes in the order of the clears.
  COCOA_FlushMetadataCounterCache();
}
