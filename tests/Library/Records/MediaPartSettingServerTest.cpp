// Saving per-part stream choices: every save takes a change stamp from the
// running server first (the stand-in server here).
#include "Library/Records/MediaPartSetting.h"

#include <gtest/gtest.h>

#include <soci/error.h>

#include <stdexcept>

#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"

using zarn_test::MediaLibraryTest;
using zarn_test::StandInServer;

namespace
{
class MediaPartSettingServerTest : public MediaLibraryTest
{
protected:
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from media_part_settings where id=" + std::to_string(id));
  }

  StandInServer server;
};
} // namespace

TEST_F(MediaPartSettingServerTest, SavingStoresTheChoicesWithAChangeStamp)
{
  MediaPartSetting setting;
  setting.accountId = 1;
  setting.mediaPartId = 8;
  // The two values are stored differently: -1 means no choice and becomes NULL, while 0 is a
  // choice of its own and stays 0. Both come back unchanged when the row is read.
  setting.selectedAudioStreamId = -1;
  setting.selectedSubtitleStreamId = 0;
  setting.save(db);
  ASSERT_GT(setting.id, 0);
  EXPECT_GT(setting.changedAt, 0);
  EXPECT_EQ(Database::TimeString(setting.createdAt), Database::TimeString(setting.updatedAt));
  EXPECT_EQ("NULL", column(setting.id, "selected_audio_stream_id"));
  EXPECT_EQ("0", column(setting.id, "selected_subtitle_stream_id"));
  EXPECT_EQ(std::to_string(setting.changedAt), column(setting.id, "changed_at"));

  MediaPartSettingPtr back = MediaPartSetting::FindByMediaPart(db, 1, 8);
  ASSERT_TRUE(back);
  EXPECT_EQ(-1, back->selectedAudioStreamId);
  EXPECT_EQ(0, back->selectedSubtitleStreamId);

  int64_t firstStamp = setting.changedAt;
  back->createdAt = Database::ToTm(978303600); // the record's creation time is written back as it stands
  back->selectedSubtitleStreamId = 18;
  back->save(db);
  // An update takes a new stamp as well, higher than the one before, so a change can be told from
  // the stamp alone.
  EXPECT_GT(back->changedAt, firstStamp);
  EXPECT_EQ("18", column(setting.id, "selected_subtitle_stream_id"));
  EXPECT_EQ(Database::TimeString(back->createdAt), column(setting.id, "created_at"));
  EXPECT_EQ(1, count("media_part_settings"));
}

// Saving a stored setting whose row had been deleted used to change nothing
// and report success.
TEST_F(MediaPartSettingServerTest, SavingASettingWhoseRowVanishedReportsTheFailure)
{
  // Creating also saves, so the setting has an id here and the save below is an update that finds
  // no row.
  MediaPartSettingPtr setting = MediaPartSetting::FindOrCreateByMediaPart(db, 1, 8);
  ASSERT_TRUE(setting);
  run("delete from media_part_settings");
  setting->selectedAudioStreamId = 17;
  EXPECT_THROW(setting->save(db), std::runtime_error);
  EXPECT_EQ(0, count("media_part_settings"));
}

TEST_F(MediaPartSettingServerTest, FindOrCreateMakesOneRowOnly)
{
  MediaPartSettingPtr created = MediaPartSetting::FindOrCreateByMediaPart(db, 1, 8);
  ASSERT_TRUE(created);
  EXPECT_GT(created->id, 0);
  MediaPartSettingPtr found = MediaPartSetting::FindOrCreateByMediaPart(db, 1, 8);
  EXPECT_EQ(created->id, found->id);
  EXPECT_EQ(1, count("media_part_settings"));
  // One request for two calls: creating the row takes a stamp, finding it again does not.
  EXPECT_EQ(1u, server.requestsTo("/library/changestamp").size());
}

TEST_F(MediaPartSettingServerTest, WithoutAServerNothingIsWritten)
{
  // The stamp is fetched before the insert, so without a server save fails with nothing written.
  server.stop();
  MediaPartSetting setting;
  setting.accountId = 1;
  setting.mediaPartId = 8;
  EXPECT_THROW(setting.save(db), soci::soci_error);
  // The id must stay -1 after the failure; with an id set, a later save would try to update a row
  // that does not exist.
  EXPECT_EQ(-1, setting.id);
  EXPECT_THROW(MediaPartSetting::FindOrCreateByMediaPart(db, 1, 8), soci::soci_error);
  EXPECT_EQ(0, count("media_part_settings"));
  // The exception must also end the transaction, or later statements would run inside it.
  EXPECT_FALSE(Database::IsInsideTransaction());
}
