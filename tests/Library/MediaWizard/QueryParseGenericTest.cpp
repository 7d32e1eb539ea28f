// Queries over a source described by a schema: sort, limit, group and
// conditions from a map of arguments, and the SQL they emit through the
// schema, run against a table of the library database.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterQueryString.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MediaWizard/QuerySchema.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/Library/MediaWizard/QueryText.h"
#include "tests/support/TestSupport.h"

namespace
{
// The tags table as a source: its name is searched as text, its type and id
// are numbers, its creation time a time.
// Fields are numbered from 501 so that no library field name stands in for
// them in the test's texts.
class TagSchema : public QuerySchema
{
public:
  int lookupField(const std::string& name) const override
  {
    for (int field = 501; field <= 504; ++field)
      if (fieldName(field) == name)
        return field;
    return -1;
  }
  QueryEmitterColumnType::Enum getFieldType(int field) const override
  {
    switch (field)
    {
    case 501: return QueryEmitterColumnType::String;
    case 503: return QueryEmitterColumnType::Timestamp;
    default: return QueryEmitterColumnType::Integer;
    }
  }
  std::string fieldName(int field) const override
  {
    static const char* const kNames[] = {"title", "year", "addedAt", "genre"};
    return field >= 501 && field <= 504 ? kNames[field - 501] : "";
  }
  bool isSubstringField(int field) const override { return field == 501; }
  std::string computeTable(int, int) const override { return "tags"; }
  std::string computeColumn(int field) const override
  {
    static const char* const kColumns[] = {"tag", "tag_type", "created_at", "id"};
    return kColumns[field - 501];
  }
};

std::string Parsed(const std::map<std::string, std::string>& args)
{
  QueryPtr query = Query::ParseGeneric(std::make_shared<TagSchema>(), args);
  return query ? zarn_test::DescribeQuery(*query) : "none";
}
} // namespace

TEST(QueryParseGenericTest, SortsLimitsGroupsAndConditions)
{
  const struct
  {
    std::map<std::string, std::string> args;
    const char* expected;
  } cases[] = {
    {{{"sort", "title:desc,year"}}, "rule and(); sort -1:501 desc; sort -1:502"},
    {{{"sort", "title:DESC"}}, "rule and(); sort -1:501"},
    {{{"year>", "1990"}}, "rule and(or(502 GreaterThanOrEqual 1990))"},
    {{{"year<", "1990"}}, "rule and(or(502 LessThanOrEqual 1990))"},
    {{{"year!", "1990"}}, "rule and(or(502 NotEqual 1990))"},
    {{{"year", "1990"}}, "rule and(or(502 Equal 1990))"},
    {{{"year%3E", "1990"}}, "rule and(or(502 GreaterThanOrEqual 1990))"},
    {{{"title", "foo"}}, "rule and(or(501 Contains foo))"},
    {{{"title!", "foo"}}, "rule and(or(501 DoesNotContain foo))"},
    {{{"title<", "foo"}}, "rule and(or(501 StartsWith foo))"},
    {{{"title>", "foo"}}, "rule and(or(501 EndsWith foo))"},
    {{{"genre", "1,2"}}, "rule and(or(504 Equal 1, 504 Equal 2))"},
    {{{"title", "a%20b"}, {"year", "1"}}, "rule and(or(501 Contains a b), or(502 Equal 1))"},
    {{}, "rule and()"},
    {{{"limit", "10"}, {"group", "year,genre"}}, "rule and(); limit 10 0; group -1:502; group -1:504"},
    // Anything unknown anywhere gives no query at all.
    {{{"sort", "title,bogus"}}, "none"},
    {{{"group", "bogus"}}, "none"},
    {{{"bogus", "1"}, {"year", "1"}}, "none"},
    // A name that is only an operator, an operator nothing reads, and a value
    // a field cannot take are refused the same way.
    {{{"", "1"}}, "none"},
    {{{">", "1"}}, "none"},
    {{{"year_", "1"}}, "none"},
    {{{"year", "abc"}}, "none"},
    {{{"addedAt>", "-3x"}}, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Parsed(c.args)) << (c.args.empty() ? "" : c.args.begin()->first);

  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Query: Invalid field for sort: bogus"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Query: Invalid field for group: bogus"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Query: Invalid field used: bogus"));
  EXPECT_THROW(Parsed({{"limit", "ten"}}), boost::bad_lexical_cast);
}

namespace
{
class QuerySchemaSqlTest : public zarn_test::MediaLibraryTest
{
};
} // namespace

TEST_F(QuerySchemaSqlTest, TheSchemaNamesTheColumnsAndTheSqlRuns)
{
  run("insert into tags (id, tag, tag_type, created_at) values (1, 'Drama', 1, '2020-01-01 00:00:00'), "
      "(2, 'Dramedy', 1, '2021-01-01 00:00:00'), (3, 'Comedy', 1, '2022-01-01 00:00:00'), "
      "(4, 'Ann', 4, '2023-01-01 00:00:00')");
  QueryPtr query = Query::ParseGeneric(std::make_shared<TagSchema>(), {{"title<", "Dram"},
                                                                        {"year", "1,4"},
                                                                        {"addedAt>", "2020-06-01"},
                                                                        {"sort", "addedAt:desc"},
                                                                        {"limit", "5"}});
  ASSERT_TRUE(query);
  QueryEmitterSQL emitter(1, query->schema);
  query->emit(emitter);
  // The arguments come in the map's order: addedAt, title, year.
  EXPECT_EQ("(tags.created_at>='2020-06-01 00:00:00' and tags.tag LIKE 'Dram%' and "
            "(tags.tag_type=1 or tags.tag_type=4)) ",
            emitter.getCondition());
  EXPECT_EQ(" order by tags.created_at desc", emitter.getOrder());
  EXPECT_EQ("2", value("select group_concat(id) from (select id from tags where " + emitter.getCondition() +
                       emitter.getOrder() + emitter.getLimit() + ")"));

  QueryEmitterQueryString text(query->schema);
  query->emit(text);
  EXPECT_EQ("addedAt>=2020-06-01&title<=Dram&push=1&year=1&or=1&year=4&pop=1", text.getCondition());
  EXPECT_EQ("sort=addedAt:desc&limit=5", text.getOrder() + "&" + text.getLimit());
}
