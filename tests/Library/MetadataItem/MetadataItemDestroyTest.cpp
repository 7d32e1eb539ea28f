// Destroying items: the rows that go with them, emptied parents, related
// items, the notices and their order, and the deletion state of containers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// Runs MetadataItem::Destroy and UpdateDeletionState on a small library with fixed ids, then
// checks the rows that remain and the notices that went out. SetUp inserts the tree with plain
// SQL, so no notices or derived states come from the code under test before a test begins. The two
// prefixes here tell notices() which kind to pick from the captured URLs, and it returns the part
// after the prefix. Reading empties the capture, so each check sees what was sent since the
// previous one, and asking for one kind also discards the others.
const std::string kDestroy = "/:/metadata/notify/destroy?";
const std::string kToggle = "/:/metadata/notify/toggleItemActivity?";

class MetadataItemDestroyTest : public zarn_test::MediaLibraryTest
{
protected:
  // TV section 1: show 1 > season 2 > episodes 3 and 4. Movie section 2:
  // movie 10 with extra 11 (two media items) and extra 12 (no media);
  // playlist 20 under movie 10's section with parent 10.
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 2), (2, 1)");
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title) values "
        "(1, 1, 2, null, 'g1', 'Show'), (2, 1, 3, 1, 'g2', ''), (3, 1, 4, 2, 'g3', 'Pilot'), "
        "(4, 1, 4, 2, 'g4', 'Second'), (10, 2, 1, null, 'g10', 'Film'), (11, null, 1, null, 'g11', 'Trailer'), "
        "(12, null, 1, null, 'g12', 'Interview'), (20, 2, 15, 10, 'g20', 'List')");
    run("insert into media_items (id, metadata_item_id) values (30, 3), (110, 11), (111, 11)");
    run("insert into media_parts (id, media_item_id) values (300, 30), (1100, 110), (1110, 111)");
    run("insert into media_streams (media_part_id, media_item_id) values (1100, 110), (1110, 111)");
    run("insert into metadata_relations (metadata_item_id, related_metadata_item_id, relation_type) values "
        "(10, 11, 1), (10, 12, 2)");
    run("insert into tags (id, tag, tag_type) values (5, 'Drama', 1)");
    // Both episodes carry the same tag, so destroying episode 3 must lower the count from two to
    // one and leave the tagging of episode 4 in place.
    run("insert into taggings (metadata_item_id, tag_id) values (3, 5), (4, 5)");
    for (const char* table : {"play_queue_items", "play_queue_generators", "metadata_item_accounts",
                              "versioned_metadata_items"})
      run(std::string("insert into ") + table + " (metadata_item_id) values (3)");
    // The setting is tied to the episode by its guid g3 and not by its id, which is why it can
    // outlive the item row.
    run("insert into metadata_item_settings (account_id, guid, view_count) values (1, 'g3', 1)");
  }

  bool exists(int id) { return value("select count(*) from metadata_items where id=" + std::to_string(id)) == "1"; }

  // The notices of one kind, in the order they went out.
  std::vector<std::string> notices(const std::string& kind)
  {
    std::vector<std::string> found;
    for (const std::string& url : captured.take())
    {
      // The prefix may stand anywhere in the URL, so whatever comes before it, such as a host,
      // does not disturb the comparison.
      std::size_t at = url.find(kind);
      if (at != std::string::npos)
        found.push_back(url.substr(at + kind.size()));
    }
    return found;
  }

  zarn_test::CapturedNotifications captured;
};
} // namespace

TEST_F(MetadataItemDestroyTest, TheOnlyEpisodeTakesItsSeasonAndShowShowFirst)
{
  // Plain SQL removes episode 4 without touching its ancestors. Episode 3 is then the last child
  // of season 2, which is itself the only child of show 1, so destroying it empties both.
  run("delete from metadata_items where id=4");
  MetadataItem::Destroy(db, 3);

  EXPECT_FALSE(exists(3));
  EXPECT_FALSE(exists(2));
  EXPECT_FALSE(exists(1));
  // The order is part of the check: ancestors are announced before their children. A missing
  // ancestor is sent as -1, and rootIDs names the grandparent, so it is 1 for the episode but -1
  // for the season, whose parent is already the show.
  EXPECT_EQ(std::vector<std::string>({"librarySectionID=1&ids=1&types=2&parentIDs=-1&rootIDs=-1",
                                      "librarySectionID=1&ids=2&types=3&parentIDs=1&rootIDs=-1",
                                      "librarySectionID=1&ids=3&types=4&parentIDs=2&rootIDs=1"}),
            notices(kDestroy));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Destroying metadata item 3 (Pilot)"));

  // The rows that hang from the item by its id go; media and settings stay.
  EXPECT_EQ(1, count("taggings"));
  for (const char* table : {"play_queue_items", "play_queue_generators", "metadata_item_accounts",
                            "versioned_metadata_items"})
    EXPECT_EQ(0, count(table)) << table;
  EXPECT_EQ(1, count("metadata_item_settings"));
  EXPECT_EQ("1", value("select count(*) from media_items where metadata_item_id=3"));
}

TEST_F(MetadataItemDestroyTest, OneOfTwoEpisodesKeepsTheSeasonAndRederivesItsState)
{
  // This marks the episode row alone; season and show stay unmarked until Destroy removes episode
  // 3 and derives their state again from the deleted episode that is left.
  run("update metadata_items set deleted_at='2020-01-01 00:00:00' where id=4");
  MetadataItem::Destroy(db, 3);
  EXPECT_TRUE(exists(2));
  EXPECT_NE("NULL", value("select deleted_at from metadata_items where id=2"));
  EXPECT_NE("NULL", value("select deleted_at from metadata_items where id=1"));
  EXPECT_EQ(std::vector<std::string>({"librarySectionID=1&ids=3&types=4&parentIDs=2&rootIDs=1"}),
            notices(kDestroy));
}

TEST_F(MetadataItemDestroyTest, MissingItemLogsAWarningOnly)
{
  MetadataItem::Destroy(db, 999);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Asked to destroy a non-existent metadata item 999"));
  EXPECT_TRUE(notices(kDestroy).empty());
}

TEST_F(MetadataItemDestroyTest, APlaylistLeavesItsParentAlone)
{
  // Playlist 20 is the only row with parent 10, so the rule that removes an emptied parent would
  // take the movie too if it applied to playlists.
  MetadataItem::Destroy(db, 20);
  EXPECT_FALSE(exists(20));
  EXPECT_TRUE(exists(10));
}

TEST_F(MetadataItemDestroyTest, RelatedItemsGoWithTheirMedia)
{
  MetadataItem::Destroy(db, 10);
  EXPECT_FALSE(exists(10));
  EXPECT_FALSE(exists(11)); // its media went, and it with them
  EXPECT_TRUE(exists(12));  // no media: only its relation row goes
  // Both relation rows go, including the one to item 12, which itself stays.
  EXPECT_EQ(0, count("metadata_relations"));
  EXPECT_EQ("0", value("select count(*) from media_items where metadata_item_id=11"));
  EXPECT_EQ("0", value("select count(*) from media_parts where id in (1100, 1110)"));
  EXPECT_EQ("0", value("select count(*) from media_streams where media_part_id in (1100, 1110)"));
}

TEST_F(MetadataItemDestroyTest, InsideARolledBackTransactionNothingIsDeletedOrAnnounced)
{
  run("delete from metadata_items where id=4");
  // Destroy joins the transaction its caller has opened. The exception comes after its deletions,
  // so the rollback has to bring back the rows and drop the notices that were waiting for the
  // commit.
  EXPECT_THROW(db.runTransaction(__FILE__, __LINE__,
                                 [&] {
                                   MetadataItem::Destroy(db, 3);
                                   throw std::runtime_error("caller fails");
                                 }),
               std::runtime_error);
  EXPECT_TRUE(exists(3));
  EXPECT_TRUE(exists(1));
  EXPECT_TRUE(notices(kDestroy).empty());

  // The same tree is destroyed again, this time with a commit. Three notices, not six, show that
  // those of the failed attempt were discarded and not merely delayed.
  db.runTransaction(__FILE__, __LINE__, [&] { MetadataItem::Destroy(db, 3); });
  EXPECT_EQ(3u, notices(kDestroy).size()); // sent once the caller committed
}

TEST_F(MetadataItemDestroyTest, DeletionStateMarksAndRevivesUpToTheRoot)
{
  // One deleted child is enough: episode 4 is still alive, yet season 2 is marked, and show 1
  // after it.
  run("update metadata_items set deleted_at='2020-01-01 00:00:00' where id=3");
  // The last argument names the table and the column that hold the rows below the item, so it must
  // suit the level: child items for a container, media items for a leaf.
  MetadataItem::UpdateDeletionState(db, 2, "metadata_items where parent_id");
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Marking item 2 as deleted."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Marking item 1 as deleted."));
  EXPECT_NE("NULL", value("select deleted_at from metadata_items where id=1"));
  // Toggle notices follow the walk upwards, season before show, the reverse of the order used for
  // destroy notices.
  EXPECT_EQ(std::vector<std::string>({"librarySectionID=1&metadataItemID=2", "librarySectionID=1&metadataItemID=1"}),
            notices(kToggle));

  // Nothing changes: no notice, but the walk still reaches the root.
  MetadataItem::UpdateDeletionState(db, 2, "metadata_items where parent_id");
  EXPECT_TRUE(notices(kToggle).empty());

  run("update metadata_items set deleted_at=null where id=3");
  MetadataItem::UpdateDeletionState(db, 2, "metadata_items where parent_id");
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Marking item 2 as alive and well."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Marking item 1 as alive and well."));
  EXPECT_EQ("NULL", value("select deleted_at from metadata_items where id=1"));
  EXPECT_EQ(2u, notices(kToggle).size());

  // A leaf follows its media items.
  run("update media_items set deleted_at='2020-01-01 00:00:00' where id=30");
  // The walk starts one level lower here and passes through season 2, so the show is marked
  // because of a media item three levels below it.
  MetadataItem::UpdateDeletionState(db, 3, "media_items where metadata_item_id");
  EXPECT_NE("NULL", value("select deleted_at from metadata_items where id=3"));
  EXPECT_NE("NULL", value("select deleted_at from metadata_items where id=1"));
}

TEST_F(MetadataItemDestroyTest, DeletionStateSurvivesParentsThatFormALoop)
{
  // Show 1 and season 2 are now each other's parent. A walk that went on until it found an item
  // without a parent would never return.
  run("update metadata_items set parent_id=2 where id=1");
  run("update metadata_items set deleted_at='2020-01-01 00:00:00' where id=3");
  MetadataItem::UpdateDeletionState(db, 2, "metadata_items where parent_id");
  EXPECT_NE("NULL", value("select deleted_at from metadata_items where id=1"));
}

// The server's counters change with the items that have children or are
// counted as such; tracks and photos leave them alone.
TEST_F(MetadataItemDestroyTest, OnlyTracksAndPhotosLeaveTheCounterCacheAlone)
{
  const struct
  {
    int type;
    bool flushes;
  } cases[] = {{METADATA_TRACK, false}, {METADATA_PHOTO, false}, {METADATA_MOVIE, true}, {METADATA_CLIP, true}};
  int id = 500;
  for (const auto& c : cases)
  {
    // The id is raised before use, so the cases get 501 to 504. None has a parent or media, which
    // leaves the type as the difference that matters.
    run("insert into metadata_items (id, library_section_id, metadata_type, guid) values (" + std::to_string(++id) +
        ", 2, " + std::to_string(c.type) + ", 'x')");
    // Drops what earlier rounds left behind, so that the count below belongs to this Destroy
    // alone.
    captured.take();
    MetadataItem::Destroy(db, id);
    EXPECT_FALSE(exists(id));
    EXPECT_EQ(c.flushes ? 1u : 0u, notices("/:/metadata/flushMetadataCounterCache").size()) << "type " << c.type;
  }
}
