// Per-part stream choices: finding a setting with its streams, validating and
// applying a stream-choice request, and the row mapping.
#include "Library/Records/MediaPartSetting.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;
using zarn_test::StatementCounter;

namespace
{
// Prepares two parts with their streams, which the lookups and the validation are checked against.
// No server runs here, so settings rows are written by SQL or the setting is built in memory, and
// save is not called.
class MediaPartSettingTest : public MediaLibraryTest
{
protected:
  MediaPartSettingTest()
  {
    // Part 1 with video 10, audio 17, subtitle 18; part 2 with audio 27.
    run("insert into media_parts (id, media_item_id, file) values (1, 5, '/m/a.mkv'), (2, 5, '/m/b.mkv')");
    run("insert into media_streams (id, media_part_id, stream_type_id) values (10, 1, 1), (17, 1, 2), (18, 1, 3), "
        "(27, 2, 2)");
  }

  // Built in memory with an id but without a row in the table. That is enough for load, which
  // reads the streams and changes the fields of the record.
  MediaPartSetting partOne()
  {
    MediaPartSetting setting;
    setting.id = 3;
    setting.accountId = 1;
    setting.mediaPartId = 1;
    setting.selectedAudioStreamId = 17;
    setting.selectedSubtitleStreamId = 18;
    return setting;
  }
};
} // namespace

TEST_F(MediaPartSettingTest, ANewSettingHasNoChoices)
{
  MediaPartSetting setting;
  // All ids start at -1, which is distinct from 0: for subtitles 0 is a choice of its own.
  for (int field : {setting.id, setting.accountId, setting.mediaPartId, setting.selectedAudioStreamId,
                    setting.selectedSubtitleStreamId})
    EXPECT_EQ(-1, field);
  EXPECT_EQ(-1, setting.changedAt);
  EXPECT_EQ("", setting.settings);
  EXPECT_TRUE(Database::TmIsNull(setting.createdAt) && Database::TmIsNull(setting.updatedAt));
  EXPECT_FALSE(setting.selectedAudioStream || setting.selectedSubtitleStream);
}

TEST_F(MediaPartSettingTest, FindByMediaPartLoadsTheChosenStreams)
{
  EXPECT_FALSE(MediaPartSetting::FindByMediaPart(db, 1, 1));
  // Row 3 points to audio stream 17, which exists, and has subtitle 0. Row 4 belongs to another
  // account, points to stream 99, which does not exist, and has nulls in the other fields.
  run("insert into media_part_settings (id, account_id, media_part_id, selected_audio_stream_id, "
      "selected_subtitle_stream_id, settings, created_at, changed_at) values "
      "(3, 1, 1, 17, 0, 'x', '2020-01-02 03:04:05', 99), (4, 2, 1, 99, null, '', null, null)");
  EXPECT_FALSE(MediaPartSetting::FindByMediaPart(db, 3, 1)); // other accounts' rows do not count

  MediaPartSettingPtr setting = MediaPartSetting::FindByMediaPart(db, 1, 1);
  ASSERT_TRUE(setting);
  EXPECT_EQ(3, setting->id);
  EXPECT_EQ(0, setting->selectedSubtitleStreamId);
  EXPECT_EQ(99, setting->changedAt);
  EXPECT_EQ("2020-01-02 03:04:05", Database::TimeString(setting->createdAt));
  ASSERT_TRUE(setting->selectedAudioStream);
  EXPECT_EQ(STREAM_AUDIO, setting->selectedAudioStream->streamTypeId);
  // A subtitle id of 0 names no stream, so the pointer stays empty although a choice is stored.
  EXPECT_FALSE(setting->selectedSubtitleStream);

  // A chosen stream that was deleted: the id stays, the stream is missing.
  MediaPartSettingPtr dangling = MediaPartSetting::FindByMediaPart(db, 2, 1);
  ASSERT_TRUE(dangling);
  EXPECT_EQ(99, dangling->selectedAudioStreamId);
  EXPECT_FALSE(dangling->selectedAudioStream);
  // Nulls in the row are read as -1, both for the subtitle and for the change stamp.
  EXPECT_EQ(-1, dangling->selectedSubtitleStreamId);
  EXPECT_EQ(-1, dangling->changedAt);
}

// Part and type must both match. For audio of part 1, stream 18 has the wrong type and stream 27
// belongs to part 2; stream 55 does not exist at all.
TEST_F(MediaPartSettingTest, OnlyAStreamOfThePartAndTypeIsValid)
{
  EXPECT_TRUE(MediaPartSetting::IsStreamValidForPart(db, 1, 17, STREAM_AUDIO));
  EXPECT_FALSE(MediaPartSetting::IsStreamValidForPart(db, 1, 18, STREAM_AUDIO));
  EXPECT_FALSE(MediaPartSetting::IsStreamValidForPart(db, 1, 27, STREAM_AUDIO));
  EXPECT_FALSE(MediaPartSetting::IsStreamValidForPart(db, 1, 55, STREAM_SUBTITLE));
  // The counter starts here to show that -1, no choice, is accepted without asking the database.
  StatementCounter statements(db);
  EXPECT_TRUE(MediaPartSetting::IsStreamValidForPart(db, 1, -1, STREAM_AUDIO));
  EXPECT_EQ(0, statements.count());
}

// load reads two keys of the request, checks their values and then sets the fields. A key that is
// missing leaves its field alone, and other keys are ignored.
TEST_F(MediaPartSettingTest, LoadAppliesAValidRequest)
{
  typedef std::map<std::string, std::string> Request;
  struct Case
  {
    Request request;
    int audio, subtitle;
  };
  // The setting starts with audio 17 and subtitle 18. Empty values reset the two differently,
  // audio to -1 and subtitle to 0. The third case names the subtitle only, so audio stays 17, and
  // the last names neither, so both stay.
  const Case cases[] = {
    {{{"audioStreamID", ""}, {"subtitleStreamID", ""}}, -1, 0},
    {{{"audioStreamID", "17"}, {"subtitleStreamID", "0"}}, 17, 0},
    {{{"subtitleStreamID", "-1"}}, 17, -1},
    {{{"subtitleStreamID", "18"}, {"other", "x"}}, 17, 18},
    {{{"other", "17"}}, 17, 18},
  };
  for (const Case& c : cases)
  {
    // A new setting per case keeps the result of one request from showing up in the next.
    MediaPartSetting setting = partOne();
    EXPECT_TRUE(setting.load(db, c.request));
    EXPECT_EQ(c.audio, setting.selectedAudioStreamId);
    EXPECT_EQ(c.subtitle, setting.selectedSubtitleStreamId);
  }
}

// A rejected subtitle choice used to leave the accepted audio choice applied.
TEST_F(MediaPartSettingTest, LoadValidatesEverythingBeforeApplyingAnything)
{
  typedef std::map<std::string, std::string> Request;
  const Request rejected[] = {
    {{"audioStreamID", "18"}},                               // a subtitle stream as audio
    {{"audioStreamID", "27"}},                               // another part's stream
    {{"audioStreamID", "17"}, {"subtitleStreamID", "17"}},   // valid audio, invalid subtitle
    {{"audioStreamID", "10"}, {"subtitleStreamID", "18"}},   // invalid audio, valid subtitle
  };
  for (const Request& request : rejected)
  {
    MediaPartSetting setting = partOne();
    // These start values differ from the valid ids in the requests, so a half-applied request
    // would show. In the third case audio 17 passes, but 17 is no subtitle stream, so the audio
    // must still be -1 afterwards.
    setting.selectedAudioStreamId = -1;
    setting.selectedSubtitleStreamId = 0;
    // The map sorts its keys, so the first entry is the audio id, which names the case when the
    // check fails.
    EXPECT_FALSE(setting.load(db, request)) << request.begin()->second;
    EXPECT_EQ(-1, setting.selectedAudioStreamId);
    EXPECT_EQ(0, setting.selectedSubtitleStreamId);
  }

  // Text that is not a number throws, whereas a number naming an unfit stream makes load return
  // false. In both cases the fields keep their values.
  MediaPartSetting setting = partOne();
  EXPECT_THROW(setting.load(db, {{"audioStreamID", "17"}, {"subtitleStreamID", "eng"}}), std::invalid_argument);
  EXPECT_EQ(17, setting.selectedAudioStreamId);
  EXPECT_EQ(18, setting.selectedSubtitleStreamId);
  // The audio choice was already 17, so the first request could not show whether it had been
  // applied. Starting from -1, it would. The space in " 0" is enough to make the value invalid.
  setting.selectedAudioStreamId = -1;
  EXPECT_THROW(setting.load(db, {{"audioStreamID", "17"}, {"subtitleStreamID", " 0"}}), std::invalid_argument);
  EXPECT_EQ(-1, setting.selectedAudioStreamId);
}

TEST_F(MediaPartSettingTest, ARepeatedSettingIsFilledOnceAndANullIdGivesNone)
{
  MediaPartSetting setting;
  // Rows as a joined result gives them: the same id twice, then a NULL id.
  soci::statement st =
    (db.get()->prepare << "select 3 as media_part_settings_id, 17 as media_part_settings_selected_audio_stream_id "
                          "union all select 3, 27 union all select null, 10",
     soci::into(setting));
  // The statement runs without fetching; both fetches then fill the same object. The second row
  // has the same id 3, so its audio stream 27 does not replace 17.
  st.execute(false);
  ASSERT_TRUE(st.fetch());
  EXPECT_EQ(17, setting.selectedAudioStreamId);
  ASSERT_TRUE(st.fetch());
  EXPECT_EQ(17, setting.selectedAudioStreamId); // filled once

  // A left join without a matching setting gives a null id. The part must then have no setting at
  // all, and not one filled with -1.
  MediaPart part("", "");
  soci::statement parts =
    (db.get()->prepare << "select 1 as media_parts_id, null as media_part_settings_id", soci::into(part));
  parts.execute(true);
  EXPECT_EQ(1, part.id);
  EXPECT_FALSE(part.mediaPartSetting);
}

TEST_F(MediaPartSettingTest, DestroyAllForAccountRemovesOnlyThatAccountsRows)
{
  // Part 1 has rows of both accounts, so deleting by part instead of by account would show. Of the
  // three rows just that of account 2 may remain, which makes the joined list a plain "2".
  run("insert into media_part_settings (account_id, media_part_id) values (1, 1), (1, 2), (2, 1)");
  MediaPartSetting::DestroyAllForAccount(db, 1);
  EXPECT_EQ("2", value("select group_concat(account_id) from media_part_settings"));
}
