#include "Library/Server/ServerNotifications.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "CommonNetwork.h"
#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"
#include "HostCircuitBreaker.h"
#include "HttpClient.h"
#include "HttpPipeline.h"
#include "UnicodeUtils.h"

namespace
{
const size_t kBatchSize = 15;
const int kNotificationTimeout = 90;
// How long the drain at the end of a run waits for the next notification to
// go out before it takes the server for down.
const std::chrono::seconds kDrainStall(10);
// Notifications sent so far (by the worker), for the drain's watch.
std::atomic<unsigned long> g_sentNotifications{0};

typedef std::vector<std::string> StringList;

// Batch state; every field is read and changed only under batchLock.
std::mutex batchLock;
StringList createdItemIDs;
StringList createdItemTypes;
bool isBatchingCreate = false;
StringList destroyedItemIDs;
StringList destroyedItemTypes;
StringList destroyedParentItemIDs;
StringList destroyedRootItemIDs;
bool isBatchingDestroy = false;
// Installed by the database layer; read and set under batchLock.
std::function<bool()> transactionProbe;
// Sections of the last batched items, for the flush at the end of the program.
int lastCreatedSectionID = 0;
int lastDestroyedSectionID = 0;

// Progress texts: the newest one not yet sent, whether a request for it is
// in the worker's queue, or held back until the interval has passed.
const std::chrono::milliseconds kProgressInterval(100);
std::mutex progressLock;
std::string pendingProgressUrl;
bool progressQueued = false;
bool progressHeld = false;
bool progressEverScheduled = false;
std::chrono::steady_clock::time_point lastProgressScheduled;

// Notifications waiting for the worker, in queue order. The worker is woken
// once per burst rather than once per notification: the first one queued
// schedules a drain, and the drain sends everything that has queued up by
// the time it runs (and what queues meanwhile) before it ends. An empty
// entry stands for the newest progress text at the moment the worker takes
// it.
std::mutex queueLock;
std::vector<std::string> queuedUrls;
bool drainScheduled = false;

void SendQueued();

// Expects queueLock to be held.
void ScheduleDrainLocked()
{
  if (drainScheduled || queuedUrls.empty())
    return;
  drainScheduled = true;
  g_cocoaMessageWorker.schedule(&SendQueued);
}

// The notifications the calling thread holds back (COCOA_HoldNotifications).
thread_local bool t_holding = false;
thread_local std::vector<std::string> t_held;

void Enqueue(std::string url)
{
  std::lock_guard<std::mutex> lock(queueLock);
  queuedUrls.push_back(std::move(url));
  ScheduleDrainLocked();
}

// Expects progressLock to be held.
void ScheduleProgressLocked()
{
  progressQueued = true;
  progressHeld = false;
  Enqueue(std::string());
}

// The progress text a queued marker stands for, taken now; empty when a
// marker before it took the text already.
std::string TakePendingProgress()
{
  std::string url;
  std::lock_guard<std::mutex> lock(progressLock);
  url.swap(pendingProgressUrl);
  progressQueued = false;
  return url;
}

CocoaMessageSender CurrentSender();

// A burst of several notifications travels pipelined over one connection;
// one alone, or any while a test captures them, goes the usual way.
void SendBatch(const std::vector<std::string>& urls)
{
  if (urls.size() == 1 || CurrentSender())
  {
    for (const std::string& url : urls)
      COCOA_SendMessageWorker(url);
    return;
  }
  HttpPipeline::GetInOrder(urls, kNotificationTimeout, HttpClient::GetLocalHeaders(),
                           [](size_t, long) { ++g_sentNotifications; });
}

void SendQueued()
{
  // Hands the drain on if a send throws, so that what stays queued is not
  // stranded behind a drain that never runs again.
  struct Rearm
  {
    bool done = false;
    ~Rearm()
    {
      if (done)
        return;
      std::lock_guard<std::mutex> lock(queueLock);
      drainScheduled = false;
      ScheduleDrainLocked();
    }
  } rearm;
  std::vector<std::string> batch;
  for (;;)
  {
    batch.clear();
    {
      std::lock_guard<std::mutex> lock(queueLock);
      if (queuedUrls.empty())
      {
        drainScheduled = false;
        rearm.done = true;
        return;
      }
      batch.swap(queuedUrls);
    }
    size_t kept = 0;
    for (std::string& url : batch)
    {
      if (url.empty())
        url = TakePendingProgress();
      if (!url.empty())
        batch[kept++].swap(url);
    }
    batch.resize(kept);
    SendBatch(batch);
  }
}

std::mutex senderLock;
CocoaMessageSender messageSender;

CocoaMessageSender CurrentSender()
{
  std::lock_guard<std::mutex> lock(senderLock);
  return messageSender;
}

std::string Join(const StringList& list)
{
  std::string joined;
  for (const std::string& item : list)
  {
    if (!joined.empty())
      joined += ',';
    joined += item;
  }
  return joined;
}

void SendPath(const std::string& pathAndQuery)
{
  COCOA_SendMessage(GetLoopbackUrl(pathAndQuery, GetServerPort()));
}

void SendCreate(int section, const std::string& ids, const std::string& types)
{
  SendPath("/:/metadata/notify/create?librarySectionID=" + std::to_string(section) + "&ids=" + ids + "&types=" + types);
}

void SendDestroy(int section, const std::string& ids, const std::string& types, const std::string& parentIDs,
                 const std::string& rootIDs)
{
  SendPath("/:/metadata/notify/destroy?librarySectionID=" + std::to_string(section) + "&ids=" + ids + "&types=" +
           types + "&parentIDs=" + parentIDs + "&rootIDs=" + rootIDs);
}

// The inner operations below expect batchLock to be held by the caller.
void CreationBatchStartLocked()
{
  createdItemIDs.clear();
  createdItemTypes.clear();
  isBatchingCreate = true;
}

void DestructionBatchStartLocked()
{
  destroyedItemIDs.clear();
  destroyedItemTypes.clear();
  destroyedParentItemIDs.clear();
  destroyedRootItemIDs.clear();
  isBatchingDestroy = true;
}

bool InsideTransaction()
{
  return transactionProbe && transactionProbe();
}

void CreationBatchFlushLocked(int librarySectionID, bool holdBackUncommitted)
{
  // The newest item may belong to a transaction that is still open: the
  // server could not find it yet, so it travels with the next batch.
  bool heldBack = false;
  std::string heldID;
  std::string heldType;
  if (holdBackUncommitted && InsideTransaction() && !createdItemTypes.empty())
  {
    heldBack = true;
    heldID = createdItemIDs.back();
    heldType = createdItemTypes.back();
    createdItemIDs.pop_back();
    createdItemTypes.pop_back();
  }
  if (!createdItemIDs.empty())
    SendCreate(librarySectionID, Join(createdItemIDs), Join(createdItemTypes));
  CreationBatchStartLocked();
  if (heldBack)
  {
    createdItemTypes.push_back(heldType);
    createdItemIDs.push_back(heldID);
  }
}

void DestructionBatchFlushLocked(int librarySectionID)
{
  if (!destroyedItemIDs.empty())
    SendDestroy(librarySectionID, Join(destroyedItemIDs), Join(destroyedItemTypes), Join(destroyedParentItemIDs),
                Join(destroyedRootItemIDs));
  DestructionBatchStartLocked();
  isBatchingDestroy = false;
}
} // namespace

void COCOA_SendMessage(const std::string& url)
{
  if (url.empty())
    return; // nothing to request (and the queue's mark for a progress text)
  if (t_holding)
  {
    t_held.push_back(url);
    return;
  }
  Enqueue(url);
}

void COCOA_HoldNotifications()
{
  t_holding = true;
}

void COCOA_ReleaseNotifications()
{
  t_holding = false;
  if (t_held.empty())
    return;
  std::vector<std::string> held;
  held.swap(t_held);
  std::lock_guard<std::mutex> lock(queueLock);
  for (std::string& url : held)
    queuedUrls.push_back(std::move(url));
  ScheduleDrainLocked();
}

void COCOA_SendMessageWorker(const std::string& url)
{
  CocoaMessageSender sender = CurrentSender();
  if (sender)
    sender(url);
  else
    HttpClient::Get(url, kNotificationTimeout, HttpClient::GetLocalHeaders(), nullptr, nullptr, true, "", "", "", 0);
  ++g_sentNotifications;
}

CocoaMessageSender COCOA_SetMessageSender(CocoaMessageSender sender)
{
  std::lock_guard<std::mutex> lock(senderLock);
  std::swap(messageSender, sender);
  return sender;
}

void COCOA_CreationBatchStart(int)
{
  std::lock_guard<std::mutex> lock(batchLock);
  CreationBatchStartLocked();
}

void COCOA_DestructionBatchStart(int)
{
  std::lock_guard<std::mutex> lock(batchLock);
  DestructionBatchStartLocked();
}

void COCOA_SetTransactionProbe(std::function<bool()> probe)
{
  std::lock_guard<std::mutex> lock(batchLock);
  transactionProbe = std::move(probe);
}

void COCOA_CreationBatchFlush(int librarySectionID)
{
  std::lock_guard<std::mutex> lock(batchLock);
  CreationBatchFlushLocked(librarySectionID, true);
}

void COCOA_DestructionBatchFlush(int librarySectionID)
{
  std::lock_guard<std::mutex> lock(batchLock);
  DestructionBatchFlushLocked(librarySectionID);
}

void COCOA_OnMetadataItemCreated(int librarySectionID, int metadataItemID, int metadataType)
{
  std::lock_guard<std::mutex> lock(batchLock);
  if (!isBatchingCreate)
  {
    SendCreate(librarySectionID, std::to_string(metadataItemID), std::to_string(metadataType));
    return;
  }
  createdItemIDs.push_back(std::to_string(metadataItemID));
  createdItemTypes.push_back(std::to_string(metadataType));
  lastCreatedSectionID = librarySectionID;
  if (createdItemIDs.size() >= kBatchSize)
    CreationBatchFlushLocked(librarySectionID, true);
}

void COCOA_OnMetadataItemDeleted(int librarySectionID, int metadataItemID, int metadataType, int parentItemID,
                                 int rootItemID)
{
  std::lock_guard<std::mutex> lock(batchLock);
  if (!isBatchingDestroy)
  {
    SendDestroy(librarySectionID, std::to_string(metadataItemID), std::to_string(metadataType),
                std::to_string(parentItemID), std::to_string(rootItemID));
    return;
  }
  destroyedItemIDs.push_back(std::to_string(metadataItemID));
  destroyedItemTypes.push_back(std::to_string(metadataType));
  destroyedParentItemIDs.push_back(std::to_string(parentItemID));
  destroyedRootItemIDs.push_back(std::to_string(rootItemID));
  lastDestroyedSectionID = librarySectionID;
  if (destroyedItemIDs.size() >= kBatchSize)
  {
    DestructionBatchFlushLocked(librarySectionID);
    DestructionBatchStartLocked();
  }
}

void LibraryTimeline_ChangeItemState(int librarySectionID, int metadataItemID, int metadataType, int state,
                                     const std::string& metadataState, const std::string& mediaState,
                                     int parentMetadataItemID, int rootMetadataItemID)
{
  if (state == 0)
  {
    COCOA_OnMetadataItemCreated(librarySectionID, metadataItemID, metadataType);
    return;
  }
  if (state == 9)
  {
    COCOA_OnMetadataItemDeleted(librarySectionID, metadataItemID, metadataType, parentMetadataItemID,
                                rootMetadataItemID);
    return;
  }
  std::string path = "/:/metadata/notify/changeItemState?librarySectionID=" + std::to_string(librarySectionID) +
                     "&metadataItemID=" + std::to_string(metadataItemID) +
                     "&metadataType=" + std::to_string(metadataType) + "&state=" + std::to_string(state);
  if (!metadataState.empty())
    path += "&metadataState=" + metadataState;
  if (!mediaState.empty())
    path += "&mediaState=" + mediaState;
  SendPath(path);
}

void LibraryTimeline_ToggleItemActivity(int librarySectionID, int metadataItemID)
{
  SendPath("/:/metadata/notify/toggleItemActivity?librarySectionID=" + std::to_string(librarySectionID) +
           "&metadataItemID=" + std::to_string(metadataItemID));
}

void LibraryTimeline_CullTimeline(int librarySectionID, time_t sinceTime)
{
  SendPath("/:/metadata/notify/cullTimeline?librarySectionID=" + std::to_string(librarySectionID) +
           "&sinceTime=" + std::to_string(static_cast<long long>(sinceTime)));
}

void COCOA_FlushMetadataCounterCache()
{
  SendPath("/:/metadata/flushMetadataCounterCache");
}

void COCOA_UpdateProgressMessage(const std::string& msg)
{
  // A progress text is only worth showing while it is current: a scan that
  // walks thousands of unchanged folders would otherwise send one request per
  // folder. Texts are therefore sent at most once per interval: a newer text
  // replaces one that waits, and the newest is always sent, at the latest
  // when the queue is drained at the end of the program.
  std::string url = GetLoopbackUrl("/:/metadata/updateProgressMessage?message=" + UrlEncode(msg), GetServerPort());
  std::lock_guard<std::mutex> lock(progressLock);
  pendingProgressUrl = url;
  if (progressQueued)
    return;
  auto now = std::chrono::steady_clock::now();
  if (progressEverScheduled && now - lastProgressScheduled < kProgressInterval)
  {
    progressHeld = true;
    return;
  }
  lastProgressScheduled = now;
  progressEverScheduled = true;
  ScheduleProgressLocked();
}

void COCOA_ShowNotification(const std::string&, const std::string&, const std::string&)
{
}

std::string COCOA_GetSystemPreferredLanguage()
{
  return std::string();
}

void PROGRESS_DisplayDialog(const char*)
{
}

void PROGRESS_UpdateProcess(int)
{
}

void NotifyMediaUrlChanged(const std::string&, const std::string&, const std::string&, int, int, bool)
{
}

void COCOA_DrainMessages()
{
  {
    std::lock_guard<std::mutex> lock(batchLock);
    // Nothing may stay behind at the end: the batches go out whole, and the
    // creation batch stays open as it always does after a flush.
    if (!createdItemIDs.empty())
      CreationBatchFlushLocked(lastCreatedSectionID, false);
    if (isBatchingDestroy && !destroyedItemIDs.empty())
      DestructionBatchFlushLocked(lastDestroyedSectionID);
  }
  {
    std::lock_guard<std::mutex> lock(progressLock);
    if (progressHeld && !progressQueued)
      ScheduleProgressLocked();
  }
  // A server that stopped answering must not hold the end of the run for
  // the time-out of every notification (90 s each): when none has gone out
  // for a while, the server counts as down, the one waiting gives up and the
  // rest fail at once.
  std::mutex doneMutex;
  std::condition_variable doneCondition;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(doneMutex);
    unsigned long seen = g_sentNotifications.load();
    auto lastProgress = std::chrono::steady_clock::now();
    while (!doneCondition.wait_for(lock, std::chrono::seconds(1), [&] { return done; }))
    {
      const unsigned long sent = g_sentNotifications.load();
      if (sent != seen)
      {
        seen = sent;
        lastProgress = std::chrono::steady_clock::now();
      }
      else if (std::chrono::steady_clock::now() - lastProgress >= kDrainStall)
      {
        HostCircuitBreaker::Get().declareDown(GetLoopbackUrl("", GetServerPort()),
                                              "took no notification for " + std::to_string(kDrainStall.count()) +
                                                  " s");
        return;
      }
    }
  });
  g_cocoaMessageWorker.stopAndWait();
  {
    std::lock_guard<std::mutex> lock(doneMutex);
    done = true;
  }
  doneCondition.notify_one();
  watch.join();
}
