// Saving items: the whole row with a change stamp (save), named columns
// without one (saveFields), the end of a refresh (markUpdatedAndSave),
// re-reading in place (reload), and the notices to the image cache when an
// image keeps its reference but moves to a new address.
//
// The change stamp is asked of the running server before any transaction
// begins: a save without the server writes nothing. A save whose transaction
// fails gives the item back its id, GUID, hash and stamps, so that a retry
// inserts again instead of updating a row that was rolled back.

#include <cassert>
#include <cstdarg>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Rows/ChangedColumnsUpdate.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/MetadataCounterCache.h"
#include "Library/Database/Rows/SociInput.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"

namespace
{
// The id is left out, so SQLite assigns it and save() reads it back. Each value is named after its
// column with the prefix metadata_items_. A new column has to be added to both halves of this
// text, to kUpdate and to WritableColumns(). The quotes around index are needed because it is an
// SQL keyword.
const char* const kInsert =
  "insert into metadata_items (library_section_id,parent_id,metadata_type,guid,hash,media_item_count,title,"
  "title_sort,original_title,studio,rating,audience_rating,rating_count,tagline,summary,content_rating,"
  "content_rating_age,'index',absolute_index,duration,user_thumb_url,user_art_url,user_banner_url,user_music_url,"
  "user_fields,tags_genre,tags_collection,tags_director,tags_writer,tags_star,originally_available_at,"
  "available_at,expires_at,refreshed_at,year,added_at,created_at,updated_at,deleted_at,changed_at,"
  "resources_changed_at,tags_country,extra_data) values (:metadata_items_library_section_id,"
  ":metadata_items_parent_id,:metadata_items_metadata_type,:metadata_items_guid,:metadata_items_hash,"
  ":metadata_items_media_item_count,:metadata_items_title,:metadata_items_title_sort,"
  ":metadata_items_original_title,:metadata_items_studio,:metadata_items_rating,:metadata_items_audience_rating,"
  ":metadata_items_rating_count,:metadata_items_tagline,:metadata_items_summary,:metadata_items_content_rating,"
  ":metadata_items_content_rating_age,:metadata_items_index,:metadata_items_absolute_index,"
  ":metadata_items_duration,:metadata_items_user_thumb_url,:metadata_items_user_art_url,"
  ":metadata_items_user_banner_url,:metadata_items_user_music_url,:metadata_items_user_fields,"
  ":metadata_items_tags_genre,:metadata_items_tags_collection,:metadata_items_tags_director,"
  ":metadata_items_tags_writer,:metadata_items_tags_star,:metadata_items_originally_available_at,"
  ":metadata_items_available_at,:metadata_items_expires_at,:metadata_items_refreshed_at,:metadata_items_year,"
  ":metadata_items_added_at,:metadata_items_created_at,:metadata_items_updated_at,:metadata_items_deleted_at,"
  ":metadata_items_changed_at,:metadata_items_resources_changed_at,:metadata_items_tags_country,"
  ":metadata_items_extra_data)";

// The whole-row form, run by UpdateChangedColumns only when the narrower update reports that it
// did not apply. It takes one value more than kInsert, the id in its where clause.
const char* const kUpdate =
  "update metadata_items set library_section_id=:metadata_items_library_section_id,"
  "parent_id=:metadata_items_parent_id,metadata_type=:metadata_items_metadata_type,guid=:metadata_items_guid,"
  "hash=:metadata_items_hash,media_item_count=:metadata_items_media_item_count,title=:metadata_items_title,"
  "title_sort=:metadata_items_title_sort,original_title=:metadata_items_original_title,"
  "studio=:metadata_items_studio,rating=:metadata_items_rating,audience_rating=:metadata_items_audience_rating,"
  "rating_count=:metadata_items_rating_count,tagline=:metadata_items_tagline,summary=:metadata_items_summary,"
  "content_rating=:metadata_items_content_rating,content_rating_age=:metadata_items_content_rating_age,"
  "'index'=:metadata_items_index,absolute_index=:metadata_items_absolute_index,"
  "duration=:metadata_items_duration,user_thumb_url=:metadata_items_user_thumb_url,"
  "user_art_url=:metadata_items_user_art_url,user_banner_url=:metadata_items_user_banner_url,"
  "user_music_url=:metadata_items_user_music_url,user_fields=:metadata_items_user_fields,"
  "tags_genre=:metadata_items_tags_genre,tags_collection=:metadata_items_tags_collection,"
  "tags_director=:metadata_items_tags_director,tags_writer=:metadata_items_tags_writer,"
  "tags_star=:metadata_items_tags_star,originally_available_at=:metadata_items_originally_available_at,"
  "available_at=:metadata_items_available_at,expires_at=:metadata_items_expires_at,"
  "refreshed_at=:metadata_items_refreshed_at,year=:metadata_items_year,added_at=:metadata_items_added_at,"
  "created_at=:metadata_items_created_at,updated_at=:metadata_items_updated_at,"
  "deleted_at=:metadata_items_deleted_at,changed_at=:metadata_items_changed_at,"
  "resources_changed_at=:metadata_items_resources_changed_at,tags_country=:metadata_items_tags_country,"
  "extra_data=:metadata_items_extra_data where id=:metadata_items_id";

// The columns a save may write: every column but the row id.
const std::set<std::string>& WritableColumns()
{
  // Spelled without quotes, because these names serve two purposes: saveFields accepts a name only
  // if it is found here, and UpdateChangedColumns hands the same names over as the columns to
  // compare.
  static const std::set<std::string> columns = {
    "library_section_id", "parent_id", "metadata_type", "guid", "hash", "media_item_count", "title", "title_sort",
    "original_title", "studio", "rating", "audience_rating", "rating_count", "tagline", "summary",
    "content_rating", "content_rating_age", "index", "absolute_index", "duration", "user_thumb_url",
    "user_art_url", "user_banner_url", "user_music_url", "user_fields", "tags_genre", "tags_collection",
    "tags_director", "tags_writer", "tags_star", "originally_available_at", "available_at", "expires_at",
    "refreshed_at", "year", "added_at", "created_at", "updated_at", "deleted_at", "changed_at",
    "resources_changed_at", "tags_country", "extra_data"};
  return columns;
}

// The bare column of a name, accepting the quoted spellings of index.
std::string BareColumn(const std::string& name)
{
  // The length test keeps a lone quote character from counting as both its own opening and
  // closing. For example 'index' has seven characters, and substr(1, 5) yields index.
  if (name.size() >= 2 && (name.front() == '\'' || name.front() == '`' || name.front() == '"') &&
      name.back() == name.front())
    return name.substr(1, name.size() - 2);
  // A name with unmatched quotes comes back unchanged and so fails the column check in saveFields.
  return name;
}

// One rendition of an image that the cache is told about. The member pointer reads the item's new
// reference and also tells notifyCacheOfChange which of the stored references to compare it with.
struct ImageNotice
{
  const char* noun;
  std::string MetadataItem::*reference;
  int width;
  int height;
};

// The thumb stands here twice because it is announced in two sizes, so one moved thumb sends two
// notices. A row for another image field also needs its own case where notifyCacheOfChange picks
// the old value, since whatever is neither thumb nor banner is compared with the old art.
const ImageNotice kImageNotices[] = {{"thumb", &MetadataItem::userThumbUrl, 512, 512},
                                     {"thumb", &MetadataItem::userThumbUrl, 148, 156},
                                     {"banner", &MetadataItem::userBannerUrl, 800, 200},
                                     {"art", &MetadataItem::userArtUrl, 1280, 720}};

// Decides whether a write empties the counter cache. Photos and tracks leave it alone on both
// paths. A movie leaves it alone in save() but clears it in saveFields(), and other types clear it
// on both.
bool ClearsCounterCache(int metadataType, bool fromSave)
{
  if (metadataType == METADATA_PHOTO || metadataType == METADATA_TRACK)
    return false;
  return !(fromSave && metadataType == METADATA_MOVIE);
}
} // namespace

namespace
{
// Some columns of an item, bound for a statement that writes only those.
struct ItemColumns
{
  // Held by reference, so the item must outlive this object. In saveFields both last until the
  // statement has run.
  const MetadataItem& item;
  std::set<std::string> columns;
};
} // namespace

namespace soci
{
template <>
struct type_conversion<ItemColumns>
{
  typedef values base_type;
  // Empty because the item is only ever an input to a statement here, with no row read back into
  // it.
  static void from_base(const values&, indicator, ItemColumns&) {}
  static void to_base(const ItemColumns& bound, values& v, indicator& ind)
  {
    // The column set limits the binding to the columns that the statement text names.
    MetadataItem::BindColumns(bound.item, v, &bound.columns);
    // The indicator speaks for the object as a whole.
    ind = i_ok;
  }
};
} // namespace soci

namespace
{
// Updates the item's row, naming only the columns whose stored values differ
// (ChangedColumnsUpdate): the change stamp and the dates a save sets, not the
// title, GUID, parent and dates of the eight indexes of the table.
//
// Both statements are bound and stepped directly, off the session's cache:
// through SOCI, naming the item's 44 values to each cost ten times the
// statements' own work, on the analysis threads' every save.
void UpdateChangedColumns(const Database& db, const MetadataItem& item)
{
  // Built on the first call and shared by later ones, which works because the table, the columns
  // and the value prefix are the same for every item.
  static const ChangedColumnsUpdate update(
    "metadata_items", std::vector<std::string>(WritableColumns().begin(), WritableColumns().end()),
    "metadata_items_");
  // No row with this id: the whole-row update, which changes nothing, as ever.
  if (!update.apply(db, item))
    *db.get() << kUpdate, soci::use(AsInput(item));
}
} // namespace

// The members that save() sets before its transaction has committed. A member added here must be
// added to captureSaveState and restoreSaveState too, and the braces in captureSaveState rely on
// the order of declaration.
struct MetadataItem::SaveState
{
  int id;
  std::string guid;
  std::string hash;
  int64_t changedAt;
  int64_t resourcesChangedAt;
  tm createdAt;
  tm addedAt;
};

MetadataItem::SaveState MetadataItem::captureSaveState() const
{
  return SaveState{id, guid, hash, changedAt, resourcesChangedAt, createdAt, addedAt};
}

void MetadataItem::restoreSaveState(const SaveState& state)
{
  id = state.id;
  guid = state.guid;
  hash = state.hash;
  changedAt = state.changedAt;
  resourcesChangedAt = state.resourcesChangedAt;
  createdAt = state.createdAt;
  addedAt = state.addedAt;
}

void MetadataItem::save(const Database& db)
{
  // A sort title that a bundle stored ("titleSortSaved") or the user locked stays.
  if (!title.empty() && !isFieldLocked(TITLE_SORT) && extraDataMap.getWithDefault("pv", "titleSortSaved", 0) != 1)
    titleSort = NormalizeForSorting(title);

  if (m_parameterState == DIRTY)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Encoding user fields for ID %d as preface to save.", id);
    // Has to happen before the row is bound, since the user_fields column is written from this
    // text and not from the decoded fields.
    userFields = encodeUserFields();
    m_parameterState = CLEAN;
  }

  // Taken after the sort title and user fields are settled, so a failed save keeps those. The user
  // fields are then already encoded and marked clean, and a retry writes the same text. It is
  // taken before changedAt moves, so the old stamp is the one restored.
  const SaveState before = captureSaveState();
  // Before any transaction: without a stamp nothing is written.
  changedAt = ChangestampAllocator::Get().allocate();
  DatabaseConfig* config = Database::GetConfig();
  // Remembers the insert until after the commit, so that the timeline never announces a row that
  // was rolled back.
  bool inserted = false;

  try
  {
    // An id below 1 marks an item that has no row yet. This is why a failed insert must give back
    // the old id.
    if (id < 1)
    {
      // A new item starts with both stamps equal. An update moves this one only when an image
      // notice went out.
      resourcesChangedAt = changedAt;
      // Dates already set, for instance from a scanner's hints, are kept. Only null ones become
      // the present time.
      if (IsTmNull(createdAt))
        createdAt = Database::Now();
      if (IsTmNull(addedAt))
        addedAt = Database::Now();
      // With a GUID at hand the hash can go into the insert itself. Without one it has to wait
      // until the provisional GUID exists.
      if (!guid.empty() && hash.empty())
        hash = getMetadataBundleHash();

      // The insert, the provisional GUID and the preferences share one transaction, so a failure
      // in any of them leaves no half-made row.
      db.runTransaction(__FILE__, __LINE__, [&] {
        {
          SqliteCachedStatement insert(*db.get(), kInsert);
          DatabaseRowWriter::Bind(insert, *this);
          insert.step();
        }
        // Must be read directly after the insert, because SQLite reports the latest insert on the
        // connection and another insert would replace the value.
        id = static_cast<int>(db.getLastRowID());
        // The row was inserted without a GUID, so the new GUID and the hash derived from it are
        // written by a second statement, inside the same transaction.
        if (guid.empty())
        {
          guid = buildProvisionalGuid();
          hash = getMetadataBundleHash();
          SqliteCachedStatement update(*db.get(), "update metadata_items set guid=?,hash=? where id=?");
          update.bind(1, guid);
          update.bind(2, hash);
          update.bind(3, id);
          update.step();
        }
        reconnectPreferences(db);
      });

      inserted = true;
    }
    else
    {
      if (config->verbose())
        Log::Out(LOG_LEVEL_DEBUG, "Updating metadata item (save) (%s) with ID %d", title.c_str(), id);
      // Must run before the update, because it reads the old image references and update time from
      // the row that is about to be overwritten. For an EPG database the first test ends the
      // condition, so no notices are sent and the stamp stays.
      if (!config->isEpg() && notifyCacheOfChange(db, id, false))
        resourcesChangedAt = changedAt;
      db.runTransaction(__FILE__, __LINE__, [&] { UpdateChangedColumns(db, *this); });
    }
  }
  catch (...)
  {
    // Covers both branches. The exception is passed on, so the caller still learns that the save
    // failed.
    restoreSaveState(before);
    throw;
  }

  if (inserted)
  {
    if (config->verbose())
      Log::Out(LOG_LEVEL_DEBUG, "Added new metadata item (%s) with ID %d", title.c_str(), id);
    LibraryTimeline_ChangeItemState(librarySectionId, id, metadataType, 0, "created", "", -1, -1);
  }

  if (ClearsCounterCache(metadataType, true))
    MetadataCounterCache::Get()->clear();
}

// The count must match the arguments and each must be a C string, as the compiler checks neither
// for a variadic call.
void MetadataItem::saveFields(const Database& db, int numFields, ...)
{
  std::vector<std::string> columns;
  va_list args;
  va_start(args, numFields);
  for (int i = 0; i < numFields; ++i)
  {
    const char* name = va_arg(args, const char*);
    // A null name becomes an empty one, which the other overload refuses with an exception instead
    // of reading through a null pointer.
    columns.push_back(name ? name : "");
  }
  va_end(args);
  saveFields(db, columns);
}

void MetadataItem::saveFields(const Database& db, const std::vector<std::string>& names)
{
  // The names become SQL text: only real columns pass, and they are quoted.
  std::vector<std::string> columns;
  // All names are checked before anything else happens, so one bad name leaves the item and its
  // row as they were.
  for (const std::string& name : names)
  {
    std::string column = BareColumn(name);
    if (!WritableColumns().count(column))
    {
      Log::Out(LOG_LEVEL_ERROR, "Refusing to save unknown metadata item column '%s'.", name.c_str());
      throw std::invalid_argument("Unknown metadata item column: " + name);
    }
    columns.push_back(column);
  }

  // This and the user fields below change in memory, but reach the row here only if title_sort or
  // user_fields is among the names.
  if (!title.empty() && !isFieldLocked(TITLE_SORT))
    titleSort = NormalizeForSorting(title);
  if (m_parameterState == DIRTY)
  {
    userFields = encodeUserFields();
    m_parameterState = CLEAN;
  }
  // Sent before the update for the same reason as in save(). The result is dropped because no
  // stamp is written here.
  notifyCacheOfChange(db, id, false);
  if (columns.empty())
    return;

  std::string sql = "update metadata_items set ";
  for (std::size_t i = 0; i < columns.size(); ++i)
  {
    if (i > 0)
      sql += ", ";
    // For index this adds "index"=:metadata_items_index, with the quotes on the column only.
    sql += "\"" + columns[i] + "\"=:metadata_items_" + columns[i];
  }
  sql += " where id=:metadata_items_id";
  // A named local, since soci::use keeps a reference that must stay valid while the statement
  // runs.
  const ItemColumns bound{*this, std::set<std::string>(columns.begin(), columns.end())};
  db.runTransaction(__FILE__, __LINE__, [&] { *db.get() << sql, soci::use(bound); });

  if (ClearsCounterCache(metadataType, false))
    MetadataCounterCache::Get()->clear();
}

void MetadataItem::markUpdatedAndSave(const Database& db, bool changed)
{
  refreshedAt = Database::Now();
  // An unchanged refresh writes this one column and skips save(), so there is no new stamp, update
  // time or image notice.
  if (!changed)
  {
    tm refreshed = refreshedAt;
    *db.get() << "update metadata_items set refreshed_at=? where id=?", soci::use(refreshed), soci::use(id);
    return;
  }

  Log::Out(LOG_LEVEL_DEBUG, "There was a change for metadata item %d (%s), saving.", id, getTitle().c_str());
  // Kept because the next line overwrites it. Times count in whole seconds: with a previous time
  // of 1000 and a clock still at 1000, the item gets 1001. Equal times would make
  // notifyCacheOfChange see no move.
  time_t previous = Database::ToTime(updatedAt);
  updatedAt = Database::Now();
  // Every changed save moves the update time, and with it the image addresses.
  if (Database::ToTime(updatedAt) == previous)
    updatedAt = Database::ToTm(previous + 1);
  save(db);
}

void MetadataItem::reload(const Database& db, bool fullData, bool completeData, int accountId)
{
  // The two richer loaders need a real account. The check is gone in builds that define NDEBUG.
  assert(!(fullData || completeData) || accountId != -1);
  // Cleared before the lookup, so if the row no longer exists the item keeps its column values but
  // has no media, tags or setting.
  mediaItems.clear();
  tags.clear();
  metadataItemSetting.reset();

  MetadataItemPtr loaded;
  if (fullData)
    loaded = FindWithFullData(db, id, accountId);
  else if (completeData)
    loaded = FindWithCompleteData(db, id, accountId);
  else
    loaded = Find(db, id);
  // Replaces the entire item, including unsaved changes in memory.
  if (loaded)
    *this = *loaded;
}

void MetadataItem::FlushQueryCache()
{
  Database::GetConfig()->queryCache.clear();
}

bool MetadataItem::notifyCacheOfChange(const Database& db, int oldID, bool copy)
{
  // Every save asks, so the row is read straight off a statement of the
  // session's cache. A NULL or missing value reads as empty, a missing or
  // NULL time as the null time.
  std::string oldThumb, oldArt, oldBanner;
  tm oldUpdatedAt = Database::NullTm();
  {
    static const std::string query =
      "select user_thumb_url,user_art_url,user_banner_url,updated_at from metadata_items where id=?";
    SqliteCachedStatement statement(*db.get(), query);
    statement.bind(1, oldID);
    if (statement.step())
    {
      statement.text(0, oldThumb);
      statement.text(1, oldArt);
      statement.text(2, oldBanner);
      std::string updatedText;
      if (statement.text(3, updatedText))
        RowValues::ReadStoredTime(updatedText.c_str(), oldUpdatedAt);
    }
  }

  bool notified = false;
  for (const ImageNotice& notice : kImageNotices)
  {
    const std::string& newValue = this->*notice.reference;
    // Compares the member pointers themselves, not the strings they lead to.
    const std::string& oldValue = notice.reference == &MetadataItem::userThumbUrl    ? oldThumb
                                  : notice.reference == &MetadataItem::userBannerUrl ? oldBanner
                                                                                     : oldArt;
    // The |= evaluates the call on every pass. A short-circuiting || would stop after the first
    // notice sent and leave out the other sizes and images.
    notified |= notifyCacheOfChange(notice.noun, oldID, oldValue, oldUpdatedAt, newValue, updatedAt, notice.width,
                                    notice.height, copy);
  }
  return notified;
}

bool MetadataItem::notifyCacheOfChange(const std::string& noun, int oldID, const std::string& oldValue,
                                       const tm& oldTime, const std::string& newValue, const tm& newTime, int width,
                                       int height, bool copy)
{
  // Only an unchanged, non-empty reference can have moved. A different reference is a different
  // image and gets no notice.
  if (oldValue != newValue || oldValue.empty() || newValue.empty())
    return false;
  // The address is made of id, noun and time, so with the same id and time it has not moved. When
  // oldID is another item's, as 5 against 9, the addresses differ even at equal times.
  if (Database::ToTime(oldTime) == Database::ToTime(newTime) && oldID == id)
    return false;
  const std::string base = "http://127.0.0.1";
  // The same time is passed as added and updated time, so the fallback in MediaUrl cannot bring in
  // a different one.
  std::string oldUrl = base + MediaUrl(oldID, noun, oldValue, oldTime, oldTime, "");
  std::string newUrl = base + MediaUrl(id, noun, newValue, newTime, newTime, "");
  NotifyMediaUrlChanged(noun, oldUrl, newUrl, width, height, copy);
  return true;
}

std::string MetadataItem::MediaUrl(int itemId, const std::string& verb, const std::string& value,
                                   const tm& itemAddedAt, const tm& itemUpdatedAt, const std::string& prefix)
{
  if (value.empty())
    return std::string();
  DatabaseConfig* config = Database::GetConfig();
  // A given prefix replaces the whole beginning of the path, so it must bring its own closing
  // slash.
  std::string path = prefix.empty() ? config->handlerPrefix() + "/metadata/" : prefix;
  time_t time = Database::ToTime(itemUpdatedAt);
  // -1 stands for an unset update time, and the time the item was added takes its place.
  if (time == -1)
    time = Database::ToTime(itemAddedAt);
  // An EPG item's absolute address is handed out as it is, without id or time.
  if (config->isEpg() && IsAbsoluteUrl(value))
    return value;
  // The reference itself does not appear in the path, so the time is what gives a changed image a
  // new address. Item 42 with a thumb and time 1000 ends in 42/thumb/1000.
  return path + std::to_string(itemId) + "/" + verb + "/" + std::to_string(static_cast<long long>(time));
}
