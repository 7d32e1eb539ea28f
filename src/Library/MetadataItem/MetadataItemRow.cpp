// The row format of metadata_items: the item select list, the reading of a
// (possibly joined) row into an item and the binding of an item for the
// insert and update statements, and the reading of date texts.
//
// A joined load delivers one row per media item, part and stream of an item;
// a row that continues the previous item is not read again, only its child
// columns are taken, so a load costs one full item read per item.

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <soci/soci.h>
#include <sqlite3.h>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "UnicodeUtils.h"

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

int sociRowToInt(const soci::row& row, size_t index)
{
  if (row.get_indicator(index) == soci::i_null)
    return -1;
  switch (row.get_properties(index).get_data_type())
  {
  case soci::dt_integer: return row.get<int>(index);
  case soci::dt_long_long: return static_cast<int>(row.get<long long>(index));
  case soci::dt_unsigned_long_long: return static_cast<int>(row.get<unsigned long long>(index));
  case soci::dt_double: return static_cast<int>(row.get<double>(index));
  case soci::dt_string:
  {
    int value = -1;
    return safe_lexical_cast(row.get<std::string>(index), value) ? value : -1;
  }
  default: return -1;
  }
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

namespace
{
// The optional columns of joined queries, after the 44 of the select list.
const char* const kOptionalColumns[] = {"metadata_relations_metadata_item_id",
                                        "metadata_items_parents_title",
                                        "metadata_items_parents_user_thumb_url",
                                        "metadata_items_parents_user_art_url",
                                        "metadata_items_parents_user_music_url",
                                        "metadata_items_parents_added_at",
                                        "metadata_items_parents_updated_at",
                                        "metadata_items_parents_year",
                                        "metadata_items_parents_index",
                                        "metadata_items_grandparents_id",
                                        "metadata_items_grandparents_guid",
                                        "metadata_items_grandparents_title",
                                        "metadata_items_grandparents_studio",
                                        "metadata_items_grandparents_content_rating",
                                        "metadata_items_grandparents_user_thumb_url",
                                        "metadata_items_grandparents_user_art_url",
                                        "metadata_items_grandparents_user_music_url",
                                        "metadata_items_grandparents_updated_at",
                                        "metadata_items_grandparents_extra_data",
                                        "metadata_items_parents_summary",
                                        "metadata_items_play_queue_generators_id"};

constexpr std::size_t kRequired = sizeof(kColumns) / sizeof(kColumns[0]);
constexpr std::size_t kAllColumns = kRequired + sizeof(kOptionalColumns) / sizeof(kOptionalColumns[0]);

// Every alias an item row may carry, in the order above; the texts live as
// long as the process, so their addresses can key the layer's column cache.
const std::vector<std::string>& RowAliases()
{
  static const std::vector<std::string> aliases = [] {
    std::vector<std::string> all;
    for (const char* column : kColumns)
      all.push_back(std::string("metadata_items_") + column);
    for (const char* column : kOptionalColumns)
      all.push_back(column);
    return all;
  }();
  return aliases;
}

// Where each alias sits in a row; -1 when the row lacks it.
struct RowPositions
{
  int at[kAllColumns];

  void find(const soci::values& v)
  {
    const std::vector<std::string>& aliases = RowAliases();
    for (std::size_t c = 0; c < kAllColumns; ++c)
    {
      std::size_t position = 0;
      at[c] = Database::ColumnPosition(v, aliases[c].c_str(), position) ? static_cast<int>(position) : -1;
    }
  }
};

struct RowLayout
{
  const soci::values* values = nullptr;
  std::size_t columns = 0;
  RowPositions positions;
};
thread_local RowLayout* t_rowLayout = nullptr;

// The positions for this row: those of the statement's first row inside a
// RowScope, else found anew.
const RowPositions& PositionsOf(const soci::values& v, RowPositions& scratch)
{
  RowLayout* layout = t_rowLayout;
  if (!layout)
  {
    scratch.find(v);
    return scratch;
  }
  if (layout->values != &v || layout->columns != v.get_number_of_columns())
  {
    layout->positions.find(v);
    layout->values = &v;
    layout->columns = v.get_number_of_columns();
  }
  return layout->positions;
}

class RowReader
{
public:
  RowReader(const soci::values& v, const RowPositions& p) : m_v(v), m_p(p) {}

  bool has(std::size_t c) const { return m_p.at[c] >= 0; }

  // A column of the select list: its absence is the query's fault.
  template <class T>
  T required(std::size_t c, const T& nullValue) const
  {
    if (!has(c))
      throw soci::soci_error("Column '" + RowAliases()[c] + "' not found");
    return value(c, nullValue);
  }
  template <class T>
  void optional(std::size_t c, const T& nullValue, T& member) const
  {
    if (has(c))
      member = value(c, nullValue);
  }
  // NULL here is the library's error, as the joins that add the column are inner joins.
  int notNull(std::size_t c) const { return m_v.get<int>(static_cast<std::size_t>(m_p.at[c])); }

private:
  template <class T>
  T value(std::size_t c, const T& nullValue) const
  {
    std::size_t position = static_cast<std::size_t>(m_p.at[c]);
    return m_v.get_indicator(position) == soci::i_null ? nullValue : m_v.get<T>(position);
  }

  const soci::values& m_v;
  const RowPositions& m_p;
};
} // namespace

MetadataItem::RowScope::RowScope() : m_previous(t_rowLayout)
{
  t_rowLayout = new RowLayout();
}

MetadataItem::RowScope::~RowScope()
{
  delete t_rowLayout;
  t_rowLayout = static_cast<RowLayout*>(m_previous);
}

namespace
{
// The item's own columns (and the optional ones of joined queries) of a row,
// through either reader.
template <class Reader>
void ReadItemColumns(const Reader& r, MetadataItem& i)
{
  const std::string empty;
  const tm nullTime = Database::NullTm();
  std::size_t c = 0;
  i.id = r.required(c++, -1);
  i.librarySectionId = r.required(c++, -1);
  i.parentId = r.required(c++, -1);
  i.metadataType = r.required(c++, -1);
  i.guid = r.required(c++, empty);
  i.hash = r.required(c++, empty);
  i.mediaItemCount = r.required(c++, -1);
  i.title = r.required(c++, empty);
  i.titleSort = r.required(c++, empty);
  i.originalTitle = r.required(c++, empty);
  i.studio = r.required(c++, empty);
  i.rating = r.required(c++, -1.0);
  i.audienceRating = r.required(c++, -1.0);
  i.ratingCount = r.required(c++, -1);
  i.tagline = r.required(c++, empty);
  i.summary = r.required(c++, empty);
  i.contentRating = r.required(c++, empty);
  i.contentRatingAge = r.required(c++, -1);
  i.index = r.required(c++, -1);
  i.absoluteIndex = r.required(c++, -1);
  i.duration = r.required(c++, -1);
  i.userThumbUrl = r.required(c++, empty);
  i.userArtUrl = r.required(c++, empty);
  i.userBannerUrl = r.required(c++, empty);
  i.userMusicUrl = r.required(c++, empty);
  i.userFields = r.required(c++, empty);
  i.originallyAvailableAt = r.required(c++, nullTime);
  i.availableAt = r.required(c++, nullTime);
  i.expiresAt = r.required(c++, nullTime);
  i.refreshedAt = r.required(c++, nullTime);
  i.year = r.required(c++, -1);
  i.addedAt = r.required(c++, nullTime);
  i.createdAt = r.required(c++, nullTime);
  i.updatedAt = r.required(c++, nullTime);
  i.changedAt = r.template required<long long>(c++, -1);
  i.resourcesChangedAt = r.template required<long long>(c++, -1);
  i.tagsGenre = r.required(c++, empty);
  i.tagsCollection = r.required(c++, empty);
  i.tagsDirector = r.required(c++, empty);
  i.tagsWriter = r.required(c++, empty);
  i.tagsStar = r.required(c++, empty);
  i.deletedAt = r.required(c++, nullTime);
  i.tagsCountry = r.required(c++, empty);
  i.extraDataMap.load(r.required(c++, empty));

  if (r.has(c))
    i.setAttribute("itemID", r.notNull(c));
  ++c;
  r.optional(c++, empty, i.parentTitle);
  r.optional(c++, empty, i.parentUserThumbUrl);
  r.optional(c++, empty, i.parentUserArtUrl);
  r.optional(c++, empty, i.parentUserMusicUrl);
  r.optional(c++, nullTime, i.parentAddedAt);
  r.optional(c++, nullTime, i.parentUpdatedAt);
  r.optional(c++, -1, i.parentYear);
  r.optional(c++, -1, i.parentIndex);
  r.optional(c++, -1, i.grandparentId);
  r.optional(c++, empty, i.grandparentGuid);
  r.optional(c++, empty, i.grandparentTitle);
  r.optional(c++, empty, i.grandparentStudio);
  r.optional(c++, empty, i.grandparentContentRating);
  r.optional(c++, empty, i.grandparentUserThumbUrl);
  r.optional(c++, empty, i.grandparentUserArtUrl);
  r.optional(c++, empty, i.grandparentUserMusicUrl);
  r.optional(c++, nullTime, i.grandparentUpdatedAt);
  if (r.has(c))
  {
    std::string grandparentExtraData;
    r.optional(c, empty, grandparentExtraData);
    i.grandparentExtraDataMap.load(grandparentExtraData);
  }
  ++c;
  r.optional(c++, empty, i.parentSummary);
  if (r.has(c))
    i.playlistItemId = r.notNull(c);
}

// A row of a statement stepped directly that selects the 44 columns of the
// select list first, in their order, and none of the optional ones. Values
// are read as SOCI reads the columns' declared types: integers, texts, reals
// and times parsed from their stored text.
class StatementReader
{
public:
  explicit StatementReader(const SqliteCachedStatement& statement) : m_statement(statement) {}

  bool has(std::size_t c) const { return c < kRequired; }
  template <class T>
  T required(std::size_t c, const T& nullValue) const
  {
    const int position = static_cast<int>(c);
    return m_statement.isNull(position) ? nullValue : read(position, nullValue);
  }
  template <class T>
  void optional(std::size_t c, const T& nullValue, T& member) const
  {
    if (has(c))
      member = required(c, nullValue);
  }
  int notNull(std::size_t c) const { return sqlite3_column_int(m_statement.get(), static_cast<int>(c)); }

private:
  int read(int position, int) const { return sqlite3_column_int(m_statement.get(), position); }
  long long read(int position, long long) const { return sqlite3_column_int64(m_statement.get(), position); }
  double read(int position, double) const { return sqlite3_column_double(m_statement.get(), position); }
  std::string read(int position, const std::string&) const
  {
    std::string value;
    m_statement.text(position, value);
    return value;
  }
  // A text that is no time makes the item unreadable, as through SOCI.
  tm read(int position, const tm& nullValue) const
  {
    const unsigned char* text = sqlite3_column_text(m_statement.get(), position);
    tm value = nullValue;
    if (!RowValues::ReadStoredTime(text ? reinterpret_cast<const char*>(text) : "", value))
      throw soci::soci_error(std::string("Cannot parse date/time field component of ") +
                             sqlite3_column_name(m_statement.get(), position));
    return value;
  }

  const SqliteCachedStatement& m_statement;
};
} // namespace

// The single-item loads (analysis and refresh look an item up by its id
// several times each, the scan looks up parents and children) read their one
// row straight off the statement.
MetadataItemPtr MetadataItem::LoadFirst(SqliteCachedStatement& statement)
{
  if (!statement.step())
    return MetadataItemPtr();
  auto item = std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
  ReadItemColumns(StatementReader(statement), *item);
  return item->id == -1 ? MetadataItemPtr() : item;
}

void DatabaseRowConversion<MetadataItem>::ReadValues(const soci::values& v, soci::indicator ind, MetadataItem& i)
{
  int rowId = Database::RowId(v, "metadata_items_id");
  if (rowId != i.id)
  {
    i.mediaItems.clear();
    i.metadataItemSetting.reset();

    RowPositions scratch;
    ReadItemColumns(RowReader(v, PositionsOf(v, scratch)), i);
  }

  Database::GetChildren(v, ind, "media_items_id", i.mediaItems);
  // Every row of an item carries the same setting row: it is read once.
  int settingId = Database::RowId(v, "metadata_item_settings_id");
  if (settingId != -1 && !(i.metadataItemSetting && i.metadataItemSetting->id == settingId))
    Database::BelongsTo(v, ind, "metadata_item_settings_id", i.metadataItemSetting);
}

void DatabaseRowConversion<MetadataItem>::WriteValues(soci::values& v, const MetadataItem& i)
{
  MetadataItem::BindColumns(i, v, nullptr);
}

namespace
{
// Every column a save writes, with its value and whether it is stored as
// NULL, in the order of the select list; the row id first.
template <class Set>
void ForEachColumnValue(const MetadataItem& i, Set&& set)
{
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
} // namespace

void MetadataItem::BindColumns(const MetadataItem& i, soci::values& v, const std::set<std::string>* columns)
{
  // SOCI binds a value whenever some placeholder merely begins with its name
  // (":metadata_items_title" in ":metadata_items_title_sort") and then fails
  // to find it, so a statement naming some columns is given only those.
  ForEachColumnValue(i, [&](const char* column, const auto& value, bool isNull) {
    if (columns && !columns->count(column) && std::strcmp(column, "id") != 0)
      return;
    v.set(std::string("metadata_items_") + column, value, isNull ? soci::i_null : soci::i_ok);
  });
}

void DatabaseRowConversion<MetadataItem>::Write(DatabaseRowWriter& row, const MetadataItem& i)
{
  std::string name = "metadata_items_";
  const std::size_t prefix = name.size();
  ForEachColumnValue(i, [&](const char* column, const auto& value, bool isNull) {
    name.replace(prefix, std::string::npos, column);
    row.value(name.c_str(), value, isNull);
  });
}

