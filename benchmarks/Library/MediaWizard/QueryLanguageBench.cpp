// A typical section filter (five conditions, one sort, a limit) through the
// query language, per query:
//
// - BM_ParseSectionFilter: request arguments into a Query (Query::parse, the
//   sort and the limit).
// - BM_EmitSql and BM_EmitQueryString: a parsed query into SQL fragments and
//   back into a query string.
// - BM_ParseAndEmitSql: both steps, what a browsing request pays.
// - BM_HandWrittenSql: the same condition text put together by StringFormat
//   with the values already checked: the floor for building the text.
// - BM_SqlitePrepare: SQLite preparing the finished statement, which every
//   query pays after the emitter; the emitter should stay well below it.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/SqliteSession.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterQueryString.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "tests/support/DatabaseSandbox.h"

namespace
{
const time_t kNow = 1719835200;

const std::vector<HttpHeader>& SectionFilter()
{
  static const std::vector<HttpHeader> args = {{"title", "Star"},
                                               {"year>", "1990"},
                                               {"genre", "12"},
                                               {"addedAt>>", "-30d"},
                                               {"contentRating!", "R"}};
  return args;
}

// The library template in a private folder, opened the way tests open it.
class Library
{
public:
  Library()
  {
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db",
                                 m_sandbox.templatePath());
    m_db = std::make_unique<Database>();
  }
  const Database& db() const { return *m_db; }

private:
  zarn_test::DatabaseSandbox m_sandbox{""};
  std::unique_ptr<Database> m_db;
};

QueryPtr Parse(const Database& db)
{
  auto query = std::make_shared<Query>(1);
  query->mediaType = 1;
  query->parse(db, SectionFilter(), false, false);
  QueryOrder::ParseList("titleSort:desc", query->orders);
  query->limits.push_back(std::make_shared<QueryLimit>(50, RuleUnit::Items));
  return query;
}

std::string Statement(Query& query)
{
  QueryEmitterSQL emitter(1, QuerySchemaPtr());
  emitter.setCurrentTime(kNow);
  query.emit(emitter);
  return "select distinct(metadata_items.id) from metadata_items where " + emitter.getCondition() +
         emitter.getOrder() + emitter.getLimit();
}
} // namespace

static void BM_ParseSectionFilter(benchmark::State& state)
{
  Library library;
  for (auto _ : state)
    benchmark::DoNotOptimize(Parse(library.db()));
}
BENCHMARK(BM_ParseSectionFilter);

static void BM_EmitSql(benchmark::State& state)
{
  Library library;
  QueryPtr query = Parse(library.db());
  for (auto _ : state)
  {
    QueryEmitterSQL emitter(1, QuerySchemaPtr());
    emitter.setCurrentTime(kNow);
    query->emit(emitter);
    benchmark::DoNotOptimize(emitter.getCondition());
  }
}
BENCHMARK(BM_EmitSql);

static void BM_EmitQueryString(benchmark::State& state)
{
  Library library;
  QueryPtr query = Parse(library.db());
  for (auto _ : state)
  {
    QueryEmitterQueryString emitter;
    query->emit(emitter);
    benchmark::DoNotOptimize(emitter.getQueryString());
  }
}
BENCHMARK(BM_EmitQueryString);

static void BM_ParseAndEmitSql(benchmark::State& state)
{
  Library library;
  for (auto _ : state)
  {
    QueryPtr query = Parse(library.db());
    QueryEmitterSQL emitter(1, QuerySchemaPtr());
    emitter.setCurrentTime(kNow);
    query->emit(emitter);
    benchmark::DoNotOptimize(emitter.getCondition());
  }
}
BENCHMARK(BM_ParseAndEmitSql);

static void BM_HandWrittenSql(benchmark::State& state)
{
  const std::string since = Database::TimeString(Database::ToTm(kNow - 30 * 86400));
  for (auto _ : state)
  {
    std::string condition = StringFormat(
      "metadata_items.library_section_id=%d and (((metadata_items.title like '%s%%' or metadata_items.title like "
      "'%% %s%%') or (metadata_items.title_sort like '%s%%' or metadata_items.title_sort like '%% %s%%') or "
      "(metadata_items.original_title like '%s%%' or metadata_items.original_title like '%% %s%%')) and "
      "metadata_items.year>=%d and metadata_items.id in (select taggings.metadata_item_id from taggings join tags on "
      "tags.id=taggings.tag_id where tags.id='%d' and tags.tag_type=1) and metadata_items.added_at>'%s' and "
      "metadata_items.content_rating<>'%s') ",
      1, "Star", "Star", "Star", "Star", "Star", "Star", 1990, 12, since.c_str(), "R");
    benchmark::DoNotOptimize(condition);
  }
}
BENCHMARK(BM_HandWrittenSql);

static void BM_SqlitePrepare(benchmark::State& state)
{
  Library library;
  QueryPtr query = Parse(library.db());
  const std::string sql = Statement(*query);
  sqlite3* handle = SqliteHandle(*library.db().get());
  for (auto _ : state)
  {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      state.SkipWithError(sqlite3_errmsg(handle));
    sqlite3_finalize(statement);
  }
}
BENCHMARK(BM_SqlitePrepare);
