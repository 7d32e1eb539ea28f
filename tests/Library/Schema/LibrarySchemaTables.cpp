/*
 * Holds the expected library tables as one constant list and translates its entries into SQL
 * terms. The tests walk the list table by table, compare each column's kind with the type declared
 * in the database through DeclaredTypeFits, and pass column names through Quoted when they build
 * statements. The list stores bare names, so quoting happens only when a statement is put
 * together. Nothing here opens the database: the template path is just handed to the tests, which
 * copy the file or open it.
 */
#include "tests/Library/Schema/LibrarySchemaTables.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace zarn_schema_test
{
// The std::string around the macro makes + join text instead of adding pointers. The value is set
// during static initialization, so another file's namespace-scope object must not read it while it
// is being constructed; test bodies run later and may.
const std::string kTemplatePath = std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db";

// Returns the same list on each call, so references to its tables and columns stay valid until the
// program ends. The list is built on the first call, which keeps it usable whatever the
// initialization order of other files.
const std::vector<Table>& ExpectedTables()
{
  // The schema test compares both ways: a column listed here but absent from the template fails,
  // and so does a template column that is not listed. It compares by name and then by count, so
  // the order within a table is free, but a name entered twice would upset the count. The kind
  // also picks the sample value that the SOCI test inserts and the C++ type it expects back, so
  // INT and INT64 are not interchangeable. Names that are SQL keywords, such as index, stand here
  // without quotes.
  static const std::vector<Table> tables = {
    {"metadata_items",
     {{"id", INT}, {"library_section_id", INT}, {"parent_id", INT}, {"metadata_type", INT}, {"guid", TEXT},
      {"hash", TEXT}, {"media_item_count", INT}, {"title", TEXT}, {"title_sort", TEXT},
      {"original_title", TEXT}, {"studio", TEXT}, {"rating", REAL}, {"audience_rating", REAL},
      {"rating_count", INT}, {"tagline", TEXT}, {"summary", TEXT}, {"content_rating", TEXT},
      {"content_rating_age", INT}, {"index", INT}, {"absolute_index", INT}, {"duration", INT},
      {"user_thumb_url", TEXT}, {"user_art_url", TEXT}, {"user_banner_url", TEXT}, {"user_music_url", TEXT},
      {"user_fields", TEXT}, {"originally_available_at", TIME}, {"available_at", TIME}, {"expires_at", TIME},
      {"refreshed_at", TIME}, {"year", INT}, {"added_at", TIME}, {"created_at", TIME}, {"updated_at", TIME},
      {"changed_at", INT64}, {"resources_changed_at", INT64}, {"tags_genre", TEXT},
      {"tags_collection", TEXT}, {"tags_director", TEXT}, {"tags_writer", TEXT}, {"tags_star", TEXT},
      {"deleted_at", TIME}, {"tags_country", TEXT}, {"extra_data", TEXT}}},
    {"tags",
     {{"id", INT}, {"metadata_item_id", INT}, {"tag", TEXT}, {"tag_type", INT}, {"tag_value", INT},
      {"user_thumb_url", TEXT}, {"user_art_url", TEXT}, {"user_music_url", TEXT}, {"created_at", TIME},
      {"updated_at", TIME}, {"extra_data", TEXT}, {"key", TEXT}}},
    {"taggings",
     {{"id", INT}, {"metadata_item_id", INT}, {"tag_id", INT}, {"index", INT}, {"text", TEXT},
      {"time_offset", INT}, {"end_time_offset", INT}, {"thumb_url", TEXT}, {"created_at", TIME},
      {"extra_data", TEXT}}},
    {"metadata_relations",
     {{"id", INT}, {"metadata_item_id", INT}, {"related_metadata_item_id", INT}, {"relation_type", INT},
      {"created_at", TIME}, {"updated_at", TIME}}},
    {"metadata_item_settings",
     {{"id", INT}, {"account_id", INT}, {"guid", TEXT}, {"rating", REAL}, {"view_offset", INT},
      {"view_count", INT}, {"last_viewed_at", TIME}, {"created_at", TIME}, {"updated_at", TIME},
      {"skip_count", INT}, {"last_skipped_at", TIME}, {"extra_data", TEXT}, {"changed_at", INT64}}},
    {"media_part_settings",
     {{"id", INT}, {"account_id", INT}, {"media_part_id", INT}, {"selected_audio_stream_id", INT},
      {"selected_subtitle_stream_id", INT}, {"settings", TEXT}, {"created_at", TIME}, {"updated_at", TIME},
      {"changed_at", INT64}}},
    {"media_item_settings",
     {{"id", INT}, {"account_id", INT}, {"media_item_id", INT}, {"settings", TEXT}, {"created_at", TIME},
      {"updated_at", TIME}}},
    {"accounts",
     {{"id", INT}, {"name", TEXT}, {"hashed_password", TEXT}, {"salt", TEXT}, {"created_at", TIME},
      {"updated_at", TIME}, {"default_audio_language", TEXT}, {"default_subtitle_language", TEXT},
      {"auto_select_subtitle", INT}, {"auto_select_audio", INT}}},
    {"versioned_metadata_items",
     {{"id", INT}, {"metadata_item_id", INT}, {"generator_id", INT}, {"target_tag_id", INT}, {"state", INT},
      {"state_context", INT}, {"selected_media_id", INT}, {"version_media_id", INT}, {"media_decision", INT},
      {"file_size", INT64}}},
    {"metadata_item_views",
     {{"id", INT}, {"account_id", INT}, {"guid", TEXT}, {"metadata_type", INT}, {"library_section_id", INT},
      {"grandparent_title", TEXT}, {"parent_index", INT}, {"parent_title", TEXT}, {"index", INT},
      {"title", TEXT}, {"thumb_url", TEXT}, {"viewed_at", TIME}, {"grandparent_guid", TEXT},
      {"originally_available_at", TIME}}},
    {"library_section_permissions",
     {{"id", INT}, {"library_section_id", INT}, {"account_id", INT}, {"permission", INT}}},
    {"media_items",
     {{"id", INT}, {"library_section_id", INT}, {"section_location_id", INT}, {"metadata_item_id", INT},
      {"type_id", INT}, {"width", INT}, {"height", INT}, {"size", INT64}, {"duration", INT}, {"bitrate", INT},
      {"container", TEXT}, {"video_codec", TEXT}, {"audio_codec", TEXT}, {"display_aspect_ratio", REAL},
      {"frames_per_second", REAL}, {"audio_channels", INT}, {"interlaced", INT}, {"source", TEXT},
      {"hints", TEXT}, {"display_offset", INT}, {"settings", TEXT}, {"created_at", TIME}, {"updated_at", TIME},
      {"optimized_for_streaming", INT}, {"deleted_at", TIME}, {"media_analysis_version", INT},
      {"sample_aspect_ratio", REAL}, {"proxy_type", INT}, {"extra_data", TEXT}, {"channel_id", INT},
      {"begins_at", TIME}, {"ends_at", TIME}}},
    {"media_parts",
     {{"id", INT}, {"media_item_id", INT}, {"directory_id", INT}, {"hash", TEXT}, {"open_subtitle_hash", TEXT},
      {"file", TEXT}, {"index", INT}, {"size", INT64}, {"duration", INT}, {"created_at", TIME},
      {"updated_at", TIME}, {"deleted_at", TIME}, {"extra_data", TEXT}}},
    {"media_streams",
     {{"id", INT}, {"stream_type_id", INT}, {"media_item_id", INT}, {"media_part_id", INT}, {"url", TEXT},
      {"index", INT}, {"codec", TEXT}, {"language", TEXT}, {"created_at", TIME}, {"updated_at", TIME},
      {"channels", INT}, {"bitrate", INT}, {"url_index", INT}, {"default", INT}, {"forced", INT},
      {"extra_data", TEXT}}},
    {"library_sections",
     {{"id", INT}, {"library_id", INT}, {"name", TEXT}, {"name_sort", TEXT}, {"section_type", INT},
      {"language", TEXT}, {"agent", TEXT}, {"scanner", TEXT}, {"user_thumb_url", TEXT}, {"user_art_url", TEXT},
      {"user_theme_music_url", TEXT}, {"public", INT}, {"created_at", TIME}, {"updated_at", TIME},
      {"scanned_at", TIME}, {"display_secondary_level", INT}, {"user_fields", TEXT}, {"query_xml", TEXT},
      {"query_type", INT}, {"uuid", TEXT}, {"changed_at", INT64}}},
    {"section_locations",
     {{"id", INT}, {"library_section_id", INT}, {"root_path", TEXT}, {"available", INT}, {"scanned_at", TIME},
      {"created_at", TIME}, {"updated_at", TIME}}},
    {"directories",
     {{"id", INT}, {"library_section_id", INT}, {"parent_directory_id", INT}, {"path", TEXT},
      {"created_at", TIME}, {"updated_at", TIME}, {"deleted_at", TIME}}},
    {"library_timeline_entries", {{"id", INT}, {"library_section_id", INT}}},
    {"play_queue_generators", {{"id", INT}, {"playlist_id", INT}, {"metadata_item_id", INT}, {"order", INT}}},
    {"play_queue_items", {{"id", INT}, {"metadata_item_id", INT}}},
    {"metadata_item_accounts", {{"id", INT}, {"account_id", INT}, {"metadata_item_id", INT}}},
    {"synced_metadata_items", {{"id", INT}, {"metadata_item_id", INT}}},
    {"stream_types", {{"id", INT}, {"name", TEXT}}},
    {"schema_migrations", {{"version", TEXT}}},
  };
  return tables;
}

// Works on its own copy of the text, so the caller's string is unchanged.
static std::string Lower(std::string text)
{
  // Taking the character as unsigned char matters: std::tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Letter case is ignored, but apart from TEXT the whole type name must match. "INTEGER" fits INT,
// while "int" does not, and "bigint" fits INT64 only. SQLite itself would accept such variants;
// the strictness is for SOCI, which picks the C++ type from the declared name.
bool DeclaredTypeFits(Kind kind, const std::string& declared)
{
  const std::string type = Lower(declared);
  switch (kind)
  {
  case INT:
    return type == "integer";
  case INT64:
    return type == "bigint";
  case REAL:
    return type == "float";
  case TIME:
    return type == "datetime";
  case TEXT:
    // rfind with position 0 looks for the prefix at the start only. "VARCHAR(255)" arrives in
    // lower case, is found at 0 and passes whatever its length figure.
    return type == "text" || type.rfind("varchar", 0) == 0;
  }
  // Reached only when kind holds a value outside the enumerators handled above; such a value fits
  // no type.
  return false;
}

// Use the result where SQL expects a column name, such as an insert list or after "table.". SQLite
// reads a single-quoted word there as an identifier, but standing alone in an expression 'index'
// would be a string constant.
std::string Quoted(const std::string& column)
{
  // The lookup is exact and case-sensitive: index becomes 'index', while title passes through
  // unchanged. A new column named by another reserved word has to be added here, or the statements
  // built from the list fail to parse.
  static const std::set<std::string> keywords = {"index", "default", "order", "key"};
  return keywords.count(column) ? "'" + column + "'" : column;
}
} // namespace zarn_schema_test
