/*
 * Creates the library's configuration on first use and hands the same object to later callers.
 */
#include "Library/Database/LibraryDatabaseConfig.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<LibraryDatabaseConfig*> g_libraryConfig{nullptr};
std::mutex g_libraryConfigMutex;
} // namespace

namespace
{
// Shared by the constructor and File(), so both resolve to the same path.
const char* const kLibraryFile = "com.rizoriv.plugins.library.db";
} // namespace

LibraryDatabaseConfig::LibraryDatabaseConfig()
  : DatabaseConfig(20, kLibraryFile, "", false, "/library", "com.rizoriv.plugins.library")
{
}

std::string LibraryDatabaseConfig::File()
{
  return PathOf(kLibraryFile);
}

LibraryDatabaseConfig* LibraryDatabaseConfig::Get()
{
  // The acquire pairs with the release below, so a thread that sees the pointer also sees the
  // finished object.
  if (LibraryDatabaseConfig* config = g_libraryConfig.load(std::memory_order_acquire))
    return config;
  std::lock_guard<std::mutex> lock(g_libraryConfigMutex);
  // Checked again under the lock, as another thread may have built it meanwhile.
  if (!g_libraryConfig.load(std::memory_order_relaxed))
    g_libraryConfig.store(new LibraryDatabaseConfig(), std::memory_order_release);
  return g_libraryConfig.load(std::memory_order_relaxed);
}
