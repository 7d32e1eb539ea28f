// Generated query strings of every column type, operator and shape: read,
// written back and read again they give the same query, and the SQL they
// emit runs against the library template filled with a few hundred items.
// Random and mutated strings never throw out of the parser, never stop the
// emitters, and never give SQL that does not run.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "HTTP/RequestHandler.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterQueryString.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "tests/Library/MediaWizard/QueryLibraryFixture.h"
#include "tests/Library/MediaWizard/QueryStringGenerator.h"
#include "tests/Library/MediaWizard/QueryText.h"

namespace
{
// Passed to both Sql and run, so a relative value such as "-30d" resolves against one fixed
// instant and two emitted texts can be compared whatever the clock says.
const time_t kNow = 1719835200; // 2024-07-01 12:00:00 UTC
// Both generator loops index this with i % 8, so the 8 must change along with the number of
// entries. 2400 rounds give 300 queries for each type.
const int kResultTypes[] = {1, 2, 3, 4, 8, 9, 10, 13};

// Uses a fresh emitter for each call, so nothing of an earlier query can remain in the text.
std::string QueryString(Query& query)
{
  QueryEmitterQueryString emitter;
  query.emit(emitter);
  return emitter.getQueryString();
}

// Joins all five clauses with "|" so that one string comparison covers them and a difference shows
// which clause moved. The text serves comparison and failure messages; execution goes through run.
std::string Sql(Query& query)
{
  QueryEmitterSQL emitter(1, QuerySchemaPtr());
  emitter.setCurrentTime(kNow);
  query.emit(emitter);
  return emitter.getCondition() + "|" + emitter.getOrder() + "|" + emitter.getLimit() + "|" + emitter.getOffset() +
         "|" + emitter.getGroup();
}

// What a set of queries used: operators, column types, nesting and clauses.
struct Coverage
{
  // Sets, because the test compares them whole with the expected values: a missing value fails,
  // and so does an unexpected one.
  std::set<int> operators, columnTypes;
  int deepestGroup = 0, sorts = 0, limits = 0, groups = 0, offsets = 0;

  // Each clause counter grows by at most one per query: three sort keys in one query still add 1
  // to sorts.
  void add(const Query& query)
  {
    add(query.rule, 0);
    sorts += !query.orders.empty();
    limits += !query.limits.empty();
    groups += !query.groups.empty();
    offsets += query.skip != nullptr;
  }

  // Walks the tree recursively. A composite at the root counts as depth 1 and one directly inside
  // it as 2; leaves do not deepen the count. A null rule matches neither cast and adds nothing.
  void add(const RulePtr& rule, int depth)
  {
    if (auto leaf = std::dynamic_pointer_cast<RuleLeaf>(rule))
    {
      operators.insert(leaf->op.value);
      columnTypes.insert(QueryEmitter::LibraryFieldType(leaf->field));
    }
    else if (auto composite = std::dynamic_pointer_cast<RuleComposite>(rule))
    {
      deepestGroup = std::max(deepestGroup, depth + 1);
      for (const RulePtr& child : composite->rules)
        add(child, depth + 1);
    }
  }
};

class QueryRoundTripTest : public zarn_test::QueryLibraryTest
{
protected:
  // Condition errors stay in the query's parserErrors for the caller to check, while undecodable
  // text or a bad clause throws. The source is set here because ReadQueryString fills in only the
  // media type.
  QueryPtr read(const std::string& text, int type)
  {
    QueryPtr query = zarn_test::ReadQueryString(db, text, type);
    query->source = SectionOfType(type);
    return query;
  }
};
} // namespace

// Checks run from cause to effect: clean parse, same tree, same text when written again, same SQL,
// and only then execution. The fixed seed brings a failing string back on the next run.
TEST_F(QueryRoundTripTest, GeneratedQueriesReadBackAsTheyWereAndTheirSqlRuns)
{
  zarn_test::QueryStringGenerator generator(20240701);
  int rowsSeen = 0;
  Coverage coverage;
  for (int i = 0; i < 2400; ++i)
  {
    const int type = kResultTypes[i % 8];
    const std::string text = generator.next(type);
    SCOPED_TRACE(text + " (type " + std::to_string(type) + ")");

    QueryPtr first = read(text, type);
    ASSERT_EQ("", zarn_test::DescribeErrors(first->parserErrors));
    coverage.add(*first);
    const std::string written = QueryString(*first);
    QueryPtr second = read(written, type);
    ASSERT_EQ("", zarn_test::DescribeErrors(second->parserErrors)) << written;
    ASSERT_EQ(zarn_test::DescribeQuery(*first), zarn_test::DescribeQuery(*second)) << written;
    // Writing must reach a fixed point after one pass: the second query has to give exactly the
    // string it was read from.
    ASSERT_EQ(written, QueryString(*second));
    ASSERT_EQ(Sql(*first), Sql(*second));

    // Caught here so the failure message can show the SQL along with the database's complaint.
    try
    {
      rowsSeen += static_cast<int>(run(*first, kNow).size());
    }
    catch (const std::exception& e)
    {
      FAIL() << Sql(*first) << "\n" << e.what();
    }
  }
  // The queries select something: the library is not left unread.
  EXPECT_GT(rowsSeen, 10000);
  // Every operator a request can give (all but the by-name tag tests, which
  // only code builds), every column type, groups in groups, and each clause.
  EXPECT_EQ(std::set<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19}), coverage.operators);
  EXPECT_EQ(std::set<int>({0, 1, 2, 3, 5}), coverage.columnTypes);
  EXPECT_GE(coverage.deepestGroup, 4);
  // The floors sit well below what the generator's percentages give over 2400 queries: about 1200
  // sorts, 720 limits, 360 groups and 480 offsets.
  EXPECT_GT(coverage.sorts, 500);
  EXPECT_GT(coverage.limits, 300);
  EXPECT_GT(coverage.groups, 150);
  EXPECT_GT(coverage.offsets, 150);
}

// A string may be refused by the decoding or by the read. Once a query exists, though, both
// emitters and the SQL must work, even if its conditions left parser errors.
TEST_F(QueryRoundTripTest, RandomAndMutatedStringsNeverBreakParsingOrSql)
{
  zarn_test::QueryStringGenerator generator(7);
  int decoded = 0, withConditions = 0;
  std::chrono::steady_clock::duration slowest{};
  for (int i = 0; i < 10000; ++i)
  {
    const int type = kResultTypes[i % 8];
    const std::string text = generator.hostile(type);
    SCOPED_TRACE(text);

    std::vector<HttpHeader> args;
    // Decoded here as well as inside read, so that refusals by the request decoding are told apart
    // from bad clauses and do not count as decoded.
    if (text.empty() || !RequestHandler::ParseArguments(text, args, true))
      continue;
    ++decoded;
    QueryPtr query;
    try
    {
      query = read(text, type);
    }
    catch (const std::exception&)
    {
      // A bad sort, group, limit or offset: refused before any condition.
      continue;
    }
    if (query->rule)
      ++withConditions;

    // The clock covers running and writing but not parsing, and the slowest single query is what
    // counts.
    const auto start = std::chrono::steady_clock::now();
    try
    {
      run(*query, kNow);
      QueryString(*query);
    }
    catch (const std::exception& e)
    {
      FAIL() << Sql(*query) << "\n" << e.what();
    }
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
  }
  // These floors keep the test from passing merely because nearly every string was refused.
  EXPECT_GT(decoded, 3000);
  EXPECT_GT(withConditions, 2000);
  EXPECT_LT(slowest, std::chrono::seconds(2));
}

TEST_F(QueryRoundTripTest, ConditionsSelectTheItemsTheySay)
{
  const struct
  {
    // "year>=2000" splits at the bare "=" into name "year>" and value 2000, meaning at least 2000;
    // "year<<=1960" means strictly below. An exact title match needs "%3D", which decodes to a
    // second "=".
    const char* text;
    int type;
    const char* sql;
  } cases[] = {
    {"genre=100&year>=2000", 1, "select count(*) from metadata_items join taggings on taggings.metadata_item_id="
                                "metadata_items.id where metadata_type=1 and tag_id=100 and year>=2000"},
    {"title%3D=Movie%2010", 1, "select count(*) from metadata_items where title='Movie 10'"},
    {"title=Am%C3%A9lie", 1, "select count(*) from metadata_items where metadata_type=1 and title like '%lie'"},
    {"title=amelie", 1, "select count(*) from metadata_items where metadata_type=1 and title like '%lie'"},
    {"show.title=Show%201", 4, "select count(*) from metadata_items where metadata_type=4 and parent_id in (select "
                              "id from metadata_items where parent_id=(select id from metadata_items where "
                              "title='Show 1'))"},
    {"viewCount=0", 1, "select count(*) from metadata_items where metadata_type=1 and guid not in (select guid from "
                       "metadata_item_settings where view_count>0)"},
    {"decade=1990", 1, "select count(*) from metadata_items where metadata_type=1 and year between 1990 and 1999"},
    {"audioLanguage=fr", 1, "select count(distinct metadata_item_id) from media_streams join media_items on "
                            "media_items.id=media_streams.media_item_id where media_items.metadata_item_id<=120 and "
                            "stream_type_id=2 and language='fre'"},
    {"addedAt>>=2024-03-01&addedAt<<=2024-04-01", 1,
     "select count(*) from metadata_items where metadata_type=1 and added_at>'2024-03-01 00:00:00' and "
     "added_at<'2024-04-01 00:00:00'"},
    {"id=1%2C2%2C3&or=1&id=119", 1, "select 4"},
    {"studio=Studio%2520B&or=1&push=1&year<<=1960&rating>=8&pop=1", 1,
     "select count(*) from metadata_items where metadata_type=1 and (studio='Studio B' or (year<1960 and "
     "rating>=8))"},
    {"unviewedLeafCount>=14", 2, "select 6"},
    {"unviewedLeafCount>=15", 2, "select 0"},
  };
  for (const auto& c : cases)
  {
    QueryPtr query = read(c.text, c.type);
    ASSERT_EQ("", zarn_test::DescribeErrors(query->parserErrors)) << c.text;
    // The hand-written SQL is an independent count, so the emitter is not checked against itself.
    // EXPECT lets the remaining cases run after a mismatch.
    EXPECT_EQ(value(c.sql), std::to_string(run(*query, kNow).size())) << c.text;
  }
}
