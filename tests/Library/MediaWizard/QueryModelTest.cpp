// The query model: pseudo-field rewriting, joining conditions, the order in
// which a query drives an emitter, units, tree checks and serialisation.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/MediaWizard/ParserError.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/QuerySkip.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "SerializationFormatter.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/Library/MediaWizard/RecordingEmitter.h"

namespace
{
typedef MetadataItem F;

// Goes through the RuleLeaf constructor, so a pseudo-field given here is already rewritten in the
// result. The type stays -1.
RuleLeafPtr Leaf(int field, RuleOperator::Enum op, const std::string& value)
{
  return std::make_shared<RuleLeaf>(field, op, value, RuleUnit::Items);
}

// Children are kept as they come, null pointers included, and the list can still be changed
// afterwards; the tests on empty children and on cycles need both.
RuleCompositePtr Composite(RuleMatch::Enum match, std::vector<RulePtr> children)
{
  auto composite = std::make_shared<RuleComposite>(match);
  composite->rules = std::move(children);
  return composite;
}

// The recorder notes each step of the emission as a short text, so the order of calls can be
// compared as a list of strings.
std::vector<std::string> Calls(Query& query)
{
  zarn_test::RecordingEmitter emitter;
  query.emit(emitter);
  return emitter.calls;
}

// Serialises any object the way a request would see it. The arguments matter because a field's
// title can depend on the request's "type".
std::string Xml(Serializable& object, const std::map<std::string, std::string>& args = {})
{
  std::stringstream out;
  // Braces are needed here: with round brackets the line would declare a function that takes
  // another function, not a request.
  HttpRequest request{UserPtr()};
  request.args = args;
  SerializationFormatterPtr formatter = SerializationFormatter::Create(out, SERIALIZATION_XML, request);
  object.serialize(formatter);
  return out.str();
}
} // namespace

TEST(RuleLeafTest, PseudoFieldsBecomeTestsOnColumnsWhenBuilt)
{
  // Only the exact text "1" counts as true; "0", " 1", "yes" and an empty text all count as false.
  // An unwatched test then becomes a comparison of a stored count, and a duplicate test becomes
  // "at least 2" or "equal to 1" media.
  const struct
  {
    int field;
    RuleOperator::Enum op;
    const char* value;
    int expectedField;
    RuleOperator::Enum expectedOp;
    const char* expectedValue;
  } cases[] = {
    {F::SETTING_UNWATCHED_LEAVES, RuleOperator::Equal, "1", F::SETTING_UNVIEWED_LEAF_COUNT,
     RuleOperator::GreaterThanOrEqual, "1"},
    {F::SETTING_UNWATCHED_LEAVES, RuleOperator::Equal, "0", F::SETTING_UNVIEWED_LEAF_COUNT, RuleOperator::NotEqual,
     "-1"},
    {F::SETTING_UNWATCHED_LEAVES, RuleOperator::Equal, " 1", F::SETTING_UNVIEWED_LEAF_COUNT,
     RuleOperator::NotEqual, "-1"},
    {F::SETTING_UNWATCHED_LEAVES, RuleOperator::Equal, "", F::SETTING_UNVIEWED_LEAF_COUNT, RuleOperator::NotEqual,
     "-1"},
    {F::SETTING_UNWATCHED, RuleOperator::NotEqual, "1", F::SETTING_VIEW_COUNT, RuleOperator::NotEqual, "0"},
    {F::SETTING_UNWATCHED, RuleOperator::Equal, "0", F::SETTING_VIEW_COUNT, RuleOperator::GreaterThanOrEqual, "1"},
    {F::DUPLICATE, RuleOperator::Equal, "1", F::MEDIA_COUNT_WITHOUT_PROXIES, RuleOperator::GreaterThanOrEqual, "2"},
    {F::DUPLICATE, RuleOperator::NotEqual, "yes", F::MEDIA_COUNT_WITHOUT_PROXIES, RuleOperator::Equal, "1"},
    {F::YEAR, RuleOperator::LessThan, "1", F::YEAR, RuleOperator::LessThan, "1"},
  };
  for (const auto& c : cases)
  {
    // The last three arguments differ from the defaults on purpose, so that a rewrite that reset
    // one of them would show.
    RuleLeaf leaf(c.field, c.op, c.value, RuleUnit::Days, 4, FieldFunction::Count);
    EXPECT_EQ(c.expectedField, leaf.field) << c.field << " " << c.value;
    EXPECT_EQ(c.expectedOp, leaf.op.value) << c.field << " " << c.value;
    EXPECT_EQ(c.expectedValue, leaf.value) << c.field << " " << c.value;
    // Unit, type and function are never rewritten.
    EXPECT_EQ(RuleUnit::Days, leaf.units.value);
    EXPECT_EQ(4, leaf.type);
    EXPECT_EQ(FieldFunction::Count, leaf.fieldFunction);

    // The rewriting belongs to construction from field, operator and value. Copies must keep the
    // result as it is, because emission hands out copies of the leaves.
    RuleLeaf copy(leaf);
    EXPECT_TRUE(copy == leaf) << "a copy is not rewritten again";
  }
  // Leaving out type and function means no type and no function.
  RuleLeaf shortForm(F::TITLE, RuleOperator::Contains, "x", RuleUnit::Items);
  EXPECT_EQ(-1, shortForm.type);
  EXPECT_EQ(FieldFunction::None, shortForm.fieldFunction);
}

TEST(QueryTest, AndRuleSetsThenNestsToTheLeft)
{
  Query query;
  // -1 is the source of a query that is not tied to a section.
  EXPECT_EQ(-1, query.source);
  auto a = Leaf(F::YEAR, RuleOperator::Equal, "a");
  auto b = Leaf(F::YEAR, RuleOperator::Equal, "b");
  auto c = Leaf(F::YEAR, RuleOperator::Equal, "c");
  query.andRule(a);
  // The first condition becomes the rule itself, without a composite around it; the comparison is
  // between pointers.
  EXPECT_EQ(a, query.rule);
  query.andRule(b);
  // Each further condition wraps what is there already, so the result is ((a and b) and c) and not
  // one flat list of three.
  query.andRule(c);
  auto top = std::dynamic_pointer_cast<RuleComposite>(query.rule);
  ASSERT_TRUE(top);
  ASSERT_EQ(2u, top->rules.size());
  EXPECT_EQ(c, top->rules[1]);
  auto inner = std::dynamic_pointer_cast<RuleComposite>(top->rules[0]);
  ASSERT_TRUE(inner);
  EXPECT_EQ(RuleMatch::AllRules, inner->match.value);
  // Pointers are compared, so the original leaves must sit in the tree, in the order they were
  // added.
  EXPECT_EQ(std::vector<RulePtr>({a, b}), inner->rules);
}

TEST(QueryTest, EmitDrivesTheEmitterInItsFixedOrder)
{
  Query query(7);
  query.mediaType = 4;
  query.sourceMediaType = 2;
  query.orders.push_back(std::make_shared<QueryOrder>(F::TITLE));
  zarn_test::RecordingEmitter emitter;
  query.emit(emitter);
  // Orders, limits and groups are announced even when empty, with their count, and a missing skip
  // is announced as well. Only a missing rule makes no call.
  EXPECT_EQ(std::vector<std::string>({"source 7", "mediaType 4", "orders 1", "limits 0", "no skip", "groups 0",
                                      "process"}),
            emitter.calls);
  // The source type is not among the recorded calls, so it is read from the emitter afterwards.
  EXPECT_EQ(2, emitter.sourceType());
  EXPECT_EQ(4, emitter.resultType());

  query.rule = Leaf(F::YEAR, RuleOperator::Equal, "1990");
  query.skip = std::make_shared<QuerySkip>(5);
  // With a rule, its call comes between the media type and the orders.
  EXPECT_EQ(std::vector<std::string>({"source 7", "mediaType 4", "rule 1990", "orders 1", "limits 0", "skip",
                                      "groups 0", "process"}),
            Calls(query));
}

TEST(QueryTest, CompositesBracketOnlyTwoOrMoreChildrenThatWriteSomething)
{
  // The recorder names a leaf by its value, so distinct values show which child was written and in
  // what order.
  const auto y = [](const char* v) { return Leaf(F::YEAR, RuleOperator::Equal, v); };
  const struct
  {
    const char* what;
    RulePtr rule;
    // The numbers after start, combiner and end are those of the match: 1 for all rules, 2 for any
    // rule. A combiner is written only between two children that write something, which keeps a
    // null pointer or an empty group from leaving "and" without a right side.
    std::vector<std::string> calls;
  } cases[] = {
    {"three children",
     Composite(RuleMatch::AnyRule, {y("1"), y("2"), y("3")}),
     {"start 2", "rule 1", "combiner 2", "rule 2", "combiner 2", "rule 3", "end 2"}},
    {"one child", Composite(RuleMatch::AllRules, {y("1")}), {"rule 1"}},
    {"no child", Composite(RuleMatch::AllRules, {}), {}},
    // Empty pointers and groups without conditions write nothing, and no
    // combiner is left dangling for them.
    {"empty children passed over",
     Composite(RuleMatch::AllRules,
               {RulePtr(), y("1"), Composite(RuleMatch::AnyRule, {}), Composite(RuleMatch::AnyRule, {RulePtr()}),
                y("2")}),
     {"start 1", "rule 1", "combiner 1", "rule 2", "end 1"}},
    {"nested",
     Composite(RuleMatch::AllRules, {y("1"), Composite(RuleMatch::AnyRule, {y("2"), y("3")})}),
     {"start 1", "rule 1", "combiner 1", "start 2", "rule 2", "combiner 2", "rule 3", "end 2", "end 1"}},
  };
  for (const auto& c : cases)
  {
    Query query;
    query.rule = c.rule;
    std::vector<std::string> calls = Calls(query);
    // Cuts off what is the same for every case here: source and media type in front, and orders,
    // limits, skip, groups and process behind. With one child, eight calls were made and one
    // remains.
    std::vector<std::string> ruleCalls(calls.begin() + 2, calls.end() - 5);
    EXPECT_EQ(c.calls, ruleCalls) << c.what;
  }
}

TEST(QueryTest, LeavesHandTheEmitterAFreshCopy)
{
  Query query;
  auto leaf = Leaf(F::YEAR, RuleOperator::Equal, "1990");
  query.rule = leaf;
  zarn_test::RecordingEmitter emitter;
  query.emit(emitter);
  ASSERT_EQ(1u, emitter.emittedRules.size());
  // A different object with equal content. An emitter that changes the rule it receives therefore
  // leaves the query's own tree alone, and the query can be emitted again.
  EXPECT_NE(leaf, emitter.emittedRules[0]);
  EXPECT_TRUE(*leaf == *std::dynamic_pointer_cast<RuleLeaf>(emitter.emittedRules[0]));
}

TEST(QueryTest, TreesThatContainThemselvesOrNestTooDeeplyAreRefused)
{
  auto cyclic = Composite(RuleMatch::AllRules, {Leaf(F::YEAR, RuleOperator::Equal, "1")});
  // The root becomes a grandchild of itself. An emission that simply followed the pointers would
  // not come to an end.
  cyclic->rules.push_back(Composite(RuleMatch::AnyRule, {cyclic}));
  Query query;
  query.rule = cyclic;
  zarn_test::RecordingEmitter emitter;
  try
  {
    query.emit(emitter);
    FAIL() << "a cycle was emitted";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ("Invalid rule: a condition contains itself", e.what());
  }
  // The whole tree is checked before the first call, so a refused query leaves the emitter
  // untouched.
  EXPECT_TRUE(emitter.calls.empty()) << "nothing is emitted before the check";
  // Serialisation walks the same tree and has to refuse it too.
  EXPECT_THROW(Xml(query), std::runtime_error);
  // The shared pointers hold each other in a ring, and their counts would not reach zero without
  // this.
  cyclic->rules.clear(); // lets the objects go

  RuleCompositePtr deep = Composite(RuleMatch::AllRules, {Leaf(F::YEAR, RuleOperator::Equal, "1")});
  // Adds kMaxTreeDepth + 1 levels around a group that already holds a leaf, which is past the
  // limit. There is no cycle here, so the depth alone must cause the refusal.
  for (int i = 0; i < Rule::kMaxTreeDepth + 1; ++i)
    deep = Composite(i % 2 ? RuleMatch::AllRules : RuleMatch::AnyRule, {deep});
  query.rule = deep;
  EXPECT_THROW(query.emit(emitter), std::runtime_error);

  // Sharing one subtree twice is no cycle.
  auto shared = Leaf(F::YEAR, RuleOperator::Equal, "1");
  // The same leaf appears three times, at two depths. The check must look at the path down from
  // the root and not at whether an object was seen before.
  query.rule = Composite(RuleMatch::AnyRule, {shared, Composite(RuleMatch::AllRules, {shared, shared})});
  EXPECT_NO_THROW(Calls(query));
}

TEST(RuleUnitTest, ParseAndToString)
{
  // Each unit has a long name and most have a short one; items have none. Both forms must give the
  // same unit.
  const struct
  {
    const char* text;
    RuleUnit::Enum unit;
  } accepted[] = {{"items", RuleUnit::Items},   {"seconds", RuleUnit::Seconds}, {"s", RuleUnit::Seconds},
                  {"minutes", RuleUnit::Minutes}, {"m", RuleUnit::Minutes},    {"hours", RuleUnit::Hours},
                  {"h", RuleUnit::Hours},       {"days", RuleUnit::Days},       {"d", RuleUnit::Days},
                  {"weeks", RuleUnit::Weeks},   {"w", RuleUnit::Weeks},         {"months", RuleUnit::Months},
                  {"mon", RuleUnit::Months},    {"years", RuleUnit::Years},     {"y", RuleUnit::Years},
                  {"megabytes", RuleUnit::Megabytes}, {"MB", RuleUnit::Megabytes}, {"gigabytes", RuleUnit::Gigabytes},
                  {"GB", RuleUnit::Gigabytes}};
  for (const auto& c : accepted)
    EXPECT_EQ(c.unit, RuleUnit::Parse(c.text)) << c.text;
  // The enumerator's value is also the unit's factor. Megabytes are 1024, and the serialised rules
  // below show gigabytes as 1048576 and days as 86400.
  EXPECT_EQ(1024, RuleUnit::Parse("MB"));
  // Matching is exact: case counts, a singular name is unknown and a leading blank is not trimmed.
  for (const char* refused : {"mb", "", "D", "day", " d"})
  {
    try
    {
      RuleUnit::Parse(refused);
      ADD_FAILURE() << refused;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string("Unknown unit: ") + refused, e.what());
    }
  }
  // Only the short form is written. Seconds give an empty text, just like items, and Parse refuses
  // an empty text, so these two do not survive being written and read back.
  const struct
  {
    RuleUnit::Enum unit;
    const char* text;
  } texts[] = {{RuleUnit::Invalid, ""}, {RuleUnit::Items, ""},    {RuleUnit::Seconds, ""},
               {RuleUnit::Minutes, "m"}, {RuleUnit::Hours, "h"},  {RuleUnit::Days, "d"},
               {RuleUnit::Weeks, "w"},  {RuleUnit::Months, "mon"}, {RuleUnit::Years, "y"},
               {RuleUnit::Megabytes, "MB"}, {RuleUnit::Gigabytes, "GB"}};
  for (const auto& c : texts)
    EXPECT_EQ(c.text, RuleUnit::ToString(c.unit)) << c.unit;
}

namespace
{
// Serialising a tag condition looks up the tag's name, so these tests need a library database.
class QuerySerializationTest : public zarn_test::MediaLibraryTest
{
};
} // namespace

TEST_F(QuerySerializationTest, AQueryIsOneElementWithItsRuleOrdersLimitsGroupsAndErrors)
{
  // The condition on id 12 finds its valueTitle "Drama" in this row.
  run("insert into tags (id, tag, tag_type) values (12, 'Drama', 1)");
  Query query(3);
  query.mediaType = 1;
  // Value and unit stay separate in the output: value "-30" beside units "86400", not multiplied
  // together.
  auto rating = std::make_shared<RuleLeaf>(F::ADDED_AT, RuleOperator::GreaterThan, "-30", RuleUnit::Days);
  query.rule = Composite(RuleMatch::AnyRule, {Leaf(F::TAG_GENRES, RuleOperator::TaggedWithId, "12"),
                                              Composite(RuleMatch::AllRules,
                                                        {Leaf(F::YEAR, RuleOperator::GreaterThanOrEqual, "1990"),
                                                         rating})});
  // Type 2 is written by name, as "show", and false becomes ascending="0".
  query.orders.push_back(std::make_shared<QueryOrder>(F::TITLE, 2, false));
  query.limits.push_back(std::make_shared<QueryLimit>(10, RuleUnit::Items));
  // A limit in items has no unit attribute; this one gets unit="m".
  query.limits.push_back(std::make_shared<QueryLimit>(3, RuleUnit::Minutes));
  query.groups.push_back(std::make_shared<QueryGroup>(F::YEAR));
  query.parserErrors.push_back(std::make_shared<ParserError>("mismatch", "eof", "pop"));
  // Without a third argument the error has no "expected" attribute.
  query.parserErrors.push_back(std::make_shared<ParserError>("field", "bogus"));

  // Nested composites become nested Rule elements, and leaves without a type of their own take
  // their field titles from the request's type, 1. Operators depend on the field: "at least" on
  // the year is ">=", while "greater than" on a date is ">>=".
  EXPECT_EQ("<Query type=\"1\">\n"
            "<Rule type=\"composite\" operator=\"or\">\n"
            "<Rule field=\"genre\" operator=\"=\" fieldTitle=\"Genre\" valueTitle=\"Drama\" value=\"12\" />\n"
            "<Rule type=\"composite\" operator=\"and\">\n"
            "<Rule field=\"year\" operator=\"&gt;=\" fieldTitle=\"Year\" value=\"1990\" />\n"
            "<Rule field=\"addedAt\" operator=\"&gt;&gt;=\" fieldTitle=\"Date Added\" units=\"86400\" "
            "value=\"-30\" />\n"
            "</Rule>\n"
            "</Rule>\n"
            "<Order type=\"show\" field=\"title\" ascending=\"0\" />\n"
            "<Limit limit=\"10\" />\n"
            "<Limit limit=\"3\" unit=\"m\" />\n"
            "<Group field=\"year\" />\n"
            "<Error type=\"mismatch\" value=\"eof\" expected=\"pop\" />\n"
            "<Error type=\"field\" value=\"bogus\" />\n"
            "</Query>\n",
            Xml(query, {{"type", "1"}}));
}

TEST_F(QuerySerializationTest, LeafAttributesByFieldAndRequest)
{
  run("insert into tags (id, tag, tag_type) values (12, 'Drama', 1)");
  // The field title goes by the leaf's own type first, then by the request's, and is left out when
  // neither gives one. A value title needs a match: a tag value that is no known id has none,
  // whereas an unknown language repeats its code.
  const struct
  {
    const char* what;
    RuleLeaf leaf;
    std::map<std::string, std::string> args;
    const char* xml;
  } cases[] = {
    {"title from the leaf's own type", RuleLeaf(F::TITLE, RuleOperator::Contains, "x", RuleUnit::Items, 2), {},
     "<Rule type=\"show\" field=\"title\" operator=\"=\" fieldTitle=\"Show Title\" value=\"x\" />\n"},
    {"title from the request's type",
     RuleLeaf(F::TITLE, RuleOperator::Contains, "x", RuleUnit::Items),
     {{"type", "10"}},
     "<Rule field=\"title\" operator=\"=\" fieldTitle=\"Track Title\" value=\"x\" />\n"},
    {"no type, no title", RuleLeaf(F::TITLE, RuleOperator::Contains, "x", RuleUnit::Items), {},
     "<Rule field=\"title\" operator=\"=\" value=\"x\" />\n"},
    {"the type field never has a title", RuleLeaf(F::TYPE, RuleOperator::Equal, "1", RuleUnit::Items, 1), {},
     "<Rule type=\"movie\" field=\"type\" operator=\"=\" value=\"1\" />\n"},
    {"a field the type offers no filter for", RuleLeaf(F::YEAR, RuleOperator::Equal, "1", RuleUnit::Items, 8), {},
     "<Rule type=\"artist\" field=\"year\" operator=\"=\" value=\"1\" />\n"},
    {"a tag name that is no id", RuleLeaf(F::TAG_GENRES, RuleOperator::TaggedWithId, "Drama", RuleUnit::Items), {},
     "<Rule field=\"genre\" operator=\"=\" value=\"Drama\" />\n"},
    {"a tag id that does not exist", RuleLeaf(F::TAG_GENRES, RuleOperator::NotTaggedWithId, "99", RuleUnit::Items),
     {},
     "<Rule field=\"genre\" operator=\"!=\" value=\"99\" />\n"},
    {"a known language", RuleLeaf(F::MEDIA_STREAM_AUDIO_LANGUAGE, RuleOperator::Equal, "fre", RuleUnit::Items), {},
     "<Rule field=\"audioLanguage\" operator=\"=\" valueTitle=\"Fran&#231;ais\" value=\"fre\" />\n"},
    {"an unknown language", RuleLeaf(F::MEDIA_STREAM_SUBTITLE_LANGUAGE, RuleOperator::Equal, "qq", RuleUnit::Items),
     {},
     "<Rule field=\"subtitleLanguage\" operator=\"=\" valueTitle=\"qq\" value=\"qq\" />\n"},
    {"units as their number", RuleLeaf(F::MEDIA_SIZE, RuleOperator::LessThan, "7", RuleUnit::Gigabytes), {},
     "<Rule field=\"mediaSize\" operator=\"&lt;&lt;=\" units=\"1048576\" value=\"7\" />\n"},
  };
  for (const auto& c : cases)
  {
    // The table is const and serialising takes a non-const object, so each case works on a copy.
    RuleLeaf leaf = c.leaf;
    EXPECT_EQ(c.xml, Xml(leaf, c.args)) << c.what;
  }

  // An invalid operator has no text to write, so serialising must fail and not leave out the
  // attribute.
  RuleLeaf invalid(F::YEAR, RuleOperator::Invalid, "1", RuleUnit::Items);
  EXPECT_THROW(Xml(invalid), std::runtime_error);
}

TEST(MetadataItemFieldTitleTest, TitlesByTypeAndField)
{
  const HttpRequest& request = HttpRequest::GetEmptyHttpRequest();
  // The same field can have different titles by type, and a pair without a title gives an empty
  // text, not an exception, even for a field number like 9999.
  const struct
  {
    int type;
    int field;
    const char* title;
  } cases[] = {{9, F::STUDIO, "Record Label"},          {2, F::TAG_GENRES, "Genre"},
               {13, 204, "ISO"},                         {1, F::MEDIA_STREAM_AUDIO_LANGUAGE, "Audio language"},
               {4, F::MEDIA_STREAM_AUDIO_LANGUAGE, "Audio Language"}, {10, F::SETTING_SKIP_COUNT, "Track Skips"},
               {1, F::ADDED_AT, "Date Added"},           {8, F::YEAR, ""},
               {3, F::TITLE, ""},                        {12, F::TITLE, ""},
               {14, F::TITLE, ""},                       {1, 9999, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(c.title, MetadataItem::LookupFieldTitle(c.type, request, static_cast<F::MetadataField>(c.field)))
      << c.type << " " << c.field;
}
