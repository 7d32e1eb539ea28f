// Merging items and bulk field updates, with change stamps from the stand-in
// server.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/Album.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// Every test starts from the same small library and reads its results back with SQL, so the checks
// see what reached the database and not what the item objects hold in memory.
class MetadataItemMergeTest : public zarn_test::MediaLibraryTest
{
protected:
  // Movies 1 (one media item, 10) and 2 (media items 20 and 21) in section
  // 1; show 3 > season 4 > episode 5; movie 7 without media.
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 1), (2, 2)");
    // The media counts are written by hand to agree with the media rows inserted below: 1 for
    // movie 1 and 2 for movie 2. A movie merge therefore has to leave 1 + 2 = 3 on the
    // destination.
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, summary, "
        "media_item_count) values (1, 1, 1, null, 'g1', 'Film', 'Plot', 1), (2, 1, 1, null, 'g2', 'Film (copy)', "
        "'', 2), (3, 2, 2, null, 'g3', 'Show', '', 0), (4, 2, 3, 3, 'g4', '', '', 0), "
        "(5, 2, 4, 4, 'g5', 'Pilot', '', 0), (7, 1, 1, null, 'g7', 'Other', 'Text', 0)");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (10, 1, 1), (20, 2, 1), "
        "(21, 2, 1)");
    run("insert into media_parts (id, media_item_id, file) values (100, 10, '/a'), (200, 20, '/b'), "
        "(210, 21, '/c')");
  }

  // The count comes back as text, hence the comparison with "1" and not with a number.
  bool exists(int id) { return value("select count(*) from metadata_items where id=" + std::to_string(id)) == "1"; }
  std::string owner(int mediaItemId)
  {
    return value("select metadata_item_id from media_items where id=" + std::to_string(mediaItemId));
  }
  // Keeps the destroy notices only, so other notices sent during a merge do not disturb the
  // counts.
  std::vector<std::string> destroyNotices()
  {
    std::vector<std::string> found;
    for (const std::string& url : captured.take())
      if (url.find("/:/metadata/notify/destroy?") != std::string::npos)
        found.push_back(url);
    return found;
  }

  // Members are built in this order and torn down in reverse, so the capture is in place before
  // the server starts and outlives it.
  zarn_test::CapturedNotifications captured;
  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemMergeTest, AMovieMergeMovesTheMediaAndReturnsTheDestination)
{
  MetadataItemPtr dst = MetadataItem::Find(db, 1);
  // A merge that did something returns the id of the destination, which is the item it is called
  // on; the argument is the source that disappears.
  EXPECT_EQ(1, dst->merge(db, MetadataItem::Find(db, 2)));
  EXPECT_EQ("1", owner(20));
  EXPECT_EQ("1", owner(21));
  EXPECT_EQ("3", value("select media_item_count from metadata_items where id=1"));
  EXPECT_FALSE(exists(2));
  // One notice for the whole merge: moving media items 20 and 21 must not announce a destroy for
  // each of them.
  EXPECT_EQ(1u, destroyNotices().size());
  // The number in this line is what moved (2), not the new total (3).
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "We are merging ID 2 into ID 1 ('Film (copy)'), moving over 2 media items."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Now whacking metadata item 2 since we gave away its media items"));
}

TEST_F(MetadataItemMergeTest, NothingToMergeGivesMinusOne)
{
  // A season (type 3) and an episode (type 4) are of different types, and the call answers -1
  // without throwing.
  MetadataItemPtr season = MetadataItem::Find(db, 4);
  EXPECT_EQ(-1, season->merge(db, MetadataItem::Find(db, 5)));
  MetadataItemPtr dst = MetadataItem::Find(db, 1);
  // Loaded before the row is deleted, so the object still looks complete while its row is gone.
  // The merge has to notice this, or media item 20 would change owner on the word of a stale
  // object.
  MetadataItemPtr gone = MetadataItem::Find(db, 2);
  run("delete from metadata_items where id=2");
  EXPECT_EQ(-1, dst->merge(db, gone));
  EXPECT_EQ("2", owner(20));
  // Into itself: nothing moves, and nothing is destroyed.
  EXPECT_EQ(-1, dst->merge(db, MetadataItem::Find(db, 1)));
  EXPECT_TRUE(exists(1));
  EXPECT_TRUE(destroyNotices().empty());
}

// A merge that fails half way leaves both items as they were.
TEST_F(MetadataItemMergeTest, AFailedMergeLeavesNothingHalfMerged)
{
  // Saving an item needs a change stamp from the server, so refusing that request makes the merge
  // fail in the middle of its work and not at the start.
  server.refuse("/library/changestamp", 500);
  MetadataItemPtr dst = MetadataItem::Find(db, 1);
  EXPECT_THROW(dst->merge(db, MetadataItem::Find(db, 2)), std::exception);
  EXPECT_EQ("2", owner(20)); // moved before the save failed, moved back by the rollback
  EXPECT_EQ("2", owner(21));
  EXPECT_TRUE(exists(2));
  EXPECT_EQ("1", value("select media_item_count from metadata_items where id=1"));
  // A rollback cannot call back a notice that was already sent, so none may go out for a merge
  // that fails.
  EXPECT_TRUE(destroyNotices().empty());
  // The exception path has to close the transaction too; one left open would take in whatever is
  // written next.
  EXPECT_FALSE(Database::IsInsideTransaction());
}

TEST_F(MetadataItemMergeTest, BulkUpdateSetsAndClearsColumnsOfTheListedItems)
{
  // The arguments are column and value pairs, then the item ids, then the account. An empty value
  // clears the column to null, which is why the summary of movie 7 goes from 'Text' to NULL and
  // not to an empty string.
  MetadataItem::UpdateFields(db, {{MetadataItem::TITLE, "Same"}, {MetadataItem::SUMMARY, ""}}, {1, 7}, 1);
  EXPECT_EQ("Same", value("select title from metadata_items where id=1"));
  EXPECT_EQ("Same", value("select title from metadata_items where id=7"));
  EXPECT_EQ("NULL", value("select summary from metadata_items where id=7"));
  EXPECT_EQ("Film (copy)", value("select title from metadata_items where id=2"));

  // A date without a time is accepted and stored as midnight of that day.
  MetadataItem::UpdateFields(db, {{MetadataItem::ORIGINALLY_AVAILABLE_AT, "2001-02-03"}}, {1}, 1);
  EXPECT_EQ("2001-02-03 00:00:00", value("select originally_available_at from metadata_items where id=1"));
  // An empty id list must touch no row. If it merely dropped the id condition, every title in the
  // table would become "Nobody".
  MetadataItem::UpdateFields(db, {{MetadataItem::TITLE, "Nobody"}}, {}, 1);
  EXPECT_EQ("Same", value("select title from metadata_items where id=1"));
}

TEST_F(MetadataItemMergeTest, ABadBulkValueThrowsAndWritesNothing)
{
  // The message is compared as a whole, which EXPECT_THROW cannot do since it checks only the
  // type.
  try
  {
    // The good title stands before the bad date on purpose: the unchanged title below shows that
    // nothing is kept of a call in which any value is invalid.
    MetadataItem::UpdateFields(
      db, {{MetadataItem::TITLE, "Changed"}, {MetadataItem::ORIGINALLY_AVAILABLE_AT, "not a date"}}, {1, 7}, 1);
    FAIL() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_EQ("Couldn't validate input: not a date for originally_available_at", std::string(e.what()));
  }
  EXPECT_EQ("Film", value("select title from metadata_items where id=1"));
  // Starts with digits, so a lenient parse would stop at the x and store 19. The whole text has to
  // be a number.
  EXPECT_THROW(MetadataItem::UpdateFields(db, {{MetadataItem::YEAR, "19x9"}}, {1}, 1), std::runtime_error);
}

TEST_F(MetadataItemMergeTest, RatingsGoToTheAccountsSettingsOfEachGuid)
{
  // Only g1 has a settings row beforehand, so the update must change one row and create another
  // for g7. Id 99 matches no item and adds nothing, which makes 2 rows in the end.
  run("insert into metadata_item_settings (account_id, guid, rating) values (3, 'g1', 2.0)");
  MetadataItem::UpdateFields(db, {{MetadataItem::SETTING_USER_RATING, "8.5"}}, {1, 7, 99}, 3);
  EXPECT_EQ(2, count("metadata_item_settings"));
  EXPECT_EQ("8.500000", value("select rating from metadata_item_settings where guid='g1' and account_id=3"));
  EXPECT_EQ("8.500000", value("select rating from metadata_item_settings where guid='g7' and account_id=3"));
  EXPECT_EQ("Film", value("select title from metadata_items where id=1"));
}

TEST_F(MetadataItemMergeTest, AFailedBulkWriteUndoesTheRatingsBeforeIt)
{
  // In SQLite, raise(abort) undoes the failing statement alone and leaves the transaction open.
  // The ratings written earlier in the call can thus vanish only if the whole transaction is
  // rolled back.
  run("create trigger refuse_title before update of title on metadata_items begin "
      "select raise(abort, 'title refused'); end");
  EXPECT_THROW(MetadataItem::UpdateFields(
                 db, {{MetadataItem::SETTING_USER_RATING, "9"}, {MetadataItem::TITLE, "New"}}, {1, 7}, 1),
               std::exception);
  EXPECT_EQ(0, count("metadata_item_settings"));
  run("drop trigger refuse_title");
}

namespace
{
// Show 40 > season 41 (1) > episode 42 (2, media 420), the destination; show
// 50 > season 51 (1) > episodes 52 (1, media 520) and 53 (2, media 530),
// season 54 (3) > episode 55 (1, media 550), the source.
class ShowMergeTest : public MetadataItemMergeTest
{
protected:
  void SetUp() override
  {
    // GoogleTest calls only the most derived SetUp, so the base rows, including TV section 2 used
    // below, have to be asked for here.
    MetadataItemMergeTest::SetUp();
    // Seasons and episodes pair up by index. Seasons 41 and 51 are both 1 and episodes 42 and 53
    // are both 2, so these clash; episode 52 and season 54 have no counterpart. The column name is
    // quoted because index is an SQL keyword.
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, \"index\", "
        "media_item_count) values (40, 2, 2, null, 'g40', 'Show', 1, 0), (41, 2, 3, 40, 'g41', '', 1, 0), "
        "(42, 2, 4, 41, 'g42', 'Two', 2, 1), (50, 2, 2, null, 'g50', 'Show (again)', 1, 0), "
        "(51, 2, 3, 50, 'g51', '', 1, 0), (52, 2, 4, 51, 'g52', 'One', 1, 1), (53, 2, 4, 51, 'g53', 'Two', 2, 1), "
        "(54, 2, 3, 50, 'g54', '', 3, 0), (55, 2, 4, 54, 'g55', 'Three-one', 1, 1)");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (420, 42, 2), (520, 52, 2), "
        "(530, 53, 2), (550, 55, 2)");
  }

  std::string parent(int id) { return value("select parent_id from metadata_items where id=" + std::to_string(id)); }
};
} // namespace

TEST_F(ShowMergeTest, EpisodesJoinTheDestinationAndDuplicatesGiveUpTheirMedia)
{
  MetadataItemPtr dst = MetadataItem::Find(db, 40);
  EXPECT_EQ(40, dst->merge(db, MetadataItem::Find(db, 50)));

  // Episode 52 has index 1, which season 41 lacks, so it keeps its row and only changes parent.
  EXPECT_EQ("41", parent(52));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Setting episode 52's parent to be 41"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "We found a match, merging with another episode."));
  EXPECT_FALSE(exists(53));
  EXPECT_EQ("42", owner(530));
  // Episode 42 had one media item and received 530 from its duplicate 53, so 1 + 1 = 2.
  EXPECT_EQ("2", value("select media_item_count from metadata_items where id=42"));
  // Season 3 did not exist under the destination: it was made for episode 55.
  const std::string season3 = value("select id from metadata_items where parent_id=40 and \"index\"=3");
  // The text "none" stands for a query without rows. Stopping here keeps the parent check below
  // from comparing against a season that does not exist.
  ASSERT_NE("none", season3);
  EXPECT_EQ(season3, parent(55));
  EXPECT_EQ("550", value("select id from media_items where metadata_item_id=55"));
  for (int gone : {50, 51, 54})
    EXPECT_FALSE(exists(gone)) << gone;
}

// An error half way (here: the source's first season cannot be removed)
// leaves both shows as they were: no episode moved, no season made.
TEST_F(ShowMergeTest, AFailedShowMergeLeavesNothingHalfMerged)
{
  // Refuses the deletion of row 51 alone, so work on other rows can go ahead. The abort undoes
  // just that delete; putting the episodes back takes the rollback of the merge.
  run("create trigger keep_season before delete on metadata_items when old.id=51 begin "
      "select raise(abort, 'season kept'); end");
  MetadataItemPtr dst = MetadataItem::Find(db, 40);
  EXPECT_THROW(dst->merge(db, MetadataItem::Find(db, 50)), std::exception);
  run("drop trigger keep_season");

  EXPECT_EQ("51", parent(52));
  EXPECT_EQ("51", parent(53));
  EXPECT_EQ("53", owner(530));
  // Still 1, so the media handed over from duplicate 53 was undone together with its count.
  EXPECT_EQ("1", value("select media_item_count from metadata_items where id=42"));
  EXPECT_EQ("0", value("select count(*) from metadata_items where parent_id=40 and \"index\"=3"));
  for (int kept : {50, 51, 53, 54})
    EXPECT_TRUE(exists(kept)) << kept;
  EXPECT_TRUE(destroyNotices().empty());
  EXPECT_FALSE(Database::IsInsideTransaction());
}

TEST_F(MetadataItemMergeTest, AnArtistMergeMovesTheAlbumsAsTheyAreAndAnnouncesEach)
{
  run("insert into library_sections (id, section_type) values (3, 8)");
  // Album 73 has the same title as album 61. Albums are not matched by title here: both stay,
  // giving 1 + 3 = 4 albums under artist 60.
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, title_sort) "
      "values (60, 3, 8, null, 'g60', 'Band', 'Band'), (61, 3, 9, 60, 'g61', 'First', 'First'), "
      "(70, 3, 8, null, 'g70', 'The Band', 'Band'), (71, 3, 9, 70, 'g71', 'A', 'A'), "
      "(72, 3, 9, 70, 'g72', 'B', 'B'), (73, 3, 9, 70, 'g73', 'First', 'First')");
  // Read before the merge and compared afterwards, to show that changing an album's parent leaves
  // its change stamp alone.
  const std::string stampBefore = value("select changed_at from metadata_items where id=71");

  MetadataItemPtr dst = MetadataItem::Find(db, 60);
  EXPECT_EQ(60, dst->merge(db, MetadataItem::Find(db, 70)));

  EXPECT_EQ("4", value("select count(*) from metadata_items where parent_id=60"));
  EXPECT_EQ(stampBefore, value("select changed_at from metadata_items where id=71"));
  EXPECT_FALSE(exists(70));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Merging artist 'The Band' 70 into 60"));

  std::vector<std::string> albumNotices;
  for (const std::string& url : captured.take())
    for (const char* album : {"ids=71&", "ids=72&", "ids=73&"})
      if (url.find(album) != std::string::npos)
        albumNotices.push_back(url.substr(url.find("notify/") + 7, url.find('?') - url.find("notify/") - 7) + " " +
                               album);
  // The order counts as well: each album is announced as destroyed and then as created, so a
  // listener ends up with the album present and not gone.
  EXPECT_EQ((std::vector<std::string>{"destroy ids=71&", "create ids=71&", "destroy ids=72&", "create ids=72&",
                                      "destroy ids=73&", "create ids=73&"}),
            albumNotices);
}

TEST_F(MetadataItemMergeTest, AnAlbumMergeMovesTheTracksAndTakesAnEmptiedArtist)
{
  run("insert into library_sections (id, section_type) values (3, 8)");
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, \"index\") "
      "values (60, 3, 8, null, 'g60', 'Band', 1), (61, 3, 9, 60, 'g61', 'Album', 1), "
      "(62, 3, 10, 61, 'g62', 'Song', 1), (80, 3, 8, null, 'g80', 'Band?', 1), (81, 3, 9, 80, 'g81', 'Album', 1), "
      "(82, 3, 10, 81, 'g82', 'Song 2', 2), (83, 3, 10, 81, 'g83', 'Song 3', 3)");

  MetadataItemPtr album = MetadataItem::Find(db, 61);
  // Into itself: nothing happens.
  EXPECT_EQ(61, Album::Merge(db, album, album));
  EXPECT_TRUE(exists(61));

  // Enters through the general merge, yet the album log line is expected, so the call is passed on
  // by type. Track 62 is joined by 82 and 83, hence 3 tracks.
  EXPECT_EQ(61, album->merge(db, MetadataItem::Find(db, 81)));
  EXPECT_EQ("3", value("select count(*) from metadata_items where parent_id=61"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Merging album ID=81 into album ID=61"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Setting track 82's parent to be 61."));
  EXPECT_FALSE(exists(81));
  EXPECT_FALSE(exists(80)); // its only album went
}
