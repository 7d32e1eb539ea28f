// Per-media-item settings: saving and the row mapping.
#include "Library/Records/MediaItemSetting.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;

namespace
{
// Reads single columns straight from the table, past the record's own mapping, so that a test sees
// what was really stored. A null column comes back as the text "NULL".
class MediaItemSettingTest : public MediaLibraryTest
{
protected:
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from media_item_settings where id=" + std::to_string(id));
  }
};
} // namespace

// The id decides what save does: -1 leads to an insert that fills in the id, and a set id to an
// update of that row.
TEST_F(MediaItemSettingTest, SavingInsertsOnceThenUpdatesKeepingTheCreationTime)
{
  MediaItemSetting setting;
  EXPECT_EQ(-1, setting.id);
  EXPECT_EQ(-1, setting.mediaItemId);
  setting.accountId = 1;
  setting.mediaItemId = 7;
  setting.settings = "quality=high";
  setting.save(db);
  ASSERT_GT(setting.id, 0);
  EXPECT_EQ(Database::TimeString(setting.createdAt), Database::TimeString(setting.updatedAt));
  EXPECT_EQ("quality=high", column(setting.id, "settings"));

  // Changes the creation time behind the record's back; the next save overwrites it with the time
  // the record holds.
  run("update media_item_settings set created_at='2001-01-01 00:00:00'");
  setting.createdAt = Database::ToTm(978303600); // what the caller holds is written back
  setting.settings = "quality=low";
  setting.save(db);
  EXPECT_EQ(1, count("media_item_settings"));
  EXPECT_EQ("quality=low", column(setting.id, "settings"));
  EXPECT_EQ(Database::TimeString(setting.createdAt), column(setting.id, "created_at"));
}

TEST_F(MediaItemSettingTest, AnUnsetMediaItemIsStoredAsNullAndReadBackAsMinusOne)
{
  MediaItemSetting setting;
  setting.accountId = 1;
  setting.save(db);
  EXPECT_EQ("NULL", column(setting.id, "media_item_id"));

  MediaItemSetting back;
  // SelectColumns supplies the column names that the row mapping looks for, and execute(true)
  // fetches the first row at once.
  soci::statement st = (db.get()->prepare << std::string("select ") + MediaItemSetting::SelectColumns() +
                                               " from media_item_settings",
                        soci::into(back));
  st.execute(true);
  EXPECT_EQ(setting.id, back.id);
  EXPECT_EQ(-1, back.mediaItemId);
  EXPECT_EQ(1, back.accountId);
}

// Saving a stored setting whose row had been deleted used to change nothing
// and report success.
TEST_F(MediaItemSettingTest, SavingASettingWhoseRowVanishedReportsTheFailure)
{
  MediaItemSetting setting;
  setting.accountId = 1;
  setting.mediaItemId = 7;
  setting.save(db);
  run("delete from media_item_settings");
  // The record still has its id, so save tries an update, which matches no row. It must throw and
  // must not insert the row anew.
  EXPECT_THROW(setting.save(db), std::runtime_error);
  EXPECT_EQ(0, count("media_item_settings"));
}

// A join repeats a record for each row joined to it. The second row has the id 4 that the record
// already holds, so its "b" is ignored and "a" stays.
TEST_F(MediaItemSettingTest, ARepeatedSettingIsFilledOnce)
{
  MediaItemSetting setting;
  soci::statement st = (db.get()->prepare << "select 4 as media_item_settings_id, 'a' as media_item_settings_settings "
                                             "union all select 4, 'b'",
                        soci::into(setting));
  // With false the statement runs without fetching, so the two fetch calls below take the two rows
  // one by one.
  st.execute(false);
  ASSERT_TRUE(st.fetch());
  ASSERT_TRUE(st.fetch());
  EXPECT_EQ("a", setting.settings);
}
