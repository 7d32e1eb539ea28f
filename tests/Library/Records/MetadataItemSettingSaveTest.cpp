// Saving per-account item settings with change stamps from the stand-in
// server, creating them on demand and moving them to a new GUID.
#include <gtest/gtest.h>

#include <string>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace
{
class MetadataItemSettingSaveTest : public zarn_test::MediaLibraryTest
{
protected:
  // Returns the saved record, so a test can compare its id and stamp with what Migrate leaves
  // behind. An empty lastViewed gives a null time, that is, not viewed.
  MetadataItemSettingPtr setting(int account, const std::string& guid, double rating, int offset, int views,
                                 int skips, const char* lastViewed)
  {
    auto s = std::make_shared<MetadataItemSetting>();
    s->accountId = account;
    s->guid = guid;
    s->rating = rating;
    s->viewOffset = offset;
    s->viewCount = views;
    s->skipCount = skips;
    s->lastViewedAt = MetadataItem::ParseDate(lastViewed, true);
    s->save(db);
    return s;
  }

  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemSettingSaveTest, InsertThenUpdateWithNewStamps)
{
  MetadataItemSetting s;
  s.id = 0; // 0 is no row id either
  s.accountId = 1;
  s.guid = "g";
  // Rating 0.0, offset 0 and counts of -1 all mean "nothing set" and are stored as NULL.
  s.rating = 0.0;
  s.viewOffset = 0;
  s.viewCount = -1;
  s.skipCount = -1;
  s.save(db);
  ASSERT_GT(s.id, 0);
  EXPECT_EQ(Database::ToTime(s.createdAt), Database::ToTime(s.updatedAt));
  const int64_t first = s.changedAt;
  EXPECT_GT(first, 0);
  for (const char* column : {"rating", "view_offset", "view_count", "skip_count", "last_viewed_at"})
    EXPECT_EQ("NULL", value(std::string("select ") + column + " from metadata_item_settings")) << column;

  // Reading back does not return the values that were set: a null rating, offset or skip count
  // becomes -1, but a null view count becomes 0.
  MetadataItemSettingPtr back = MetadataItemSetting::FindByGuid(db, 1, "g");
  EXPECT_EQ(-1.0, back->rating);
  EXPECT_EQ(-1, back->viewOffset);
  EXPECT_EQ(0, back->viewCount);
  EXPECT_EQ(-1, back->skipCount);

  // The second save finds an id and updates: the stamp goes up while the creation time and the
  // number of rows stay the same.
  const tm created = s.createdAt;
  s.viewCount = 2;
  s.save(db);
  EXPECT_GT(s.changedAt, first);
  EXPECT_EQ(1, count("metadata_item_settings"));
  EXPECT_EQ(Database::ToTime(created), Database::ToTime(s.createdAt));
  EXPECT_EQ("2", value("select view_count from metadata_item_settings"));

  // A stored record whose row is gone is not brought back.
  run("delete from metadata_item_settings");
  s.save(db);
  EXPECT_EQ(0, count("metadata_item_settings"));
}

TEST_F(MetadataItemSettingSaveTest, WithoutTheServerNothingIsWritten)
{
  server.stop();
  MetadataItemSetting s;
  s.accountId = 1;
  EXPECT_THROW(s.save(db), std::exception);
  // The failed save must leave both fields at -1, so the record still counts as unstored and can
  // be saved later.
  EXPECT_EQ(-1, s.id);
  EXPECT_EQ(-1, s.changedAt);
  EXPECT_THROW(MetadataItemSetting::FindOrCreateByGuid(db, 1, "g"), std::exception);
  EXPECT_EQ(0, count("metadata_item_settings"));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Exception inside transaction"));
}

TEST_F(MetadataItemSettingSaveTest, FindOrCreateCreatesOnce)
{
  bool created = false;
  // The flag is written on both paths: it turns true here and back to false when the row is found.
  // It may be left out, as the last call does.
  MetadataItemSettingPtr first = MetadataItemSetting::FindOrCreateByGuid(db, 3, "g", &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(3, first->accountId);
  EXPECT_EQ("g", first->guid);
  MetadataItemSettingPtr second = MetadataItemSetting::FindOrCreateByGuid(db, 3, "g", &created);
  EXPECT_FALSE(created);
  EXPECT_EQ(first->id, second->id);
  // The same GUID under another account is a setting of its own, so a second row appears.
  MetadataItemSetting::FindOrCreateByGuid(db, 4, "g");
  EXPECT_EQ(2, count("metadata_item_settings"));
}

TEST_F(MetadataItemSettingSaveTest, MigrateMovesAndMerges)
{
  // Account 1 has settings under both GUIDs, so they have to be merged; account 2 has one under
  // the old GUID alone, so it simply moves.
  MetadataItemSettingPtr oldOne = setting(1, "old", 6.0, 1000, 2, 1, "2015-01-02 00:00:00");
  MetadataItemSettingPtr newOne = setting(1, "new", 8.0, 500, 1, 0, "2015-01-01 00:00:00");
  MetadataItemSettingPtr alone = setting(2, "old", 3.0, 10, 1, 0, "");
  const int64_t stamp = alone->changedAt;

  MetadataItemSetting::Migrate(db, "old", "new");

  EXPECT_EQ(0, std::stoi(value("select count(*) from metadata_item_settings where guid='old'")));
  MetadataItemSettingPtr merged = MetadataItemSetting::FindByGuid(db, 1, "new");
  ASSERT_TRUE(merged);
  // The row under the new GUID survives the merge and the old one is deleted.
  EXPECT_EQ(newOne->id, merged->id);
  // The merged values: the rating stays 8.0, the offset is the larger 1000, the views add up to 2
  // + 1 = 3 and the skips to 1 + 0 = 1. The last viewing is the later of the two, 2 January.
  EXPECT_EQ(8.0, merged->rating);
  EXPECT_EQ(1000, merged->viewOffset);
  EXPECT_EQ(3, merged->viewCount);
  EXPECT_EQ(1, merged->skipCount);
  EXPECT_EQ(2, merged->lastViewedAt.tm_mday);
  MetadataItemSettingPtr moved = MetadataItemSetting::FindByGuid(db, 2, "new");
  ASSERT_TRUE(moved);
  // A moved setting keeps its row and id but gets a new stamp, as the changed GUID is a change
  // like others.
  EXPECT_EQ(alone->id, moved->id);
  EXPECT_GT(moved->changedAt, stamp);
  EXPECT_EQ(2, count("metadata_item_settings"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Migrating metadata settings from old -> new"));
  EXPECT_TRUE(zarn_test::HasLogLine(
    LOG_LEVEL_DEBUG, " -> Merging over old setting into new one with metadata setting ID " + std::to_string(newOne->id)));
}

// Neither setting has a viewing time. Picking the later of two null times must give null again and
// not some date, both in the loaded record and in the column.
TEST_F(MetadataItemSettingSaveTest, MergingTwoUnviewedSettingsStaysUnviewed)
{
  setting(1, "old", 1.0, 0, 0, 0, "");
  setting(1, "new", 1.0, 0, 0, 0, "");
  MetadataItemSetting::Migrate(db, "old", "new");
  MetadataItemSettingPtr merged = MetadataItemSetting::FindByGuid(db, 1, "new");
  EXPECT_TRUE(Database::TmIsNull(merged->lastViewedAt));
  EXPECT_EQ("NULL", value("select last_viewed_at from metadata_item_settings"));
}
