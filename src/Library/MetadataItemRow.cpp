// The row format of metadata_items: the item select list, the reading of a
// (possibly joined) row into an item and the binding of an item for the
// insert and update statements, and the reading of date texts.
//
// A joined load delivers one row per media item, part and stream of an item;
// a row that continues the previous item is not read again, only its child
// columns are taken, so a load costs one full item read per item.

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>
#include <soci/soci.h>

#include "Library/DatabaseLoaders.h"
#include "Library/MediaItem.h"
#include "Library/MetadataItem.h"
#include "Library/MetadataItemSetting.h"

namespace
{
const char* const kColumns[] = {
  "id",           "library_section_id",  "parent_id",     "metadata_type",  "guid",
  "hash",         "media_item_count",    "title",         "title_sort",     "original_title",
  "studio",       "rating",              "audience_rating", "rating_count", "tagline",
  "summary",      "content_rating",      "content_rating_age", "index",     "absolute_index",
  "duration",     "user_thumb_url",      "user_art_url",  "user_banner_url", "user_music_url",
  "user_fields",  "originally_available_at", "available_at", "expires_at",  "refreshed_at",
  "year",         "added_at",            "created_at",    "updated_at",     "changed_at",
  "resources_changed_at", "tags_genre",  "tags_collection", "tags_director", "tags_writer",
  "tags_star",    "deleted_at",          "tags_country",  "extra_data"};

std::string BuildSelectList()
{
  std::string list;
  for (const char* column : kColumns)
  {
    if (!list.empty())
      list += ", ";
    std::string name = column;
    list += (name == "index" ? std::string("metadata_items.'index'") : "metadata_items." + name) +
            " as 'metadata_items_" + name + "'";
  }
  return list;
}

// A column every item row must carry; its absence is the query's fault.
template <class T>
T Required(const soci::values& v, const char* column, const T& nullValue)
{
  std::size_t position = 0;
  if (!Database::ColumnPosition(v, column, position))
    throw soci::soci_error(std::string("Column '") + column + "' not found");
  return v.get_indicator(position) == soci::i_null ? nullValue : v.get<T>(position);
}

// A column that joined queries add; absent leaves the member as it was.
template <class T>
void Optional(const soci::values& v, const char* column, const T& nullValue, T& member)
{
  std::size_t position = 0;
  if (Database::ColumnPosition(v, column, position))
    member = v.get_indicator(position) == soci::i_null ? nullValue : v.get<T>(position);
}

soci::indicator NullIf(bool condition)
{
  return condition ? soci::i_null : soci::i_ok;
}
} // namespace

const std::string& MetadataItem::SelectList()
{
  static const std::string list = BuildSelectList();
  return list;
}

tm MetadataItem::ParseDate(const std::string& dateString, bool parseTime)
{
  tm result = Database::NullTm();
  if (parseTime && dateString.find(' ') != std::string::npos)
  {
    if (!strptime(dateString.c_str(), "%Y-%m-%d %H:%M:%S", &result))
      result = Database::NullTm();
  }
  if (result.tm_year == 0)
  {
    if (!strptime(dateString.c_str(), "%Y-%m-%d", &result))
      result = Database::NullTm();
  }
  if (Database::TmIsNull(result))
    return result;
  result.tm_isdst = -1;
  mktime(&result);
  return result;
}

std::string sociRowToString(const soci::row& sociRow, size_t index)
{
  bool isNull = sociRow.get_indicator(index) == soci::i_null;
  switch (sociRow.get_properties(index).get_data_type())
  {
  case soci::dt_string: return isNull ? std::string() : sociRow.get<std::string>(index);
  case soci::dt_date: return Database::TimeString(isNull ? Database::NullTm() : sociRow.get<std::tm>(index), true);
  case soci::dt_double: return boost::lexical_cast<std::string>(isNull ? -1.0 : sociRow.get<double>(index));
  case soci::dt_integer: return isNull ? "-1" : std::to_string(sociRow.get<int>(index));
  case soci::dt_unsigned_long_long: return isNull ? "-1" : std::to_string(sociRow.get<unsigned long long>(index));
  case soci::dt_long_long: return isNull ? "-1" : std::to_string(sociRow.get<long long>(index));
  default: return std::string();
  }
}

namespace soci
{
void type_conversion<MetadataItem>::from_base(const values& v, indicator ind, MetadataItem& i)
{
  int rowId = Database::RowId(v, "metadata_items_id");
  if (rowId != i.id)
  {
    i.mediaItems.clear();
    i.metadataItemSetting.reset();

    const std::string empty;
    const tm nullTime = Database::NullTm();
    i.id = Required(v, "metadata_items_id", -1);
    i.librarySectionId = Required(v, "metadata_items_library_section_id", -1);
    i.parentId = Required(v, "metadata_items_parent_id", -1);
    i.metadataType = Required(v, "metadata_items_metadata_type", -1);
    i.guid = Required(v, "metadata_items_guid", empty);
    i.hash = Required(v, "metadata_items_hash", empty);
    i.mediaItemCount = Required(v, "metadata_items_media_item_count", -1);
    i.title = Required(v, "metadata_items_title", empty);
    i.titleSort = Required(v, "metadata_items_title_sort", empty);
    i.originalTitle = Required(v, "metadata_items_original_title", empty);
    i.studio = Required(v, "metadata_items_studio", empty);
    i.rating = Required(v, "metadata_items_rating", -1.0);
    i.audienceRating = Required(v, "metadata_items_audience_rating", -1.0);
    i.ratingCount = Required(v, "metadata_items_rating_count", -1);
    i.tagline = Required(v, "metadata_items_tagline", empty);
    i.summary = Required(v, "metadata_items_summary", empty);
    i.contentRating = Required(v, "metadata_items_content_rating", empty);
    i.contentRatingAge = Required(v, "metadata_items_content_rating_age", -1);
    i.index = Required(v, "metadata_items_index", -1);
    i.absoluteIndex = Required(v, "metadata_items_absolute_index", -1);
    i.duration = Required(v, "metadata_items_duration", -1);
    i.userThumbUrl = Required(v, "metadata_items_user_thumb_url", empty);
    i.userArtUrl = Required(v, "metadata_items_user_art_url", empty);
    i.userBannerUrl = Required(v, "metadata_items_user_banner_url", empty);
    i.userMusicUrl = Required(v, "metadata_items_user_music_url", empty);
    i.userFields = Required(v, "metadata_items_user_fields", empty);
    i.originallyAvailableAt = Required(v, "metadata_items_originally_available_at", nullTime);
    i.availableAt = Required(v, "metadata_items_available_at", nullTime);
    i.expiresAt = Required(v, "metadata_items_expires_at", nullTime);
    i.refreshedAt = Required(v, "metadata_items_refreshed_at", nullTime);
    i.year = Required(v, "metadata_items_year", -1);
    i.addedAt = Required(v, "metadata_items_added_at", nullTime);
    i.createdAt = Required(v, "metadata_items_created_at", nullTime);
    i.updatedAt = Required(v, "metadata_items_updated_at", nullTime);
    i.changedAt = Required<long long>(v, "metadata_items_changed_at", -1);
    i.resourcesChangedAt = Required<long long>(v, "metadata_items_resources_changed_at", -1);
    i.tagsGenre = Required(v, "metadata_items_tags_genre", empty);
    i.tagsCollection = Required(v, "metadata_items_tags_collection", empty);
    i.tagsDirector = Required(v, "metadata_items_tags_director", empty);
    i.tagsWriter = Required(v, "metadata_items_tags_writer", empty);
    i.tagsStar = Required(v, "metadata_items_tags_star", empty);
    i.deletedAt = Required(v, "metadata_items_deleted_at", nullTime);
    i.tagsCountry = Required(v, "metadata_items_tags_country", empty);
    i.extraDataMap.load(Required(v, "metadata_items_extra_data", empty));

    std::size_t position = 0;
    if (Database::ColumnPosition(v, "metadata_relations_metadata_item_id", position))
      i.setAttribute("itemID", v.get<int>(position));
    Optional(v, "metadata_items_parents_title", empty, i.parentTitle);
    Optional(v, "metadata_items_parents_user_thumb_url", empty, i.parentUserThumbUrl);
    Optional(v, "metadata_items_parents_user_art_url", empty, i.parentUserArtUrl);
    Optional(v, "metadata_items_parents_user_music_url", empty, i.parentUserMusicUrl);
    Optional(v, "metadata_items_parents_added_at", nullTime, i.parentAddedAt);
    Optional(v, "metadata_items_parents_updated_at", nullTime, i.parentUpdatedAt);
    Optional(v, "metadata_items_parents_year", -1, i.parentYear);
    Optional(v, "metadata_items_parents_index", -1, i.parentIndex);
    Optional(v, "metadata_items_grandparents_id", -1, i.grandparentId);
    Optional(v, "metadata_items_grandparents_guid", empty, i.grandparentGuid);
    Optional(v, "metadata_items_grandparents_title", empty, i.grandparentTitle);
    Optional(v, "metadata_items_grandparents_studio", empty, i.grandparentStudio);
    Optional(v, "metadata_items_grandparents_content_rating", empty, i.grandparentContentRating);
    Optional(v, "metadata_items_grandparents_user_thumb_url", empty, i.grandparentUserThumbUrl);
    Optional(v, "metadata_items_grandparents_user_art_url", empty, i.grandparentUserArtUrl);
    Optional(v, "metadata_items_grandparents_user_music_url", empty, i.grandparentUserMusicUrl);
    Optional(v, "metadata_items_grandparents_updated_at", nullTime, i.grandparentUpdatedAt);
    if (Database::ColumnPosition(v, "metadata_items_grandparents_extra_data", position))
      i.grandparentExtraDataMap.load(v.get_indicator(position) == i_null ? empty : v.get<std::string>(position));
    Optional(v, "metadata_items_parents_summary", empty, i.parentSummary);
    if (Database::ColumnPosition(v, "metadata_items_play_queue_generators_id", position))
      i.playlistItemId = v.get<int>(position);
  }

  Database::GetChildren(v, ind, "media_items_id", i.mediaItems);
  Database::BelongsTo(v, ind, "metadata_item_settings_id", i.metadataItemSetting);
}

void type_conversion<MetadataItem>::to_base(const MetadataItem& i, values& v, indicator& ind)
{
  MetadataItem::BindColumns(i, v, nullptr);
  ind = i_ok;
}
} // namespace soci

void MetadataItem::BindColumns(const MetadataItem& i, soci::values& v, const std::set<std::string>* columns)
{
  // SOCI binds a value whenever some placeholder merely begins with its name
  // (":metadata_items_title" in ":metadata_items_title_sort") and then fails
  // to find it, so a statement naming some columns is given only those.
  auto set = [&](const char* column, const auto& value, bool isNull) {
    if (columns && !columns->count(column) && std::strcmp(column, "id") != 0)
      return;
    v.set(std::string("metadata_items_") + column, value, isNull ? soci::i_null : soci::i_ok);
  };
  set("id", i.id, i.id < 1);
  set("library_section_id", i.librarySectionId, i.librarySectionId == -1);
  set("parent_id", i.parentId, i.parentId < 1);
  set("metadata_type", i.metadataType, i.metadataType < 1);
  set("guid", i.guid, false);
  set("hash", i.hash, false);
  set("media_item_count", i.mediaItemCount, i.mediaItemCount < 0);
  set("title", i.title, false);
  set("title_sort", i.titleSort, false);
  set("original_title", i.originalTitle, false);
  set("studio", i.studio, false);
  set("rating", i.rating, !(i.rating > 0.0));
  set("audience_rating", i.audienceRating, !(i.audienceRating > 0.0));
  set("rating_count", i.ratingCount, i.ratingCount < 1);
  set("tagline", i.tagline, false);
  set("summary", i.summary, false);
  set("content_rating", i.contentRating, false);
  set("content_rating_age", i.contentRatingAge, i.contentRatingAge < 1);
  set("index", i.index, false);
  set("absolute_index", i.absoluteIndex, i.absoluteIndex < 1);
  set("duration", i.duration, i.duration < 1);
  set("user_thumb_url", i.userThumbUrl, false);
  set("user_art_url", i.userArtUrl, false);
  set("user_banner_url", i.userBannerUrl, false);
  set("user_music_url", i.userMusicUrl, false);
  set("user_fields", i.userFields, false);
  set("originally_available_at", i.originallyAvailableAt, Database::TmIsNull(i.originallyAvailableAt));
  set("available_at", i.availableAt, Database::TmIsNull(i.availableAt));
  set("expires_at", i.expiresAt, Database::TmIsNull(i.expiresAt));
  set("refreshed_at", i.refreshedAt, Database::TmIsNull(i.refreshedAt));
  set("year", i.year, i.year < 1);
  set("added_at", i.addedAt, Database::TmIsNull(i.addedAt));
  set("created_at", i.createdAt, Database::TmIsNull(i.createdAt));
  set("updated_at", i.updatedAt, Database::TmIsNull(i.updatedAt));
  set("changed_at", static_cast<long long>(i.changedAt), i.changedAt < 0);
  set("resources_changed_at", static_cast<long long>(i.resourcesChangedAt), i.resourcesChangedAt < 0);
  set("tags_genre", i.tagsGenre, false);
  set("tags_collection", i.tagsCollection, false);
  set("tags_director", i.tagsDirector, false);
  set("tags_writer", i.tagsWriter, false);
  set("tags_star", i.tagsStar, false);
  set("deleted_at", i.deletedAt, Database::TmIsNull(i.deletedAt));
  set("tags_country", i.tagsCountry, false);
  set("extra_data", i.extraDataMap.save(), false);
}

