// The row format of metadata_items: the item select list, the reading of a
// (possibly joined) row into an item and the binding of an item for the
// insert and update statements, and the reading of date texts.
//
// A joined load delivers one row per media item, part and stream of an item;
// a row that continues the previous item is not read again, only its child
// columns are taken, so a load costs one full item read per item.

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
// Each name here is read by from_base through Required, under the prefix "metadata_items_". A
// column dropped from this list makes every item load throw, so the list, from_base and to_base
// must change together.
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
    // "title" becomes "metadata_items.title as 'metadata_items_title'". The prefix keeps item
    // columns apart from equally named ones of joined tables, and index is quoted because it is an
    // SQL keyword.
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
  // T follows from the type of nullValue and must fit the column's type, as SOCI converts nothing
  // here: -1 reads an int, -1.0 a double. The indicator is tested first because get throws on a
  // null.
  return v.get_indicator(position) == soci::i_null ? nullValue : v.get<T>(position);
}

// A column that joined queries add; absent leaves the member as it was.
template <class T>
void Optional(const soci::values& v, const char* column, const T& nullValue, T& member)
{
  std::size_t position = 0;
  // Absent and null differ: a null column overwrites the member with nullValue, a missing one does
  // not touch it.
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
  // Built on the first call and shared afterwards, so the returned reference stays valid for
  // callers.
  static const std::string list = BuildSelectList();
  return list;
}

// Reads "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD" as local time. Text that fits neither gives the null
// time and no error, so callers must test for it.
tm MetadataItem::ParseDate(const std::string& dateString, bool parseTime)
{
  tm result = Database::NullTm();
  if (parseTime && dateString.find(' ') != std::string::npos)
  {
    if (!strptime(dateString.c_str(), "%Y-%m-%d %H:%M:%S", &result))
      result = Database::NullTm();
  }
  // A tm_year of 0 counts as nothing read yet. Date-only text comes here, and so does text whose
  // time part failed: strptime ignores what follows the pattern, so "2020-03-05 noon" still gives
  // the date, with tm_year 120 and tm_mon 2.
  if (result.tm_year == 0)
  {
    if (!strptime(dateString.c_str(), "%Y-%m-%d", &result))
      result = Database::NullTm();
  }
  // The null time must leave before mktime, which would normalise its fields into some other date.
  if (Database::TmIsNull(result))
    return result;
  // With -1, mktime works out itself whether daylight saving time applies on that date. The call
  // is made for its effect on result, where it also sets the day of the week and of the year; its
  // return value is not needed.
  result.tm_isdst = -1;
  mktime(&result);
  return result;
}

std::string sociRowToString(const soci::row& sociRow, size_t index)
{
  // SOCI throws when a null is fetched without a default, so each case asks for the value only
  // when there is one. Nulls come out as the item mapping would hold them: "" for text, -1 for
  // numbers, the null time for dates.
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
// SOCI hands the same object in for row after row, so i still holds the previous row's item. An
// item 7 with two media items comes as two rows: the first is read in full, the second has the
// same id and adds its media item only. The rows of one item must therefore be adjacent; in the
// order 7, 8, 7 the third row would start item 7 afresh with empty child lists.
void type_conversion<MetadataItem>::from_base(const values& v, indicator ind, MetadataItem& i)
{
  int rowId = Database::RowId(v, "metadata_items_id");
  if (rowId != i.id)
  {
    // The children belong to the previous item and must go before the calls at the end add those
    // of the new one.
    i.mediaItems.clear();
    i.metadataItemSetting.reset();

    const std::string empty;
    // Nulls turn into -1, "" or the null time, the same marks that to_base turns back into NULL
    // for numbers and dates.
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
    // The type is named because the literal -1 would make T an int, while this column is read as a
    // 64-bit number.
    i.changedAt = Required<long long>(v, "metadata_items_changed_at", -1);
    i.resourcesChangedAt = Required<long long>(v, "metadata_items_resources_changed_at", -1);
    i.tagsGenre = Required(v, "metadata_items_tags_genre", empty);
    i.tagsCollection = Required(v, "metadata_items_tags_collection", empty);
    i.tagsDirector = Required(v, "metadata_items_tags_director", empty);
    i.tagsWriter = Required(v, "metadata_items_tags_writer", empty);
    i.tagsStar = Required(v, "metadata_items_tags_star", empty);
    i.deletedAt = Required(v, "metadata_items_deleted_at", nullTime);
    i.tagsCountry = Required(v, "metadata_items_tags_country", empty);
    // A null column loads as empty text.
    i.extraDataMap.load(Required(v, "metadata_items_extra_data", empty));

    // Present only in queries that join the relations table; the id then travels as an attribute,
    // having no member of its own.
    std::size_t position = 0;
    if (Database::ColumnPosition(v, "metadata_relations_metadata_item_id", position))
      i.setAttribute("itemID", v.get<int>(position));
    // From here on the columns depend on the query. One that adds just kParentDataFields fills the
    // parent's title, urls, dates and index, while parentYear and parentSummary stay as they were.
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
    // The text must be parsed into a map and not just assigned, so Optional does not fit here.
    if (Database::ColumnPosition(v, "metadata_items_grandparents_extra_data", position))
      i.grandparentExtraDataMap.load(v.get_indicator(position) == i_null ? empty : v.get<std::string>(position));
    Optional(v, "metadata_items_parents_summary", empty, i.parentSummary);
    if (Database::ColumnPosition(v, "metadata_items_play_queue_generators_id", position))
      i.playlistItemId = v.get<int>(position);
  }

  // Runs for each row, also for one that continues the item; this is how the second and later
  // media items get in.
  Database::GetChildren(v, ind, "media_items_id", i.mediaItems);
  Database::BelongsTo(v, ind, "metadata_item_settings_id", i.metadataItemSetting);
}

// The names set here are those the insert and update statements bind by, so they must match their
// placeholders. Columns of parents, grandparents and settings are not written.
void type_conversion<MetadataItem>::to_base(const MetadataItem& i, values& v, indicator& ind)
{
  // An item not saved yet has no id above 0 and binds NULL.
  v.set("metadata_items_id", i.id, NullIf(i.id < 1));
  v.set("metadata_items_library_section_id", i.librarySectionId, NullIf(i.librarySectionId == -1));
  v.set("metadata_items_parent_id", i.parentId, NullIf(i.parentId < 1));
  v.set("metadata_items_metadata_type", i.metadataType, NullIf(i.metadataType < 1));
  // Texts have no null form: an empty one is stored as "", which reads back the same as NULL does.
  v.set("metadata_items_guid", i.guid);
  v.set("metadata_items_hash", i.hash);
  // Zero is a valid count and is stored; only a negative one becomes NULL.
  v.set("metadata_items_media_item_count", i.mediaItemCount, NullIf(i.mediaItemCount < 0));
  v.set("metadata_items_title", i.title);
  v.set("metadata_items_title_sort", i.titleSort);
  v.set("metadata_items_original_title", i.originalTitle);
  v.set("metadata_items_studio", i.studio);
  // Zero counts as not rated: it is stored as NULL and reads back as -1. The negated comparison
  // sends NaN the same way.
  v.set("metadata_items_rating", i.rating, NullIf(!(i.rating > 0.0)));
  v.set("metadata_items_audience_rating", i.audienceRating, NullIf(!(i.audienceRating > 0.0)));
  v.set("metadata_items_rating_count", i.ratingCount, NullIf(i.ratingCount < 1));
  v.set("metadata_items_tagline", i.tagline);
  v.set("metadata_items_summary", i.summary);
  v.set("metadata_items_content_rating", i.contentRating);
  v.set("metadata_items_content_rating_age", i.contentRatingAge, NullIf(i.contentRatingAge < 1));
  // Bound without an indicator, so 0, the index of a specials season, is kept, and a missing index
  // is stored as -1 and not as NULL.
  v.set("metadata_items_index", i.index);
  v.set("metadata_items_absolute_index", i.absoluteIndex, NullIf(i.absoluteIndex < 1));
  v.set("metadata_items_duration", i.duration, NullIf(i.duration < 1));
  v.set("metadata_items_user_thumb_url", i.userThumbUrl);
  v.set("metadata_items_user_art_url", i.userArtUrl);
  v.set("metadata_items_user_banner_url", i.userBannerUrl);
  v.set("metadata_items_user_music_url", i.userMusicUrl);
  v.set("metadata_items_user_fields", i.userFields);
  // The null time must not reach the table as a date; as NULL it reads back as the null time.
  v.set("metadata_items_originally_available_at", i.originallyAvailableAt,
        NullIf(Database::TmIsNull(i.originallyAvailableAt)));
  v.set("metadata_items_available_at", i.availableAt, NullIf(Database::TmIsNull(i.availableAt)));
  v.set("metadata_items_expires_at", i.expiresAt, NullIf(Database::TmIsNull(i.expiresAt)));
  v.set("metadata_items_refreshed_at", i.refreshedAt, NullIf(Database::TmIsNull(i.refreshedAt)));
  v.set("metadata_items_year", i.year, NullIf(i.year < 1));
  v.set("metadata_items_added_at", i.addedAt, NullIf(Database::TmIsNull(i.addedAt)));
  v.set("metadata_items_created_at", i.createdAt, NullIf(Database::TmIsNull(i.createdAt)));
  v.set("metadata_items_updated_at", i.updatedAt, NullIf(Database::TmIsNull(i.updatedAt)));
  // The cast makes the bound type the one that from_base reads.
  v.set("metadata_items_changed_at", static_cast<long long>(i.changedAt), NullIf(i.changedAt < 0));
  v.set("metadata_items_resources_changed_at", static_cast<long long>(i.resourcesChangedAt),
        NullIf(i.resourcesChangedAt < 0));
  v.set("metadata_items_tags_genre", i.tagsGenre);
  v.set("metadata_items_tags_collection", i.tagsCollection);
  v.set("metadata_items_tags_director", i.tagsDirector);
  v.set("metadata_items_tags_writer", i.tagsWriter);
  v.set("metadata_items_tags_star", i.tagsStar);
  v.set("metadata_items_deleted_at", i.deletedAt, NullIf(Database::TmIsNull(i.deletedAt)));
  v.set("metadata_items_tags_country", i.tagsCountry);
  v.set("metadata_items_extra_data", i.extraDataMap.save());
  // Says that the item as a whole is not null; single nulls are carried by the indicators above.
  ind = i_ok;
}
} // namespace soci
