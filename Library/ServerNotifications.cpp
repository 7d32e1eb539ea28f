/*
 * Keeps requests for the server in one mutex-guarded queue. Senders append URLs at the back; a
 * taker copies the whole queue and empties it under the same lock, so no request is lost or taken
 * twice.
 */
#include "Library/ServerNotifications.h"

#include <deque>
#include <mutex>

namespace
{
std::mutex g_queueMutex;
std::deque<std::string> g_queue;
const char* const kLoopbackRoot = "http://127.0.0.1:31900";
} // namespace

void COCOA_SendMessage(const std::string& url)
{
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_queue.push_back(url);
}

void COCOA_FlushMetadataCounterCache()
{
  COCOA_SendMessage(std::string(kLoopbackRoot) + "/:/metadata/flushMetadataCounterCache");
}

std::vector<std::string> COCOA_TakeQueuedMessages()
{
  std::lock_guard<std::mutex> lock(g_queueMutex);
  std::vector<std::string> taken(g_queue.begin(), g_queue.end());
  g_queue.clear();
  return taken;
}
