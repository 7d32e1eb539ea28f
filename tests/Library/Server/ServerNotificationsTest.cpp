// Notifications to the running server, delivered to the stand-in server (or
// captured where only the order and content of many requests matter).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/Database/ProcessCpuTimer.h"
#include "Library/Server/ServerNotifications.h"
#include "Preferences.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::StandInServer;

namespace
{
// This is the path without a query, so a wait on it is met by any create request, whatever items
// it lists.
const std::string kCreate = "/:/metadata/notify/create";
const std::string kDestroy = "/:/metadata/notify/destroy";

// Builds the comma list expected after "ids=": Ids(100, 3) gives "100,101,102", and a count of 0
// gives an empty text.
std::string Ids(int first, int count)
{
  std::string ids;
  for (int i = 0; i < count; ++i)
    ids += (i ? "," : "") + std::to_string(first + i);
  return ids;
}

// Builds the list for a field that is the same for each item of a batch: Repeat("50", 3) gives
// "50,50,50". The lists in one request run in parallel, so count must match the one given to Ids.
std::string Repeat(const std::string& item, int count)
{
  std::string list;
  for (int i = 0; i < count; ++i)
    list += (i ? "," : "") + item;
  return list;
}

class ServerNotificationsTest : public ::testing::Test
{
protected:
  // Every notification the server saw, as sent (path and undecoded query).
  // Tests that run beside these may send other requests to the same port
  // (agents, automatic tagging); they are not notifications and are left out.
  std::vector<std::string> sent()
  {
    std::vector<std::string> raw;
    // A search with rfind from position 0 can match only at the very start, so this keeps paths
    // that begin with "/:/" and not those that merely contain it.
    for (const auto& r : server.requests())
      if (r.rawPath.rfind("/:/", 0) == 0)
        raw.push_back(r.rawPath);
    return raw;
  }

  // State 0 with the text "created" comes out as a create request instead of changeItemState. The
  // two -1 are the parent and root ids, which a create request does not carry.
  void created(int section, int id, int type)
  {
    LibraryTimeline_ChangeItemState(section, id, type, 0, "created", "", -1, -1);
  }

  // State 9 with the text "deleted" comes out as a destroy request. Here parent and root do
  // matter: they are sent as parentIDs and rootIDs, and -1 is sent as it stands.
  void deleted(int section, int id, int type, int parent, int root)
  {
    LibraryTimeline_ChangeItemState(section, id, type, 9, "deleted", "", parent, root);
  }

  // Declaration order counts: supportDir reads support.path() while it is being built, and members
  // are destroyed in reverse, so the server goes first and the folder last.
  zarn_test::TempDir support;
  zarn_test::ScopedEnv supportDir{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support.path()};
  StandInServer server;
};
} // namespace

TEST_F(ServerNotificationsTest, CreationWithoutBatchIsSentAtOnce)
{
  created(3, 42, 1);
  // The wait comes before the drain on purpose: the request has to arrive without a drain pushing
  // it out.
  ASSERT_TRUE(server.waitForRequests(kCreate, 1));
  COCOA_DrainMessages();
  EXPECT_EQ(std::vector<std::string>{"/:/metadata/notify/create?librarySectionID=3&ids=42&types=1"}, sent());
  EXPECT_EQ("GET", server.requests()[0].method);
}

TEST_F(ServerNotificationsTest, FifteenBatchedCreationsMakeOneRequest)
{
  COCOA_CreationBatchStart(3);
  // Ids 100 to 114 are exactly fifteen items. Odd ids get type 4 and even ids type 1, so a type
  // that slipped to a neighbouring id would change the expected list.
  for (int id = 100; id < 115; ++id)
    created(3, id, id % 2 ? 4 : 1);
  // Neither a flush nor a drain has been called yet, so only the fifteenth item can have set this
  // request off.
  ASSERT_TRUE(server.waitForRequests(kCreate, 1));
  COCOA_DrainMessages();
  std::string types;
  for (int id = 100; id < 115; ++id)
    types += std::string(id == 100 ? "" : ",") + (id % 2 ? "4" : "1");
  EXPECT_EQ(std::vector<std::string>{"/:/metadata/notify/create?librarySectionID=3&ids=" + Ids(100, 15) +
                                     "&types=" + types},
            sent());
}

TEST_F(ServerNotificationsTest, CreationBatchIsFlushedBeforeTheWorkerDrains)
{
  COCOA_CreationBatchStart(3);
  // Seventeen items are one full batch and two over: 1 to 15 leave when the batch fills, while 16
  // and 17 stay in it until the drain.
  for (int id = 1; id <= 17; ++id)
    created(3, id, 1);
  COCOA_DrainMessages();
  EXPECT_EQ((std::vector<std::string>{
                "/:/metadata/notify/create?librarySectionID=3&ids=" + Ids(1, 15) + "&types=" + Repeat("1", 15),
                "/:/metadata/notify/create?librarySectionID=3&ids=16,17&types=1,1"}),
            sent());

  // Batching stays on after the drain, and the batch starts empty.
  created(3, 18, 1);
  COCOA_DrainMessages();
  // Were 16 and 17 still in the batch, they would be listed again here in front of 18.
  EXPECT_EQ("/:/metadata/notify/create?librarySectionID=3&ids=18&types=1", sent().back());
  EXPECT_EQ(3u, sent().size());
}

TEST_F(ServerNotificationsTest, ExplicitFlushOfAnEmptyBatchSendsNothing)
{
  COCOA_CreationBatchStart(3);
  COCOA_CreationBatchFlush(3);
  COCOA_DestructionBatchStart(3);
  COCOA_DestructionBatchFlush(3);
  // Draining first gives a wrongly queued request the chance to reach the server before the check
  // that there is none.
  COCOA_DrainMessages();
  EXPECT_TRUE(sent().empty());
}

TEST_F(ServerNotificationsTest, DestructionBatchOfFifteenThenExplicitFlushEndsBatching)
{
  COCOA_DestructionBatchStart(5);
  // Ids 200 to 217 are eighteen items: 200 to 214 fill a batch and go out by themselves, and the
  // explicit flush sends the remaining 215, 216 and 217.
  for (int id = 200; id < 218; ++id)
    deleted(5, id, 4, 50, 60);
  COCOA_DestructionBatchFlush(5);
  // Queued after the flush, this item has to come last and in a request of its own, not joined to
  // the three before it.
  deleted(5, 300, 1, -1, -1);
  COCOA_DrainMessages();
  EXPECT_EQ((std::vector<std::string>{
                "/:/metadata/notify/destroy?librarySectionID=5&ids=" + Ids(200, 15) + "&types=" + Repeat("4", 15) +
                    "&parentIDs=" + Repeat("50", 15) + "&rootIDs=" + Repeat("60", 15),
                "/:/metadata/notify/destroy?librarySectionID=5&ids=215,216,217&types=4,4,4&parentIDs=50,50,50"
                "&rootIDs=60,60,60",
                "/:/metadata/notify/destroy?librarySectionID=5&ids=300&types=1&parentIDs=-1&rootIDs=-1"}),
            sent());
}

TEST_F(ServerNotificationsTest, OpenDestructionBatchIsFlushedBeforeTheWorkerDrains)
{
  COCOA_DestructionBatchStart(5);
  deleted(5, 7, 1, -1, -1);
  // One item is far from a full batch and nothing flushes it, so the drain itself has to send it.
  COCOA_DrainMessages();
  EXPECT_EQ(std::vector<std::string>{"/:/metadata/notify/destroy?librarySectionID=5&ids=7&types=1&parentIDs=-1"
                                     "&rootIDs=-1"},
            sent());
}

TEST_F(ServerNotificationsTest, EveryKindGoesOutInQueueOrder)
{
  // With the batch open, item 10 waits while later calls pass it. Its create request takes its
  // place in the queue at the flush, after the toggle, although the item was reported before the
  // state changes.
  COCOA_CreationBatchStart(2);
  LibraryTimeline_CullTimeline(2, 1700000000);
  // The text holds a space, a slash and an ampersand, which must arrive as %20, %2F and %26. A
  // bare "&" would end the message argument early.
  COCOA_UpdateProgressMessage("Scanning Movies/A & B");
  created(2, 10, 1);
  // The three state changes differ in which texts are empty. An empty one is left out of the query
  // altogether, while the state is sent even when it is -1.
  LibraryTimeline_ChangeItemState(2, 10, 1, 5, "", "", -1, -1);
  LibraryTimeline_ChangeItemState(2, 10, 1, -1, "", "analyzing", -1, -1);
  LibraryTimeline_ChangeItemState(2, 10, 1, 3, "queued", "", -1, -1);
  LibraryTimeline_ToggleItemActivity(2, 10);
  COCOA_CreationBatchFlush(2);
  COCOA_FlushMetadataCounterCache();
  // No destruction batch was started for this section, so the item goes straight into the queue as
  // its own request.
  deleted(2, 11, 1, -1, -1);
  COCOA_DrainMessages();
  EXPECT_EQ((std::vector<std::string>{
                "/:/metadata/notify/cullTimeline?librarySectionID=2&sinceTime=1700000000",
                "/:/metadata/updateProgressMessage?message=Scanning%20Movies%2FA%20%26%20B",
                "/:/metadata/notify/changeItemState?librarySectionID=2&metadataItemID=10&metadataType=1&state=5",
                "/:/metadata/notify/changeItemState?librarySectionID=2&metadataItemID=10&metadataType=1&state=-1"
                "&mediaState=analyzing",
                "/:/metadata/notify/changeItemState?librarySectionID=2&metadataItemID=10&metadataType=1&state=3"
                "&metadataState=queued",
                "/:/metadata/notify/toggleItemActivity?librarySectionID=2&metadataItemID=10",
                "/:/metadata/notify/create?librarySectionID=2&ids=10&types=1",
                "/:/metadata/flushMetadataCounterCache",
                "/:/metadata/notify/destroy?librarySectionID=2&ids=11&types=1&parentIDs=-1&rootIDs=-1"}),
            sent());
}

TEST_F(ServerNotificationsTest, AFailedRequestDoesNotStopTheOnesAfterIt)
{
  server.refuse("/:/metadata/flushMetadataCounterCache", 500);
  COCOA_FlushMetadataCounterCache();
  // Queued behind the request that gets a 500, this one shows that the worker carries on with the
  // queue after an error.
  LibraryTimeline_ToggleItemActivity(1, 2);
  COCOA_DrainMessages();
  EXPECT_EQ((std::vector<std::string>{"/:/metadata/flushMetadataCounterCache",
                                      "/:/metadata/notify/toggleItemActivity?librarySectionID=1&metadataItemID=2"}),
            sent());
}

TEST_F(ServerNotificationsTest, TokenTravelsWithEveryNotification)
{
  ASSERT_TRUE(Preferences::Get().setStringValue("ZarnOnlineToken", "tok"));
  COCOA_FlushMetadataCounterCache();
  COCOA_DrainMessages();
  ASSERT_EQ(1u, server.requests().size());
  EXPECT_EQ("tok", server.requests()[0].header("X-Zarn-Token"));
}

TEST_F(ServerNotificationsTest, ABurstGoesOutInQueueOrderOverFewConnectionsAndAFailureStopsNothing)
{
  ASSERT_TRUE(Preferences::Get().setStringValue("ZarnOnlineToken", "tok"));
  // Only the toggle's path is dropped, and that request is queued halfway through, so the burst
  // has to recover with half of its items still to go.
  server.drop("/:/metadata/notify/toggleItemActivity");
  const int kItems = 400;
  std::vector<std::string> expected;
  for (int id = 1; id <= kItems; ++id)
  {
    LibraryTimeline_ChangeItemState(2, id, 1, -1, "", "analyzing", -1, -1);
    expected.push_back("/:/metadata/notify/changeItemState?librarySectionID=2&metadataItemID=" + std::to_string(id) +
                       "&metadataType=1&state=-1&mediaState=analyzing");
    // Items 1 to 200 fill indices 0 to 199 of the expected list, so the toggle lands at index 200,
    // which is kItems / 2. The lookup after the drain relies on that.
    if (id == kItems / 2)
    {
      LibraryTimeline_ToggleItemActivity(2, id);
      expected.push_back("/:/metadata/notify/toggleItemActivity?librarySectionID=2&metadataItemID=" +
                         std::to_string(id));
    }
  }
  COCOA_DrainMessages();

  std::vector<std::string> got = sent();
  // The dropped request may be tried once more over a new connection, as
  // libcurl does when a kept connection dies; nothing else is doubled or lost.
  const auto toggle = std::find(got.begin(), got.end(), expected[kItems / 2]);
  // Only one repeat standing directly behind the toggle is forgiven. A third copy, or one
  // elsewhere in the list, still fails the comparison.
  if (toggle != got.end() && toggle + 1 != got.end() && *(toggle + 1) == *toggle)
    got.erase(toggle + 1);
  EXPECT_EQ(expected, got);
  std::set<int> ports;
  for (const auto& request : server.requests())
  {
    // Only the notifications this test queued: another test's stray request
    // to the same port is not ours to judge.
    if (request.rawPath.rfind("/:/", 0) != 0)
      continue;
    // Each connection has its own client port, so the size of this set is the number of
    // connections that carried the 401 notifications.
    ports.insert(request.clientPort);
    EXPECT_EQ("tok", request.header("X-Zarn-Token")) << request.rawPath;
  }
  // Bursts ride a kept connection: a new one after the dropped request, and
  // rarely more.
  EXPECT_LT(ports.size(), 10u);
}

TEST_F(ServerNotificationsTest, CreationInsideAWriteTransactionHoldsTheNewestItemBack)
{
  // Declared before the database object so that it outlives it.
  zarn_test::DatabaseSandbox sandbox;
  Database db;
  // The result is kept because commitTransaction takes it back below.
  bool started = db.beginTransaction(__FILE__, __LINE__);
  ASSERT_TRUE(started);
  COCOA_CreationBatchStart(3);
  // The fifteenth item fills the batch, but inside the transaction only 1 to 14 are sent and 15
  // stays behind.
  for (int id = 1; id <= 15; ++id)
    created(3, id, 1);
  ASSERT_TRUE(server.waitForRequests(kCreate, 1));
  // A batch holding only the held-back item sends nothing inside the transaction.
  COCOA_CreationBatchFlush(3);
  ProcessCpuTimer timer;
  db.commitTransaction(__FILE__, __LINE__, timer, started);
  // With the transaction committed, item 15 may leave. It goes out as the second request, which
  // also shows that the flush before the commit did not lose it.
  COCOA_CreationBatchFlush(3);
  COCOA_DrainMessages();
  EXPECT_EQ((std::vector<std::string>{
                "/:/metadata/notify/create?librarySectionID=3&ids=" + Ids(1, 14) + "&types=" + Repeat("1", 14),
                "/:/metadata/notify/create?librarySectionID=3&ids=15&types=1"}),
            sent());
}

TEST(ServerNotificationsLockTest, BatchStartAndFlushAreSerialisedWithPerItemCalls)
{
  zarn_test::CapturedNotifications captured;
  COCOA_CreationBatchStart(1);
  const int kThreads = 4;
  const int kPerThread = 2000;
  std::atomic<bool> done{false};
  std::vector<std::thread> creators;
  // Thread t creates the ids from t * 2000 to t * 2000 + 1999, so thread 1 has 2000 to 3999. The
  // ranges do not overlap, and an id seen twice can only have been sent twice.
  for (int t = 0; t < kThreads; ++t)
    creators.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i)
        COCOA_OnMetadataItemCreated(1, t * kPerThread + i, 1);
    });
  // Flushes from outside the per-item calls run while items are added.
  std::thread flusher([&done] {
    while (!done)
      COCOA_CreationBatchFlush(1);
  });
  for (auto& thread : creators)
    thread.join();
  // Set only after the creators have finished, so flushes run against the whole of their work, and
  // before the join, because the flusher loops until it sees the flag.
  done = true;
  flusher.join();
  COCOA_DrainMessages();

  // A multiset keeps repeats. Its size shows whether items were lost or added, and the size of a
  // plain set made from it shows whether any id came twice.
  std::multiset<int> ids;
  for (const std::string& url : captured.take())
  {
    // The 5 and the 7 below are the lengths of "&ids=" and "&types=". The id list ends at the next
    // "&", and the type list runs to the end of the address.
    std::string query = url.substr(url.find("&ids=") + 5);
    std::string idList = query.substr(0, query.find('&'));
    std::string typeList = query.substr(query.find("&types=") + 7);
    // Equal comma counts mean one type for each id. Fourteen commas are fifteen items, the most a
    // batch may hold even with flushes and additions racing.
    EXPECT_EQ(std::count(idList.begin(), idList.end(), ','), std::count(typeList.begin(), typeList.end(), ','));
    EXPECT_LE(std::count(idList.begin(), idList.end(), ','), 14);
    size_t begin = 0;
    while (begin <= idList.size())
    {
      // For "7,8" the first round takes "7" and moves begin to 2. The second finds no comma, so
      // end is npos and substr simply runs to the end of the list.
      size_t end = idList.find(',', begin);
      ids.insert(std::stoi(idList.substr(begin, end - begin)));
      if (end == std::string::npos)
        break;
      begin = end + 1;
    }
  }
  // Every item exactly once: none lost, none sent twice.
  ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), ids.size());
  EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), std::set<int>(ids.begin(), ids.end()).size());
}

TEST(ServerNotificationsHooksTest, HooksOfOtherPlatformsDoNothing)
{
  // The capture is in place before the hooks are called, so a hook that queued a request would
  // show up in the last check.
  zarn_test::CapturedNotifications captured;
  COCOA_ShowNotification("t", "d", "n");
  PROGRESS_DisplayDialog("message");
  PROGRESS_UpdateProcess(50);
  NotifyMediaUrlChanged("thumb", "old", "new", 10, 10, true);
  EXPECT_EQ("", COCOA_GetSystemPreferredLanguage());
  EXPECT_TRUE(captured.take().empty());
}

TEST(ServerNotificationsProgressTest, ProgressTextsQueuedBehindASlowRequestCollapseToTheNewest)
{
  // The sender below holds these locals by reference and runs while the test goes on, so the
  // previous sender has to be put back before they go out of scope.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::vector<std::string> urls;
  CocoaMessageSender previous = COCOA_SetMessageSender([&](const std::string& url) {
    std::unique_lock<std::mutex> lock(mutex);
    // Cuts off the scheme and host, leaving the path and query to compare.
    urls.push_back(url.substr(url.find("/:/")));
    entered = true;
    changed.notify_all();
    // The first request stands for a slow server: everything after it queues.
    changed.wait(lock, [&] { return released; });
  });

  LibraryTimeline_ToggleItemActivity(1, 2);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Nothing more is queued until the worker is known to be inside the first request. Otherwise
    // some progress text could be sent before the rest has piled up.
    changed.wait(lock, [&] { return entered; });
  }
  for (int i = 0; i < 500; ++i)
    COCOA_UpdateProgressMessage("Scanning " + std::to_string(i));
  // This request sits between the two runs of texts, yet one progress request is expected, ahead
  // of it and with text 999. A newer text therefore replaces the waiting one in its place in the
  // queue, even across another request.
  COCOA_FlushMetadataCounterCache();
  for (int i = 500; i < 1000; ++i)
    COCOA_UpdateProgressMessage("Scanning " + std::to_string(i));
  {
    // The flag changes under the mutex, so the sender cannot check it and then miss the wake-up
    // that follows.
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  COCOA_DrainMessages();
  // Once the queue is empty, the next text goes out on its own again.
  COCOA_UpdateProgressMessage("Scanning done");
  COCOA_DrainMessages();
  COCOA_SetMessageSender(previous);

  EXPECT_EQ((std::vector<std::string>{"/:/metadata/notify/toggleItemActivity?librarySectionID=1&metadataItemID=2",
                                      "/:/metadata/updateProgressMessage?message=Scanning%20999",
                                      "/:/metadata/flushMetadataCounterCache",
                                      "/:/metadata/updateProgressMessage?message=Scanning%20done"}),
            urls);
}

TEST(ServerNotificationsProgressTest, ProgressOfAFastWalkIsThrottledAndEndsWithTheNewestText)
{
  zarn_test::CapturedNotifications captured;
  const int kFolders = 5000;
  for (int i = 0; i < kFolders; ++i)
    COCOA_UpdateProgressMessage("Scanning " + std::to_string(i));
  // A request of another kind behind the last text: it must be neither merged nor throttled away,
  // which is why exactly one is counted below.
  LibraryTimeline_ToggleItemActivity(1, 2);
  COCOA_DrainMessages();
  std::vector<std::string> urls = captured.take();
  std::vector<std::string> progress;
  int others = 0;
  for (const std::string& url : urls)
    if (url.find("/:/metadata/updateProgressMessage?message=") != std::string::npos)
      progress.push_back(url);
    else
      ++others;
  EXPECT_EQ(1, others);
  ASSERT_FALSE(progress.empty());
  // Far fewer requests than folders, and the last text the walk set is shown.
  EXPECT_LT(progress.size(), 50u);
  // The newest text is number 4999. Throttling may drop texts in between, but dropping this one
  // would leave an old folder on display.
  EXPECT_NE(std::string::npos, progress.back().find("message=Scanning%20" + std::to_string(kFolders - 1)));
}
