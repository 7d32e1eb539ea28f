// Request arguments and section filters into rule trees: one condition per
// argument, the and/or/push/pop grammar, the errors recorded instead of
// thrown, tag resolution against the library, and hostile argument lists.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Library/MediaWizard/ParserError.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/RecursiveDescentParser.h"
#include "Library/MediaWizard/Rule.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/Library/MediaWizard/QueryText.h"

using zarn_test::Describe;
using zarn_test::DescribeErrors;

namespace
{
// Request arguments and section filters go in as names and values, and the rule trees and errors
// that come out are compared as text, so a row in a table can state a whole expected result.
// Single arguments go through parseRule, which turns a thrown runtime_error into text. Whole lists
// go through parse, which fills a fresh Query and joins its tree and its recorded errors. Both
// work on the fixture's db, so tags inserted with run() are there for later parses in the same
// test, and tags a parse creates can be read back with value().
class QueryParserTest : public zarn_test::MediaLibraryTest
{
protected:
  // The rule's text, or "error: " and the message.
  std::string parseRule(const std::string& name, const std::string& value, int leafType = -1)
  {
    // Refused arguments become text too, so refusals and accepted conditions share one table. Only
    // runtime_error is caught; an exception of another type escapes and fails the test.
    try
    {
      // With these flags a tag name stays as written: genre! with Drama gives "genre
      // NotTaggedWithId Drama", with no id in its place.
      return Describe(Rule::ParseRule(db, name, value, false, leafType, false));
    }
    catch (const std::runtime_error& e)
    {
      return std::string("error: ") + e.what();
    }
  }

  // The tree and the errors of an argument list, as "tree | errors".
  std::string parse(const std::vector<HttpHeader>& args, int mediaType = -1, bool resolveTags = false,
                    bool createMissingTags = false)
  {
    Query query;
    // Has to be set before parsing, because a field such as collection takes its type from it:
    // with 2, collection=5 comes out as show:collection.
    query.mediaType = mediaType;
    // An error left from an earlier use of the query. No expected text mentions it, so every call
    // also checks that parse starts with an empty error list instead of appending to the old one.
    query.parserErrors.push_back(std::make_shared<ParserError>("stale", "x"));
    query.parse(db, args, resolveTags, createMissingTags);
    return Describe(query.rule) + " | " + DescribeErrors(query.parserErrors);
  }
};

// A vector keeps order and repeated names, and the grammar depends on both: year, or, year, year
// means something else when reordered, and a map would merge the three years into one.
std::vector<HttpHeader> Args(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
  std::vector<HttpHeader> args;
  for (const auto& [name, value] : pairs)
    args.emplace_back(name, value);
  return args;
}
} // namespace

// The longest operator at the end of the name wins, so year>> is GreaterThan and not
// GreaterThanOrEqual with a stray character. The field then decides what the operator means: < is
// LessThanOrEqual on year but StartsWith on title, and >> is refused on title.
TEST_F(QueryParserTest, OneArgumentAsACondition)
{
  const struct
  {
    const char* name;
    const char* value;
    // The type the condition is applied to, -1 for none. It can override the prefix in the name:
    // album.collection becomes artist:collection under 10 but album:collection under 1.
    int leafType;
    // A comma list becomes an or with one condition for each piece, empty pieces included, so
    // "a,,b" gives three. Only a plain id list collapses into a single In; id! with 1,2 still
    // gives two NotEqual conditions under an or.
    const char* expected;
  } cases[] = {
    // Operators are the name's last characters.
    {"year", "1990", -1, "year Equal 1990"},
    {"year>", "1990", -1, "year GreaterThanOrEqual 1990"},
    {"year>>", "1990", -1, "year GreaterThan 1990"},
    {"year<", "1990", -1, "year LessThanOrEqual 1990"},
    {"year<<", "1990", -1, "year LessThan 1990"},
    {"year!", "1990", -1, "year NotEqual 1990"},
    {"year=", "1990", -1, "year StringEqual 1990"},
    {"year!=", "1990", -1, "year StringNotEqual 1990"},
    {"year!<", "19", -1, "year DoesNotStartWith 19"},
    {"year!>", "90", -1, "year DoesNotEndWith 90"},
    // Text fields search.
    {"title", "foo", -1, "title Contains foo"},
    {"title!", "foo", -1, "title DoesNotContain foo"},
    {"title<", "foo", -1, "title StartsWith foo"},
    {"title>", "foo", -1, "title EndsWith foo"},
    {"title=", "foo", -1, "title StringEqual foo"},
    {"title!=", "foo", -1, "title StringNotEqual foo"},
    {"file!<", "/a", -1, "file DoesNotStartWith /a"},
    {"guid", "x", -1, "guid Contains x"},
    {"title>>", "foo", -1, "error: Invalid operator to use with title"},
    {"title<<", "foo", -1, "error: Invalid operator to use with title"},
    // Tags compare by id unless counted.
    {"genre!", "Drama", -1, "genre NotTaggedWithId Drama"},
    {"genre", "12", -1, "genre TaggedWithId 12"},
    {"genre>", "Drama", -1, "error: Invalid operator to use with tags"},
    {"count(genre)>", "2", -1, "count(genre) GreaterThanOrEqual 2"},
    {"count(show.genre)", "2", 4, "show:count(genre) Equal 2"},
    {"sum(year)", "1", -1, "error: Invalid field function: sum"},
    {"Count(year)", "1", -1, "error: Invalid field used: Count(year)"},
    // Lists.
    {"id", "1,2,3", -1, "id In 1,2,3"},
    {"id!", "1,2", -1, "or(id NotEqual 1, id NotEqual 2)"},
    {"year", "1990,2000", -1, "or(year Equal 1990, year Equal 2000)"},
    {"title", "a,,b", -1, "or(title Contains a, title Contains , title Contains b)"},
    {"title", "", -1, "title Contains "},
    // Types.
    {"show.title", "x", 4, "show:title Contains x"},
    {"Show.title", "x", 4, "show:title Contains x"},
    {"nothing.title", "x", 4, "title Contains x"},
    {"collection", "5", 4, "show:collection TaggedWithId 5"},
    {"collection", "5", 10, "artist:collection TaggedWithId 5"},
    {"album.collection", "5", 10, "artist:collection TaggedWithId 5"},
    {"album.collection", "5", 1, "album:collection TaggedWithId 5"},
    {"mood", "5", 1, "track:mood TaggedWithId 5"},
    // Values the parser decodes, and those it keeps.
    {"studio", "A%20B", -1, "studio Equal A B"},
    {"contentRating", "PG%2D13", -1, "contentRating Equal PG-13"},
    {"title", "A%20B", -1, "title Contains A%20B"},
    // Pseudo fields.
    {"unwatched", "1", -1, "viewCount Equal 0"},
    {"unwatchedLeaves", "1", -1, "unviewedLeafCount GreaterThanOrEqual 1"},
    {"duplicate", "1", -1, "1056 GreaterThanOrEqual 2"},
    // Times.
    {"addedAt>>", "-30d", -1, "addedAt GreaterThan -30d"},
    {"addedAt<", "2015-06-01", -1, "addedAt LessThanOrEqual 2015-06-01"},
    {"lastViewedAt>", "now", -1, "lastViewedAt GreaterThanOrEqual now"},
    {"resolution", "720", -1, "resolution Equal 720"},
    {"decade", "1990", -1, "decade Equal 1990"},
  };
  // EXPECT_EQ goes on after a failure, so one run reports every wrong row, each labelled with its
  // name and value.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, parseRule(c.name, c.value, c.leafType)) << c.name << "=" << c.value;
}

// A refusal names either the field or the value, and the exact text shows which check stopped the
// argument.
TEST_F(QueryParserTest, ArgumentsThatCannotBeConditionsAreRefused)
{
  const struct
  {
    const char* name;
    const char* value;
    // Holds the part that failed, not the whole argument: "show." loses its prefix and reports an
    // empty field name, and rating> with 7,x reports only x because the list is split before its
    // pieces are checked.
    const char* message;
  } cases[] = {
    {"", "x", "Invalid field used: "},
    {"=", "x", "Invalid field used: "},
    {"bogus", "x", "Invalid field used: bogus"},
    {"show.", "x", "Invalid field used: "},
    {"thumb", "x", "Invalid field used: thumb"}, // no column to test
    {"parentIndex", "1", "Invalid field used: parentIndex"},
    {"year", "abc", "Invalid value used: abc"},
    {"year", "", "Invalid value used: "},
    {"year", "1990; drop table tags", "Invalid value used: 1990; drop table tags"},
    {"rating>", "7,x", "Invalid value used: x"},
    {"count(genre)", "two", "Invalid value used: two"},
    {"addedAt>>", "-30x", "Invalid value used: -30x"},
    {"addedAt>>", "-30MB", "Invalid value used: -30MB"},
    {"addedAt", "2015-13-45", "Invalid value used: 2015-13-45"},
    {"addedAt", "yesterday", "Invalid value used: yesterday"},
    {"addedAt", "-99999999999y", "Invalid value used: -99999999999y"},
    {"decade", "199x", "Invalid value used: 199x"},
    {"resolution", "huge", "Invalid value used: huge"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string("error: ") + c.message, parseRule(c.name, c.value)) << c.name << "=" << c.value;
}

// Neighbouring conditions are joined by an implied and, which binds before or: 1 or 2 3 reads as
// or(1, and(2, 3)). Push and pop override that order. Errors are recorded beside whatever tree
// could still be built, so a row can expect both.
TEST_F(QueryParserTest, TheGrammarOfRequestArguments)
{
  const struct
  {
    const char* what;
    std::vector<HttpHeader> args;
    // The tree, then " | ", then the errors. A row that ends in " | " therefore demands that
    // nothing was recorded, as with the unmatched pop, which stops the parse silently and leaves
    // year unread.
    const char* expected;
  } cases[] = {
    {"implicit and", Args({{"title", "foo"}, {"year>", "1990"}}),
     "and(title Contains foo, year GreaterThanOrEqual 1990) | "},
    {"a run of one operator is flat", Args({{"year", "1"}, {"year", "2"}, {"year", "3"}}),
     "and(year Equal 1, year Equal 2, year Equal 3) | "},
    {"and binds more strongly than or", Args({{"year", "1"}, {"or", "1"}, {"year", "2"}, {"year", "3"}}),
     "or(year Equal 1, and(year Equal 2, year Equal 3)) | "},
    {"a group on the right stays",
     Args({{"year", "1"}, {"push", "1"}, {"year", "2"}, {"year", "3"}, {"pop", "1"}}),
     "and(year Equal 1, and(year Equal 2, year Equal 3)) | "},
    {"a group on the left is flattened",
     Args({{"push", "1"}, {"year", "1"}, {"year", "2"}, {"pop", "1"}, {"year", "3"}}),
     "and(year Equal 1, year Equal 2, year Equal 3) | "},
    {"a list joins an or run",
     Args({{"year", "1,2"}, {"or", "1"}, {"year", "3"}}), "or(year Equal 1, year Equal 2, year Equal 3) | "},
    {"an or inside an and", Args({{"title", "a"}, {"push", "1"}, {"year", "1"}, {"or", "1"}, {"year", "2"},
                                  {"pop", "1"}}),
     "and(title Contains a, or(year Equal 1, year Equal 2)) | "},
    {"no arguments", {}, "none | "},
    {"a leading or ends the parse", Args({{"or", "1"}, {"title", "foo"}}), "none | field or"},
    // The failed operand is left out instead of joining title with itself.
    {"two operator words in a row", Args({{"title", "foo"}, {"and", "1"}, {"and", "1"}, {"year", "1990"}}),
     "title Contains foo | field and"},
    {"a group without pop", Args({{"push", "1"}, {"title", "foo"}, {"or", "1"}, {"year", "1990"}}),
     "or(title Contains foo, year Equal 1990) | mismatch eof expected pop"},
    {"a pop without push ends the parse", Args({{"title", "foo"}, {"pop", "1"}, {"year", "1990"}}),
     "title Contains foo | "},
    {"a bad argument is dropped first and joins nothing",
     Args({{"title", "foo"}, {"bogus", "1"}, {"or", "1"}, {"year", "1990"}}),
     "or(title Contains foo, year Equal 1990) | field bogus"},
    {"a bad value is dropped like a bad field", Args({{"year", "abc"}, {"title", "x"}}),
     "title Contains x | field year"},
    {"bad operators, numbers and dates are recorded, not thrown",
     Args({{"title>>", "x"}, {"genre<", "1"}, {"rating", "7,five"}, {"addedAt", "2015-13-45"},
           {"lastViewedAt>>", "-3fortnights"}, {"year", "1990"}}),
     "year Equal 1990 | field title>>; field genre<; field rating; field addedAt; field lastViewedAt>>"},
    {"pop then and where a condition belongs", Args({{"pop", "1"}, {"and", "1"}, {"title", "foo"}}),
     "title Contains foo | field pop"},
    {"a trailing operator", Args({{"title", "foo"}, {"or", "1"}}), "title Contains foo | field eof"},
    // The pop is taken for the group's first operand; the group then runs to the end.
    {"an empty group", Args({{"push", "1"}, {"pop", "1"}, {"title", "foo"}}),
     "title Contains foo | field pop; mismatch eof expected pop"},
    {"a lone push", Args({{"push", "1"}}), "none | field eof; mismatch eof expected pop"},
    {"collection follows the result type", Args({{"collection", "5"}}), "show:collection TaggedWithId 5 | "},
  };
  // The result type 2 is what gives the last row its show: prefix.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, parse(c.args, 2)) << c.what;
}

TEST_F(QueryParserTest, TagNamesResolveToIdsAndMissingOnesAreCreatedOnlyWhenAsked)
{
  // Drama exists twice, under types 1 and 4, so a lookup by name alone could return 14. Genre has
  // to find 12, the one of type 1.
  run("insert into tags (id, tag, tag_type) values (12, 'Drama', 1), (13, 'Sci-Fi & Fantasy', 1), "
      "(14, 'Drama', 4)");
  // The value is split at the comma and percent-decoded before the lookup, so the second piece is
  // sought as "Sci-Fi & Fantasy" and finds 13.
  EXPECT_EQ("or(genre TaggedWithId 12, genre TaggedWithId 13) | ",
            parse(Args({{"genre", "Drama,Sci-Fi%20%26%20Fantasy"}}), 1, true, false));
  // A name without a tag still yields a condition, with -1 as its id, when creation is off. The
  // next check makes sure no row was inserted for it.
  EXPECT_EQ("genre TaggedWithId -1 | ", parse(Args({{"genre", "Western"}}), 1, true, false));
  EXPECT_EQ("none", value("select id from tags where tag='Western'"));
  // A count is a number, never a name.
  EXPECT_EQ("count(genre) GreaterThanOrEqual 2 | ", parse(Args({{"count(genre)>", "2"}}), 1, true, true));

  // Parsing comes first because it inserts the tag. The database picks the id, so the expected
  // text can only be built after reading it back.
  const std::string created = parse(Args({{"director!", "Ann"}}), 1, true, true);
  const std::string id = value("select id from tags where tag='Ann' and tag_type=4");
  ASSERT_NE("none", id);
  EXPECT_EQ("director NotTaggedWithId " + id + " | ", created);
  // The trial before parsing touched nothing: one tag made, not two.
  EXPECT_EQ("1", value("select count(*) from tags where tag='Ann'"));
}

// The & separates the children of the outer and, and | separates the alternatives within each.
// Every part gets its own or, even with one condition, so year=1990 becomes or(year Equal 1990).
TEST_F(QueryParserTest, FiltersAreTwoLevelsOfCompositesWithTagsCreated)
{
  run("insert into tags (id, tag, tag_type) values (12, 'Drama', 1)");
  RulePtr rule = Rule::ParseFilter(db, "genre=Drama|genre=Comedy&year=1990");
  // ParseFilter takes no creation flag, yet Comedy must exist afterwards: filters create missing
  // tags by themselves, while Drama keeps its id 12.
  const std::string comedy = value("select id from tags where tag='Comedy' and tag_type=1");
  ASSERT_NE("none", comedy);
  EXPECT_EQ("and(or(genre TaggedWithId 12, genre TaggedWithId " + comedy + "), or(year Equal 1990))",
            Describe(rule));

  // A piece without exactly one = adds no condition, but its empty or stays in the tree. The same
  // holds for x==y below.
  EXPECT_EQ("and(or())", Describe(Rule::ParseFilter(db, "junk")));
  EXPECT_EQ("and(or(studio Equal A B), or())", Describe(Rule::ParseFilter(db, "studio=A%20B&x==y")));
  // An unknown or empty field name throws here, where Query::parse would record an error and carry
  // on.
  EXPECT_THROW(Rule::ParseFilter(db, "year=1990&bogus=1"), std::runtime_error);
  EXPECT_THROW(Rule::ParseFilter(db, "=1"), std::runtime_error);
}

TEST_F(QueryParserTest, HostileArgumentListsAreBoundedAndNeverThrow)
{
  // A long run of one operator is one flat composite (no deep tree to walk
  // or free).
  std::vector<HttpHeader> many;
  // Gives year 0 or year 1 or and so on, 100000 operands each followed by an or, so the list ends
  // on an operator until the last argument is added.
  for (int i = 0; i < 100000; ++i)
  {
    many.emplace_back("year", std::to_string(i));
    many.emplace_back("or", "1");
  }
  // This value is no number, so the argument is dropped before the grammar runs. The final or is
  // then left without an operand, which explains the two errors, year and then eof, and the count
  // of exactly 100000 rules.
  many.emplace_back("year", "x");
  Query query;
  ASSERT_NO_THROW(query.parse(db, many, false, false));
  // Gives null if the rule is missing or is a single condition, and the assertion below stops the
  // test before top is dereferenced.
  auto top = std::dynamic_pointer_cast<RuleComposite>(query.rule);
  ASSERT_TRUE(top);
  EXPECT_EQ(100000u, top->rules.size());
  EXPECT_EQ("field year; field eof", DescribeErrors(query.parserErrors));

  // Groups nest only so deep; what lies below is refused, not recursed into.
  std::vector<HttpHeader> deep;
  // There is no pop at all, so each group that was opened adds a mismatch error of its own.
  for (int i = 0; i < 100000; ++i)
    deep.emplace_back("push", "1");
  deep.emplace_back("title", "x");
  Query nested;
  ASSERT_NO_THROW(nested.parse(db, deep, false, false));
  EXPECT_EQ("none", Describe(nested.rule));
  // One error for the push refused beyond the limit, plus one for each of the kMaxGroupDepth
  // groups left open. It must be an ASSERT, since front() and back() below are undefined on an
  // empty vector.
  ASSERT_EQ(static_cast<std::size_t>(RecursiveDescentParser::kMaxGroupDepth + 1), nested.parserErrors.size());
  EXPECT_EQ("field push", DescribeErrors({nested.parserErrors.front()}));
  // The mismatch names push rather than eof because the parser stopped at the refused pushes and
  // never read to the end of the list.
  EXPECT_EQ("mismatch push expected pop", DescribeErrors({nested.parserErrors.back()}));

  // Exactly at the limit the innermost condition is still read. Only the missing pops are
  // reported, one for each group, without the extra error seen above, which pins the boundary from
  // both sides.
  std::vector<HttpHeader> legal;
  for (int i = 0; i < RecursiveDescentParser::kMaxGroupDepth; ++i)
    legal.emplace_back("push", "1");
  legal.emplace_back("title", "x");
  Query deepest;
  deepest.parse(db, legal, false, false);
  EXPECT_EQ("title Contains x", Describe(deepest.rule));
  EXPECT_EQ(static_cast<std::size_t>(RecursiveDescentParser::kMaxGroupDepth), deepest.parserErrors.size());

  // A name of a hundred thousand characters is one more unknown field.
  EXPECT_EQ("none | field count(" + std::string(100000, 'a'),
            parse({HttpHeader("count(" + std::string(100000, 'a'), "1")}).substr(0, 19 + 100000));
}
