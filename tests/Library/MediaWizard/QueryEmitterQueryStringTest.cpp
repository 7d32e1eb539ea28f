// Queries written back as request arguments: field and operator texts, values
// encoded to survive the request decoding, groups of conditions, and the
// sort, limit, offset and grouping texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterQueryString.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/QuerySkip.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace
{
typedef MetadataItem F;

// Takes the type before the units, while RuleLeaf's constructor wants units first, so arguments
// cannot be copied from one call to the other. A type of -1 ties the condition to no media type,
// and its name gets no prefix.
RulePtr Leaf(int field, RuleOperator::Enum op, const std::string& value, int type = -1,
             RuleUnit::Enum units = RuleUnit::Items, FieldFunction::Enum function = FieldFunction::None)
{
  return std::make_shared<RuleLeaf>(field, op, value, units, type, function);
}

RulePtr Composite(RuleMatch::Enum match, std::vector<RulePtr> children)
{
  auto composite = std::make_shared<RuleComposite>(match);
  composite->rules = std::move(children);
  return composite;
}

// The query string of a query for episodes that starts from episodes.
std::string Written(Query& query, int type = 4)
{
  // Changes the caller's query: both types are overwritten on every call, whatever they held
  // before.
  query.mediaType = type;
  query.sourceMediaType = type;
  QueryEmitterQueryString emitter;
  query.emit(emitter);
  return emitter.getQueryString();
}

// Turns a runtime_error into the text "error: ..." so that failing conditions fit into the same
// table as those that succeed.
std::string Conditions(const RulePtr& rule, int type = 4)
{
  Query query;
  query.rule = rule;
  try
  {
    return Written(query, type);
  }
  catch (const std::runtime_error& e)
  {
    return std::string("error: ") + e.what();
  }
}
} // namespace

TEST(QueryEmitterQueryStringTest, ConditionsAsArguments)
{
  const auto y = [](const char* v) { return Leaf(F::YEAR, RuleOperator::Equal, v); };
  const struct
  {
    const char* what;
    RulePtr rule;
    // The media type of the query, not of the condition. A condition of type 2 in a query of type
    // 4 gets the prefix "show.", one of type 4 gets none, and one of type 14 in a query of type 13
    // gets "photoalbum.".
    int type;
    // Values are percent-encoded once, so a space becomes %20. Studio goes through this twice: the
    // space becomes %20 and then its % becomes %25, which gives %2520. Children of an "and" simply
    // follow each other, "or=1" stands between those of an "or", and a nested group is enclosed by
    // push=1 and pop=1.
    const char* text;
  } cases[] = {
    // A strict bound keeps its value: year>>=2000 reads back as year > 2000.
    {"greater than", Leaf(F::YEAR, RuleOperator::GreaterThan, "2000"), 4, "year>>=2000"},
    {"less than", Leaf(F::YEAR, RuleOperator::LessThan, "2000"), 4, "year<<=2000"},
    {"at least", Leaf(F::YEAR, RuleOperator::GreaterThanOrEqual, "2000"), 4, "year>=2000"},
    {"the show's title", Leaf(F::TITLE, RuleOperator::Contains, "Star Wars", 2), 4, "show.title=Star%20Wars"},
    {"the query's own type needs no prefix", Leaf(F::TITLE, RuleOperator::Contains, "x", 4), 4, "title=x"},
    {"a photo album's title", Leaf(F::TITLE, RuleOperator::StartsWith, "x", 14), 13, "photoalbum.title<=x"},
    {"thirty days back", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "-30", -1, RuleUnit::Days), 4,
     "addedAt>>=-30d"},
    {"a unit of its own", Leaf(F::ADDED_AT, RuleOperator::GreaterThan, "-2w", -1, RuleUnit::Days), 4,
     "addedAt>>=-2w"},
    {"and", Composite(RuleMatch::AllRules, {y("1"), y("2")}), 4, "year=1&year=2"},
    {"or", Composite(RuleMatch::AnyRule, {y("1"), y("2")}), 4, "year=1&or=1&year=2"},
    {"a nested group", Composite(RuleMatch::AllRules, {y("1"), Composite(RuleMatch::AnyRule, {y("2"), y("3")})}), 4,
     "year=1&push=1&year=2&or=1&year=3&pop=1"},
    {"text equality keeps its first = in the name", Leaf(F::TITLE, RuleOperator::StringEqual, "Up"), 4,
     "title%3D=Up"},
    {"text inequality", Leaf(F::TITLE, RuleOperator::StringNotEqual, "Up"), 4, "title!%3D=Up"},
    {"does not start with", Leaf(F::TITLE, RuleOperator::DoesNotStartWith, "A"), 4, "title!<=A"},
    {"does not end with", Leaf(F::TITLE, RuleOperator::DoesNotEndWith, "A"), 4, "title!>=A"},
    {"an id list", Leaf(F::ID, RuleOperator::In, "1,2,3"), 4, "id=1%2C2%2C3"},
    {"a tag id", Leaf(F::TAG_GENRES, RuleOperator::NotTaggedWithId, "12"), 4, "genre!=12"},
    {"a count", Leaf(F::TAG_GENRES, RuleOperator::GreaterThanOrEqual, "2", 2, RuleUnit::Items, FieldFunction::Count),
     4, "count(show.genre)>=2"},
    {"studio is encoded twice", Leaf(F::STUDIO, RuleOperator::Equal, "A B&C"), 4, "studio=A%2520B%2526C"},
    {"separators in a value", Leaf(F::SUMMARY, RuleOperator::Equal, "a=b&c+d%"), 4, "summary=a%3Db%26c%2Bd%25"},
    {"duplicates", Leaf(F::DUPLICATE, RuleOperator::Equal, "1"), 4, "duplicate=1"},
    {"no duplicates", Leaf(F::DUPLICATE, RuleOperator::Equal, "0"), 4, "duplicate=0"},
    {"unwatched", Leaf(F::SETTING_UNWATCHED, RuleOperator::Equal, "1"), 4, "viewCount=0"},
    {"a field without a name", Leaf(F::PLAYLIST_ID, RuleOperator::Equal, "1"), 4,
     "error: Invalid field for query string: 1401"},
    {"an invalid operator", Leaf(F::YEAR, RuleOperator::Invalid, "1"), 4, "error: Invalid operator: 0"},
  };
  // Each rule gets a fresh query and emitter inside Conditions, so no text carries over between
  // cases.
  for (const auto& c : cases)
    EXPECT_EQ(c.text, Conditions(c.rule, c.type)) << c.what;
}

TEST(QueryEmitterQueryStringTest, OperatorTexts)
{
  // Several operators share a text: Equal, Contains and In all give "=", and StartsWith gives the
  // same "<=" as LessThanOrEqual, so the text alone does not identify the operator. "==" and "!=="
  // are returned raw here; only a written condition has the first "=" encoded, as in
  // "title%3D=Up".
  const struct
  {
    RuleOperator::Enum op;
    const char* text;
  } cases[] = {{RuleOperator::Equal, "="},          {RuleOperator::Contains, "="},
               {RuleOperator::TaggedWith, "="},     {RuleOperator::TaggedWithId, "="},
               {RuleOperator::In, "="},             {RuleOperator::NotEqual, "!="},
               {RuleOperator::DoesNotContain, "!="}, {RuleOperator::NotTaggedWith, "!="},
               {RuleOperator::NotTaggedWithId, "!="}, {RuleOperator::LessThan, "<<="},
               {RuleOperator::GreaterThan, ">>="},  {RuleOperator::LessThanOrEqual, "<="},
               {RuleOperator::StartsWith, "<="},    {RuleOperator::GreaterThanOrEqual, ">="},
               {RuleOperator::EndsWith, ">="},      {RuleOperator::DoesNotStartWith, "!<="},
               {RuleOperator::DoesNotEndWith, "!>="}, {RuleOperator::StringEqual, "=="},
               {RuleOperator::StringNotEqual, "!=="}};
  for (const auto& c : cases)
    EXPECT_EQ(c.text, QueryEmitterQueryString::ComputeOperator(c.op)) << c.op;
  // 0 is the number of RuleOperator::Invalid; 20 and -1 check that numbers outside the valid
  // operators are refused in the same way.
  for (int invalid : {0, 20, -1})
  {
    try
    {
      QueryEmitterQueryString::ComputeOperator(static_cast<RuleOperator::Enum>(invalid));
      // Reached only if nothing was thrown. Without it, an operator accepted by mistake would pass
      // unnoticed.
      ADD_FAILURE() << invalid;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ("Invalid operator: " + std::to_string(invalid), e.what());
    }
  }
}

TEST(QueryEmitterQueryStringTest, SortLimitOffsetAndGroupTexts)
{
  Query query;
  query.rule = Leaf(F::YEAR, RuleOperator::Equal, "1");
  // Without further arguments a key sorts ascending and gets no suffix. The second key has type 2
  // and false for the direction, which gives "show.year:desc".
  query.orders = {std::make_shared<QueryOrder>(F::TITLE), std::make_shared<QueryOrder>(F::YEAR, 2, false)};
  // Three limits go in and a single one comes out: of the two item limits only the 5 is written,
  // and the limit in hours adds nothing to the text.
  query.limits = {std::make_shared<QueryLimit>(10, RuleUnit::Items), std::make_shared<QueryLimit>(5, RuleUnit::Items),
                  std::make_shared<QueryLimit>(1, RuleUnit::Hours)};
  query.skip = std::make_shared<QuerySkip>(20);
  query.groups = {std::make_shared<QueryGroup>(F::TITLE), std::make_shared<QueryGroup>(F::YEAR, 2)};
  // Uses its own emitter instead of Written, because the separate texts have to be read from it
  // after emit has filled them.
  QueryEmitterQueryString emitter;
  query.mediaType = 4;
  query.emit(emitter);
  EXPECT_EQ("year=1", emitter.getCondition());
  EXPECT_EQ("sort=title,show.year:desc", emitter.getOrder());
  EXPECT_EQ("limit=5", emitter.getLimit());
  EXPECT_EQ("offset=20", emitter.getOffset());
  EXPECT_EQ("group=title,show.year", emitter.getGroup());
  // The full string joins the parts with "&" in a fixed order: conditions, sort, limit, offset,
  // group.
  EXPECT_EQ("year=1&sort=title,show.year:desc&limit=5&offset=20&group=title,show.year", emitter.getQueryString());

  // Nothing to write, nothing written: an offset alone needs no limit, and
  // no grouping keys give no "group=".
  Query bare;
  bare.skip = std::make_shared<QuerySkip>(20);
  EXPECT_EQ("offset=20", Written(bare));
  // An offset of 0 skips nothing and is written like no offset at all, so the whole string is
  // empty.
  bare.skip = std::make_shared<QuerySkip>(0);
  EXPECT_EQ("", Written(bare));
}
