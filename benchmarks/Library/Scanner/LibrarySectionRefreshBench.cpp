// Refreshing a movie section of 2,000 provisional movies through the
// stand-in server's metadata agents: LibrarySection::refreshMetadata with
// force, as `--refresh --force -c` runs it, one task per movie on
// g_refreshPool (up to four at once). Each movie is searched for, adopts the
// catalogue's identity (settings and views follow, one transaction with the
// row's save and a change stamp) and asks for its update.
//
// Variants: Refresh_1Thread bounds the pool to one thread (as a movie
// section that refreshes while it scans does), Refresh_4Threads leaves four.
// Counters: items per second; agent requests per item (search and update:
// at most 2); all requests per item (with change stamps and notices).
//
// The refresh tasks open the process-wide library database, so this
// benchmark keeps one library for the whole process; run it on its own
// (--benchmark_filter=Refresh) when an earlier benchmark opened another.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"
#include "Library/Database/Database.h"
#include "Library/Database/LibraryDatabaseConfig.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ServerNotifications.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace
{
// ZARN_REFRESH_BENCH_MOVIES overrides the count for a quick look.
const int kMovies = [] {
  const char* text = std::getenv("ZARN_REFRESH_BENCH_MOVIES");
  return text && std::atoi(text) > 0 ? std::atoi(text) : 2000;
}();

std::string Title(int i)
{
  char text[32];
  std::snprintf(text, sizeof(text), "Film Number %04d", i);
  return text;
}

// The sandbox lives as long as the process: the refresh pool's threads keep
// the library configuration that opened its database there.
struct RefreshLibrary
{
  RefreshLibrary() : sandbox("")
  {
    curl_global_init(CURL_GLOBAL_ALL);
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db",
                                 sandbox.templatePath());
    std::string catalogue = "[";
    for (int i = 1; i <= kMovies; ++i)
      catalogue += std::string(i > 1 ? "," : "") + "{\"type\": 1, \"guid\": \"com.films://" + std::to_string(i) +
                   "?lang=en\", \"name\": \"" + Title(i) + "\", \"year\": 2000}";
    catalogue += "]";
    catalogueFile = files.write("catalogue.json", catalogue);
  }

  zarn_test::DatabaseSandbox sandbox;
  zarn_test::TempDir files;
  std::string catalogueFile;
};

RefreshLibrary& Library()
{
  static RefreshLibrary* library = new RefreshLibrary();
  return *library;
}

void FillSection(const Database& db)
{
  for (const char* table : {"metadata_items", "media_items", "media_parts", "metadata_item_settings", "library_sections"})
    *db.get() << std::string("delete from ") + table;
  *db.get() << "insert into library_sections (id, name, name_sort, section_type, agent, language) "
               "values (1, 'Films', 'Films', 1, 'com.films', 'en')";
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (int i = 1; i <= kMovies; ++i)
    {
      const std::string id = std::to_string(i);
      const std::string title = Title(i);
      std::string hints = "name=" + title + "&year=2000";
      for (std::string::size_type at = hints.find(' '); at != std::string::npos; at = hints.find(' '))
        hints.replace(at, 1, "%20");
      *db.get() << "insert into metadata_items (id, library_section_id, metadata_type, guid, title, `index`) "
                   "values (" + id + ", 1, 1, 'local://" + id + "', '" + title + "', 1)";
      *db.get() << "insert into media_items (id, metadata_item_id, library_section_id, hints) values (" + id +
                     ", " + id + ", 1, '" + hints + "')";
      *db.get() << "insert into media_parts (id, media_item_id, file, hash) values (" + id + ", " + id +
                     ", '/films/" + title + ".mkv', 'h" + id + "')";
    }
  });
}

void RunRefresh(benchmark::State& state, std::size_t threads)
{
  RefreshLibrary& library = Library();
  Database db;
  if (LibraryDatabaseConfig::Get()->fullPath().rfind(library.sandbox.supportDir(), 0) != 0)
  {
    state.SkipWithError("an earlier benchmark opened another library database; run with --benchmark_filter=Refresh");
    return;
  }
  std::unique_ptr<zarn_test::StandInServer> server;
  for (int attempt = 0; attempt < 20 && !server; ++attempt)
  {
    try
    {
      server = std::make_unique<zarn_test::StandInServer>("", 0, library.catalogueFile);
    }
    catch (const std::exception&)
    {
    }
  }
  if (!server)
  {
    state.SkipWithError("the stand-in server did not start");
    return;
  }
  g_refreshPool.resize(0, threads);

  std::size_t agentRequests = 0;
  std::size_t allRequests = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    FillSection(db);
    LibrarySectionPtr section = LibrarySection::Find(db, 1);
    const std::size_t before = server->requests().size();
    const std::size_t agentBefore =
      server->requestsTo("/system/agents/search").size() + server->requestsTo("/system/agents/update").size();
    state.ResumeTiming();

    section->refreshMetadata(db, true);

    state.PauseTiming();
    COCOA_DrainMessages();
    allRequests += server->requests().size() - before;
    agentRequests += server->requestsTo("/system/agents/search").size() +
                     server->requestsTo("/system/agents/update").size() - agentBefore;
    state.ResumeTiming();
  }
  g_refreshPool.resize(0, 4);
  const double items = static_cast<double>(state.iterations()) * kMovies;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["agent requests/item"] = static_cast<double>(agentRequests) / items;
  state.counters["requests/item"] = static_cast<double>(allRequests) / items;
  state.counters["items/s"] = benchmark::Counter(items, benchmark::Counter::kIsRate);
}

void BM_Refresh_1Thread(benchmark::State& state)
{
  RunRefresh(state, 1);
}

void BM_Refresh_4Threads(benchmark::State& state)
{
  RunRefresh(state, 4);
}
} // namespace

BENCHMARK(BM_Refresh_1Thread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Refresh_4Threads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
