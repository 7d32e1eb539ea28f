// Watching, unwatching, skipping and play positions for an account, with
// change stamps from the stand-in server, and the counters of children,
// leaves and viewed leaves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "IServerEventSink.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "ServerEventManager.h"
#include "tests/Library/BrowseLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// The sink is registered by its own address for as long as it lives. The destructor must use the
// same event name as the constructor, or the manager would keep a pointer to a recorder that is
// gone.
class EventRecorder : public IServerEventSink
{
public:
  EventRecorder() { ServerEventManager::Get().registerSink("zarn.event.library.section.changed", this); }
  ~EventRecorder() override { ServerEventManager::Get().unregisterSink("zarn.event.library.section.changed", this); }
  void onLibrarySectionChanged(int sectionId, LibrarySectionChangeType change, int, int) override
  {
    // Only the section and the kind of change are kept, in order of arrival. The two trailing
    // numbers are dropped, so no test here can check them.
    events.emplace_back(sectionId, change);
  }
  std::vector<std::pair<int, LibrarySectionChangeType>> events;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty list of events
// and may compare exact counts.
class MetadataItemViewStateTest : public zarn_test::BrowseLibraryTest
{
protected:
  // "views,offset,last viewed set,skips" of the account's setting; "none" without one.
  std::string state(int account, const std::string& guid)
  {
    // In SQL, joining text with a null gives null, so each nullable column is wrapped in coalesce.
    // A null counter therefore reads the same as a zero, while "none" means there is no row at
    // all.
    return value("select coalesce(view_count,0) || ',' || coalesce(view_offset,0) || ',' || (last_viewed_at is not "
                 "null) || ',' || coalesce(skip_count,0) from metadata_item_settings where account_id=" +
                 std::to_string(account) + " and guid='" + guid + "'");
  }
  int views(int account, const std::string& guid)
  {
    // This counts rows of the view history, which is kept apart from the view_count of the
    // setting. A count query yields a number even without matches, so stoi has something to parse.
    return std::stoi(value("select count(*) from metadata_item_views where account_id=" + std::to_string(account) +
                           " and guid='" + guid + "'"));
  }

  zarn_test::StandInServer server;
  EventRecorder recorder;
};
} // namespace

TEST_F(MetadataItemViewStateTest, WatchingAnEpisodeCountsOnItsSeasonAndShow)
{
  MetadataItemPtr episode = MetadataItem::SetItemViewed(db, 26, 1);
  ASSERT_NE(nullptr, episode);
  // The view goes up the parents: episode 26, its season 23 and its show each get a setting with
  // one view, although only the episode was named.
  EXPECT_EQ("1,0,1,0", state(1, "guid://26"));
  EXPECT_EQ("1,0,1,0", state(1, "guid://23"));
  EXPECT_EQ("1,0,1,0", state(1, "show://alpha"));
  // Both rows must carry the same stamp, so one time has to be used for the whole chain rather
  // than a new reading per row.
  EXPECT_EQ(value("select last_viewed_at from metadata_item_settings where guid='guid://26'"),
            value("select last_viewed_at from metadata_item_settings where guid='show://alpha'"));
  // The history row holds its own copy of the titles and of the parent's index, next to type 4 and
  // section 2.
  EXPECT_EQ("1|Season 1|Alpha|show://alpha|Alpha S1E3|4|2",
            value("select parent_index || '|' || parent_title || '|' || grandparent_title || '|' || grandparent_guid "
                  "|| '|' || title || '|' || metadata_type || '|' || library_section_id from metadata_item_views "
                  "where guid='guid://26'"));
  // Three settings changed, but listeners hear of it once.
  ASSERT_EQ(1u, recorder.events.size());
  EXPECT_EQ(std::make_pair(2, LibrarySectionItemsViewed), recorder.events[0]);

  // Watching again adds a view and resets a position.
  run("update metadata_item_settings set view_offset=5000 where guid='guid://26'");
  MetadataItem::SetItemViewed(db, 26, 1);
  // The count goes from 1 to 2 and the position from 5000 back to 0, while the history gains a
  // second row instead of changing the first.
  EXPECT_EQ("2,0,1,0", state(1, "guid://26"));
  EXPECT_EQ(2, views(1, "guid://26"));
  EXPECT_EQ("2,0,1,0", state(1, "show://alpha"));
  // Settings belong to one account; a view by account 1 creates nothing for account 2.
  EXPECT_EQ("none", state(2, "guid://26"));
}

TEST_F(MetadataItemViewStateTest, WatchingAShowMarksEveryEpisodeAndNotTheShow)
{
  MetadataItem::SetItemViewed(db, 20, 2);
  // The call on show 20 reaches episodes through its seasons. Episode 28 is left out of the loop
  // because it already had one view and so ends at two.
  for (int episode : {22, 24, 25, 26, 29, 30})
  {
    EXPECT_EQ("1,0,1,0", state(2, "guid://" + std::to_string(episode))) << episode;
    EXPECT_EQ(1, views(2, "guid://" + std::to_string(episode))) << episode;
  }
  EXPECT_EQ("2,0,1,0", state(2, "guid://28")); // watched before
  // Marking downwards does not count upwards as well: the show and its seasons stay without a row,
  // unlike after watching a single episode.
  for (const char* container : {"show://alpha", "guid://21", "guid://23", "guid://27"})
    EXPECT_EQ("none", state(2, container)) << container;
  // Seven episodes were marked, yet a single event is sent for the call.
  EXPECT_EQ(1u, recorder.events.size());
}

TEST_F(MetadataItemViewStateTest, ItemsWithoutGuidHaveNoStateOfTheirOwn)
{
  // Settings are found by account and guid, so two items with an empty guid would share one row.
  // Items 4 and 5 are put in that position here.
  run("update metadata_items set guid='' where id in (4, 5)");
  MetadataItem::SetItemViewed(db, 4, 1);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Could not set view status on item 4 because it did not have a GUID"));
  EXPECT_EQ(0, views(1, ""));
  EXPECT_EQ("none", state(1, ""));
  // The event is still sent even though nothing was stored for the item.
  ASSERT_EQ(1u, recorder.events.size());

  // Unwatching or skipping one must not make a setting the other shares.
  MetadataItem::SetItemUnviewed(db, 4, 1);
  MetadataItem::SetItemSkipped(db, 5, 1);
  EXPECT_EQ("none", state(1, ""));
  // The item itself is still returned, only without a setting attached; the test relies on that
  // when it reads the member directly.
  EXPECT_EQ(nullptr, MetadataItem::SetItemViewOffset(db, 5, 3000, 1, -1)->metadataItemSetting);
  EXPECT_EQ("none", state(1, ""));
  // One event each for viewed, unviewed and skipped. Setting the position added none.
  EXPECT_EQ(3u, recorder.events.size());
}

TEST_F(MetadataItemViewStateTest, UnwatchingClearsTheItemAndItsChildrenOnly)
{
  MetadataItem::SetItemUnviewed(db, 23, 1);
  for (int episode : {24, 25})
  {
    // Unwatching keeps the setting and puts its values to zero, but removes the rows of the view
    // history.
    EXPECT_EQ("0,0,0,0", state(1, "guid://" + std::to_string(episode)));
    EXPECT_EQ(0, views(1, "guid://" + std::to_string(episode)));
  }
  EXPECT_EQ("0,0,0,0", state(1, "guid://26")); // never touched: created
  EXPECT_EQ("0,0,0,0", state(1, "guid://23"));
  // The show above the season is not touched, so unwatching does not mirror the upward count of
  // watching.
  EXPECT_EQ("none", state(1, "show://alpha"));
  EXPECT_EQ(1, views(2, "guid://28"));
  ASSERT_EQ(1u, recorder.events.size());
  EXPECT_EQ(LibrarySectionItemsUnviewed, recorder.events[0].second);
}

TEST_F(MetadataItemViewStateTest, SkippingCountsOnTheTrackItsAlbumAndArtist)
{
  MetadataItem::SetItemSkipped(db, 63, 1);
  MetadataItem::SetItemSkipped(db, 63, 1);
  // Two skips give a count of 2 on the track, the album and the artist alike. The view fields stay
  // at zero, as a skip is not a view.
  EXPECT_EQ("0,0,0,2", state(1, "guid://63"));
  EXPECT_EQ("0,0,0,2", state(1, "guid://61"));
  EXPECT_EQ("0,0,0,2", state(1, "guid://60"));
  EXPECT_EQ(value("select last_skipped_at from metadata_item_settings where guid='guid://63'"),
            value("select last_skipped_at from metadata_item_settings where guid='guid://60'"));
  EXPECT_EQ(2u, recorder.events.size());
  EXPECT_EQ(LibrarySectionItemsSkipped, recorder.events[1].second);
}

TEST_F(MetadataItemViewStateTest, PlayPositions)
{
  // The stored update time is the reference for the two calls below, which lie one second before
  // it and exactly on it.
  const time_t saved = Database::ToTime(MetadataItem::ParseDate(
    value("select updated_at from metadata_item_settings where account_id=1 and guid='guid://3'"), true));

  MetadataItem::SetItemViewOffset(db, 3, 700000, 1, saved - 1);
  // A position reported with an older time than the stored one is ignored, so 600000 stays. An
  // equal time is accepted, which is why the next call gets 700000 through.
  EXPECT_EQ("0,600000,1,0", state(1, "guid://3"));
  MetadataItem::SetItemViewOffset(db, 3, 700000, 1, saved);
  EXPECT_EQ("0,700000,1,0", state(1, "guid://3"));

  // A position never counts a view; the season and show get the time.
  MetadataItem::SetItemViewOffset(db, 29, 1234, 2, -1);
  EXPECT_EQ("0,1234,1,0", state(2, "guid://29"));
  EXPECT_EQ("0,0,1,0", state(2, "guid://27"));
  EXPECT_EQ("0,0,1,0", state(2, "show://alpha"));

  // An extra outside the sections related as type 1 keeps no position;
  // one of type 5 does.
  MetadataItem::SetItemViewOffset(db, 90, 1000, 1, -1);
  EXPECT_EQ("none", state(1, "guid://90"));
  MetadataItem::SetItemViewOffset(db, 91, 1000, 1, -1);
  EXPECT_EQ("0,1000,1,0", state(1, "guid://91"));
  // An unknown id gives a null item, not an exception.
  EXPECT_EQ(nullptr, MetadataItem::SetItemViewOffset(db, 999, 1000, 1, -1));
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(MetadataItemViewStateTest, CountersOfChildrenAndLeaves)
{
  // An episode directly below the show counts as a child and a leaf.
  addItem({35, 2, 4, 20, "Loose", "", 2020, 9});
  watch(1, 35, 1);

  MetadataItemPtr show = MetadataItem::Find(db, 20);
  // Four children are the three seasons and the loose episode. The eight leaves are the seven
  // episodes below the seasons plus the loose one.
  EXPECT_EQ(4, show->getNumChildren(db));
  EXPECT_EQ(8, show->getNumLeaves(db));
  // For account 1 these are the two viewed episodes below the seasons and episode 35, watched
  // above. Account 2 has only episode 28.
  EXPECT_EQ(3, show->getNumViewedLeaves(db, 1));
  EXPECT_EQ(1, show->getNumViewedLeaves(db, 2));
  EXPECT_EQ(0, MetadataItem::Find(db, 1)->getNumChildren(db));

  // The entry for 99 matches no counted parent. It must survive the call, which shows that the
  // counts are merged into the caller's map, and why the map is cleared between the later calls.
  std::map<int, int> counts{{99, 5}};
  MetadataItem::GetNumGrandchildren(db, counts);
  // The loose episode hangs directly on the show, so it is no grandchild: 7 here against 8 leaves
  // above.
  EXPECT_EQ((std::map<int, int>{{20, 7}, {40, 2}, {99, 5}}), counts);
  counts.clear();
  MetadataItem::GetNumGrandchildrenViewed(db, counts, 1);
  // Parents without a viewed grandchild get no entry, so 40 is absent rather than zero.
  EXPECT_EQ((std::map<int, int>{{20, 2}}), counts);
  counts.clear();
  MetadataItem::GetNumChildren(db, counts);
  EXPECT_EQ((std::map<int, int>{{20, 4}, {40, 1}}), counts);
  counts.clear();
  MetadataItem::GetChildCounts(db, counts, 2, METADATA_SEASON);
  // Counting only seasons drops the loose episode, so show 20 has 3 here and 4 in the call before.
  EXPECT_EQ((std::map<int, int>{{20, 3}, {40, 1}}), counts);
  // Movies have no parent: nothing to count, and no error.
  counts.clear();
  EXPECT_NO_THROW(MetadataItem::GetChildCounts(db, counts, 1, METADATA_MOVIE));
  EXPECT_TRUE(counts.empty());
}
