/*
 * Loads, stores, deletes and compares the stream records kept in the media_streams table. The
 * select list, the placeholders in save's two statements, and Read and Write all share the same
 * media_streams_ names, so adding or renaming a column means changing each of them together. Find
 * fills a record through Read, and save binds one through Write. Whether id is positive decides
 * between updating a row and inserting one.
 */
#include "Library/Media/MediaStream.h"

#include <stdexcept>
#include <utility>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/Rows/RowValues.h"

using namespace RowValues;

namespace
{
// The aliases keep common names such as id and url apart when a query joins other tables that have
// them too. The names index and default are quoted because they are SQL keywords.
const char* const kColumns =
  "media_streams.id as 'media_streams_id', media_streams.stream_type_id as 'media_streams_stream_type_id', "
  "media_streams.media_item_id as 'media_streams_media_item_id', "
  "media_streams.media_part_id as 'media_streams_media_part_id', media_streams.url as 'media_streams_url', "
  "media_streams.'index' as 'media_streams_index', media_streams.codec as 'media_streams_codec', "
  "media_streams.language as 'media_streams_language', media_streams.created_at as 'media_streams_created_at', "
  "media_streams.updated_at as 'media_streams_updated_at', media_streams.channels as 'media_streams_channels', "
  "media_streams.bitrate as 'media_streams_bitrate', media_streams.url_index as 'media_streams_url_index', "
  "media_streams.'default' as 'media_streams_default', media_streams.forced as 'media_streams_forced', "
  "media_streams.extra_data as 'media_streams_extra_data'";
} // namespace

// The times are set here because tm members have no initial value of their own.
MediaStream::MediaStream() : createdAt(Database::NullTm()), updatedAt(Database::NullTm()) {}

MediaStream::~MediaStream() = default;

const char* MediaStream::SelectColumns()
{
  return kColumns;
}

std::string MediaStream::className() const
{
  return "Stream";
}

MediaStreamPtr MediaStream::Create(const ZarnStreamPtr&)
{
  return std::make_shared<MediaStream>();
}

MediaStreamPtr MediaStream::Find(const Database& db, int id)
{
  MediaStream stream;
  *db.get() << std::string("select ") + kColumns + " from media_streams where id=:id", soci::use(id), soci::into(stream);
  // The local record starts with id -1, so a query that matches no row leaves it below 1 and the
  // result is empty.
  if (stream.id > 0)
    return std::make_shared<MediaStream>(stream);
  return MediaStreamPtr();
}

void MediaStream::save(const Database& db)
{
  tm now = Database::Now();
  // A loaded or already inserted record has a positive id and is updated; a new one, still at -1,
  // falls through to the insert.
  if (id > 0)
  {
    // Stamped before the statement runs because Write binds the record's own fields. If the update
    // throws, the record keeps this new time.
    updatedAt = now;
    // Bound and stepped off the session's cache: analysis saves every stream.
    static const std::string update =
      "update media_streams set stream_type_id=:media_streams_stream_type_id,"
      "media_item_id=:media_streams_media_item_id,media_part_id=:media_streams_media_part_id,"
      "url=:media_streams_url,'index'=:media_streams_index,codec=:media_streams_codec,"
      "language=:media_streams_language,created_at=:media_streams_created_at,"
      "updated_at=:media_streams_updated_at,channels=:media_streams_channels,"
      "bitrate=:media_streams_bitrate,url_index=:media_streams_url_index,"
      "'default'=:media_streams_default,forced=:media_streams_forced,"
      "extra_data=:media_streams_extra_data where id=:media_streams_id";
    // A destroyed stream keeps its id; updating it would change nothing and
    // leave the caller believing the stream stored.
    if (DatabaseRowWriter::Run(*db.get(), update, *this) == 0)
      throw std::runtime_error(StringFormat("Could not save media stream %d: its row no longer exists", id));
    return;
  }

  // Both times take the same clock reading, so a new row starts with them equal. Later saves move
  // only updatedAt.
  createdAt = now;
  updatedAt = now;
  // The id is not in the column list, so the database assigns it.
  static const std::string insert =
    "insert into media_streams (stream_type_id,media_item_id,media_part_id,url,'index',codec,language,"
    "created_at,updated_at,channels,bitrate,url_index,'default',forced,extra_data) values "
    "(:media_streams_stream_type_id,:media_streams_media_item_id,:media_streams_media_part_id,"
    ":media_streams_url,:media_streams_index,:media_streams_codec,:media_streams_language,"
    ":media_streams_created_at,:media_streams_updated_at,:media_streams_channels,"
    ":media_streams_bitrate,:media_streams_url_index,:media_streams_default,:media_streams_forced,"
    ":media_streams_extra_data)";
  DatabaseRowWriter::Run(*db.get(), insert, *this);
  // Has to follow the insert directly, since another insert on the same connection would replace
  // the last row id. Once set, it makes the next save update this row instead of adding a second
  // one.
  id = static_cast<int>(db.getLastRowID());
}

void MediaStream::destroy(const Database& db)
{
  *db.get() << "delete from media_streams where id=:id", soci::use(id);
}

StreamLocation::Enum MediaStream::location() const
{
  // Segmented is never returned here; an index other than -1 counts as embedded.
  return index == -1 ? StreamLocation::Sidecar : StreamLocation::Embedded;
}

bool MediaStream::equals(const MediaStreamPtr& other) const
{
  if (!other)
    return false;
  // The extra data is compared in its saved text form, the same form that Write stores.
  return index == other->index && streamTypeId == other->streamTypeId && url == other->url &&
         urlIndex == other->urlIndex && codec == other->codec && language == other->language &&
         channels == other->channels && bitrate == other->bitrate && isDefault == other->isDefault &&
         isForced == other->isForced && selected == other->selected &&
         extraDataMap.save() == other->extraDataMap.save();
}

// One row of a load, through SOCI or stepped directly (DatabaseRow).
void DatabaseRowConversion<MediaStream>::Read(const DatabaseRow& row, MediaStream& s)
{
  // The fallbacks for id, index, channels and the like match the initial values of a new record.
  // The selected flag has no column, so Read leaves it as it was.
  s.id = row.integer("media_streams_id", -1);
  s.streamTypeId = static_cast<MediaStreamType>(row.integer("media_streams_stream_type_id", STREAM_NONE));
  s.mediaItemId = row.integer("media_streams_media_item_id", -1);
  s.mediaPartId = row.integer("media_streams_media_part_id", -1);
  s.url = row.text("media_streams_url");
  s.index = row.integer("media_streams_index", -1);
  s.codec = row.text("media_streams_codec");
  s.language = row.text("media_streams_language");
  s.createdAt = row.time("media_streams_created_at");
  s.updatedAt = row.time("media_streams_updated_at");
  s.channels = row.integer("media_streams_channels", -1);
  s.bitrate = row.integer("media_streams_bitrate", -1);
  s.urlIndex = row.integer("media_streams_url_index", -1);
  // Anything but zero counts as true, so a stored 2 reads as set.
  s.isDefault = row.integer64("media_streams_default", 0) != 0;
  s.isForced = row.integer64("media_streams_forced", 0) != 0;
  s.extraDataMap.load(row.text("media_streams_extra_data"));
}

void DatabaseRowConversion<MediaStream>::Write(DatabaseRowWriter& row, const MediaStream& s)
{
  // The last argument marks the value as null. A channel count of 0 is therefore stored as null
  // and comes back from Read as -1.
  row.integer("media_streams_id", s.id, s.id <= 0);
  row.integer("media_streams_stream_type_id", s.streamTypeId, s.streamTypeId <= 0);
  row.integer("media_streams_media_item_id", s.mediaItemId, s.mediaItemId <= 0);
  row.integer("media_streams_media_part_id", s.mediaPartId, s.mediaPartId <= 0);
  row.text("media_streams_url", s.url);
  // Zero is a real position here and in url_index, so only negative values become null.
  row.integer("media_streams_index", s.index, s.index < 0);
  row.text("media_streams_codec", s.codec);
  row.text("media_streams_language", s.language);
  row.time("media_streams_created_at", s.createdAt);
  row.time("media_streams_updated_at", s.updatedAt);
  row.integer("media_streams_channels", s.channels, s.channels <= 0);
  row.integer("media_streams_bitrate", s.bitrate, s.bitrate <= 0);
  row.integer("media_streams_url_index", s.urlIndex, s.urlIndex < 0);
  row.integer("media_streams_default", s.isDefault ? 1 : 0, false);
  row.integer("media_streams_forced", s.isForced ? 1 : 0, false);
  row.text("media_streams_extra_data", s.extraDataMap.save());
}
