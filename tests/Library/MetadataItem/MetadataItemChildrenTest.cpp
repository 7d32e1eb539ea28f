// Children, grandchildren and ancestors of items, and the listings of a
// section and of a folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/Tag.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// Runs the item listings and lookups on a small tree of shows and music and checks which items
// come back, in what order and with what attached data. Most tests reduce a result to its ids with
// this helper, so one comparison covers both membership and order. Some also count SQL statements,
// to show that a call is answered without a query or that the number does not grow with the list.
// The last test builds its own larger library for that purpose.
std::vector<int> Ids(const std::vector<MetadataItemPtr>& items)
{
  std::vector<int> ids;
  for (const MetadataItemPtr& item : items)
    ids.push_back(item->id);
  return ids;
}

// The ids, indexes and titles inserted in SetUp are the basis of the expected lists and totals, so
// an added row can change results in several tests, above all the section listings.
class MetadataItemChildrenTest : public zarn_test::MediaLibraryTest
{
protected:
  // TV section 1: show 1 > season 2 (index 0, specials), season 3 (index 1),
  // season 4 (index 2). Season 3 holds episodes 10 (index 10), 11 (2), 12 (1)
  // and 13 (index 2, sort title "A"); season 4 holds 20 (1) and 21 (5);
  // season 2 holds 30 (1, aired 2010-05-03). Episode 12 has a media item with
  // two parts in folder 7. Music section 2: artist 50 > albums 51 ("beta")
  // and 52 ("alpha") > track 53 under album 52.
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 2), (2, 8)");
    // Types are 2 show, 3 season, 4 episode, 8 artist, 9 album and 10 track. Episodes 11 and 13
    // share index 2 while their sort titles run against their ids, which makes the tie-break
    // visible. Genres are kept as one string separated by "|".
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, title_sort, "
        "\"index\", originally_available_at, tags_genre) values "
        "(1, 1, 2, null, 'g1', 'Show', 'Show', 1, null, 'Drama'), "
        "(2, 1, 3, 1, 'g2', '', '', 0, null, null), (3, 1, 3, 1, 'g3', '', '', 1, null, null), "
        "(4, 1, 3, 1, 'g4', '', '', 2, null, null), "
        "(10, 1, 4, 3, 'g10', 'Ten', 'Ten', 10, null, null), (11, 1, 4, 3, 'g11', 'Two', 'Two', 2, null, null), "
        "(12, 1, 4, 3, 'g12', 'One', 'One', 1, null, 'Crime|Drama'), (13, 1, 4, 3, 'g13', 'A', 'A', 2, null, null), "
        "(20, 1, 4, 4, 'g20', 'S2E1', 'S2E1', 1, null, null), (21, 1, 4, 4, 'g21', 'S2E5', 'S2E5', 5, null, null), "
        "(30, 1, 4, 2, 'g30', 'Special', 'Special', 1, '2010-05-03 00:00:00', null), "
        "(50, 2, 8, null, 'g50', 'Artist', 'Artist', 1, null, null), "
        "(51, 2, 9, 50, 'g51', 'beta', 'beta', 1, null, null), (52, 2, 9, 50, 'g52', 'alpha', 'alpha', 2, null, null), "
        "(53, 2, 10, 52, 'g53', 'Track', 'Track', 1, null, null)");
    // Folder 8 gets no parts, for the lookup that must find nothing.
    run("insert into directories (id, library_section_id, path) values (7, 1, 'Show/Season 1'), (8, 1, 'Empty')");
    // With two parts, a query that joins the parts yields two rows for episode 12, which the
    // full-data listings must fold back into one item.
    run("insert into media_items (id, metadata_item_id, library_section_id, width) values (120, 12, 1, 720)");
    run("insert into media_parts (id, media_item_id, directory_id, file) values (1200, 120, 7, '/tv/Show/s1e1a.mkv'), "
        "(1201, 120, 7, '/tv/Show/s1e1b.mkv')");
    // Settings are tied to an account and a guid, not to an item id.
    run("insert into metadata_item_settings (account_id, guid, view_count) values (1, 'g12', 2)");
  }

  MetadataItemPtr item(int id) { return MetadataItem::Find(db, id); }
};
} // namespace

TEST_F(MetadataItemChildrenTest, ChildrenByIndexOrBySortTitleForAlbums)
{
  // The index is compared as a number: as text, 10 would come before 2.
  EXPECT_EQ(std::vector<int>({12, 13, 11, 10}), Ids(item(3)->findChildren(db))); // 1, 2 (A), 2 (Two), 10
  EXPECT_EQ(std::vector<int>({2, 3, 4}), Ids(item(1)->findChildren(db)));
  // By index the order would be 51, 52, so this result shows that albums really follow the sort
  // title.
  EXPECT_EQ(std::vector<int>({52, 51}), Ids(item(50)->findChildren(db))); // alpha before beta
  EXPECT_TRUE(item(53)->findChildren(db).empty());

  // Episode 12 comes back once with one media item holding both parts, not once per joined row.
  std::vector<MetadataItemPtr> full = item(3)->findChildrenWithFullData(db);
  ASSERT_EQ(4u, full.size());
  EXPECT_EQ(12, full[0]->id);
  ASSERT_EQ(1u, full[0]->mediaItems.size());
  EXPECT_EQ(2u, full[0]->mediaItems[0]->mediaParts.size());
  EXPECT_FALSE(full[0]->metadataItemSetting); // no settings here
}

TEST_F(MetadataItemChildrenTest, GrandchildrenSeasonBySeasonWithConditionAndLimit)
{
  MetadataItemPtr show = item(1);
  // The special comes first because its season has index 0. Unlike in findChildren, the tie at
  // index 2 is not settled by sort title here: 11 comes before 13.
  EXPECT_EQ(std::vector<int>({30, 12, 11, 13, 10, 20, 21}), Ids(show->findGrandchildren(db, "", 0)));
  // A limit of 0 or below means no limit. The limit of 5 below covers the special and the four
  // episodes of season 3.
  EXPECT_EQ(7u, show->findGrandchildren(db, "", -1).size());
  EXPECT_EQ(std::vector<int>({30, 12, 11, 13, 10}), Ids(show->findGrandchildren(db, "", 5)));
  // The condition is an SQL fragment, so its columns carry the table name.
  EXPECT_EQ(std::vector<int>({12}), Ids(show->findGrandchildren(db, "metadata_items.title='One'", 0)));

  // The list starts with a blank item to show that results are appended, which moves the first
  // episode found to position 1.
  std::vector<MetadataItemPtr> items = {std::make_shared<MetadataItem>()};
  // The limit counts rows: episode 12 takes two, one per part.
  show->findGrandchildrenWithFullData(db, items, 1, "metadata_items.`index`<3", "", " limit 4");
  // The four rows are 30, 12, 12 and 11, so three items join the one already there. Episodes 13
  // and 20 also have an index below 3 but fall beyond the limit.
  ASSERT_EQ(4u, items.size());
  EXPECT_EQ(11, items[3]->id);
  EXPECT_EQ(30, items[1]->id);
  EXPECT_EQ(12, items[2]->id);
  ASSERT_TRUE(items[2]->metadataItemSetting);
  EXPECT_EQ(2, items[2]->metadataItemSetting->viewCount);
  EXPECT_EQ(2u, items[2]->mediaItems[0]->mediaParts.size());
  // This is the index of season 3, not its id.
  EXPECT_EQ(1, items[2]->parentIndex);
  EXPECT_EQ(2u, items[2]->tags[1].size());
  EXPECT_TRUE(items[0]->tags.empty()); // what the list held before is left alone
}

TEST_F(MetadataItemChildrenTest, NewestGrandchildIsTheHighestEpisodeOfTheHighestSeason)
{
  // The season is chosen first: season 4 has the highest index, 2, and its highest episode index
  // is 5. Episode 10 has index 10 but sits in a lower season, and the only episode with an air
  // date is the special, so neither wins.
  MetadataItemPtr newest = item(1)->findNewestGrandchild(db, 1);
  ASSERT_TRUE(newest);
  EXPECT_EQ(21, newest->id);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Most recent grandchild was episode 5"));
  EXPECT_FALSE(item(51)->findNewestGrandchild(db, 1)); // an album has no grandchildren
}

TEST_F(MetadataItemChildrenTest, MatchingChildByIndexOrAirDate)
{
  // Builds the child to look for in memory. An index of -1 stands for no index and leaves the date
  // as the only thing to match on.
  auto other = [](int type, int index, const char* date) {
    auto child = std::make_shared<MetadataItem>(1, type);
    child->index = index;
    child->originallyAvailableAt = MetadataItem::ParseDate(date, true);
    return child;
  };
  MetadataItemPtr byDate = MetadataItem::FindMatchingChild(db, 2, other(4, -1, "2010-05-03"));
  ASSERT_TRUE(byDate);
  EXPECT_EQ(30, byDate->id);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Found existing leaf 2010-05-03 00:00:00 by date."));
  EXPECT_FALSE(MetadataItem::FindMatchingChild(db, 2, other(4, -1, "2011-01-01")));

  {
    // The counter is confined to this block. A track without an index is not looked up by date, so
    // the answer comes without any statement.
    zarn_test::StatementCounter counter(db);
    EXPECT_FALSE(MetadataItem::FindMatchingChild(db, 2, other(10, -1, "2010-05-03")));
    EXPECT_EQ(0, counter.count());
  }
  // The child sought is a track and the row found is an episode, so the match by index does not
  // depend on the type.
  MetadataItemPtr byIndex = MetadataItem::FindMatchingChild(db, 3, other(10, 10, ""));
  ASSERT_TRUE(byIndex);
  EXPECT_EQ(10, byIndex->id);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Found existing leaf with index 10."));

  // Title and index must both fit: episode 11 shares index 2 but not the title, and the next check
  // has the right title with the wrong index.
  EXPECT_EQ(13, MetadataItem::FindChildWithTitleAndIndex(db, 3, "A", 2)->id);
  EXPECT_FALSE(MetadataItem::FindChildWithTitleAndIndex(db, 3, "A", 1));
}

TEST_F(MetadataItemChildrenTest, AncestorsStopAtMissingRows)
{
  // An item without a parent has no top parent; it is not its own.
  EXPECT_FALSE(item(1)->findTopParent(db));
  EXPECT_EQ(1, item(12)->findTopParent(db)->id);
  EXPECT_EQ(1, item(3)->findTopParent(db)->id);
  EXPECT_EQ(1, item(12)->findGrandparent(db)->id);
  // A season is just one level below the show, so it has a top parent but no grandparent.
  EXPECT_FALSE(item(3)->findGrandparent(db));

  // The track is read before its album is deleted and keeps the parent id 52. Artist 50 still
  // exists, but the way up to it runs through the missing album, so both lookups come back empty.
  MetadataItemPtr track = item(53);
  run("delete from metadata_items where id=52");
  EXPECT_FALSE(track->findTopParent(db));
  EXPECT_FALSE(track->findGrandparent(db));
}

TEST_F(MetadataItemChildrenTest, FolderListings)
{
  // Both parts in folder 7 belong to episode 12, and the lookup climbs from there through the
  // season to the show.
  MetadataItemPtr rooted = MetadataItem::FindRootedInDirectory(db, 7);
  ASSERT_TRUE(rooted);
  EXPECT_EQ(1, rooted->id); // the episode's show
  EXPECT_FALSE(MetadataItem::FindRootedInDirectory(db, 8));

  std::vector<MetadataItemPtr> items;
  MetadataItem::FindAllByDirectory(db, 1, 1, items, 7);
  ASSERT_EQ(1u, items.size()); // two parts, one item
  EXPECT_EQ(2u, items[0]->mediaItems[0]->mediaParts.size());
  ASSERT_TRUE(items[0]->metadataItemSetting);

  zarn_test::StatementCounter counter(db);
  // The list still holds the episode from the first call and has one entry afterwards, so a
  // repeated call does not add it twice.
  MetadataItem::FindAllByDirectory(db, 1, 99, items, 7);
  EXPECT_EQ(1u, items.size());
}

TEST_F(MetadataItemChildrenTest, SectionListings)
{
  std::vector<MetadataItemPtr> items;
  // A parent of -1 asks for the top level of the section, which here is the show alone.
  MetadataItem::FindAllInSection(db, items, 1, -1, 1);
  ASSERT_EQ(std::vector<int>({1}), Ids(items));
  ASSERT_EQ(1u, items[0]->tags[1].size()); // from the cached column
  MetadataItem::FindAllInSection(db, items, 2, 50, 1);
  EXPECT_EQ(std::vector<int>({1, 52, 51}), Ids(items)); // albums by sort title, appended
  EXPECT_EQ(1u, items[0]->tags[1].size()); // not read twice

  items.clear();
  // Takes in every level of the section: the artist, both albums and the track.
  MetadataItem::FindAllItemsInSection(db, items, 2);
  EXPECT_EQ(4u, items.size());

  std::vector<int> ids;
  // The condition drops season 2, the specials, whose index is 0.
  MetadataItem::FindAllInSectionByType(db, ids, 1, 3, "metadata_items.`index`>0");
  EXPECT_EQ(std::vector<int>({3, 4}), ids);

  items.clear();
  // Each of the three seasons has at least one episode, so none is empty.
  MetadataItem::FindAllEmptyParents(db, items, "metadata_items.metadata_type=3");
  EXPECT_TRUE(items.empty());
  // Without a condition the nine are the seven episodes, track 53 and album 51, which has no
  // tracks.
  MetadataItem::FindAllEmptyParents(db, items, "");
  EXPECT_EQ(9u, items.size()); // every leaf: no children

  ids.clear();
  // The column to select is given by the caller as SQL text, with "grandchildren" as the name for
  // the lower level; without a column the call throws.
  MetadataItem::GetGrandchildIDs(db, 50, ids, "grandchildren.id", "");
  EXPECT_EQ(std::vector<int>({53}), ids);
  EXPECT_THROW(MetadataItem::GetGrandchildIDs(db, 50, ids, "", ""), std::exception);
}

TEST_F(MetadataItemChildrenTest, ItemByFileAddress)
{
  // The address names the second part, so the lookup has to go from any part of an item to the
  // item. The scheme is removed first, as the path in the warning below shows.
  MetadataItemPtr found = MetadataItem::FindByFilename(db, "file:///tv/Show/s1e1b.mkv", 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(12, found->id);
  EXPECT_FALSE(MetadataItem::FindByFilename(db, "file:///tv/Show/missing.mkv", 1));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Could not find path: /tv/Show/missing.mkv"));
  // A plain path is turned down before any statement runs, although a part with exactly this path
  // is stored.
  zarn_test::StatementCounter counter(db);
  EXPECT_FALSE(MetadataItem::FindByFilename(db, "/tv/Show/s1e1b.mkv", 1));
  EXPECT_EQ(0, counter.count());
}

// A thousand children, each with a media item of two parts: one statement
// for the children and one for the section level, never one per child.
TEST(MetadataItemChildrenCountTest, ListingAThousandChildrenRunsABoundedNumberOfStatements)
{
  // Declared before the database so that it is set up first and, since locals are destroyed in
  // reverse order, outlives the connection.
  zarn_test::LibraryTemplateSandbox sandbox;
  Database db;
  *db.get() << "insert into library_sections (id, section_type) values (1, 8)";
  *db.get() << "insert into metadata_items (id, library_section_id, metadata_type, parent_id, title, tags_genre) "
               "values (1, 1, 9, null, 'Album', 'Rock')";
  *db.get() << "begin";
  for (int i = 0; i < 1000; ++i)
  {
    // Ids start at 100 to stay clear of the album's id 1. The media item reuses the number in its
    // own table, which keeps the links between the three inserts simple.
    int id = 100 + i;
    *db.get() << "insert into metadata_items (id, library_section_id, metadata_type, parent_id, title, title_sort, "
                 "\"index\", tags_genre) values (?, 1, 10, 1, 'Track', 'Track', ?, 'Rock|Pop')",
      soci::use(id), soci::use(i);
    *db.get() << "insert into media_items (id, metadata_item_id, width) values (?, ?, 0)", soci::use(id),
      soci::use(id);
    *db.get() << "insert into media_parts (media_item_id, file) values (?, 'a'), (?, 'b')", soci::use(id),
      soci::use(id);
  }
  *db.get() << "commit";
  // Read before the counter exists, so that this lookup is not counted.
  MetadataItemPtr album = MetadataItem::Find(db, 1);

  zarn_test::StatementCounter counter(db);
  std::vector<MetadataItemPtr> children = album->findChildren(db);
  ASSERT_EQ(1000u, children.size());
  EXPECT_EQ(1, counter.count());

  std::vector<MetadataItemPtr> full = album->findChildrenWithFullData(db);
  ASSERT_EQ(1000u, full.size());
  // Checks the last child, whose media would be the first to go missing if the rows were cut
  // short.
  EXPECT_EQ(2u, full[999]->mediaItems[0]->mediaParts.size());
  // The counter runs on from the first listing, so 2 means that the full data of all thousand
  // children took one more statement.
  EXPECT_EQ(2, counter.count());

  std::vector<MetadataItemPtr> level;
  // Two statements are already counted here, so the bound of 4 below leaves this call two at most.
  MetadataItem::FindAllInSection(db, level, 1, 1, 1);
  ASSERT_EQ(1000u, level.size());
  EXPECT_EQ(2u, level[0]->tags[1].size());
  // The parent's type decides the order: one lookup, then the listing.
  EXPECT_LE(counter.count(), 4);
}
