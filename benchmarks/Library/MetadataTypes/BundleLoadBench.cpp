// Loading 1,000 movie bundles of typical size (title, year, summary, studio,
// rating, dates, 3 genres, a director, 2 writers, 12 roles with photos, a
// country, a collection, 2 reviews, 8 chapters, a poster and an art image)
// through MetadataItem::load, beside parsing the same Info.xml files with
// libxml2 alone (xmlReadFile, then walking every element).
//
// BundleLoad_First loads into items that have nothing yet (every field, tag
// and image is written); BundleLoad_Again loads the same bundles a second
// time, when nothing changes and only refreshed_at is written. Every save
// takes a change stamp from the stand-in server, as in the program.
//
// The library is process-wide: run with --benchmark_filter=Bundle.

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <libxml/parser.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/LibraryDatabaseConfig.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Server/ServerNotifications.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;

namespace
{
// Serves as the highest movie id, since ids run from 1, and as the number of items reported per
// iteration.
const int kMovies = 1000;

// Builds the same text for the same number on every run. The remainders control how many movies
// share a tag: 40 studios, 300 directors, 500 writers, 100 collections. Movie 1 gets Studio 1,
// Director 1, Writers 1 and 8, and the date 2001-04-02. The day is 1 + i % 9, so it stays between
// 1 and 9 and fits after the fixed zero. The two writers always differ, being 7 apart modulo 500.
std::string Info(int i)
{
  const std::string n = std::to_string(i);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Movie><title>Film Number " + n +
                    "</title><year>2001</year><summary>A long summary of film " + n +
                    ", two sentences about what happens in it and to whom.</summary><studio>Studio " +
                    std::to_string(i % 40) +
                    "</studio><rating>7.3</rating><content_rating>PG-13</content_rating><tagline>Tag " + n +
                    "</tagline><originally_available_at>2001-04-0" + std::to_string(1 + i % 9) +
                    "</originally_available_at><genres><item>Drama</item><item>Genre " + std::to_string(i % 12) +
                    "</item><item>Thriller</item></genres><directors><item><name>Director " + std::to_string(i % 300) +
                    "</name></item></directors><writers><item>Writer " + std::to_string(i % 500) +
                    "</item><item>Writer " + std::to_string((i + 7) % 500) + "</item></writers><roles>";
  // Each movie takes the next block of 12 actors: movie 1 has 12 to 23, movie 2 has 24 to 35, and
  // movie 333 wraps from 3999 to 0. Over 1,000 movies that is 12,000 roles for 4,000 actors, so
  // each actor is in three movies.
  for (int r = 0; r < 12; ++r)
  {
    const std::string person = std::to_string((i * 12 + r) % 4000);
    xml += "<item><name>Actor " + person + "</name><role>Role " + std::to_string(r) +
           "</role><photo>https://img.invalid/p/" + person + ".jpg</photo></item>";
  }
  xml += "</roles><countries><item>Country " + std::to_string(i % 20) + "</item></countries><collections><item>"
         "Collection " + std::to_string(i % 100) + "</item></collections><reviews>"
         "<item><author>Critic A</author><text>Good " + n + ".</text><source>Paper</source></item>"
         "<item><author>Critic B</author><text>Fine " + n + ".</text><source>Site</source></item></reviews><chapters>";
  // Chapters join without gaps: the first spans 0 to 600000 and the eighth 4200000 to 4800000.
  for (int c = 0; c < 8; ++c)
    xml += "<item><title>Chapter " + std::to_string(c + 1) + "</title><start_time_offset>" +
           std::to_string(c * 600000) + "</start_time_offset><end_time_offset>" + std::to_string((c + 1) * 600000) +
           "</end_time_offset></item>";
  // The two media names must match the files FillLibrary puts in the posters and art folders.
  xml += "</chapters><posters><item media=\"poster.jpg\"/></posters><art><item media=\"art.jpg\"/></art></Movie>\n";
  return xml;
}

// Creates the folders first, because ofstream won't. The stream is a temporary, so the file is
// flushed and closed before the function returns.
void Put(const fs::path& path, const std::string& content)
{
  fs::create_directories(path.parent_path());
  std::ofstream(path.string(), std::ios::binary) << content;
}

struct BundleLibrary
{
  BundleLibrary() : sandbox("")
  {
    curl_global_init(CURL_GLOBAL_ALL);
    fs::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db", sandbox.templatePath());
  }

  zarn_test::DatabaseSandbox sandbox;
  // Paths of the Info.xml files, rebuilt by each FillLibrary call and read by the parse benchmark.
  std::vector<std::string> infoFiles;
};

BundleLibrary& Library()
{
  static BundleLibrary* library = new BundleLibrary();
  return *library;
}

// Returns the library to bare rows, so a load finds no tags or fields from an earlier run, and
// returns the items in id order. The bundles on disk are kept between calls.
std::vector<MetadataItemPtr> FillLibrary(const Database& db, BundleLibrary& library)
{
  for (const char* table : {"metadata_items", "taggings", "tags", "library_sections"})
    *db.get() << std::string("delete from ") + table;
  *db.get() << "insert into library_sections (id, name, name_sort, section_type, agent, language) "
               "values (1, 'Films', 'Films', 1, 'com.films', 'en')";
  // One transaction spares a commit per row. It has to finish before the loop below, which finds
  // each item by its id.
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (int i = 1; i <= kMovies; ++i)
      *db.get() << "insert into metadata_items (id, library_section_id, metadata_type, guid, title, `index`, "
                   "user_fields) values (" + std::to_string(i) + ", 1, 1, 'com.films://" + std::to_string(i) +
                     "?lang=en', 'film', 1, '')";
  });
  std::vector<MetadataItemPtr> items;
  library.infoFiles.clear();
  for (int i = 1; i <= kMovies; ++i)
  {
    MetadataItemPtr item = MetadataItem::Find(db, i);
    std::string base;
    const fs::path combined = item->getMetadataDirectory(db, base, false);
    // Bundle files are written only when Info.xml is absent, so later calls reuse them. The path
    // is recorded either way, because the list was cleared above.
    if (!fs::exists(combined / "Info.xml"))
    {
      Put(combined / "Info.xml", Info(i));
      Put(combined / "posters" / "poster.jpg", "poster");
      Put(combined / "art" / "art.jpg", "art");
    }
    library.infoFiles.push_back((combined / "Info.xml").string());
    items.push_back(item);
  }
  return items;
}

// Makes up to 20 attempts, dropping each failure that derives from std::exception, and returns
// null if none succeeds. Callers must test the result.
std::unique_ptr<zarn_test::StandInServer> StartServer()
{
  for (int attempt = 0; attempt < 20; ++attempt)
    try
    {
      return std::make_unique<zarn_test::StandInServer>();
    }
    catch (const std::exception&)
    {
    }
  return nullptr;
}

void RunLoad(benchmark::State& state, bool again)
{
  BundleLibrary& library = Library();
  Database db;
  // A starts-with test: rfind from position 0 returns 0 only if the path begins with the sandbox
  // folder. Without it, FillLibrary would delete the rows of whichever library was opened earlier.
  if (LibraryDatabaseConfig::Get()->fullPath().rfind(library.sandbox.supportDir(), 0) != 0)
  {
    state.SkipWithError("an earlier benchmark opened another library database; run with --benchmark_filter=Bundle");
    return;
  }
  std::unique_ptr<zarn_test::StandInServer> server = StartServer();
  if (!server)
  {
    state.SkipWithError("the stand-in server did not start");
    return;
  }
  for (auto _ : state)
  {
    // Resetting the rows stays off the clock, and so does the first load when again is set. That
    // first load uses the same item objects as the timed one, so the timed pass meets items that
    // are already filled.
    state.PauseTiming();
    std::vector<MetadataItemPtr> items = FillLibrary(db, library);
    if (again)
      for (const MetadataItemPtr& item : items)
        item->load(db, item->getMetadataBundleFolder(db));
    state.ResumeTiming();
    for (const MetadataItemPtr& item : items)
      item->load(db, item->getMetadataBundleFolder(db));
    state.PauseTiming();
    COCOA_DrainMessages();
    // The timer must be running when an iteration ends, because the benchmark library stops it
    // itself after the last one.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMovies);
}

void BM_BundleLoad_First(benchmark::State& state)
{
  RunLoad(state, false);
}

void BM_BundleLoad_Again(benchmark::State& state)
{
  RunLoad(state, true);
}

// Counts the elements below a node, not the node itself, and gives 0 for null. For a root holding
// one element with a child and one without, it returns (1 + 1) + 1 = 3. Text nodes are skipped.
int CountElements(xmlNodePtr node)
{
  int count = 0;
  for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE)
      count += 1 + CountElements(child);
  return count;
}

void BM_BundleParse_Libxml2Only(benchmark::State& state)
{
  BundleLibrary& library = Library();
  // Lets this benchmark run without the load ones: it writes the bundles itself if no earlier run
  // has listed them. The database is closed again before timing starts.
  if (library.infoFiles.empty())
  {
    Database db;
    FillLibrary(db, library);
  }
  long elements = 0;
  for (auto _ : state)
    for (const std::string& file : library.infoFiles)
    {
      // The options forbid network access and substitute entities. A file that fails to parse
      // gives null, which the next two libxml2 calls accept, so it adds 0 elements.
      xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOENT);
      elements += CountElements(xmlDocGetRootElement(doc));
      xmlFreeDoc(doc);
    }
  // Using the total keeps the compiler from dropping the walk over the elements.
  benchmark::DoNotOptimize(elements);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMovies);
}
} // namespace

// One iteration is already 1,000 loads and needs a full reset before it. Wall time is used because
// waiting for the server's replies takes no CPU time in this thread.
BENCHMARK(BM_BundleLoad_First)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BundleLoad_Again)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BundleParse_Libxml2Only)->Unit(benchmark::kMillisecond);
