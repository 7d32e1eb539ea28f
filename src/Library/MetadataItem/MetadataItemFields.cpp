// The field dictionary, the columns of fields, the column-type table read from
// the live database, and the tag fields.
//
// Both tables are filled once under their own function-static lock; the test
// for emptiness is made under that lock, so one caller fills a table while the
// others wait and then find it full. Once filled they are only read, without a
// lock. SetupColumnTypes looks columns up (taking the dictionary's lock for a
// moment) while it holds its own; nothing takes the two in the other order.

#include <map>
#include <mutex>
#include <utility>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataFieldDictionary.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "TagType.h"
#include "UnicodeUtils.h"

// Works both ways: the left view finds a name by field, the right view a field by name. Numbers
// and names must each be unique, or one of the two directions loses an entry.
MetadataItem::dictionary MetadataItem::g_paramDict;
// Holds an entry for each dictionary field that yields a column name. A field whose column
// metadata_items lacks is in it too, with DbType::None.
std::map<MetadataItem::MetadataField, DbType::Enum> MetadataItem::g_fieldToType;

namespace
{
typedef MetadataItem::MetadataField Field;

// Turns a plain number into a field. The tables below keep plain ints because some fields, such as
// 200 for "make", are written there as numbers.
Field F(int value)
{
  return static_cast<Field>(value);
}

// Every field that has a name, as query strings, filters and sort keys spell it.
const std::pair<int, const char*> kFieldNames[] = {
  {MetadataItem::TITLE, "title"},
  {MetadataItem::TITLE_SORT, "titleSort"},
  {MetadataItem::ORIGINAL_TITLE, "originalTitle"},
  {MetadataItem::STUDIO, "studio"},
  {MetadataItem::RATING, "rating"},
  {MetadataItem::TAGLINE, "tagline"},
  {MetadataItem::SUMMARY, "summary"},
  {MetadataItem::CONTENT_RATING, "contentRating"},
  {MetadataItem::GRAPHIC_THUMB, "thumb"},
  {MetadataItem::GRAPHIC_ART, "art"},
  {MetadataItem::GRAPHIC_BANNER, "banner"},
  {MetadataItem::MUSIC_THEME, "theme"},
  {MetadataItem::ORIGINALLY_AVAILABLE_AT, "originallyAvailableAt"},
  {MetadataItem::YEAR, "year"},
  {MetadataItem::TAG_GENRES, "genre"},
  {MetadataItem::TAG_COLLECTIONS, "collection"},
  {MetadataItem::TAG_DIRECTORS, "director"},
  {MetadataItem::TAG_WRITERS, "writer"},
  {MetadataItem::TAG_ACTORS, "actor"},
  {MetadataItem::TAG_TAGS, "tag"},
  {MetadataItem::DURATION, "duration"},
  {MetadataItem::TAG_PRODUCERS, "producer"},
  {MetadataItem::TAG_COUNTRIES, "country"},
  {MetadataItem::INDEX, "index"},
  {MetadataItem::PARENT, "parent"},
  {MetadataItem::ABSOLUTE_INDEX, "absoluteIndex"},
  {MetadataItem::TAG_LABELS, "label"},
  {MetadataItem::AUDIENCE_RATING, "audienceRating"},
  {MetadataItem::RATING_COUNT, "ratingCount"},
  {MetadataItem::GUID, "guid"},
  {41, "link"},
  {MetadataItem::TAG_VERSION_BACKGROUND_PROCESSING_TARGETS, "mediaProcessingTarget"},
  {MetadataItem::USER_FIELDS, "userFields"},
  {MetadataItem::TYPE, "type"},
  {MetadataItem::ID, "id"},
  {MetadataItem::ADDED_AT, "addedAt"},
  {MetadataItem::CREATED_AT, "createdAt"},
  {MetadataItem::UPDATED_AT, "updatedAt"},
  {200, "make"},
  {201, "model"},
  {202, "aperture"},
  {203, "exposure"},
  {204, "iso"},
  {205, "lens"},
  {206, "device"},
  {207, "autotag"},
  {300, "mood"},
  {305, "similar"},
  {307, "award"},
  {308, "sport"},
  {309, "team"},
  {310, "channel"},
  {MetadataItem::SETTING_VIEW_COUNT, "viewCount"},
  {MetadataItem::SETTING_LAST_VIEWED_AT, "lastViewedAt"},
  {MetadataItem::SETTING_USER_RATING, "userRating"},
  {MetadataItem::SETTING_UNVIEWED_LEAF_COUNT, "unviewedLeafCount"},
  {MetadataItem::SETTING_UNWATCHED, "unwatched"},
  {MetadataItem::SETTING_UNWATCHED_LEAVES, "unwatchedLeaves"},
  {MetadataItem::SETTING_VIEWED_LEAF_COUNT, "viewedLeafCount"},
  {MetadataItem::SETTING_VIEW_OFFSET, "viewOffset"},
  {MetadataItem::SETTING_SKIP_COUNT, "skipCount"},
  {MetadataItem::SETTING_LAST_SKIPPED_AT, "lastSkippedAt"},
  {MetadataItem::SETTING_UPDATED_AT, "viewUpdatedAt"},
  {MetadataItem::SETTING_VIEWED_OR_IN_PROGRESS_LEAF_COUNT, "viewedOrInProgressLeafCount"},
  // The spelling is the one clients send; "unmatched" is no field.
  {MetadataItem::UNMATCHED, "ummatched"},
  {MetadataItem::MEDIA_COUNT, "mediaCount"},
  {MetadataItem::DUPLICATE, "duplicate"},
  {MetadataItem::RANDOM, "random"},
  {MetadataItem::PARENT_INDEX, "parentIndex"},
  {MetadataItem::DECADE, "decade"},
  {MetadataItem::MEDIA_WIDTH, "mediaWidth"},
  {MetadataItem::MEDIA_HEIGHT, "mediaHeight"},
  {MetadataItem::MEDIA_SIZE, "mediaSize"},
  {MetadataItem::MEDIA_CONTAINER, "mediaContainer"},
  {MetadataItem::MEDIA_VIDEO_CODEC, "mediaVideoCodec"},
  {MetadataItem::MEDIA_AUDIO_CODEC, "mediaAudioCodec"},
  {MetadataItem::MEDIA_AUDIO_CHANNELS, "mediaAudioChannels"},
  {MetadataItem::MEDIA_BITRATE, "mediaBitrate"},
  {MetadataItem::MEDIA_RESOLUTION, "resolution"},
  {MetadataItem::MEDIA_BEGINS_AT, "beginsAt"},
  {MetadataItem::MEDIA_ENDS_AT, "endsAt"},
  {MetadataItem::MEDIA_ANALYSIS_VERSION, "mediaAnalysisVersion"},
  {MetadataItem::TAGGING_CREATED_AT, "taggingCreatedAt"},
  {MetadataItem::TAGGING_INDEX, "taggingIndex"},
  {MetadataItem::TAG_TYPE, "tagType"},
  {MetadataItem::MEDIA_PART_FILE, "file"},
  {MetadataItem::MEDIA_STREAM_SUBTITLE_LANGUAGE, "subtitleLanguage"},
  {MetadataItem::MEDIA_STREAM_AUDIO_LANGUAGE, "audioLanguage"},
  {MetadataItem::LIBRARY_SECTION_AGENT, "agent"},
  {MetadataItem::PLAYLIST_ACCOUNT, "account"},
  {MetadataItem::EXTRA_TYPE, "extraType"},
};

// Fields whose column is not derived from their name.
const std::map<int, const char*> kFixedColumns = {
  {MetadataItem::GRAPHIC_THUMB, "user_thumb_url"},  {MetadataItem::GRAPHIC_ART, "user_art_url"},
  {MetadataItem::GRAPHIC_BANNER, "user_banner_url"}, {MetadataItem::MUSIC_THEME, "user_music_url"},
  {MetadataItem::TAG_GENRES, "tags_genre"},          {MetadataItem::TAG_COLLECTIONS, "tags_collection"},
  {MetadataItem::TAG_DIRECTORS, "tags_director"},    {MetadataItem::TAG_WRITERS, "tags_writer"},
  {MetadataItem::TAG_ACTORS, "tags_star"},           {MetadataItem::TAG_COUNTRIES, "tags_country"},
  {MetadataItem::SETTING_USER_RATING, "rating"}};

// Field to tag type where the two numbers differ; every other tag field's
// number is its tag type.
const std::pair<int, int> kTagTypes[] = {
  {MetadataItem::TAG_GENRES, TAG_TYPE_GENRE},
  {MetadataItem::TAG_COLLECTIONS, TAG_TYPE_COLLECTION},
  {MetadataItem::TAG_DIRECTORS, TAG_TYPE_DIRECTOR},
  {MetadataItem::TAG_WRITERS, TAG_TYPE_WRITER},
  {MetadataItem::TAG_ACTORS, TAG_TYPE_ACTOR},
  {MetadataItem::TAG_TAGS, TAG_TYPE_TAG},
  {MetadataItem::TAG_PRODUCERS, TAG_TYPE_PRODUCER},
  {MetadataItem::TAG_COUNTRIES, TAG_TYPE_COUNTRY},
  {MetadataItem::TAG_LABELS, TAG_TYPE_LABEL},
  {MetadataItem::TAG_VERSION_BACKGROUND_PROCESSING_TARGETS, TAG_TYPE_VERSION_TARGET}};

// Compares by range and not by locale, so the bytes of a non-ASCII UTF-8 letter count as neither
// lower nor upper case and pass through CamelToSnake without a split.
bool IsAsciiLower(char c)
{
  return c >= 'a' && c <= 'z';
}

bool IsAsciiUpper(char c)
{
  return c >= 'A' && c <= 'Z';
}

// "viewedOrInProgressLeafCount" -> "viewed_or_in_progress_leaf_count": an
// underscore between a lower-case letter and the capital that follows it.
std::string CamelToSnake(const std::string& name)
{
  std::string out;
  // Leaves room for eight underscores; a name with more still works, the string just grows.
  out.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size();)
  {
    // The pair is copied in one step and both letters are passed over. In "titleSort" the pair
    // "eS" at index 4 becomes "e_S" and the scan goes on at "ort". Two capitals in a row get no
    // underscore between them.
    if (i + 1 < name.size() && IsAsciiLower(name[i]) && IsAsciiUpper(name[i + 1]))
    {
      out += name[i];
      out += '_';
      out += name[i + 1];
      i += 2;
    }
    else
    {
      out += name[i++];
    }
  }
  // Lowering comes last because the capitals mark where to split.
  return toLower(out);
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
  return StartsWithNoCaseAscii(text, prefix);
}

// Equal length plus a matching prefix makes the whole word equal: "TEXT" matches "text",
// "text(20)" does not.
bool EqualsNoCase(const std::string& text, const char* word)
{
  return text.size() == std::char_traits<char>::length(word) && StartsWithNoCaseAscii(text, word);
}

// Maps the type text of a column declaration to the kind of check a value needs. varchar and
// integer are matched as prefixes, so "varchar(255)" is a String; the other words must match
// whole.
DbType::Enum TypeOfDeclaration(const std::string& declared)
{
  // SetupColumnTypes passes an empty text for a column the table does not have. That is an
  // ordinary case, so it is answered without the warning below.
  if (declared.empty())
    return DbType::None;
  if (StartsWithNoCase(declared, "varchar") || EqualsNoCase(declared, "text"))
    return DbType::String;
  if (StartsWithNoCase(declared, "integer"))
    return DbType::Integer;
  if (EqualsNoCase(declared, "float"))
    return DbType::Double;
  if (EqualsNoCase(declared, "datetime"))
    return DbType::Date;
  Log::Out(LOG_LEVEL_WARNING, "Unknown database type %s", declared.c_str());
  return DbType::None;
}
} // namespace

// The lookups by field and by name both call this first, so they need no set-up at program start.
// Later calls cost one lock and one test.
void MetadataItem::CreateMappings()
{
  static std::mutex g_lock;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_paramDict.empty())
    return;
  for (const auto& entry : kFieldNames)
    g_paramDict.insert(dictionary::value_type(F(entry.first), entry.second));
}

// An empty string means that the field has no name; LookupDatabaseColumnName passes it on as "no
// column".
std::string MetadataItem::LookupField(MetadataField field)
{
  CreateMappings();
  auto found = g_paramDict.left.find(field);
  return found == g_paramDict.left.end() ? std::string() : found->second;
}

// Gives INVALID for a name that is not in the dictionary, so a name taken from a query has to be
// tested before the result is used as a field.
MetadataItem::MetadataField MetadataItem::LookupField(const std::string& name)
{
  CreateMappings();
  auto found = g_paramDict.right.find(name);
  return found == g_paramDict.right.end() ? INVALID : found->second;
}

// The fixed table is asked first, since deriving would give the wrong column there: TAG_ACTORS is
// named "actor" but lives in tags_star. Otherwise the name is split, so "addedAt" gives added_at.
// A non-empty result does not prove that metadata_items has the column, and RATING and
// SETTING_USER_RATING both give "rating", so the caller must know which table it means.
std::string MetadataItem::LookupDatabaseColumnName(MetadataField field)
{
  auto fixed = kFixedColumns.find(field);
  if (fixed != kFixedColumns.end())
    return fixed->second;
  std::string name = LookupField(field);
  if (name.empty())
    return name;
  std::string column = CamelToSnake(name);
  // index is an SQL keyword and would break a statement unquoted. Whoever compares the result with
  // a bare column name must take the quotes off, as SetupColumnTypes does.
  return column == "index" ? "`index`" : column;
}

// Needs a filled dictionary: it walks g_paramDict without filling it first, and an empty one would
// leave the type table empty. ValidateValueForDatabase therefore calls CreateMappings before this.
void MetadataItem::SetupColumnTypes(const Database& db)
{
  static std::mutex g_lock;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_fieldToType.empty())
    return;

  std::map<std::string, std::string> declaredTypes;
  soci::rowset<soci::row> rows = db.get()->prepare << "pragma table_info(metadata_items)";
  for (const soci::row& row : rows)
  {
    // The indicator is asked first because reading a NULL as a string makes soci throw.
    std::string name = row.get_indicator(1) == soci::i_null ? std::string() : row.get<std::string>(1);
    std::string type = row.get_indicator(2) == soci::i_null ? std::string() : row.get<std::string>(2);
    declaredTypes[name] = type;
  }

  // Built aside and swapped in at the end. If the query or a lookup throws, g_fieldToType stays
  // empty and the next call tries again, instead of taking a half-filled table for a finished one.
  std::map<MetadataField, DbType::Enum> types;
  for (const auto& entry : g_paramDict.left)
  {
    std::string column = LookupDatabaseColumnName(entry.first);
    if (column.empty())
      continue;
    if (column == "`index`")
      column = "index";
    auto declared = declaredTypes.find(column);
    types[entry.first] = TypeOfDeclaration(declared == declaredTypes.end() ? std::string() : declared->second);
  }
  g_fieldToType.swap(types);
}

// Says whether the text may be stored in the column of the field. The value is also an output: a
// date is rewritten in the database's form, so the caller must store the string as it is after the
// call. The other kinds are checked and left as they are.
bool MetadataItem::ValidateValueForDatabase(const Database& db, MetadataField field, std::string& value)
{
  CreateMappings();
  SetupColumnTypes(db);

  // Uses find and not the index operator, which would insert a missing field into a table that is
  // read without a lock.
  auto found = g_fieldToType.find(field);
  DbType::Enum type = found == g_fieldToType.end() ? DbType::None : found->second;
  // Empty text is accepted before the type is looked at, so it passes even for a field of unknown
  // type.
  if (value.empty())
    return true;

  switch (type)
  {
  case DbType::String: return true;
  case DbType::Date:
  {
    tm parsed = ParseDate(value, true);
    // tm_year counts from 1900, and 0 is taken as the sign that no date was read.
    if (parsed.tm_year == 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "Invalid date specified for %s: %s", LookupField(field).c_str(), value.c_str());
      return false;
    }
    // The year 2100 (tm_year 200) still passes, 2101 (tm_year 201) is refused.
    if (parsed.tm_year + 1900 > 2100)
      return false;
    value = Database::TimeString(parsed, true);
    return true;
  }
  case DbType::Double:
  {
    // The number is thrown away; only whether the text converts matters.
    double number = 0;
    return safe_lexical_cast(value, number);
  }
  case DbType::Integer:
  {
    // A 64-bit target, so a value such as 3000000000 is not refused for its size.
    long long number = 0;
    return safe_lexical_cast(value, number);
  }
  // Reached by fields that have no column in metadata_items and by columns whose declaration was
  // not recognised. A non-empty value for them is refused.
  case DbType::None:
  default:
    Log::Out(LOG_LEVEL_ERROR, "Unknown data type for MetadataField: %s", LookupField(field).c_str());
    return false;
  }
}

// The ranges repeat the numbers of the tag fields, so a new tag field must be added here as well
// as to kFieldNames. The gaps count: 21 and 306 are not tags, while 41 ("link") is one.
bool MetadataItem::IsFieldTag(MetadataField field)
{
  int f = field;
  return (f >= 15 && f <= 20) || (f >= 22 && f <= 24) || f == 29 || f == 41 || f == 42 || (f >= 200 && f <= 207) ||
         f == 300 || f == 305 || (f >= 307 && f <= 310);
}

// A field missing from kTagTypes comes back as its own number: 300 ("mood") gives tag type 300.
// That holds for fields that are no tags too, so ask IsFieldTag first where this is in doubt.
int MetadataItem::FieldToTagType(MetadataField field)
{
  for (const auto& entry : kTagTypes)
    if (entry.first == field)
      return entry.second;
  return field;
}

// Inverse of FieldToTagType, as long as a tag type stands only once in kTagTypes; the first match
// wins. A number not listed is cast as it is, without a check that such a field exists.
MetadataItem::MetadataField MetadataItem::TagTypeToField(int tagType)
{
  for (const auto& entry : kTagTypes)
    if (entry.second == tagType)
      return F(entry.first);
  return F(tagType);
}
