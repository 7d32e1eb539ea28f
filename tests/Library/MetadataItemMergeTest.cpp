// Merging items and bulk field updates, with change stamps from the stand-in
// server.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Library/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
class MetadataItemMergeTest : public zarn_test::MediaLibraryTest
{
protected:
  // Movies 1 (one media item, 10) and 2 (media items 20 and 21) in section
  // 1; show 3 > season 4 > episode 5; movie 7 without media.
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 1), (2, 2)");
    // The stored media_item_count values match the media rows below, because the merge tests check
    // how that column changes.
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, summary, "
        "media_item_count) values (1, 1, 1, null, 'g1', 'Film', 'Plot', 1), (2, 1, 1, null, 'g2', 'Film (copy)', "
        "'', 2), (3, 2, 2, null, 'g3', 'Show', '', 0), (4, 2, 3, 3, 'g4', '', '', 0), "
        "(5, 2, 4, 4, 'g5', 'Pilot', '', 0), (7, 1, 1, null, 'g7', 'Other', 'Text', 0)");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (10, 1, 1), (20, 2, 1), "
        "(21, 2, 1)");
    run("insert into media_parts (id, media_item_id, file) values (100, 10, '/a'), (200, 20, '/b'), "
        "(210, 21, '/c')");
  }

  bool exists(int id) { return value("select count(*) from metadata_items where id=" + std::to_string(id)) == "1"; }
  std::string owner(int mediaItemId)
  {
    return value("select metadata_item_id from media_items where id=" + std::to_string(mediaItemId));
  }
  // Picks the destroy notices out of everything captured, since saves may send other notifications
  // too.
  std::vector<std::string> destroyNotices()
  {
    std::vector<std::string> found;
    for (const std::string& url : captured.take())
      if (url.find("/:/metadata/notify/destroy?") != std::string::npos)
        found.push_back(url);
    return found;
  }

  zarn_test::CapturedNotifications captured;
  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemMergeTest, AMovieMergeMovesTheMediaAndReturnsTheDestination)
{
  MetadataItemPtr dst = MetadataItem::Find(db, 1);
  // The return value is the id of the item that survives, here the destination.
  EXPECT_EQ(1, dst->merge(db, MetadataItem::Find(db, 2)));
  EXPECT_EQ("1", owner(20));
  EXPECT_EQ("1", owner(21));
  // The destination's count is brought up to date with the moved media: 1 + 2 = 3.
  EXPECT_EQ("3", value("select media_item_count from metadata_items where id=1"));
  EXPECT_FALSE(exists(2));
  EXPECT_EQ(1u, destroyNotices().size());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "We are merging ID 2 into ID 1 ('Film (copy)'), moving over 2 media items."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Now whacking metadata item 2 since we gave away its media items"));
}

TEST_F(MetadataItemMergeTest, NothingToMergeGivesMinusOne)
{
  MetadataItemPtr season = MetadataItem::Find(db, 4);
  // Seasons and episodes do not merge with each other, and -1 tells the caller that nothing was
  // done.
  EXPECT_EQ(-1, season->merge(db, MetadataItem::Find(db, 5)));
  MetadataItemPtr dst = MetadataItem::Find(db, 1);
  // Loaded before its row is deleted, so the object in memory outlives the stored item. The merge
  // has to notice this and leave media item 20 where it is.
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
  // The refused change stamp makes the save fail after the media rows have already been
  // reassigned, so only a rollback can put them back.
  server.refuse("/library/changestamp", 500);
  MetadataItemPtr dst = MetadataItem::Find(db, 1);
  EXPECT_THROW(dst->merge(db, MetadataItem::Find(db, 2)), std::exception);
  EXPECT_EQ("2", owner(20)); // moved before the save failed, moved back by the rollback
  EXPECT_EQ("2", owner(21));
  EXPECT_TRUE(exists(2));
  EXPECT_EQ("1", value("select media_item_count from metadata_items where id=1"));
  // A notice sent before the commit could not be taken back by the rollback.
  EXPECT_TRUE(destroyNotices().empty());
  // The exception must not leave the transaction open, or later writes would silently join it.
  EXPECT_FALSE(Database::IsInsideTransaction());
}

TEST_F(MetadataItemMergeTest, BulkUpdateSetsAndClearsColumnsOfTheListedItems)
{
  // One call sets all the given fields on each listed id. Empty text clears a column to NULL
  // instead of storing an empty string.
  MetadataItem::UpdateFields(db, {{MetadataItem::TITLE, "Same"}, {MetadataItem::SUMMARY, ""}}, {1, 7}, 1);
  EXPECT_EQ("Same", value("select title from metadata_items where id=1"));
  EXPECT_EQ("Same", value("select title from metadata_items where id=7"));
  EXPECT_EQ("NULL", value("select summary from metadata_items where id=7"));
  EXPECT_EQ("Film (copy)", value("select title from metadata_items where id=2"));

  // A date without a time is stored as midnight.
  MetadataItem::UpdateFields(db, {{MetadataItem::ORIGINALLY_AVAILABLE_AT, "2001-02-03"}}, {1}, 1);
  EXPECT_EQ("2001-02-03 00:00:00", value("select originally_available_at from metadata_items where id=1"));
  // An empty id list means no items. Building the statement without a condition would change every
  // row.
  MetadataItem::UpdateFields(db, {{MetadataItem::TITLE, "Nobody"}}, {}, 1);
  EXPECT_EQ("Same", value("select title from metadata_items where id=1"));
}

TEST_F(MetadataItemMergeTest, ABadBulkValueThrowsAndWritesNothing)
{
  try
  {
    // The good title is paired with a bad date, so the test fails if the title is written before
    // the date has been checked.
    MetadataItem::UpdateFields(
      db, {{MetadataItem::TITLE, "Changed"}, {MetadataItem::ORIGINALLY_AVAILABLE_AT, "not a date"}}, {1, 7}, 1);
    // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW so that
    // the message can be compared.
    FAIL() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_EQ("Couldn't validate input: not a date for originally_available_at", std::string(e.what()));
  }
  EXPECT_EQ("Film", value("select title from metadata_items where id=1"));
  // Digits around a letter are refused as a whole; the year is not cut short to 19.
  EXPECT_THROW(MetadataItem::UpdateFields(db, {{MetadataItem::YEAR, "19x9"}}, {1}, 1), std::runtime_error);
}

TEST_F(MetadataItemMergeTest, RatingsGoToTheAccountsSettingsOfEachGuid)
{
  // Account 3 already has a row for g1, so the call must update that one and insert one for g7,
  // which makes two rows and not three.
  run("insert into metadata_item_settings (account_id, guid, rating) values (3, 'g1', 2.0)");
  // Ratings belong to an account and a GUID, not to the item row, so the last argument picks the
  // account. Id 99 has no item and adds no setting.
  MetadataItem::UpdateFields(db, {{MetadataItem::SETTING_USER_RATING, "8.5"}}, {1, 7, 99}, 3);
  EXPECT_EQ(2, count("metadata_item_settings"));
  EXPECT_EQ("8.500000", value("select rating from metadata_item_settings where guid='g1' and account_id=3"));
  EXPECT_EQ("8.500000", value("select rating from metadata_item_settings where guid='g7' and account_id=3"));
  EXPECT_EQ("Film", value("select title from metadata_items where id=1"));
}

TEST_F(MetadataItemMergeTest, AFailedBulkWriteUndoesTheRatingsBeforeIt)
{
  // In SQLite, raise(abort) undoes only the failing statement and leaves the transaction open. The
  // ratings written before it disappear only if UpdateFields rolls the whole transaction back.
  run("create trigger refuse_title before update of title on metadata_items begin "
      "select raise(abort, 'title refused'); end");
  EXPECT_THROW(MetadataItem::UpdateFields(
                 db, {{MetadataItem::SETTING_USER_RATING, "9"}, {MetadataItem::TITLE, "New"}}, {1, 7}, 1),
               std::exception);
  EXPECT_EQ(0, count("metadata_item_settings"));
  run("drop trigger refuse_title");
}
