/*
 * Stores and finds media parts in SQLite, and derives the place of a part's bundle on disk from
 * its content hash. The finders that return whole parts select one shared column list, and Read at
 * the end turns the rows into parts; save goes the other way through Write. A new part without a
 * hash is hashed on its first save, and that hash serves both the matching against stored parts
 * and the bundle path. The folder methods turn the relative path into a directories row, while the
 * stream queries filter the list held in memory.
 */
#include "Library/Media/MediaPart.h"

#include <stdexcept>
#include <utility>

#include <soci/soci.h>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "Crypto/CryptoHash.h"
#include "Library/Analysis/BogoHash.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/ChangedColumnsUpdate.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Records/LibraryHooks.h"
#include "Library/Records/MediaPartSetting.h"
#include "Library/Records/Dir.h"
#include "Log.h"
#include "PathUtils.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;
using namespace RowValues;

namespace
{
// The aliases are the names Read asks for, so a column added here must also be added to Read,
// Write and both column lists in save. The prefix keeps part columns apart from those of joined
// tables, and index is quoted because it is an SQL keyword.
const char* const kColumns =
  "media_parts.id as 'media_parts_id', media_parts.media_item_id as 'media_parts_media_item_id', "
  "media_parts.directory_id as 'media_parts_directory_id', media_parts.hash as 'media_parts_hash', "
  "media_parts.open_subtitle_hash as 'media_parts_open_subtitle_hash', media_parts.file as 'media_parts_file', "
  "media_parts.'index' as 'media_parts_index', media_parts.size as 'media_parts_size', "
  "media_parts.duration as 'media_parts_duration', media_parts.created_at as 'media_parts_created_at', "
  "media_parts.updated_at as 'media_parts_updated_at', media_parts.deleted_at as 'media_parts_deleted_at', "
  "media_parts.extra_data as 'media_parts_extra_data'";

const char* const kPremiumLyricProvider = "vev.idiviva.zidozu.razuvarir";
const char* const kLocalLyricProvider = "zav.ivezavo.vivido.localmedia";

// The first row of a select of the part columns, as a new record; empty when
// no row came. It is read straight off a statement of the session's cache (a
// first scan asks for a part of the same size for every file it files); the
// values are bound in the order of the conditions.
template <class... Values>
MediaPartPtr FindFirst(const Database& db, const std::string& conditions, const Values&... values)
{
  // Only the condition text becomes part of the SQL; the values are always bound, so a path or
  // hash with quotes in it cannot alter the query.
  SqliteCachedStatement statement(*db.get(), std::string("select ") + kColumns + " from media_parts " + conditions);
  // The comma fold runs left to right, so the first value gets parameter 1. For the hinted query
  // of FindMatchBySize that means tryFirstId is 1, size is 2 and the section is 3.
  int parameter = 0;
  (statement.bind(++parameter, values), ...);
  // The scratch row starts with id -1, which differs from any stored id, so Read fills in all the
  // columns for the first row.
  MediaPart row("", "");
  MediaPartPtr part = DatabaseRow::GetFirst(statement, row);
  return part && part->id > 0 ? part : MediaPartPtr();
}
} // namespace

const char* MediaPart::SelectColumns()
{
  return kColumns;
}

// The three times are set here because tm is a plain struct and their declarations give no initial
// value; the other numeric members have theirs in the class.
MediaPart::MediaPart(const fs::path& relativePath, const std::string& file)
  : file(file), createdAt(Database::NullTm()), updatedAt(Database::NullTm()), deletedAt(Database::NullTm()),
    relativePath(relativePath)
{
}

MediaPart::~MediaPart() = default;

std::string MediaPart::className() const
{
  return "Part";
}

MediaPartPtr MediaPart::Create(const ZarnPartPtr&)
{
  return std::make_shared<MediaPart>("", "");
}

MediaPartPtr MediaPart::Find(const Database& db, int id)
{
  // Analysis looks each part up: its rows are stepped and read here.
  static const std::string sql = std::string("select ") + kColumns + ", " + MediaStream::SelectColumns() +
                                 " from media_parts left join media_streams on media_streams.media_part_id="
                                 "media_parts.id where media_parts.id=:id";
  // The left join yields one row per stream, and a single row for a part without streams. A part
  // with three streams comes as three rows with the same part id, which Read gathers into one
  // part.
  SqliteCachedStatement statement(*db.get(), sql);
  statement.bind(1, id);
  MediaPart row("", "");
  std::vector<MediaPartPtr> parts;
  DatabaseRow::GetList(statement, parts, row);
  return parts.empty() ? MediaPartPtr() : parts.front();
}

MediaPartPtr MediaPart::FindWithoutStreams(const Database& db, int id)
{
  return FindFirst(db, "where media_parts.id=:id", id);
}

MediaPartPtr MediaPart::FindByHash(const Database& db, const std::string& hash)
{
  return FindFirst(db, "where media_parts.hash=:hash", hash);
}

MediaPartPtr MediaPart::FindMatchBySize(const Database& db, int librarySectionID, const MediaPartPtr& otherPart,
                                        int tryFirstId)
{
  long long size = otherPart->size;
  // Files of one size come in runs (copies, episodes made alike), and the
  // size's older parts of other sections come first in its index: the query
  // steps over every one of them before it reaches a part of this section.
  // The part the caller names (the one found last for this section and size)
  // is tried first, by id, under the same conditions.
  if (tryFirstId > 0 && tryFirstId != otherPart->id)
  {
    // The id<>:id condition of the query below is not needed here, since the test above has ruled
    // out the part itself. A hinted part that has gone, changed size or moved to another section
    // gives no row, and the general query then runs.
    if (MediaPartPtr part = FindFirst(db,
                                      "join directories on directories.id=media_parts.directory_id where "
                                      "media_parts.id=:hint and size=:size and library_section_id=:section",
                                      tryFirstId, size, librarySectionID))
      return part;
  }
  // A part not yet stored has id -1, so the last condition then excludes nothing. The inner join
  // leaves out parts whose directory_id has no directories row.
  return FindFirst(db,
                   "join directories on directories.id=media_parts.directory_id where size=:size and "
                   "library_section_id=:section and media_parts.id<>:id",
                   size, librarySectionID, otherPart->id);
}

std::vector<MediaPartPtr> MediaPart::FindMatchesByHash(const Database& db, int librarySectionID,
                                                       const MediaPartPtr& otherPart, int displayOffset)
{
  MediaPart row("", "");
  // Both joins are inner joins: a part is found only when its folder row and its media item row
  // exist. The section is taken from the media item here, whereas FindMatchBySize takes it from
  // the folder.
  soci::statement st =
    (db.get()->prepare << std::string("select ") + kColumns +
                            " from media_parts join directories on directories.id=media_parts.directory_id join "
                            "media_items on media_items.id=media_parts.media_item_id where hash=:hash and "
                            "media_items.library_section_id=:section and media_parts.id<>:id and "
                            "display_offset=:offset order by media_parts.id",
     soci::use(otherPart->hash), soci::use(librarySectionID), soci::use(otherPart->id), soci::use(displayOffset),
     soci::into(row));
  return Database::GetList(st, row);
}

std::vector<MediaPart::HashMatch> MediaPart::FindHashMatches(const Database& db, int librarySectionID,
                                                            const MediaPartPtr& otherPart, int displayOffset,
                                                            int afterID)
{
  std::vector<HashMatch> matches;
  // Asked for every filed file whose size another part has: off the session's cache.
  static const std::string query =
    "select media_parts.id, media_parts.media_item_id, media_parts.file from media_parts join "
    "directories on directories.id=media_parts.directory_id join media_items on "
    "media_items.id=media_parts.media_item_id where hash=:hash and "
    "media_items.library_section_id=:section and media_parts.id<>:id and "
    "display_offset=:offset and media_parts.id>:after order by media_parts.id";
  SqliteCachedStatement statement(*db.get(), query);
  // SQLite numbers named parameters by first appearance in the text: hash 1, section 2, id 3,
  // offset 4, after 5. Moving a condition in the query means renumbering these binds.
  statement.bind(1, otherPart->hash);
  statement.bind(2, librarySectionID);
  statement.bind(3, otherPart->id);
  statement.bind(4, displayOffset);
  statement.bind(5, afterID);
  while (statement.step())
  {
    // The reference holds only until the next emplace_back, which may move the elements, so it is
    // taken anew for each row.
    HashMatch& match = matches.emplace_back();
    match.id = static_cast<int>(statement.int64(0));
    match.mediaItemId = statement.isNull(1) ? -1 : static_cast<int>(statement.int64(1));
    statement.text(2, match.file);
  }
  return matches;
}

MediaPartPtr MediaPart::FindMatchByHash(const Database& db, int librarySectionID, const MediaPartPtr& otherPart,
                                        int displayOffset)
{
  return FindFirst(db,
                   "join directories on directories.id=media_parts.directory_id join media_items on "
                   "media_items.id=media_parts.media_item_id where hash=:hash and "
                   "media_items.library_section_id=:section and media_parts.id<>:id and display_offset=:offset",
                   otherPart->hash, librarySectionID, otherPart->id, displayOffset);
}

void MediaPart::save(const Database& db)
{
  // A part not yet inserted has id -1 and goes on to the insert below. Neither path sets createdAt
  // or updatedAt here; they are written as the caller left them.
  if (id >= 1)
  {
    // Only the columns whose stored values differ are written: the table
    // has five indexes (ChangedColumnsUpdate).
    static const ChangedColumnsUpdate update("media_parts",
                                             {"media_item_id", "directory_id", "hash", "open_subtitle_hash", "file",
                                              "index", "size", "duration", "created_at", "updated_at", "deleted_at",
                                              "extra_data"},
                                             "media_parts_");
    // An update that matches no row is no error to SQLite, so the result is checked and a part
    // deleted in the meantime raises an exception instead of losing its changes unnoticed.
    if (!update.apply(db, std::as_const(*this)))
      throw std::runtime_error(StringFormat("Could not save media part %d: its row no longer exists", id));
    Log::Out(LOG_LEVEL_DEBUG, "Updating part with ID=%d [%s]\n", id, file.c_str());
    return;
  }

  // Only the content hash is tested: a part that already has one keeps its OpenSubtitles hash as
  // it is, even when that is empty. A failed hashing is logged, not thrown, so the row is then
  // inserted without a hash.
  if (hash.empty())
    computeHashes();
  static const std::string insert =
    "insert into media_parts (media_item_id,directory_id,hash,open_subtitle_hash,file,'index',size,"
    "duration,created_at,updated_at,deleted_at,extra_data) values (:media_parts_media_item_id,"
    ":media_parts_directory_id,:media_parts_hash,:media_parts_open_subtitle_hash,:media_parts_file,"
    ":media_parts_index,:media_parts_size,:media_parts_duration,:media_parts_created_at,"
    ":media_parts_updated_at,:media_parts_deleted_at,:media_parts_extra_data)";
  // The statement leaves out the id column, so SQLite assigns the id. The parameter names must
  // match those that Write supplies.
  DatabaseRowWriter::Run(*db.get(), insert, *this);
  // The id has to be read straight after the insert, because another insert on the same connection
  // would replace it. From here on, save takes the update path.
  id = static_cast<int>(db.getLastRowID());
  Log::Out(LOG_LEVEL_VERBOSE, "Added new media part with ID=%d [%s]", id, file.c_str());
}

void MediaPart::destroy(const Database& db)
{
  int partID = id;
  // One transaction keeps settings and streams from outliving their part if a statement fails. The
  // object keeps its id, so saving it afterwards takes the update path and throws.
  db.runTransaction(__FILE__, __LINE__, [&] {
    *db.get() << "delete from media_parts where id=:id", soci::use(partID);
    *db.get() << "delete from media_part_settings where media_part_id=:id", soci::use(partID);
    *db.get() << "delete from media_streams where media_part_id=:id", soci::use(partID);
  });
}

void MediaPart::destroyGently(const Database& db)
{
  // A tm_year of 0 stands for no date. A part already marked keeps its first deletion time, and
  // nothing is written.
  if (deletedAt.tm_year != 0)
    return;
  deletedAt = Database::Now();
  std::tm when = deletedAt;
  *db.get() << "update media_parts set deleted_at=:when where id=:id", soci::use(when), soci::use(id);
}

void MediaPart::resuscitate(const Database& db)
{
  if (deletedAt.tm_year == 0)
    return;
  deletedAt = Database::NullTm();
  *db.get() << "update media_parts set deleted_at=null where id=:id", soci::use(id);
}

void MediaPart::ComputeHashes(const std::string& file, std::string& hash, std::string& openSubtitleHash)
{
  try
  {
    // A URL has no local content to read, so its text is hashed instead and the same value serves
    // as both hashes. Two parts with the same URL therefore match by hash, whatever the address
    // delivers.
    if (IsAbsoluteUrl(file))
    {
      hash = CryptoHash::GetText(ALG_SHA1, file);
      openSubtitleHash = hash;
      return;
    }
    // Hashes already read ahead for this file spare opening it again; otherwise the file is read
    // below.
    if (LibraryHooks::TakeHashesReadAhead(file, hash, openSubtitleHash))
      return;
    BogoHash::ComputeHashes(file, hash, openSubtitleHash);
  }
  catch (const std::exception& e)
  {
    // The exception stops here so that one unreadable file does not end the caller's work. Callers
    // learn of the failure only from the hash they passed in, so they must allow for an empty one.
    Log::Out(LOG_LEVEL_ERROR, "Exception computing file hashes: %s", e.what());
  }
}

void MediaPart::computeHashes()
{
  ComputeHashes(file, hash, openSubtitleHash);
}

std::string MediaPart::hashToPath() const
{
  if (hash.empty())
    return std::string();
  // The hash "3fa9" becomes "3/fa9", the same split that GetBundlePath uses.
  return hash.substr(0, 1) + "/" + hash.substr(1);
}

fs::path MediaPart::GetBundlePath(const std::string& hash)
{
  // An empty hash must return early, because substr(1) on an empty string throws
  // std::out_of_range.
  if (hash.empty())
    return fs::path();
  // The first character picks the subfolder, which spreads the bundles over several folders: the
  // hash "3fa9" gives "Media/localhost/3/fa9.bundle". Changing the split would leave existing
  // bundles unfound.
  fs::path folder = fs::path(GetZarnSupportDirectoryPath("Media")) / "localhost" / hash.substr(0, 1);
  // A folder that cannot be made is logged; whoever uses the path then fails on its own.
  CreateDirectories(folder);
  return folder / (hash.substr(1) + ".bundle");
}

fs::path MediaPart::getBundlePath() const
{
  return GetBundlePath(hash);
}

fs::path MediaPart::getMediaPath() const
{
  fs::path path = getBundlePath();
  // Without this check, a part without a hash would have a bare "Contents" folder created in the
  // working directory.
  if (path.empty())
    return path;
  path /= "Contents";
  CreateDirectories(path);
  return path;
}

// The folder comes from relativePath alone, which no load from the database fills. For
// "Show/Season 1/e1.mkv" it is "Show/Season 1"; a part with an empty relativePath gets the
// section's root row.
int MediaPart::createDirectories(const Database& db, int librarySectionID) const
{
  // "" for a file at the location root: the section's root row.
  const std::string folderPath = relativePath.parent_path().string();
  // This local id is the folder's row id and hides the part's own id member.
  int id = -1;
  if (Dir::FolderInHand(librarySectionID, folderPath, id))
    return id;
  return Dir::FindOrCreateRecursively(db, librarySectionID, folderPath)->id;
}

int MediaPart::findDirectory(const Database& db, int librarySectionID) const
{
  // A known folder id is returned as it is, without a query; the section and relativePath count
  // only when it is -1.
  if (directoryId != -1)
    return directoryId;
  std::string folderPath = relativePath.parent_path().string();
  int id = -1;
  if (Dir::FolderInHand(librarySectionID, folderPath, id))
    return id;
  // The path is put into canonical form in place for the lookup, which is why folderPath is not
  // const here.
  Dir::CanonicalizePath(folderPath);
  const DirPtr row = Dir::FindByPathAndParent(db, librarySectionID, -1, folderPath);
  return row ? row->id : -1;
}

std::vector<MediaStreamPtr> MediaPart::getStreams(MediaStreamType type) const
{
  std::vector<MediaStreamPtr> streams;
  for (const MediaStreamPtr& stream : mediaStreams)
    if (stream->streamTypeId == type)
      streams.push_back(stream);
  return streams;
}

MediaStreamPtr MediaPart::getStream(int streamID) const
{
  // -1 means no stream was chosen. It is turned away first so that it cannot match a stream whose
  // own id is still -1.
  if (streamID == -1)
    return MediaStreamPtr();
  for (const MediaStreamPtr& stream : mediaStreams)
    if (stream->id == streamID)
      return stream;
  return MediaStreamPtr();
}

std::vector<MediaStreamPtr> MediaPart::getEmbeddedStreams() const
{
  std::vector<MediaStreamPtr> streams;
  // An index of -1 marks a sidecar stream, one that is not inside the media file;
  // getSidecarStreams tests for the opposite.
  for (const MediaStreamPtr& stream : mediaStreams)
    if (stream->index != -1)
      streams.push_back(stream);
  return streams;
}

std::vector<MediaStreamPtr> MediaPart::getSidecarStreams(MediaStreamType type) const
{
  std::vector<MediaStreamPtr> streams;
  for (const MediaStreamPtr& stream : mediaStreams)
    if (stream->index == -1 && stream->streamTypeId == type)
      streams.push_back(stream);
  return streams;
}

std::vector<MediaStreamPtr> MediaPart::getLanguageStreams(MediaStreamType type, const std::string& language) const
{
  std::vector<MediaStreamPtr> streams;
  // The language must match exactly, case included: "en" does not find a stream marked "eng".
  for (const MediaStreamPtr& stream : mediaStreams)
    if (stream->language == language && stream->streamTypeId == type)
      streams.push_back(stream);
  return streams;
}

bool MediaPart::hasLyricStreamFrom(const std::string& provider) const
{
  for (const MediaStreamPtr& stream : mediaStreams)
  {
    if (stream->streamTypeId != STREAM_LYRIC)
      continue;
    if (stream->extraDataMap.getWithDefault("ma", "provider", std::string()) == provider)
      return true;
  }
  return false;
}

bool MediaPart::hasPremiumLyricStream() const
{
  return hasLyricStreamFrom(kPremiumLyricProvider);
}

bool MediaPart::hasLocalLyricStream() const
{
  return hasLyricStreamFrom(kLocalLyricProvider);
}

bool MediaPart::exists() const
{
  return FileExists(pathify(file));
}

// One row of a load, through SOCI or stepped directly (DatabaseRow).
void DatabaseRowConversion<MediaPart>::Read(const DatabaseRow& row, MediaPart& p)
{
  int id = row.integer("media_parts_id", -1);
  // Rows of a joined load repeat the part's columns for each child, so they are read only when the
  // id changes. The rows of one part must follow each other; a part that came back after another
  // would be started afresh with an empty stream list.
  if (id != p.id)
  {
    // A new part begins: nothing of the previous one may stay with it.
    p.mediaStreams.clear();
    p.mediaPartSetting.reset();
    p.id = id;
    p.mediaItemId = row.integer("media_parts_media_item_id", -1);
    p.directoryId = row.integer("media_parts_directory_id", -1);
    p.hash = row.text("media_parts_hash");
    p.openSubtitleHash = row.text("media_parts_open_subtitle_hash");
    p.file = row.text("media_parts_file");
    p.index = row.integer("media_parts_index", -1);
    p.size = row.integer64("media_parts_size", -1);
    p.duration = row.integer("media_parts_duration", -1);
    p.createdAt = row.time("media_parts_created_at");
    p.updatedAt = row.time("media_parts_updated_at");
    p.deletedAt = row.time("media_parts_deleted_at");
    p.extraDataMap.load(row.text("media_parts_extra_data"));
  }
  // This runs for every row, also when the id is unchanged, since each row of a join may carry
  // another stream. For part 7 with streams 1 and 2, the first row fills the columns and adds
  // stream 1, the second adds only stream 2.
  row.children("media_streams_id", p.mediaStreams);
  row.belongsTo("media_part_settings_id", p.mediaPartSetting);
}

// Width, height, bitrate, codecs, format and relativePath are not written, so they do not survive
// a save and a fresh load.
void DatabaseRowConversion<MediaPart>::Write(DatabaseRowWriter& row, const MediaPart& p)
{
  row.integer("media_parts_id", p.id, p.id <= 0);
  row.integer("media_parts_media_item_id", p.mediaItemId, p.mediaItemId <= 0);
  row.integer("media_parts_directory_id", p.directoryId, p.directoryId <= 0);
  row.text("media_parts_hash", p.hash);
  row.text("media_parts_open_subtitle_hash", p.openSubtitleHash);
  row.text("media_parts_file", p.file);
  // The last argument marks the value as null. An index of 0, the default of a new part, is thus
  // stored as null and read back as -1; size behaves the same way, so code that tests them should
  // treat 0 and -1 alike.
  row.integer("media_parts_index", p.index, p.index <= 0);
  row.integer64("media_parts_size", p.size, p.size <= 0);
  row.integer("media_parts_duration", p.duration, p.duration <= 0);
  row.time("media_parts_created_at", p.createdAt);
  row.time("media_parts_updated_at", p.updatedAt);
  row.time("media_parts_deleted_at", p.deletedAt);
  row.text("media_parts_extra_data", p.extraDataMap.save());
}
