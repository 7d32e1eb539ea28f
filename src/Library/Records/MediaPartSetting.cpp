/*
 * Keeps an account's choice of audio and subtitle stream for a media part. A record comes from
 * FindByMediaPart or FindOrCreateByMediaPart, load applies a request's choices to it in memory,
 * and save writes it with a new change stamp. In the stream ids -1 means nothing chosen, and for
 * subtitles 0 means switched off; the checks in load and the NULL rules in WriteValues both depend
 * on that difference.
 */
#include "Library/Records/MediaPartSetting.h"

#include <stdexcept>
#include <utility>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Media/MediaStream.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Log.h"
#include "UnicodeUtils.h"

using namespace RowValues;

namespace
{
// Read finds the values by these aliases, so a renamed or added column has to be changed there, in
// WriteValues and in both statements of save as well.
const char* const kColumns =
  "media_part_settings.id as 'media_part_settings_id', "
  "media_part_settings.account_id as 'media_part_settings_account_id', "
  "media_part_settings.media_part_id as 'media_part_settings_media_part_id', "
  "media_part_settings.selected_audio_stream_id as 'media_part_settings_selected_audio_stream_id', "
  "media_part_settings.selected_subtitle_stream_id as 'media_part_settings_selected_subtitle_stream_id', "
  "media_part_settings.settings as 'media_part_settings_settings', "
  "media_part_settings.created_at as 'media_part_settings_created_at', "
  "media_part_settings.updated_at as 'media_part_settings_updated_at', "
  "media_part_settings.changed_at as 'media_part_settings_changed_at'";

// A request's stream id: the empty text means emptyValue; anything else must
// be a whole number.
int RequestedStreamId(const std::string& key, const std::string& value, int emptyValue)
{
  // The caller decides what empty means: load passes -1 for audio, which clears the choice, and 0
  // for subtitles, which switches them off.
  if (value.empty())
    return emptyValue;
  int id = 0;
  // Text such as "abc" throws instead of counting as no choice, so a malformed request cannot
  // silently clear a stored one.
  if (!safe_lexical_cast(value, id))
    throw std::invalid_argument(StringFormat("The stream choice %s=%s is not a number", key.c_str(), value.c_str()));
  return id;
}
} // namespace

MediaPartSetting::MediaPartSetting() : createdAt(Database::NullTm()), updatedAt(Database::NullTm()) {}

MediaPartSetting::~MediaPartSetting() = default;

const char* MediaPartSetting::SelectColumns()
{
  return kColumns;
}

// Returns an empty pointer if the account has no row for the part. Otherwise the chosen streams
// are looked up as well, with further queries.
MediaPartSettingPtr MediaPartSetting::FindByMediaPart(const Database& db, int accountID, int mediaPartID)
{
  MediaPartSetting row;
  *db.get() << std::string("select ") + kColumns +
                 " from media_part_settings where account_id=:account_id and media_part_id=:media_part_id",
    soci::use(accountID), soci::use(mediaPartID), soci::into(row);
  // A fresh record has id -1 and Read does not run without a row, so -1 here means nothing was
  // found.
  if (row.id == -1)
    return MediaPartSettingPtr();

  // The row is copied to the heap only once it is known to exist.
  auto setting = std::make_shared<MediaPartSetting>(row);
  if (setting->selectedAudioStreamId != -1)
    setting->selectedAudioStream = MediaStream::Find(db, setting->selectedAudioStreamId);
  if (setting->selectedSubtitleStreamId != -1)
    setting->selectedSubtitleStream = MediaStream::Find(db, setting->selectedSubtitleStreamId);
  return setting;
}

// The first look runs outside the transaction, so the usual case of an existing row does not have
// to take the write lock.
MediaPartSettingPtr MediaPartSetting::FindOrCreateByMediaPart(const Database& db, int accountID, int mediaPartID)
{
  MediaPartSettingPtr setting = FindByMediaPart(db, accountID, mediaPartID);
  if (setting)
    return setting;

  // Looked for again under the write lock: another thread may have created it
  // between the first look and the lock.
  db.runTransaction(__FILE__, __LINE__, [&] {
    setting = FindByMediaPart(db, accountID, mediaPartID);
    // Leaves only the lambda; setting is captured by reference and already holds the other
    // thread's row.
    if (setting)
      return;
    // The new row starts with no stream chosen, since both stream ids keep their default and are
    // stored as NULL.
    auto created = std::make_shared<MediaPartSetting>();
    created->accountId = accountID;
    created->mediaPartId = mediaPartID;
    created->save(db);
    // Assigned after save, so setting never points to a record that failed to be stored.
    setting = created;
  });
  return setting;
}

// Records already loaded keep their old id. Saving one afterwards throws, because its update
// matches no row.
void MediaPartSetting::DestroyAllForAccount(const Database& db, int accountID)
{
  *db.get() << "delete from media_part_settings where account_id=:account_id", soci::use(accountID);
}

// A stream is valid if it belongs to this part and has the wanted type. An audio stream of another
// part is refused, and so is a subtitle stream of this part offered as audio.
bool MediaPartSetting::IsStreamValidForPart(const Database& db, int mediaPartID, int mediaStreamID,
                                            MediaStreamType streamType)
{
  // -1 clears the choice, so there is no stream to look up.
  if (mediaStreamID == -1)
    return true;
  MediaStream stream;
  // Copied to an int because SOCI binds plain integers, not this enum.
  int type = streamType;
  *db.get() << std::string("select ") + MediaStream::SelectColumns() +
                 " from media_streams where media_part_id=:part and media_streams.id=:stream and "
                 "media_streams.stream_type_id=:type",
    soci::use(mediaPartID), soci::use(mediaStreamID), soci::use(type), soci::into(stream);
  // Relies on the id of an unfilled MediaStream being -1.
  return stream.id != -1;
}

void MediaPartSetting::save(const Database& db)
{
  // The stamp comes first: without the server nothing may be written.
  changedAt = ChangestampAllocator::Get().allocate();
  // Both stamps change in the record before the statement runs, so they keep their new values even
  // if the update then throws.
  updatedAt = Database::Now();
  if (id > 0)
  {
    // A statement object is needed to ask for the affected rows: an update whose row was deleted
    // is no SQL error, it merely matches 0 rows.
    soci::statement st =
      (db.get()->prepare << "update media_part_settings set account_id=:media_part_settings_account_id,"
                            "media_part_id=:media_part_settings_media_part_id,"
                            "selected_audio_stream_id=:media_part_settings_selected_audio_stream_id,"
                            "selected_subtitle_stream_id=:media_part_settings_selected_subtitle_stream_id,"
                            "settings=:media_part_settings_settings,created_at=:media_part_settings_created_at,"
                            "updated_at=:media_part_settings_updated_at,changed_at=:media_part_settings_changed_at "
                            "where id=:media_part_settings_id",
       soci::use(std::as_const(*this)));
    st.execute(true);
    if (st.get_affected_rows() == 0)
      throw std::runtime_error(
        StringFormat("Could not save the stream choice %d of part %d: its row no longer exists", id, mediaPartId));
    return;
  }

  // The creation time is set only on insert; an update writes back the one the record was loaded
  // with.
  createdAt = updatedAt;
  *db.get() << "insert into media_part_settings (account_id,media_part_id,selected_audio_stream_id,"
               "selected_subtitle_stream_id,settings,created_at,updated_at,changed_at) values "
               "(:media_part_settings_account_id,:media_part_settings_media_part_id,"
               ":media_part_settings_selected_audio_stream_id,:media_part_settings_selected_subtitle_stream_id,"
               ":media_part_settings_settings,:media_part_settings_created_at,:media_part_settings_updated_at,"
               ":media_part_settings_changed_at)",
    soci::use(std::as_const(*this));
  // With the id set, the next save of this record updates the row instead of inserting a second
  // one.
  id = static_cast<int>(db.getLastRowID());
}

// Takes the choices from the request parameters and changes only the ids in memory; the caller
// still has to save. Returns false if a stream does not fit the part and throws if an id is not a
// number. With audioStreamID=12 and an empty subtitleStreamID, audioID becomes 12 and subtitleID
// 0; only 12 is looked up, then both are applied.
bool MediaPartSetting::load(const Database& db, const std::map<std::string, std::string>& parameters)
{
  // Both choices are checked before either is applied, so a rejected request
  // leaves the record as it was.
  bool hasAudio = false, hasSubtitle = false;
  int audioID = selectedAudioStreamId, subtitleID = selectedSubtitleStreamId;

  // A parameter that is absent leaves its choice alone, unlike one that is present but empty. A
  // request with neither parameter returns true and changes nothing.
  auto audio = parameters.find("audioStreamID");
  if (audio != parameters.end())
  {
    audioID = RequestedStreamId(audio->first, audio->second, -1);
    hasAudio = true;
  }
  auto subtitle = parameters.find("subtitleStreamID");
  if (subtitle != parameters.end())
  {
    subtitleID = RequestedStreamId(subtitle->first, subtitle->second, 0);
    hasSubtitle = true;
  }

  if (hasAudio && !IsStreamValidForPart(db, mediaPartId, audioID, STREAM_AUDIO))
    return false;
  // 0 switches subtitles off and names no stream.
  if (hasSubtitle && subtitleID != 0 && !IsStreamValidForPart(db, mediaPartId, subtitleID, STREAM_SUBTITLE))
    return false;

  // From here on nothing can reject the request, so both choices are applied together.
  if (hasAudio)
  {
    selectedAudioStreamId = audioID;
    Log::Out(LOG_LEVEL_DEBUG, "Selecting audio stream %d for part %d", audioID, mediaPartId);
  }
  if (hasSubtitle)
  {
    selectedSubtitleStreamId = subtitleID;
    Log::Out(LOG_LEVEL_DEBUG, "Selecting subtitle stream %d for part %d", subtitleID, mediaPartId);
  }
  return true;
}

// One row of a load, through SOCI or stepped directly (DatabaseRow).
void DatabaseRowConversion<MediaPartSetting>::Read(const DatabaseRow& row, MediaPartSetting& s)
{
  // In a joined result the same setting repeats on many rows: it is read once.
  int id = row.integer("media_part_settings_id", -1);
  // A NULL id from an outer join reads as -1 and matches a fresh record, which then keeps its
  // defaults. A record that already has this id is not refreshed.
  if (id == s.id)
    return;
  s.id = id;
  s.accountId = row.integer("media_part_settings_account_id", -1);
  s.mediaPartId = row.integer("media_part_settings_media_part_id", -1);
  s.selectedAudioStreamId = row.integer("media_part_settings_selected_audio_stream_id", -1);
  // NULL reads as -1, nothing chosen, while a stored 0 comes back as 0, subtitles off.
  s.selectedSubtitleStreamId = row.integer("media_part_settings_selected_subtitle_stream_id", -1);
  s.settings = row.text("media_part_settings_settings");
  s.createdAt = row.time("media_part_settings_created_at");
  s.updatedAt = row.time("media_part_settings_updated_at");
  s.changedAt = row.integer64("media_part_settings_changed_at", -1);
}

void DatabaseRowConversion<MediaPartSetting>::WriteValues(soci::values& v, const MediaPartSetting& s)
{
  WriteInt(v, "media_part_settings_id", s.id, s.id <= 0);
  WriteInt(v, "media_part_settings_account_id", s.accountId, false);
  WriteInt(v, "media_part_settings_media_part_id", s.mediaPartId, s.mediaPartId <= 0);
  // Audio has no "off" value, so 0 is stored as NULL just like -1.
  WriteInt(v, "media_part_settings_selected_audio_stream_id", s.selectedAudioStreamId, s.selectedAudioStreamId <= 0);
  // The test is < 0, not <= 0 as for audio: 0 must reach the table, or subtitles switched off
  // would read back as -1, nothing chosen.
  WriteInt(v, "media_part_settings_selected_subtitle_stream_id", s.selectedSubtitleStreamId,
           s.selectedSubtitleStreamId < 0);
  WriteText(v, "media_part_settings_settings", s.settings);
  WriteTime(v, "media_part_settings_created_at", s.createdAt);
  WriteTime(v, "media_part_settings_updated_at", s.updatedAt);
  // A negative stamp means none and becomes NULL, which Read turns back into -1.
  WriteInt64(v, "media_part_settings_changed_at", s.changedAt, s.changedAt < 0);
}
