#pragma once
// Notifications to the running server: every change the scanner makes to the
// library is told to the server as one loopback GET below "/:/metadata/".
//
// Callers on any thread only queue work: g_cocoaMessageWorker (one thread)
// sends the requests strictly in queue order, so the library code never waits
// for the network. The worker is woken once per burst, not once per
// notification: it sends whatever has queued up by the time it runs, and
// what queues meanwhile, before it waits again. Failed requests are logged by
// the HTTP client, never retried, never reported back.
//
// Creations and deletions can be batched: while a batch is open, items are
// collected and sent fifteen per request, the rest when the batch is flushed.
// The batch state is guarded by one non-recursive lock taken by every public
// batch operation; the threshold flush inside a per-item call therefore goes
// through an unlocked inner flush.

#include <ctime>
#include <functional>
#include <string>

// Queues one GET of a full URL (an empty one is ignored); returns at once.
void COCOA_SendMessage(const std::string& url);
// While the calling thread holds library writes that are not committed yet,
// its notifications wait: the server reads the rows they name. From the hold
// on, what the thread sends is kept aside; the release queues it, in order.
// Other threads' notifications are not held.
void COCOA_HoldNotifications();
void COCOA_ReleaseNotifications();
// Performs one GET with the local headers (runs on the worker thread).
void COCOA_SendMessageWorker(const std::string& url);

void COCOA_CreationBatchStart(int librarySectionID);
void COCOA_DestructionBatchStart(int librarySectionID);
// Sends the collected creations under this section; batching stays on. While a
// write transaction is open the last item is held back for the next batch, as
// the server could not yet read it.
void COCOA_CreationBatchFlush(int librarySectionID);
// Tells whether the calling thread has a write transaction open. The database
// layer installs it when it configures SQLite; without a database no
// transaction can be open, so until then nothing is held back.
void COCOA_SetTransactionProbe(std::function<bool()> probe);
// Sends the collected deletions under this section and ends batching.
void COCOA_DestructionBatchFlush(int librarySectionID);

void COCOA_OnMetadataItemCreated(int librarySectionID, int metadataItemID, int metadataType);
void COCOA_OnMetadataItemDeleted(int librarySectionID, int metadataItemID, int metadataType, int parentItemID,
                                 int rootItemID);

// The library model's one entry point: state 0 is a creation, 9 a deletion,
// any other state a state change sent at once.
void LibraryTimeline_ChangeItemState(int librarySectionID, int metadataItemID, int metadataType, int state,
                                     const std::string& metadataState, const std::string& mediaState,
                                     int parentMetadataItemID, int rootMetadataItemID);
void LibraryTimeline_ToggleItemActivity(int librarySectionID, int metadataItemID);
void LibraryTimeline_CullTimeline(int librarySectionID, time_t sinceTime);
void COCOA_FlushMetadataCounterCache();
// Progress texts go out at most once per 100 ms: a newer text replaces one
// that waits, and the newest is always sent (at the latest by the drain).
void COCOA_UpdateProgressMessage(const std::string& msg);

// Hooks without effect on this platform.
void COCOA_ShowNotification(const std::string& title, const std::string& description,
                            const std::string& notificationName);
std::string COCOA_GetSystemPreferredLanguage();
void PROGRESS_DisplayDialog(const char* message);
void PROGRESS_UpdateProcess(int percentComplete);
void NotifyMediaUrlChanged(const std::string& name, const std::string& oldURL, const std::string& newURL, int width,
                           int height, bool copy);

// For the end of the program: sends what the open batches still hold (each
// under the section of its last item, nothing held back), then waits until
// every queued notification has been sent, in order. The worker stays usable.
// When no notification goes out for 10 s the server counts as down
// (HostCircuitBreaker): the rest fail at once instead of each waiting 90 s.
void COCOA_DrainMessages();

// Replaces the delivery of queued requests (tests capture them instead of
// sending them); an empty sender restores the HTTP GET. Returns the previous
// sender. The sender runs on the worker thread.
typedef std::function<void(const std::string& url)> CocoaMessageSender;
CocoaMessageSender COCOA_SetMessageSender(CocoaMessageSender sender);
