// On deck, recently viewed and recently added on a library with a known
// viewing history (tests/Library/BrowseLibraryFixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/ItemOperations/OnDeckFinder.h"
#include "Library/Records/MetadataItemSetting.h"
#include "tests/Library/BrowseLibraryFixture.h"

namespace
{
std::vector<int> Ids(const std::vector<MetadataItemPtr>& items)
{
  std::vector<int> ids;
  for (const MetadataItemPtr& item : items)
    ids.push_back(item ? item->id : -1);
  return ids;
}

class MetadataItemOnDeckTest : public zarn_test::BrowseLibraryTest
{
protected:
  std::vector<int> onDeck(int section, int account, int maxResults = 10, bool inProgress = true)
  {
    std::vector<MetadataItemPtr> items;
    MetadataItem::FindOnDeckInSection(db, items, section, maxResults, inProgress, account, "");
    return Ids(items);
  }
  int onDeckOfShow(int show, int account)
  {
    MetadataItemPtr episode = MetadataItem::Find(db, show)->findOnDeckEpisode(db, account);
    return episode ? episode->id : -1;
  }
  std::vector<int> recent(int section, int maxResults, bool grandparents, bool unwatched, bool stack, int account = 1)
  {
    std::vector<MetadataItemPtr> items;
    MetadataItem::FindRecentInSection(db, items, section, "added_at", maxResults, grandparents, unwatched, stack,
                                      false, account, "");
    return Ids(items);
  }
};
} // namespace

TEST_F(MetadataItemOnDeckTest, SectionOnDeckFromTheHistory)
{
  // Account 1: Beta S1E1 in progress (3 days ago), Alpha watched up to S1E2.
  EXPECT_EQ((std::vector<int>{42, 26}), onDeck(2, 1));
  EXPECT_EQ((std::vector<int>{26}), onDeck(2, 1, 10, false));
  // Account 2 watched Alpha S2E1.
  EXPECT_EQ((std::vector<int>{29}), onDeck(2, 2));
  // Movies: those in progress, latest first.
  EXPECT_EQ((std::vector<int>{6, 3}), onDeck(1, 1, 1));
  EXPECT_TRUE(onDeck(3, 1).empty());
  EXPECT_TRUE(onDeck(77, 1).empty());

  // The next episode carries the time the show was watched as its setting's.
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindOnDeckInSection(db, items, 2, 10, true, 1, "");
  ASSERT_EQ(2u, items.size());
  ASSERT_NE(nullptr, items[1]->metadataItemSetting);
  EXPECT_EQ(value("select max(viewed_at) from metadata_item_views where account_id=1 and guid='guid://25'"),
            Database::TimeString(items[1]->metadataItemSetting->updatedAt, true));
}

TEST_F(MetadataItemOnDeckTest, TheNextEpisodeAfterTheLastWatched)
{
  watch(1, 26, 8);
  EXPECT_EQ((std::vector<int>{42, 28}), onDeck(2, 1)); // on to the next season

  // An episode in progress is on deck as such; its show gets no next
  // episode, and it is no candidate for one.
  addSetting(1, "guid://28", 0, 9000, DaysAgo(0.5), DaysAgo(0.5));
  EXPECT_EQ((std::vector<int>{28, 42}), onDeck(2, 1));
  EXPECT_EQ((std::vector<int>{29}), onDeck(2, 1, 10, false));

  // Two episodes of one show in progress: only the later one.
  run("update metadata_item_settings set updated_at=" + DaysAgo(4) + " where account_id=1 and guid='guid://42'");
  addSetting(1, "guid://43", 0, 7000, DaysAgo(0.1), DaysAgo(0.1));
  EXPECT_EQ((std::vector<int>{43, 28}), onDeck(2, 1));
  // maxResults bounds the episodes in progress only: Alpha's started
  // episode falls outside it, and Alpha gets its next episode instead.
  EXPECT_EQ((std::vector<int>{43, 29}), onDeck(2, 1, 1));
}

TEST_F(MetadataItemOnDeckTest, ASpecialAiredAfterTheLastWatchedComesFirst)
{
  run("update metadata_items set originally_available_at='2020-01-10 00:00:00' where id=22");
  EXPECT_EQ((std::vector<int>{42, 22}), onDeck(2, 1));
  // Last watched a special: only the air dates count.
  watch(2, 22, 1);
  EXPECT_EQ((std::vector<int>{26}), onDeck(2, 2));
}

TEST_F(MetadataItemOnDeckTest, TheWindowOfWeeks)
{
  // Everything 17 weeks further back, in the same order.
  run("update metadata_item_views set viewed_at=datetime(viewed_at, '-119 days') where account_id=1");
  run("update metadata_item_settings set updated_at=datetime(updated_at, '-119 days') where account_id=1");
  EXPECT_TRUE(onDeck(2, 1).empty());
  // A single show looks back without a window.
  EXPECT_EQ(26, onDeckOfShow(20, 1));
}

TEST_F(MetadataItemOnDeckTest, OnDeckEpisodeOfOneShow)
{
  EXPECT_EQ(42, onDeckOfShow(40, 1)); // in progress at 60 s
  EXPECT_EQ(42, onDeckOfShow(40, 2)); // never watched: the first episode
  EXPECT_EQ(26, onDeckOfShow(20, 1));
  EXPECT_EQ(29, onDeckOfShow(20, 2));
  EXPECT_EQ(-1, onDeckOfShow(24, 1)); // not a show

  // Started, but not past 5 s: the next episode instead.
  addSetting(2, "guid://29", 0, 5000, DaysAgo(0.5), DaysAgo(0.5));
  EXPECT_EQ(30, onDeckOfShow(20, 2));
  run("update metadata_item_settings set view_offset=5001 where account_id=2 and guid='guid://29'");
  EXPECT_EQ(29, onDeckOfShow(20, 2));

  // Never watched: season 1's first episode, unless a special aired strictly earlier.
  EXPECT_EQ(24, onDeckOfShow(20, 3));
  run("update metadata_items set originally_available_at='2019-12-25 00:00:00' where id=22");
  EXPECT_EQ(22, onDeckOfShow(20, 3));
  // The first episode already counted as viewed, without any history: nothing.
  addSetting(3, "guid://22", 1, 0, DaysAgo(1), DaysAgo(1));
  EXPECT_EQ(-1, onDeckOfShow(20, 3));
}

TEST_F(MetadataItemOnDeckTest, RecentlyViewed)
{
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindRecentlyViewedInSection(db, items, 2, 10, false, "", 1);
  EXPECT_EQ((std::vector<int>{42, 25, 24}), Ids(items));
  items.clear();
  MetadataItem::FindRecentlyViewedInSection(db, items, 2, 1, false, "", 1);
  EXPECT_EQ((std::vector<int>{42}), Ids(items));
  items.clear();
  MetadataItem::FindRecentlyViewedInSection(db, items, 1, 10, true, "", 1);
  EXPECT_EQ((std::vector<int>{6, 3}), Ids(items));
  ASSERT_EQ(1u, items[0]->mediaItems.size());
  EXPECT_EQ(100000, items[0]->metadataItemSetting->viewOffset);
  items.clear();
  MetadataItem::FindRecentlyViewedInSection(db, items, 3, 10, false, "", 2);
  EXPECT_TRUE(items.empty()); // music lists albums, and no album was played
}

TEST_F(MetadataItemOnDeckTest, FirstEpisodesAndViewedShows)
{
  OnDeckFinder finder;
  finder.findViewedShows(db, 1, 2, Database::NullTm(), "", "");
  ASSERT_EQ(1u, finder.m_shows.size());
  EXPECT_EQ(20, finder.m_shows[0].showID);
  EXPECT_EQ(1, finder.m_shows[0].season);
  EXPECT_EQ(2, finder.m_shows[0].episode);
  EXPECT_EQ("2020-01-08 00:00:00", Database::TimeString(finder.m_shows[0].airedAt, true));

  MetadataItemPtr first = finder.findFirstEpisodes(db, 1, 40);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(42, first->id);
  EXPECT_EQ(nullptr, finder.findFirstEpisodes(db, 1, 1));
}

TEST_F(MetadataItemOnDeckTest, RecentlyAdded)
{
  EXPECT_EQ((std::vector<int>{8, 7, 6}), recent(1, 3, false, false, false));
  EXPECT_EQ((std::vector<int>{8, 7, 5}), recent(1, 3, false, true, false));
  EXPECT_EQ((std::vector<int>{43, 42, 30}), recent(2, 3, false, false, false));
  EXPECT_EQ((std::vector<int>{43, 30, 29}), recent(2, 3, false, true, false)); // 42 was started
  EXPECT_EQ((std::vector<int>{20, 40}), recent(2, 5, true, false, false));
  run("update metadata_items set added_at='2024-02-01' where id=61");
  run("update metadata_items set added_at='2024-02-02' where id=64");
  EXPECT_EQ((std::vector<int>{64, 61}), recent(3, 5, false, false, false));
  EXPECT_EQ((std::vector<int>{60}), recent(3, 5, true, false, false));
  std::vector<int> photos = recent(4, 10, false, false, false);
  std::sort(photos.begin(), photos.end());
  EXPECT_EQ((std::vector<int>{81, 82, 83, 84}), photos); // photos and clips
  EXPECT_TRUE(recent(77, 10, false, false, false).empty());

  // Stacked, a TV section lists seasons dated by their newest episode.
  EXPECT_EQ((std::vector<int>{41, 27, 23}), recent(2, 3, false, false, true));
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindRecentInSection(db, items, 2, "added_at", 1, false, false, true, true, 1, "");
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(value("select added_at from metadata_items where id=43"), Database::TimeString(items[0]->addedAt, true));
  // Unwatched: a season qualifies while one of its episodes is unwatched.
  EXPECT_EQ((std::vector<int>{41, 27, 23, 21}), recent(2, 10, false, true, true));
  run("update metadata_item_settings set view_count=1, view_offset=null where guid='guid://42'");
  watch(1, 43, 1);
  EXPECT_EQ((std::vector<int>{27, 23, 21}), recent(2, 10, false, true, true));

  // A movie in the TV section added with the newest episode: the season first.
  addItem({36, 2, 1, -1, "Odd Movie", "", 2020, -1});
  run("update metadata_items set added_at=(select added_at from metadata_items where id=43) where id=36");
  addMedia(36, 2, 640, 480, "/tv/odd.mkv");
  EXPECT_EQ((std::vector<int>{41, 36, 27}), recent(2, 3, false, false, true));
}
