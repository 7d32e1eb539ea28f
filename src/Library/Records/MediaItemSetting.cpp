/*
 * Loads and stores one account's settings text for a media item. A select built from SelectColumns
 * gives the columns the aliases by which Read finds them, and WriteValues binds the same names as
 * placeholders for save. The id drives both directions: save inserts or updates by it, and Read
 * uses it to tell whether a row holds a setting not yet read.
 */
#include "Library/Records/MediaItemSetting.h"

#include <stdexcept>
#include <utility>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/RowValues.h"

using namespace RowValues;

namespace
{
// The aliases must stay the same as the names used in Read; a new column also needs its place in
// WriteValues and in both statements of save.
const char* const kColumns =
  "media_item_settings.id as 'media_item_settings_id', "
  "media_item_settings.account_id as 'media_item_settings_account_id', "
  "media_item_settings.media_item_id as 'media_item_settings_media_item_id', "
  "media_item_settings.settings as 'media_item_settings_settings', "
  "media_item_settings.created_at as 'media_item_settings_created_at', "
  "media_item_settings.updated_at as 'media_item_settings_updated_at'";
} // namespace

const char* MediaItemSetting::SelectColumns()
{
  return kColumns;
}

// Both times stay null until a row is read or save sets them.
MediaItemSetting::MediaItemSetting() : createdAt(Database::NullTm()), updatedAt(Database::NullTm()) {}

MediaItemSetting::~MediaItemSetting() = default;

void MediaItemSetting::save(const Database& db)
{
  updatedAt = Database::Now();
  if (id > 0)
  {
    // Prepared as a statement object, because the number of affected rows is asked for after it
    // has run.
    soci::statement st =
      (db.get()->prepare << "update media_item_settings set account_id=:media_item_settings_account_id,"
                            "media_item_id=:media_item_settings_media_item_id,settings=:media_item_settings_settings,"
                            "created_at=:media_item_settings_created_at,updated_at=:media_item_settings_updated_at "
                            "where id=:media_item_settings_id",
       soci::use(std::as_const(*this)));
    // true makes SOCI pass the bound values along with the execution.
    st.execute(true);
    if (st.get_affected_rows() == 0)
      throw std::runtime_error(
        StringFormat("Could not save the settings %d of media item %d: their row no longer exists", id, mediaItemId));
    return;
  }

  // One clock reading serves both columns, so a new row has equal creation and update times.
  createdAt = updatedAt;
  *db.get() << "insert into media_item_settings (account_id,media_item_id,settings,created_at,updated_at) values "
               "(:media_item_settings_account_id,:media_item_settings_media_item_id,:media_item_settings_settings,"
               ":media_item_settings_created_at,:media_item_settings_updated_at)",
    soci::use(std::as_const(*this));
  id = static_cast<int>(db.getLastRowID());
}

// One row of a load, through SOCI or stepped directly (DatabaseRow).
void DatabaseRowConversion<MediaItemSetting>::Read(const DatabaseRow& row, MediaItemSetting& s)
{
  // In a joined result the same setting repeats on many rows: it is read once.
  int id = row.integer("media_item_settings_id", -1);
  // This also covers an outer join without a setting: the NULL id reads as -1, equals the id of a
  // fresh record and leaves its defaults alone. For the same reason, reading into a record that
  // already has this id does not refresh it.
  if (id == s.id)
    return;
  s.id = id;
  s.accountId = row.integer("media_item_settings_account_id", -1);
  s.mediaItemId = row.integer("media_item_settings_media_item_id", -1);
  s.settings = row.text("media_item_settings_settings");
  s.createdAt = row.time("media_item_settings_created_at");
  s.updatedAt = row.time("media_item_settings_updated_at");
}

void DatabaseRowConversion<MediaItemSetting>::WriteValues(soci::values& v, const MediaItemSetting& s)
{
  WriteInt(v, "media_item_settings_id", s.id, s.id <= 0);
  // The account id is written as it is, even 0 or -1, while a media item id of 0 or less becomes
  // NULL.
  WriteInt(v, "media_item_settings_account_id", s.accountId, false);
  WriteInt(v, "media_item_settings_media_item_id", s.mediaItemId, s.mediaItemId <= 0);
  WriteText(v, "media_item_settings_settings", s.settings);
  WriteTime(v, "media_item_settings_created_at", s.createdAt);
  WriteTime(v, "media_item_settings_updated_at", s.updatedAt);
}
