/*
 * Loads and stores rows of media_items together with the parts below them. Every load selects the
 * aliased columns of kColumns and passes its rows through DatabaseRowConversion::Read, which folds
 * consecutive rows of one item into a single object. save goes the other way through Write,
 * inserting an item without an id and updating one that has it, and then saves the parts, which
 * need the item's id. Read and Write agree on how unknown values are held: mostly -1 in memory and
 * null in the table. The rest answers questions from the loaded fields and parts without touching
 * the database.
 */
#include "Library/Media/MediaItem.h"

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <utility>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Analysis/MediaAnalysisAttributes.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/ChangedColumnsUpdate.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Records/MediaItemSetting.h"
#include "Log.h"

using namespace RowValues;

namespace
{
// The aliases carry the table name so that columns such as id stay apart when parts and streams
// are joined in, and Read looks the values up by these aliases. A new column has to be added here,
// in Read, in Write, in the insert statement and, if it may change later, in the update list of
// save.
const char* const kColumns =
  "media_items.id as 'media_items_id', media_items.library_section_id as 'media_items_library_section_id', "
  "media_items.section_location_id as 'media_items_section_location_id', "
  "media_items.metadata_item_id as 'media_items_metadata_item_id', media_items.type_id as 'media_items_type_id', "
  "media_items.width as 'media_items_width', media_items.height as 'media_items_height', "
  "media_items.size as 'media_items_size', media_items.duration as 'media_items_duration', "
  "media_items.bitrate as 'media_items_bitrate', media_items.container as 'media_items_container', "
  "media_items.video_codec as 'media_items_video_codec', media_items.audio_codec as 'media_items_audio_codec', "
  "media_items.display_aspect_ratio as 'media_items_display_aspect_ratio', "
  "media_items.frames_per_second as 'media_items_frames_per_second', "
  "media_items.audio_channels as 'media_items_audio_channels', media_items.interlaced as 'media_items_interlaced', "
  "media_items.source as 'media_items_source', media_items.hints as 'media_items_hints', "
  "media_items.display_offset as 'media_items_display_offset', media_items.settings as 'media_items_settings', "
  "media_items.created_at as 'media_items_created_at', media_items.updated_at as 'media_items_updated_at', "
  "media_items.optimized_for_streaming as 'media_items_optimized_for_streaming', "
  "media_items.deleted_at as 'media_items_deleted_at', "
  "media_items.media_analysis_version as 'media_items_media_analysis_version', "
  "media_items.sample_aspect_ratio as 'media_items_sample_aspect_ratio', "
  "media_items.proxy_type as 'media_items_proxy_type', media_items.extra_data as 'media_items_extra_data', "
  "media_items.channel_id as 'media_items_channel_id', media_items.begins_at as 'media_items_begins_at', "
  "media_items.ends_at as 'media_items_ends_at'";

// Ends after the column list, so callers can append further columns or go straight on to " from".
std::string Select()
{
  return std::string("select ") + kColumns;
}

// Loads items through one row object, so consecutive rows of an item collapse
// into it with their parts (and the parts' streams, when selected).
template <class... Uses>
void LoadItems(const Database& db, const std::string& sql, std::vector<MediaItemPtr>& items, Uses&&... uses)
{
  // Must outlive the statement, which writes every fetched row into this one object. Keeping it
  // between rows is what lets Read notice that the next row belongs to the same item.
  MediaItem row;
  soci::details::prepare_temp_type prepared = (db.get()->prepare << sql);
  // The fold adds the bindings in argument order, matching the placeholders from left to right.
  // They refer to the callers' variables, which stay alive until the load is done.
  static_cast<void>((prepared, ..., std::forward<Uses>(uses)));
  prepared, soci::into(row);
  soci::statement st(prepared);
  Database::GetList(st, items, row);
}

// Looks up with find because operator[] cannot be used on a const map. A missing hint and an empty
// one look the same to the caller.
std::string HintValue(const std::map<std::string, std::string>& hints, const char* key)
{
  auto found = hints.find(key);
  return found == hints.end() ? std::string() : found->second;
}

// Real columns hold a positive ratio or nothing: 0, negatives and NaN are not values.
bool NotPositive(double value)
{
  // Not the same as value <= 0, which is false for NaN and would let it reach the column.
  return !(value > 0);
}
} // namespace

const char* MediaItem::SelectColumns()
{
  return kColumns;
}

const std::map<std::string, ExtraData::Type>& MediaItemExtraDataMap::getAttributeTypeMap() const
{
  return MediaAnalysisAttributes::Get().getMediaItemExtraDataAttributes();
}

// A null part is not added, so the code that walks mediaParts need not expect one from here.
MediaItem::MediaItem(const MediaPartPtr& mediaPart)
  : beginsAt(Database::NullTm()), endsAt(Database::NullTm()), createdAt(Database::NullTm()),
    updatedAt(Database::NullTm()), deletedAt(Database::NullTm())
{
  if (mediaPart)
    mediaParts.push_back(mediaPart);
}

MediaItem::~MediaItem() = default;

std::string MediaItem::className() const
{
  return "Media";
}

MediaItemPtr MediaItem::Create(const ZarnMediaPtr&, int, int)
{
  return std::make_shared<MediaItem>();
}

// The inner join on media_parts means an item without parts is not found, while the left join
// keeps parts that have no streams. There is one row per stream: an item with two parts of three
// streams each arrives as six rows and leaves as one object.
MediaItemPtr MediaItem::Find(const Database& db, int id)
{
  // Analysis loads each item several times: its rows are stepped and read
  // here, off a statement of the session's cache.
  static const std::string sql = Select() + ", " + MediaPart::SelectColumns() + ", " + MediaStream::SelectColumns() +
                                 " from media_items join media_parts on media_parts.media_item_id=media_items.id left "
                                 "join media_streams on media_streams.media_part_id=media_parts.id where "
                                 "media_items.id=:id";
  std::vector<MediaItemPtr> items;
  try
  {
    SqliteCachedStatement statement(*db.get(), sql);
    statement.bind(1, id);
    MediaItem row;
    DatabaseRow::GetList(statement, items, row);
  }
  catch (const soci::soci_error& e)
  {
    // Passed on: a caller that took this for "not found" would insert the
    // item again on its next save.
    Log::Out(LOG_LEVEL_ERROR, "Error in MediaItem::Find - %s", e.what());
    // Rethrows the original exception, so callers still see the soci error type.
    throw;
  }
  return items.empty() ? MediaItemPtr() : items.front();
}

// Finds only the id here and leaves the loading to Find, so the result holds all parts of the item
// and not just the one whose file matched.
MediaItemPtr MediaItem::FindBySectionAndPath(const Database& db, int librarySectionID, const std::string& path)
{
  int id = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << "select media_items.id from media_items join media_parts on media_parts.media_item_id=media_items.id "
               "where file=:file and media_items.library_section_id=:section limit 1",
    soci::use(path), soci::use(librarySectionID), soci::into(id, ind);
  // id and ind start out as "nothing found", so a query without a row ends here as well as one
  // that gives a null or an unusable id.
  if (ind == soci::i_null || id <= 0)
    return MediaItemPtr();
  return Find(db, id);
}

// Adds to ids without clearing it. There is one result per matching part, so an item with two
// parts in the directory is listed twice.
void MediaItem::FindAllByDirectoryAndSectionLocation(const Database& db, std::vector<int>& ids, int directoryID,
                                                     int sectionLocationID)
{
  soci::rowset<int> rows =
    (db.get()->prepare << "select media_items.id from media_items join media_parts on "
                          "media_parts.media_item_id=media_items.id where directory_id=:dir and "
                          "section_location_id=:location",
     soci::use(directoryID), soci::use(sectionLocationID));
  for (int id : rows)
    ids.push_back(id);
}

// Loads the parts without their streams. As in Find, the inner join leaves out items that have no
// part.
std::vector<MediaItemPtr> MediaItem::FindAllBySectionWithMediaParts(const Database& db, int sectionID)
{
  std::vector<MediaItemPtr> items;
  LoadItems(db,
            Select() + ", " + MediaPart::SelectColumns() +
              " from media_items  join media_parts on media_parts.media_item_id=media_items.id  "
              "where library_section_id=:section",
            items, soci::use(sectionID));
  return items;
}

// Appends to items, and selects the item columns only: the parts are not loaded, so getSize has
// nothing to sum for these items when size is 0.
void MediaItem::FindAllDeletedBySection(const Database& db, std::vector<MediaItemPtr>& items, int librarySectionID)
{
  LoadItems(db, Select() + " from media_items where deleted_at is not null and library_section_id=:section", items,
            soci::use(librarySectionID));
}

// Reads the item rows alone, without parts, like FindAllDeletedBySection.
std::vector<MediaItemPtr> MediaItem::FindAllBySectionLocation(const Database& db, int sectionLocationID)
{
  std::vector<MediaItemPtr> items;
  LoadItems(db, Select() + " from media_items where section_location_id=:location", items,
            soci::use(sectionLocationID));
  return items;
}

// The condition becomes part of the statement as it stands and nothing is bound, so it must be
// complete SQL with its values already quoted.
void MediaItem::FindAllWhereWithoutParts(const Database& db, std::vector<MediaItemPtr>& items,
                                         const std::string& condition)
{
  LoadItems(db, Select() + " from media_items where " + condition, items);
}

// An id below 1 means the item has no row yet. The order is fixed: the item's row first, then the
// parts, since a new item gets the id they refer to only from its insert.
void MediaItem::save(const Database& db)
{
  if (id < 1)
  {
    // Checked before anything is written, so a refused item leaves no row behind. The hints go
    // into the log to tell which item it was.
    if (metadataItemId < 1)
    {
      Log::Out(LOG_LEVEL_ERROR, "Trying to create a media item (%s) without metadata item.", hints.c_str());
      throw std::runtime_error("Trying to insert a media item without metadata item.");
    }
    // Bound and stepped off the session's cache: every filed file inserts one.
    static const std::string insert =
      "insert into media_items (library_section_id,section_location_id,metadata_item_id,type_id,width,"
      "height,size,duration,bitrate,container,video_codec,audio_codec,display_aspect_ratio,"
      "frames_per_second,audio_channels,interlaced,source,hints,display_offset,settings,created_at,"
      "updated_at,optimized_for_streaming,deleted_at,media_analysis_version,sample_aspect_ratio,"
      "proxy_type,extra_data,channel_id,begins_at,ends_at) values (:media_items_library_section_id,"
      ":media_items_section_location_id,:media_items_metadata_item_id,:media_items_type_id,"
      ":media_items_width,:media_items_height,:media_items_size,:media_items_duration,"
      ":media_items_bitrate,:media_items_container,:media_items_video_codec,:media_items_audio_codec,"
      ":media_items_display_aspect_ratio,:media_items_frames_per_second,:media_items_audio_channels,"
      ":media_items_interlaced,:media_items_source,:media_items_hints,:media_items_display_offset,"
      ":media_items_settings,:media_items_created_at,:media_items_updated_at,"
      ":media_items_optimized_for_streaming,:media_items_deleted_at,:media_items_media_analysis_version,"
      ":media_items_sample_aspect_ratio,:media_items_proxy_type,:media_items_extra_data,"
      ":media_items_channel_id,:media_items_begins_at,:media_items_ends_at)";
    DatabaseRowWriter::Run(*db.get(), insert, *this);
    // Has to be read straight after the insert: saving the parts below can insert rows of its own
    // and change the last row id.
    id = static_cast<int>(db.getLastRowID());
    Log::Out(LOG_LEVEL_VERBOSE, "Added new media item with ID=%d (%s)", id, hints.c_str());
  }
  else
  {
    // channel_id, begins_at and ends_at belong to the insert only. Only the
    // columns whose stored values differ are written (ChangedColumnsUpdate).
    static const ChangedColumnsUpdate update(
      "media_items",
      {"library_section_id", "section_location_id", "metadata_item_id", "type_id", "width", "height", "size",
       "duration", "bitrate", "container", "video_codec", "audio_codec", "display_aspect_ratio",
       "frames_per_second", "audio_channels", "interlaced", "source", "hints", "display_offset", "settings",
       "created_at", "updated_at", "optimized_for_streaming", "deleted_at", "media_analysis_version",
       "sample_aspect_ratio", "proxy_type", "extra_data"},
      "media_items_");
    // A false result means there is no row with this id any more. Throwing here keeps the parts
    // from being saved under an item that does not exist.
    if (!update.apply(db, std::as_const(*this)))
      throw std::runtime_error(StringFormat("Could not save media item %d: its row no longer exists", id));
    Log::Out(LOG_LEVEL_DEBUG, "Updating media item %d, size=%llu, metadata_item_id=%d", id,
             static_cast<unsigned long long>(size), metadataItemId);
  }

  for (const MediaPartPtr& part : mediaParts)
  {
    // Set on every save, so a part that was newly added, or moved here from another item, is
    // stored under this one.
    part->mediaItemId = id;
    part->save(db);
  }
}

// Replaces the whole object, so unsaved changes are lost and mediaParts holds newly loaded parts;
// a part pointer taken earlier no longer belongs to this item. When Find returns nothing, which
// includes an item without parts, the object stays as it was.
bool MediaItem::reload(const Database& db)
{
  MediaItemPtr stored = Find(db, id);
  if (!stored)
    return false;
  *this = *stored;
  return true;
}

// A stored size wins over the sum. With size 0 and parts of 700, -1 and 300 bytes the result is
// 1000; if no part has a known size it is 0.
uint64_t MediaItem::getSize() const
{
  if (size != 0)
    return size;
  uint64_t total = 0;
  // A part of unknown size (-1) adds nothing rather than wrapping the sum.
  for (const MediaPartPtr& part : mediaParts)
    if (part->size > 0)
      total += static_cast<uint64_t>(part->size);
  return total;
}

// Gives a null pointer when no part has the id, so the result needs a check before use.
MediaPartPtr MediaItem::getMediaPart(int mediaPartID) const
{
  for (const MediaPartPtr& part : mediaParts)
    if (part->id == mediaPartID)
      return part;
  return MediaPartPtr();
}

void MediaItem::loadFromBundle(const Database& db, const std::shared_ptr<MetadataItem>& item, const XmlDocument* xml)
{
  for (const MediaPartPtr& part : mediaParts)
    part->loadFromBundle(db, item, xml);
}

bool MediaItem::hasPremiumLyrics() const
{
  for (const MediaPartPtr& part : mediaParts)
    if (part->hasPremiumLyricStream())
      return true;
  return false;
}

bool MediaItem::hasLocalLyrics() const
{
  for (const MediaPartPtr& part : mediaParts)
    if (part->hasLocalLyricStream())
      return true;
  return false;
}

bool MediaItem::isOnAir() const
{
  // tm_year counts from 1900, so 0 is taken as a time that was not set. An item lacking either end
  // is not on air.
  if (beginsAt.tm_year == 0 || endsAt.tm_year == 0)
    return false;
  time_t begin = Database::ToTime(beginsAt, true);
  time_t end = Database::ToTime(endsAt, true);
  time_t now = time(nullptr);
  // Both ends are included: an item is still on air in the second it ends.
  return begin <= now && now <= end;
}

// Builds a readable title from the parsed hints, with the pattern chosen by their "type". Missing
// hints are left out along with the words around them, except for the separator of a track.
std::string MediaItem::TitleFromHints(const std::map<std::string, std::string>& hintDict)
{
  std::string type = HintValue(hintDict, "type");
  if (type == "Movie")
  {
    std::string title = HintValue(hintDict, "name");
    std::string year = HintValue(hintDict, "year");
    // "name" Example with "year" 1999 gives "Example (1999)".
    if (!year.empty())
      title += " (" + year + ")";
    return title;
  }
  if (type == "Episode")
  {
    std::string title = HintValue(hintDict, "show");
    std::string season = HintValue(hintDict, "season");
    if (!season.empty())
      title += " Season " + season;
    // The first hint that is not empty is used and the others are ignored. A show with season 2
    // and episode 5 gives "Show Season 2 Episode 5"; without an episode number, a date takes its
    // place after the word Episode.
    for (const char* key : {"episode", "originally_available_at", "released_at"})
    {
      std::string value = HintValue(hintDict, key);
      if (!value.empty())
      {
        title += " Episode " + value;
        break;
      }
    }
    return title;
  }
  if (type == "Track")
  {
    std::string artist = HintValue(hintDict, "album_artist");
    // The album's artist is preferred and the track's own is the fallback. With neither, the title
    // starts with the bare separator, as in " / Album".
    if (artist.empty())
      artist = HintValue(hintDict, "artist");
    return artist + " / " + HintValue(hintDict, "album");
  }
  if (type == "Photo")
    return HintValue(hintDict, "name");
  // Any other type, or hints without one, gives an empty title.
  return std::string();
}

// One row of a load, through SOCI or stepped directly (DatabaseRow).
void DatabaseRowConversion<MediaItem>::Read(const DatabaseRow& row, MediaItem& i)
{
  // With item 7 in three rows and item 8 in the next, the first row fills the fields, the second
  // and third only add children, and the fourth clears the object and starts again.
  int id = row.integer("media_items_id", -1);
  if (id != i.id)
  {
    // A new item begins: its parts and its account's setting come from its own rows.
    i.mediaParts.clear();
    i.mediaItemSetting.reset();
    i.id = id;
    i.librarySectionId = row.integer("media_items_library_section_id", -1);
    i.sectionLocationId = row.integer("media_items_section_location_id", -1);
    i.metadataItemId = row.integer("media_items_metadata_item_id", -1);
    i.typeId = row.integer("media_items_type_id", -1);
    i.width = row.integer("media_items_width", -1);
    i.height = row.integer("media_items_height", -1);
    // An unknown size is 0, which getSize reads as "sum the parts"; it must
    // never come back as 2^64-1 bytes.
    int64_t storedSize = row.integer64("media_items_size", 0);
    i.size = storedSize > 0 ? static_cast<uint64_t>(storedSize) : 0;
    i.duration = row.integer("media_items_duration", -1);
    i.bitrate = row.integer("media_items_bitrate", -1);
    i.container = row.text("media_items_container");
    i.videoCodec = row.text("media_items_video_codec");
    i.audioCodec = row.text("media_items_audio_codec");
    i.displayAspectRatio = row.real("media_items_display_aspect_ratio", -1.0);
    i.framesPerSecond = row.real("media_items_frames_per_second", -1.0);
    i.audioChannels = row.integer("media_items_audio_channels", -1);
    i.interlaced = row.integer("media_items_interlaced", -1);
    i.source = row.text("media_items_source");
    i.hints = row.text("media_items_hints");
    i.displayOffset = row.integer("media_items_display_offset", -1);
    i.settings = row.text("media_items_settings");
    i.createdAt = row.time("media_items_created_at");
    i.updatedAt = row.time("media_items_updated_at");
    i.optimizedForStreaming = row.integer("media_items_optimized_for_streaming", -1);
    i.deletedAt = row.time("media_items_deleted_at");
    // Null reads as version 0 and not as -1, unlike most numbers here; Write stores the version as
    // it is, without turning it into null.
    i.mediaAnalysisVersion = row.integer("media_items_media_analysis_version", 0);
    i.sampleAspectRatio = row.real("media_items_sample_aspect_ratio", -1.0);
    // Write stores a value of 0 or less as null, and null comes back as Normal.
    i.proxyType = static_cast<ProxyType::Enum>(row.integer("media_items_proxy_type", ProxyType::Normal));
    i.extraDataMap.load(row.text("media_items_extra_data"));
    i.channelId = row.integer("media_items_channel_id", -1);
    i.beginsAt = row.time("media_items_begins_at");
    i.endsAt = row.time("media_items_ends_at");
  }
  // Outside the condition because each further row of the same item can bring another part, or
  // another stream of a part.
  row.children("media_parts_id", i.mediaParts);
  row.belongsTo("media_item_settings_id", i.mediaItemSetting);
}

// The last argument of the number calls says whether to store null. An unknown width of -1 is
// stored as null and read back as -1; a width of 0 is stored as null too and so also comes back as
// -1. The insert and the update of save both take their values from here.
void DatabaseRowConversion<MediaItem>::Write(DatabaseRowWriter& row, const MediaItem& i)
{
  row.integer("media_items_id", i.id, i.id <= 0);
  row.integer("media_items_library_section_id", i.librarySectionId, i.librarySectionId <= 0);
  row.integer("media_items_section_location_id", i.sectionLocationId, i.sectionLocationId <= 0);
  row.integer("media_items_metadata_item_id", i.metadataItemId, i.metadataItemId <= 0);
  row.integer("media_items_type_id", i.typeId, i.typeId <= 0);
  row.integer("media_items_width", i.width, i.width <= 0);
  row.integer("media_items_height", i.height, i.height <= 0);
  // Columns hold signed numbers. A size of 2^64-1 turns into -1 here, is stored as null and is
  // read back as 0, which means unknown.
  int64_t size = static_cast<int64_t>(i.size);
  row.integer64("media_items_size", size, size <= 0);
  row.integer("media_items_duration", i.duration, i.duration <= 0);
  row.integer("media_items_bitrate", i.bitrate, i.bitrate <= 0);
  row.text("media_items_container", i.container);
  row.text("media_items_video_codec", i.videoCodec);
  row.text("media_items_audio_codec", i.audioCodec);
  row.real("media_items_display_aspect_ratio", i.displayAspectRatio, NotPositive(i.displayAspectRatio));
  row.real("media_items_frames_per_second", i.framesPerSecond, NotPositive(i.framesPerSecond));
  row.integer("media_items_audio_channels", i.audioChannels, i.audioChannels <= 0);
  // 0 is a real answer for this flag, so only negative values become null; optimized_for_streaming
  // below is treated the same way.
  row.integer("media_items_interlaced", i.interlaced, i.interlaced < 0);
  row.text("media_items_source", i.source);
  row.text("media_items_hints", i.hints);
  // Stored whatever its value, because an offset of 0 or below is as valid as a positive one.
  row.integer("media_items_display_offset", i.displayOffset, false);
  row.text("media_items_settings", i.settings);
  row.time("media_items_created_at", i.createdAt);
  row.time("media_items_updated_at", i.updatedAt);
  row.integer("media_items_optimized_for_streaming", i.optimizedForStreaming, i.optimizedForStreaming < 0);
  row.time("media_items_deleted_at", i.deletedAt);
  row.integer("media_items_media_analysis_version", i.mediaAnalysisVersion, false);
  row.real("media_items_sample_aspect_ratio", i.sampleAspectRatio, NotPositive(i.sampleAspectRatio));
  row.integer("media_items_proxy_type", i.proxyType, i.proxyType <= 0);
  row.text("media_items_extra_data", i.extraDataMap.save());
  // This and the two times below reach the table only through the insert; the update list of save
  // does not name them, so changing them on a stored item has no effect there.
  row.integer("media_items_channel_id", i.channelId, i.channelId <= 0);
  row.time("media_items_begins_at", i.beginsAt);
  row.time("media_items_ends_at", i.endsAt);
}
