// The field dictionary, the columns of fields, the column types read from the
// live table, value validation and the tag fields.
#include <gtest/gtest.h>

#include <string>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataFieldDictionary.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
// Pins down MetadataItem's static field tables and the two steps that use column types.
// CreateMappings fills the dictionary between fields and names, SetupColumnTypes reads the
// declared types of the open database into g_fieldToType, and ValidateValueForDatabase judges a
// text value against a field's type. The dictionary tests need no database. The type test brings
// its own small table, and the validation test runs on the fixture's library.
typedef MetadataItem::MetadataField Field;

namespace
{
// Lets the case tables hold plain ints, so a bare number such as 307 can stand beside the
// enumerators in one column.
Field F(int value)
{
  return static_cast<Field>(value);
}
} // namespace

TEST(MetadataFieldDictionaryTest, NamesBothWays)
{
  MetadataItem::CreateMappings();
  // The total is exact, so giving a name to one more field means raising the 91 as well.
  EXPECT_EQ(91u, MetadataItem::g_paramDict.size());

  // Both directions run over the same pairs, so a name has to lead back to the number it came
  // from. The stored spelling "ummatched" counts as it stands: the list of unknown names below
  // holds "unmatched".
  const std::pair<int, const char*> cases[] = {
    {MetadataItem::TITLE, "title"},        {MetadataItem::GRAPHIC_THUMB, "thumb"},
    {MetadataItem::TAG_ACTORS, "actor"},   {MetadataItem::UNMATCHED, "ummatched"},
    {307, "award"},                        {41, "link"},
    {MetadataItem::SETTING_UPDATED_AT, "viewUpdatedAt"}, {MetadataItem::EXTRA_TYPE, "extraType"}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.second, MetadataItem::LookupField(F(c.first)));
    EXPECT_EQ(c.first, MetadataItem::LookupField(std::string(c.second)));
  }
  // Fields without a name, and names that are no field.
  for (Field field : {MetadataItem::INVALID, MetadataItem::TAG_BOOKMARKS, MetadataItem::TAG_REVIEWS,
                      MetadataItem::PLAYLIST_ID, MetadataItem::MEDIA_COUNT_WITHOUT_PROXIES})
    EXPECT_EQ("", MetadataItem::LookupField(field)) << field;
  // Names match exactly, case and trailing space included. The empty name gives INVALID although
  // TAG_REVIEWS and others return "", so a nameless field does not survive the round trip.
  for (const char* name : {"", "Title", "unmatched", "title "})
    EXPECT_EQ(MetadataItem::INVALID, MetadataItem::LookupField(std::string(name))) << name;
}

TEST(MetadataFieldDictionaryTest, ColumnsOfFields)
{
  // Column names are separate from the dictionary's names: TAG_ACTORS is "actor" there and
  // "tags_star" here. INDEX carries backticks because index is an SQL keyword, and a field without
  // a column gives an empty string.
  const std::pair<int, const char*> cases[] = {
    {MetadataItem::ABSOLUTE_INDEX, "absolute_index"},
    {MetadataItem::SETTING_VIEWED_OR_IN_PROGRESS_LEAF_COUNT, "viewed_or_in_progress_leaf_count"},
    {MetadataItem::SETTING_USER_RATING, "rating"},
    {MetadataItem::TAG_ACTORS, "tags_star"},
    {MetadataItem::TAG_TAGS, "tag"},
    {MetadataItem::PARENT, "parent"},
    {MetadataItem::TYPE, "type"},
    {MetadataItem::TAG_REVIEWS, ""},
    {MetadataItem::INDEX, "`index`"},
    {MetadataItem::GRAPHIC_BANNER, "user_banner_url"},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "originally_available_at"},
    {MetadataItem::MEDIA_STREAM_SUBTITLE_LANGUAGE, "subtitle_language"},
    {MetadataItem::UNMATCHED, "ummatched"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.second, MetadataItem::LookupDatabaseColumnName(F(c.first))) << c.first;
}

TEST(MetadataFieldDictionaryTest, TagFields)
{
  // The tag fields are no single range: 21 lies between tag fields and is none, and so does 306
  // between 305 and 307.
  for (int field : {15, 16, 17, 18, 19, 20, 22, 23, 24, 29, 41, 42, 200, 207, 300, 305, 307, 310})
    EXPECT_TRUE(MetadataItem::IsFieldTag(F(field))) << field;
  for (int field : {1, 14, 21, 25, 28, 30, 306, 311, 1000})
    EXPECT_FALSE(MetadataItem::IsFieldTag(F(field))) << field;

  const std::pair<int, int> pairs[] = {{15, 1}, {16, 2}, {17, 4}, {18, 5}, {19, 6},
                                       {20, 0}, {23, 7}, {24, 8}, {29, 11}, {42, 42}};
  for (const auto& p : pairs)
  {
    EXPECT_EQ(p.second, MetadataItem::FieldToTagType(F(p.first)));
    EXPECT_EQ(p.first, MetadataItem::TagTypeToField(p.second));
  }
  // A number outside the pairs comes back unchanged, as 307, 9 and 306 do. TITLE and field 15
  // therefore both give 1, so the result alone cannot tell a tag field from another; IsFieldTag
  // does that.
  EXPECT_EQ(1, MetadataItem::FieldToTagType(MetadataItem::TITLE));
  EXPECT_EQ(307, MetadataItem::FieldToTagType(F(307)));
  EXPECT_EQ(9, MetadataItem::TagTypeToField(9));
  EXPECT_EQ(306, MetadataItem::TagTypeToField(306));
}

// Declared types come from the live table, whatever it declares.
TEST(MetadataFieldTypesTest, DeclaredTypesAreClassified)
{
  // SQLite accepts any word as a column type, or none, as for tagline. The table mixes spellings:
  // integer(8) must count like INTEGER and VARCHAR(255) like TEXT, while int, boolean and date are
  // words the classifier does not know.
  zarn_test::DatabaseSandbox sandbox(
    "CREATE TABLE metadata_items (id integer PRIMARY KEY, title VARCHAR(255), summary TEXT, year INTEGER, "
    "duration integer(8), rating FLOAT, added_at DATETIME, studio int, guid boolean, "
    "originally_available_at date, tagline);");
  Database db;
  MetadataItem::CreateMappings();
  MetadataItem::SetupColumnTypes(db);

  // SETTING_USER_RATING is Double because its column name is also "rating", which this table
  // declares FLOAT. SETTING_VIEW_COUNT finds no column here and still gets an entry, None.
  const std::pair<int, DbType::Enum> cases[] = {
    {MetadataItem::TITLE, DbType::String},   {MetadataItem::SUMMARY, DbType::String},
    {MetadataItem::YEAR, DbType::Integer},   {MetadataItem::DURATION, DbType::Integer},
    {MetadataItem::RATING, DbType::Double},  {MetadataItem::ADDED_AT, DbType::Date},
    {MetadataItem::STUDIO, DbType::None},    {MetadataItem::GUID, DbType::None},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, DbType::None}, {MetadataItem::TAGLINE, DbType::None},
    {MetadataItem::SETTING_VIEW_COUNT, DbType::None},      {MetadataItem::SETTING_USER_RATING, DbType::Double}};
  for (const auto& c : cases)
  {
    auto found = MetadataItem::g_fieldToType.find(F(c.first));
    // None is a stored entry, not a missing one. The assertion keeps the next line from reading
    // through end().
    ASSERT_NE(MetadataItem::g_fieldToType.end(), found) << c.first;
    EXPECT_EQ(c.second, found->second) << c.first;
  }
  EXPECT_EQ(0u, MetadataItem::g_fieldToType.count(MetadataItem::TAG_REVIEWS));
  // SQLite reports a bare "int" in capitals.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Unknown database type INT"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Unknown database type boolean"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Unknown database type date"));
  // A column without a declared type is None without a warning. A warning with an empty type name
  // would end right after the space, which is the text searched for.
  EXPECT_FALSE(zarn_test::HasLogLineContaining(LOG_LEVEL_WARNING, "Unknown database type \n"));
}

class MetadataFieldValidationTest : public zarn_test::MediaLibraryTest
{
protected:
  // The value goes in by reference because validation may rewrite it, so callers pass a named
  // string.
  bool valid(Field field, std::string& value) { return MetadataItem::ValidateValueForDatabase(db, field, value); }
};

TEST_F(MetadataFieldValidationTest, ValuesAgainstTheTemplatesColumns)
{
  struct Row
  {
    int field;
    const char* value;
    bool ok;
    const char* after;
  };
  // Accepted dates are rewritten in full: a bare day gains 00:00:00, and February 30 of 2015, a
  // month of 28 days, rolls on to March 2. A refused value stays as it was. An empty value passes
  // even where the type is unknown, as for SETTING_VIEW_COUNT, whose "3" fails.
  const Row rows[] = {
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "2015-06-01", true, "2015-06-01 00:00:00"},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "2015-06-01 12:30:00", true, "2015-06-01 12:30:00"},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "2015-02-30", true, "2015-03-02 00:00:00"},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "2100-12-31", true, "2100-12-31 00:00:00"},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "2101-01-01", false, "2101-01-01"},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "1900-05-01", false, "1900-05-01"},
    {MetadataItem::ORIGINALLY_AVAILABLE_AT, "yesterday", false, "yesterday"},
    {MetadataItem::YEAR, "7", true, "7"},
    {MetadataItem::YEAR, "7.5", false, "7.5"},
    {MetadataItem::YEAR, " 7", false, " 7"},
    {MetadataItem::YEAR, "7x", false, "7x"},
    {MetadataItem::RATING, "7.5", true, "7.5"},
    {MetadataItem::RATING, "seven", false, "seven"},
    {MetadataItem::TITLE, "anything at all", true, "anything at all"},
    {MetadataItem::SETTING_VIEW_COUNT, "", true, ""},
    {MetadataItem::SETTING_VIEW_COUNT, "3", false, "3"},
    {MetadataItem::TAG_REVIEWS, "3", false, "3"}};
  for (const Row& row : rows)
  {
    std::string value = row.value;
    EXPECT_EQ(row.ok, valid(F(row.field), value)) << row.field << " " << row.value;
    EXPECT_EQ(row.after, value) << row.field << " " << row.value;
  }
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Invalid date specified for originallyAvailableAt: yesterday"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Invalid date specified for originallyAvailableAt: 1900-05-01"));
  // The two ends of the date range differ: 1900-05-01 is refused with a log line, 2101-01-01
  // silently.
  EXPECT_FALSE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "2101-01-01"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unknown data type for MetadataField: viewCount"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unknown data type for MetadataField: "));

  // The index column is declared under its bare name.
  std::string index = "3";
  // Acceptance is the telling half: with the type not found, "3" would be refused as it is for
  // SETTING_VIEW_COUNT.
  EXPECT_TRUE(valid(MetadataItem::INDEX, index));
  index = "x";
  EXPECT_FALSE(valid(MetadataItem::INDEX, index));
}
