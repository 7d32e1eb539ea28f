#pragma once
// Notifications to the running server, sent in queue order by one worker.

#include <string>
#include <vector>

// Queues a request of the server's loopback interface (a full URL).
void COCOA_SendMessage(const std::string& url);
// Asks the server to drop its metadata counter cache.
void COCOA_FlushMetadataCounterCache();

// The requests queued and not yet handed to the sender, oldest first; taking
// them removes them from the queue.
std::vector<std::string> COCOA_TakeQueuedMessages();
