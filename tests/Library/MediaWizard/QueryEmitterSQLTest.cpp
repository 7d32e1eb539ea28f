// Queries as SQL fragments: the section condition and the sort, limit, offset
// and grouping clauses, the tables of related types, and the SQL of every
// kind of condition, with the checks that keep request text out of the SQL.
#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/QuerySchema.h"
#include "Library/MediaWizard/QuerySkip.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace
{
// Field constants such as F::YEAR are enumerators of MetadataItem, so this alias keeps the case
// tables narrow.
typedef MetadataItem F;

// 2024-07-01 12:00:00 UTC: no daylight-saving change within 60 days of it
// in the zones the time tests use.
const time_t kNow = 1719835200;

// The five fragments read from an emitter once a query has gone through it. Emit fills the members
// by position, so moving one here without moving it there would swap two texts without a compiler
// error.
struct Texts
{
  std::string condition, order, limit, offset, group;
};

// Runs one query through an emitter of its own, so nothing left over from an earlier emission
// reaches the result and a test may change a query and emit it again. An exception from the
// emission passes to the caller.
Texts Emit(Query& query, int accountID = 1, const QuerySchemaPtr& schema = QuerySchemaPtr())
{
  QueryEmitterSQL emitter(accountID, schema);
  // Relative times such as "-30d" are counted from this moment. It is set before the query is
  // emitted, and because it is fixed the expected texts do not depend on when the test runs.
  emitter.setCurrentTime(kNow);
  query.emit(emitter);
  return {emitter.getCondition(), emitter.getOrder(), emitter.getLimit(), emitter.getOffset(), emitter.getGroup()};
}

// The condition of one leaf in a query without section, its trailing blank
// cut, or "error: " and the message.
std::string Condition(const RuleLeaf& leaf, int mediaType = -1, int sourceType = -1)
{
  // A default query has no section, so no library_section_id test stands before the leaf's own
  // SQL.
  Query query;
  query.mediaType = mediaType;
  query.sourceMediaType = sourceType;
  // The query shares ownership of its rule, so the leaf is copied into an object of its own.
  // Copying leaves an already rewritten pseudo-field as it is.
  query.rule = std::make_shared<RuleLeaf>(leaf);
  try
  {
    std::string text = Emit(query).condition;
    // The emitter closes a condition with a blank, as in "metadata_items.year>2000 ". Just one is
    // cut, so a doubled blank would still fail a comparison. The test for empty text comes first
    // because back() needs at least one character.
    if (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text;
  }
  catch (const std::runtime_error& e)
  {
    // Turning the exception into text lets one table loop compare messages the way it compares
    // SQL. Exceptions that do not derive from runtime_error are not caught here and fail the test.
    return std::string("error: ") + e.what();
  }
}

// Takes the type before the units, the other way round from RuleLeaf's constructor. A case with a
// unit therefore has to give the type as well, as in "-30", -1, RuleUnit::Days, where -1 means no
// type.
RuleLeaf Leaf(int field, RuleOperator::Enum op, const std::string& value, int type = -1,
              RuleUnit::Enum units = RuleUnit::Items, FieldFunction::Enum function = FieldFunction::None)
{
  return RuleLeaf(field, op, value, units, type, function);
}

// Expected times go through the database class's own conversion, so they follow the time zone of
// the machine that runs the test. Literals would tie these cases to one zone.
std::string LocalTime(time_t t)
{
  return Database::TimeString(Database::ToTm(t));
}

// A schema with one Boolean column, used to reach the emitter's refusal of that column type. Field
// 1 is the Boolean; any other number is a text column called "name".
class BooleanSchema : public QuerySchema
{
public:
  int lookupField(const std::string&) const override { return 1; }
  QueryEmitterColumnType::Enum getFieldType(int field) const override
  {
    return field == 1 ? QueryEmitterColumnType::Boolean : QueryEmitterColumnType::String;
  }
  std::string fieldName(int) const override { return "flag"; }
  bool isSubstringField(int) const override { return false; }
  std::string computeTable(int, int) const override { return "things"; }
  std::string computeColumn(int field) const override { return field == 1 ? "flag" : "name"; }
};
} // namespace

TEST(QueryEmitterSQLTest, TheSectionConditionAndTheClauses)
{
  // A section alone gives a complete condition with its trailing blank and no dangling "and".
  Query bare(7);
  Texts texts = Emit(bare);
  EXPECT_EQ("metadata_items.library_section_id=7 ", texts.condition);
  // Joining the four texts and comparing the result with an empty one checks that each of them is
  // empty.
  EXPECT_EQ("", texts.order + texts.limit + texts.offset + texts.group);

  Query nothing;
  texts = Emit(nothing);
  EXPECT_EQ("", texts.condition + texts.order + texts.limit + texts.offset + texts.group);

  Query year(7);
  // A single leaf follows the section test after "and" and gets no brackets.
  year.rule = std::make_shared<RuleLeaf>(Leaf(F::YEAR, RuleOperator::GreaterThan, "2000"));
  EXPECT_EQ("metadata_items.library_section_id=7 and metadata_items.year>2000 ", Emit(year).condition);

  Query movies(7);
  movies.mediaType = 1;
  // Two children bring brackets around the group. They matter beside the section test: in an "or"
  // group without them, "and" would bind tighter and the later alternatives would no longer be
  // held to the section.
  auto all = std::make_shared<RuleComposite>(RuleMatch::AllRules);
  all->rules.push_back(std::make_shared<RuleLeaf>(Leaf(F::YEAR, RuleOperator::GreaterThan, "2000")));
  // The tag's type is tested together with its name, because tags of different types share one
  // table and may bear the same name.
  all->rules.push_back(std::make_shared<RuleLeaf>(Leaf(F::TAG_GENRES, RuleOperator::TaggedWith, "Drama")));
  movies.rule = all;
  movies.orders.push_back(std::make_shared<QueryOrder>(F::TITLE));
  movies.limits.push_back(std::make_shared<QueryLimit>(10, RuleUnit::Items));
  texts = Emit(movies);
  EXPECT_EQ("metadata_items.library_section_id=7 and (metadata_items.year>2000 and metadata_items.id in (select "
            "taggings.metadata_item_id from taggings join tags on tags.id=taggings.tag_id where tags.tag='Drama' and "
            "tags.tag_type=1)) ",
            texts.condition);
  EXPECT_EQ(" order by metadata_items.title asc", texts.order);
  EXPECT_EQ(" limit 10", texts.limit);
  EXPECT_EQ("", texts.offset + texts.group);
}

TEST(QueryEmitterSQLTest, LimitsOffsetsSortsAndGroups)
{
  Query query;
  // Several limits still give one clause. The 3 is the smallest number and comes last, yet " limit
  // 5" is expected, since a limit in minutes is not a number of rows.
  query.limits = {std::make_shared<QueryLimit>(10, RuleUnit::Items), std::make_shared<QueryLimit>(5, RuleUnit::Items),
                  std::make_shared<QueryLimit>(3, RuleUnit::Minutes)};
  EXPECT_EQ(" limit 5", Emit(query).limit);

  query.limits.clear();
  query.skip = std::make_shared<QuerySkip>(20);
  Texts texts = Emit(query);
  // An offset clause needs a limit clause in front of it. With no limit set the emitter writes -1,
  // which SQLite reads as no upper bound.
  EXPECT_EQ(" limit -1", texts.limit);
  EXPECT_EQ(" offset 20", texts.offset);
  // Skipping nothing writes neither clause, so the -1 limit appears only along with a real offset.
  query.skip = std::make_shared<QuerySkip>(0);
  texts = Emit(query);
  EXPECT_EQ("", texts.limit + texts.offset);

  // The second key gives -1 for no type, so it stays on metadata_items, and false for descending
  // order. Keys are written in the order they were added.
  query.orders = {std::make_shared<QueryOrder>(F::TITLE), std::make_shared<QueryOrder>(F::YEAR, -1, false)};
  // Titles are grouped through lower(), which puts titles that differ only in ASCII case into one
  // group. The numeric year added below is grouped as it stands.
  query.groups = {std::make_shared<QueryGroup>(F::TITLE)};
  texts = Emit(query);
  EXPECT_EQ(" order by metadata_items.title asc, metadata_items.year desc", texts.order);
  EXPECT_EQ(" group by lower(metadata_items.title)", texts.group);
  query.groups.push_back(std::make_shared<QueryGroup>(F::YEAR));
  EXPECT_EQ(" group by lower(metadata_items.title),metadata_items.year", Emit(query).group);

  // Keys of a related type name its alias.
  query.mediaType = 4;
  // Seen from an episode (4), the show (2) is two levels up and the season (3) one level up. The
  // index column stands in backticks because the word is an SQL keyword.
  query.orders = {std::make_shared<QueryOrder>(F::TITLE_SORT, 2), std::make_shared<QueryOrder>(F::INDEX, 3)};
  query.groups.clear();
  EXPECT_EQ(" order by grandparents.title_sort asc, parents.`index` asc", Emit(query).order);

  // A field without a column, or a tag field, cannot sort or group.
  for (int field : {static_cast<int>(F::GRAPHIC_THUMB), static_cast<int>(F::TAG_GENRES)})
  {
    Query keyed;
    keyed.orders = {std::make_shared<QueryOrder>(field)};
    try
    {
      Emit(keyed);
      // ADD_FAILURE records the failure and goes on, so the second field is still tried; FAIL
      // would leave the test.
      ADD_FAILURE() << field;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ("Invalid field for column: " + std::to_string(field), e.what());
    }
    // The sort key has to go first, or it would throw again and the grouping key would not be
    // tested.
    keyed.orders.clear();
    keyed.groups = {std::make_shared<QueryGroup>(field)};
    EXPECT_THROW(Emit(keyed), std::runtime_error) << field;
  }
}

TEST(QueryEmitterSQLTest, TablesOfRelatedTypes)
{
  const struct
  {
    // The first number is the type of the rows being selected, the second the type a condition
    // speaks of. The alias follows the path from the first to the second: from an episode (4) to
    // its show (2) is two steps up, from a show to its episodes two steps down. Pairs without such
    // a path, like movie and show or a missing type, stay on metadata_items. Photos (13) reach
    // their album (14) as parents, but an album has no alias for its photos.
    int result, type;
    const char* table;
  } cases[] = {{4, 2, "grandparents"}, {10, 8, "grandparents"}, {4, 3, "parents"},   {10, 9, "parents"},
               {2, 4, "grandchildren"}, {8, 10, "grandchildren"}, {2, 3, "children"}, {8, 9, "children"},
               {3, 4, "children"},    {9, 10, "children"},    {3, 2, "parents"},     {9, 8, "parents"},
               {13, 14, "parents"},   {2, 2, "metadata_items"}, {1, 2, "metadata_items"}, {4, -1, "metadata_items"},
               {14, 13, "metadata_items"}, {-1, 2, "metadata_items"}};
  for (const auto& c : cases)
  {
    QueryEmitterSQL emitter(1, QuerySchemaPtr());
    // The source type is left at -1, so the alias can depend only on the result type and the
    // argument.
    emitter.initialize(-1, c.result);
    EXPECT_EQ(c.table, emitter.computeTable(c.type)) << c.result << " " << c.type;
  }
  QueryEmitterSQL fromShows(1, QuerySchemaPtr());
  // Here the source is a show and the result an episode. Asking for type -1 now gives
  // grandparents, where the table's pair of 4 and -1, without a source, gave metadata_items.
  fromShows.initialize(2, 4);
  EXPECT_EQ("grandparents", fromShows.computeTable(-1)) << "the source type stands in for no type";
}

// Tags and streams live in tables of their own and are reached by subqueries tied to the item's
// id, so an item with several tags or streams is not repeated in the result. Tags of type 207
// carry an extra range on the tagging's index, from 1000 to 8000 with both ends included.
TEST(QueryEmitterSQLTest, OneConditionPerKindOfField)
{
  // Contains with "Ann's_50%" doubles the quote, puts a backslash before the underscore and the
  // percent sign, and wraps the whole in percent signs. The escape clause follows only where a
  // backslash was written, so "The" goes without it. Text equality uses LIKE as well; if "50%"
  // were not escaped there, it would also match "500".
  const struct
  {
    const char* what;
    // Absent values have their own forms. For a rating or a parent, -1 stands for no value and
    // becomes "is null" or "is not null". A view count can be null as well, and null fails every
    // comparison, so "equals 0" and "less than 2" add an explicit null test, while "at least 1"
    // leaves such items out without one.
    RuleLeaf leaf;
    // The type of the rows being selected, or -1 for none. It decides where a field is read: the
    // same duration test uses metadata_items for type 15 and media_items for type 1, and a leaf of
    // type 2 reads grandparents when the rows are episodes.
    int mediaType;
    // Decade 1990 covers year>=1990 and year<2000, so "after" it begins at 2000 and "up to" it
    // ends below 2000; the negated form puts "not" around the whole range. A title search tests
    // the start of the text and the start of a later word in three columns. The sort title and the
    // original title are searched without diacritics, so Amélie is looked up there as Amelie.
    std::string sql;
  } cases[] = {
    {"contains, escaped", Leaf(F::STUDIO, RuleOperator::Contains, "Ann's_50%"), -1,
     "metadata_items.studio LIKE '%Ann''s\\_50\\%%' escape '\\'"},
    {"starts with", Leaf(F::TITLE, RuleOperator::StartsWith, "The"), -1, "metadata_items.title LIKE 'The%'"},
    {"ends with", Leaf(F::TITLE, RuleOperator::DoesNotEndWith, "End"), -1, "metadata_items.title NOT LIKE '%End'"},
    {"text equality", Leaf(F::TITLE, RuleOperator::StringEqual, "Up"), -1, "metadata_items.title LIKE 'Up'"},
    {"text equality matches wildcards as themselves", Leaf(F::TITLE, RuleOperator::StringNotEqual, "50%"), -1,
     "metadata_items.title NOT LIKE '50\\%' escape '\\'"},
    {"numbers in a list", Leaf(F::YEAR, RuleOperator::In, "1990,2000"), -1, "metadata_items.year in (1990,2000)"},
    {"ids in a list", Leaf(F::ID, RuleOperator::In, "1,2,3"), -1, "metadata_items.id in ('1','2','3')"},
    {"a missing rating", Leaf(F::RATING, RuleOperator::GreaterThan, "-1"), -1, "(metadata_items.rating is null)"},
    {"a rating that is not missing", Leaf(F::RATING, RuleOperator::NotEqual, "-1"), -1,
     "(metadata_items.rating is not null)"},
    {"no parent", Leaf(F::PARENT, RuleOperator::Equal, "-1"), -1, "(metadata_items.parent_id is null)"},
    {"never viewed", Leaf(F::SETTING_VIEW_COUNT, RuleOperator::Equal, "0"), -1,
     "(metadata_item_settings.view_count is null or metadata_item_settings.view_count=0)"},
    {"viewed less than twice", Leaf(F::SETTING_VIEW_COUNT, RuleOperator::LessThan, "2"), -1,
     "(metadata_item_settings.view_count is null or metadata_item_settings.view_count<2)"},
    {"viewed", Leaf(F::SETTING_VIEW_COUNT, RuleOperator::GreaterThanOrEqual, "1"), -1,
     "metadata_item_settings.view_count>=1"},
    {"title search over three columns", Leaf(F::TITLE, RuleOperator::Contains, "Star Wars"), -1,
     "((metadata_items.title like 'Star% Wars%' or metadata_items.title like '% Star% Wars%') or "
     "(metadata_items.title_sort like 'Star Wars%' or metadata_items.title_sort like '% Star Wars%') or "
     "(metadata_items.original_title like 'Star Wars%' or metadata_items.original_title like '% Star Wars%'))"},
    {"title search without diacritics", Leaf(F::TITLE, RuleOperator::Contains, "Am\xC3\xA9lie"), -1,
     "((metadata_items.title like 'Am\xC3\xA9lie%' or metadata_items.title like '% Am\xC3\xA9lie%') or "
     "(metadata_items.title_sort like 'Amelie%' or metadata_items.title_sort like '% Amelie%') or "
     "(metadata_items.original_title like 'Amelie%' or metadata_items.original_title like '% Amelie%'))"},
    {"audio language", Leaf(F::MEDIA_STREAM_AUDIO_LANGUAGE, RuleOperator::Equal, "en"), -1,
     "(select count (*) as cnt from media_streams join media_items on media_items.id=media_streams.media_item_id "
     "where media_streams.language='eng' and media_streams.stream_type_id=2 and "
     "media_items.metadata_item_id=metadata_items.id) > 0"},
    {"no such subtitle language", Leaf(F::MEDIA_STREAM_SUBTITLE_LANGUAGE, RuleOperator::NotEqual, "en"), -1,
     "(select count (*) as cnt from media_streams join media_items on media_items.id=media_streams.media_item_id "
     "where media_streams.language<>'eng' and media_streams.stream_type_id=3 and "
     "media_items.metadata_item_id=metadata_items.id) = 0"},
    {"decade", Leaf(F::DECADE, RuleOperator::Equal, "1990"), -1,
     "(metadata_items.year>=1990 and metadata_items.year<2000)"},
    {"not in a decade", Leaf(F::DECADE, RuleOperator::NotEqual, "1990"), -1,
     "(not (metadata_items.year>=1990 and metadata_items.year<2000))"},
    {"after a decade", Leaf(F::DECADE, RuleOperator::GreaterThan, "1990"), -1, "(metadata_items.year>=2000)"},
    {"up to a decade", Leaf(F::DECADE, RuleOperator::LessThanOrEqual, "1990"), -1, "(metadata_items.year<2000)"},
    {"resolution", Leaf(F::MEDIA_RESOLUTION, RuleOperator::Equal, "720"), -1,
     "((media_items.width>=1264 or media_items.height>=704) and media_items.width<1904 and "
     "media_items.height<1072)"},
    {"resolution without a lower bound", Leaf(F::MEDIA_RESOLUTION, RuleOperator::NotEqual, "sd"), -1,
     "(not (media_items.width<624 and media_items.height<464))"},
    {"content rating none", Leaf(F::CONTENT_RATING, RuleOperator::Equal, "None"), -1,
     "(metadata_items.content_rating='None' or length(metadata_items.content_rating)=0)"},
    {"tagged with a name", Leaf(F::TAG_GENRES, RuleOperator::TaggedWith, "Drama"), -1,
     "metadata_items.id in (select taggings.metadata_item_id from taggings join tags on tags.id=taggings.tag_id "
     "where tags.tag='Drama' and tags.tag_type=1)"},
    {"not tagged with an id", Leaf(F::TAG_GENRES, RuleOperator::NotTaggedWithId, "12"), -1,
     "metadata_items.id not in (select taggings.metadata_item_id from taggings join tags on tags.id=taggings.tag_id "
     "where tags.id='12' and tags.tag_type=1)"},
    {"autotags within the threshold", Leaf(207, RuleOperator::TaggedWithId, "5"), -1,
     "metadata_items.id in (select taggings.metadata_item_id from taggings join tags on tags.id=taggings.tag_id "
     "where tags.id='5' and tags.tag_type=207 and taggings.`index`>=1000 and taggings.`index`<=8000)"},
    {"a count of tags",
     Leaf(F::TAG_GENRES, RuleOperator::GreaterThan, "2", -1, RuleUnit::Items, FieldFunction::Count), -1,
     "(select count(*) from metadata_items as items join taggings on taggings.metadata_item_id=items.id join tags "
     "on tags.id=taggings.tag_id and tag_type=1 and items.id=metadata_items.id)>2"},
    {"the show's title in an episode query", Leaf(F::TITLE, RuleOperator::StartsWith, "A", 2), 4,
     "grandparents.title LIKE 'A%'"},
    {"the show's settings in an episode query", Leaf(F::SETTING_USER_RATING, RuleOperator::GreaterThan, "5", 2), 4,
     "grandparents_settings.rating>5"},
    {"a leaf count in an episode query", Leaf(F::SETTING_VIEWED_LEAF_COUNT, RuleOperator::GreaterThan, "0", 2), 4,
     "grandparents.id in (select distinct id from metadata_items where (select count(*) from metadata_items as "
     "leaves join metadata_items as parents on leaves.parent_id=parents.id left join metadata_item_settings on "
     "metadata_item_settings.guid = leaves.guid and metadata_item_settings.account_id=1 where "
     "(parents.parent_id=metadata_items.id or parents.id=metadata_items.id) and metadata_item_settings.view_count>0 "
     "and leaves.metadata_type in (1, 4, 10))>0)"},
    {"duration of a playlist", Leaf(F::DURATION, RuleOperator::GreaterThan, "60000"), 15,
     "metadata_items.duration>60000"},
    {"duration of media", Leaf(F::DURATION, RuleOperator::GreaterThan, "60000"), 1, "media_items.duration>60000"},
    {"a type", Leaf(F::TYPE, RuleOperator::Equal, "4"), 4, "metadata_items.metadata_type=4"},
    {"a floating-point number", Leaf(F::RATING, RuleOperator::GreaterThanOrEqual, "7.5e0"), -1,
     "metadata_items.rating>=7.5e0"},
  };
  // EXPECT_EQ lets the loop go on after a wrong row, and the row's description tells which one it
  // was, since all rows share this source line.
  for (const auto& c : cases)
    EXPECT_EQ(c.sql, Condition(c.leaf, c.mediaType)) << c.what;
}

// A leading sign makes a value relative to the current time, with seconds as the unit when none is
// given: "-90" is a minute and a half ago. A number without a sign, such as 1000000000, is counted
// from the epoch, and a date without a time means midnight.
TEST(QueryEmitterSQLTest, TimesAreLocalWallClockTextsInSingleQuotes)
{
  // Thirty days are taken as 30 * 86400 seconds, not as calendar days. Two cases share this time
  // to check that a unit inside the value and a unit on the leaf lead to the same result.
  const std::string thirtyDaysAgo = LocalTime(kNow - 30 * 86400);
  const struct
  {
    const char* what;
    RuleLeaf leaf;
    // A std::string, since the texts with LocalTime are built while the test runs. The two media
    // columns are compared with UTC literals instead: kNow is 12:00:00 there, and "+1d" lands on
    // the same hour of the next day.
    std::string sql;
  } cases[] = {
    {"thirty days back", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "-30d"),
     "metadata_items.added_at>'" + thirtyDaysAgo + "'"},
    {"thirty of the leaf's days", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "-30", -1, RuleUnit::Days),
     "metadata_items.added_at>'" + thirtyDaysAgo + "'"},
    {"two hours ahead", Leaf(F::UPDATED_AT, RuleOperator::LessThan, "+2h"),
     "metadata_items.updated_at<'" + LocalTime(kNow + 7200) + "'"},
    {"seconds without a unit", Leaf(F::CREATED_AT, RuleOperator::LessThan, "-90"),
     "metadata_items.created_at<'" + LocalTime(kNow - 90) + "'"},
    {"now", Leaf(F::SETTING_LAST_VIEWED_AT, RuleOperator::GreaterThan, "now"),
     "metadata_item_settings.last_viewed_at>'" + LocalTime(kNow) + "'"},
    {"a date", Leaf(F::ORIGINALLY_AVAILABLE_AT, RuleOperator::GreaterThanOrEqual, "2015-06-01"),
     "metadata_items.originally_available_at>='2015-06-01 00:00:00'"},
    {"a date and time", Leaf(F::ADDED_AT, RuleOperator::LessThan, "2015-06-01 10:30:00"),
     "metadata_items.added_at<'2015-06-01 10:30:00'"},
    {"seconds since the epoch", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "1000000000"),
     "metadata_items.added_at>'" + LocalTime(1000000000) + "'"},
    {"media begin times are UTC", Leaf(F::MEDIA_BEGINS_AT, RuleOperator::GreaterThan, "now"),
     "media_items.begins_at>'2024-07-01 12:00:00'"},
    {"media end times are UTC", Leaf(F::MEDIA_ENDS_AT, RuleOperator::LessThan, "+1d"),
     "media_items.ends_at<'2024-07-02 12:00:00'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.sql, Condition(c.leaf)) << c.what;
}

TEST(QueryEmitterSQLTest, FailuresCarryTheirFixedPrefixes)
{
  // Time values fail in two ways. "-3x" names no unit, so only the unit is reported, and
  // "2015-02-30x" ends the same way because of its last letter. "-3GB" names a real unit that
  // measures size, so the whole value is reported, as it is for the fraction in "-1.5d".
  const struct
  {
    const char* what;
    RuleLeaf leaf;
    // The text after the fixed prefix is the offending part: a field number, an operator number, a
    // unit or a value. For the list "1990," that part is the empty member after the comma, so the
    // message ends right after the colon and its blank.
    const char* message;
  } cases[] = {
    {"a graphics field", Leaf(F::GRAPHIC_THUMB, RuleOperator::Equal, "x"), "Invalid field for column: 9"},
    {"operator 20", Leaf(F::YEAR, static_cast<RuleOperator::Enum>(20), "1"), "Invalid operator: 20"},
    {"operator 0", Leaf(F::YEAR, RuleOperator::Invalid, "1"), "Invalid operator: 0"},
    {"an unknown time unit", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "-3x"), "Unknown unit: x"},
    {"a size unit for a time", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "-3GB"), "Invalid time value: -3GB"},
    {"a fraction of a day", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "-1.5d"), "Invalid time value: -1.5d"},
    {"a date that is none", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "2015-02-30x"), "Unknown unit: x"},
    {"a time list", Leaf(F::ADDED_AT, RuleOperator::In, "1,2"), "Invalid time value: 1,2"},
    {"a decade that is no number", Leaf(F::DECADE, RuleOperator::Equal, "90s"), "Invalid numeric value: 90s"},
    // A numeric field never takes request text outside quotes.
    {"text in a numeric field", Leaf(F::YEAR, RuleOperator::Equal, "1990 or 1=1"),
     "Invalid numeric value: 1990 or 1=1"},
    {"a comment in a numeric field", Leaf(F::RATING, RuleOperator::GreaterThan, "5--"), "Invalid numeric value: 5--"},
    {"text in a numeric list", Leaf(F::YEAR, RuleOperator::In, "1990) or (1=1"),
     "Invalid numeric value: 1990) or (1=1"},
    {"an empty member of a numeric list", Leaf(F::YEAR, RuleOperator::In, "1990,"), "Invalid numeric value: "},
    {"text as a tag count",
     Leaf(F::TAG_GENRES, RuleOperator::GreaterThan, "2 or 1", -1, RuleUnit::Items, FieldFunction::Count),
     "Invalid numeric value: 2 or 1"},
    {"a tag compared as text", Leaf(F::TAG_GENRES, RuleOperator::Contains, "x"), "Invalid operator to use with tags"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string("error: ") + c.message, Condition(c.leaf)) << c.what;

  // Condition passes no schema, so this case is emitted by hand with one that has a Boolean
  // column.
  Query query;
  query.rule = std::make_shared<RuleLeaf>(Leaf(1, RuleOperator::Equal, "1"));
  try
  {
    Emit(query, 1, std::make_shared<BooleanSchema>());
    FAIL() << "a Boolean column was written";
  }
  catch (const std::runtime_error& e)
  {
    // The number is that of the column type, not of the field, which is 1.
    EXPECT_STREQ("Invalid field type: 4", e.what());
  }
}

TEST(QueryEmitterSQLTest, TextsAreAlwaysQuotedWithTheirQuotesDoubled)
{
  // Each quote inside the text is doubled and the whole is then quoted, so a lone quote becomes
  // four in a row. A list is split at its commas before quoting: "1','2" has the members 1' and
  // '2, written as '1''' and '''2'. A backslash in a pattern is doubled because it is the escape
  // character; left single, it would turn the closing percent sign into an ordinary one.
  const struct
  {
    const char* what;
    RuleLeaf leaf;
    const char* sql;
  } cases[] = {
    {"a quote first", Leaf(F::STUDIO, RuleOperator::Equal, "' or 1=1 or '"),
     "metadata_items.studio=''' or 1=1 or '''"},
    {"a lone quote", Leaf(F::GUID, RuleOperator::NotEqual, "'"), "metadata_items.guid<>''''"},
    {"an empty text", Leaf(F::STUDIO, RuleOperator::Equal, ""), "metadata_items.studio=''"},
    {"a double quote", Leaf(F::SUMMARY, RuleOperator::Equal, "\"x\""), "metadata_items.summary='\"x\"'"},
    {"quotes in a list", Leaf(F::ID, RuleOperator::In, "1','2"), "metadata_items.id in ('1''','''2')"},
    {"a quote in a tag", Leaf(F::TAG_GENRES, RuleOperator::TaggedWith, "x') or ('"),
     "metadata_items.id in (select taggings.metadata_item_id from taggings join tags on tags.id=taggings.tag_id "
     "where tags.tag='x'') or (''' and tags.tag_type=1)"},
    {"a backslash in a pattern", Leaf(F::TITLE, RuleOperator::StartsWith, "a\\"),
     "metadata_items.title LIKE 'a\\\\%' escape '\\'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.sql, Condition(c.leaf)) << c.what;
}

TEST(MediaItemResolutionTest, ConditionsOfResolutionClasses)
{
  // One dimension is enough to reach a class, but both must stay below its upper bounds. A wide
  // film of 1280 by 536 counts as 720: the width passes 1264 although the height misses 704. The
  // second argument is put before each column name.
  EXPECT_EQ("(media_items.width>=1264 or media_items.height>=704) and media_items.width<1904 and "
            "media_items.height<1072",
            MediaItem::ResolutionToConstraints("720", "media_items."));
  // This class has no upper bound, so only the bracketed "or" remains.
  EXPECT_EQ("(width>=15296 or height>=8576)", MediaItem::ResolutionToConstraints("16k", ""));
  // The lowest class has no lower bound, which leaves two plain upper bounds.
  EXPECT_EQ("m.width<624 and m.height<464", MediaItem::ResolutionToConstraints("sd", "m."));
  EXPECT_EQ("width>0", MediaItem::ResolutionToConstraints("huge", "media_items."));
}
