// Analysing a photo section on one thread and on eight: the forced analysis
// of `--analyze --force -c`, AnalyzeAndIndexAction over a pool of the given
// size, on the photos of make-corpus.sh (ZARN_PHOTO_BENCH_N photos, 2,000 by
// default), scanned once beforehand with the stand-in server answering
// change stamps and notices. Each photo is inspected, its camera tags and
// dates are compared with the stored ones, its thumbnail is drawn and saved,
// and its item saved with a new change stamp: the write transactions of all
// threads share the library's one write lock. Counters: per_photo, the wall
// time; cpu_ms_per_photo, the processor time of every thread of the process.
//
// Beside it, BM_BareFreeImageThumbnail: FreeImage's load, rescale into the
// same 720x512 box and JPEG save of the same photos on as many threads, each
// thread taking the next file - nothing else, nothing shared. Its ratio of
// eight threads to one is what the machine allows; the analysis should come
// close to it.
//
// The analysis opens the process-wide library database; run it on its own
// (--benchmark_filter=PhotoSection) when an earlier benchmark opened another.

#include <benchmark/benchmark.h>

#include <FreeImage.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "ElasticThreadPool.h"
#include "Library/Database/Database.h"
#include "Library/Database/LibraryDatabaseConfig.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/FrontEnd/ActionDispatch.h"
#include "Library/FrontEnd/ProgramOptions.h"
#include "Library/Media/MediaItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "benchmarks/Library/Scanner/ScanBenchSupport.h"
#include "benchmarks/Library/Server/ServerBenchSupport.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"

namespace fs = boost::filesystem;

namespace
{
const int kPhotos = [] {
  const char* text = std::getenv("ZARN_PHOTO_BENCH_N");
  return text && std::atoi(text) > 0 ? std::atoi(text) : 2000;
}();

// The sandbox, the server and the scanned section live as long as the
// process: the pools' threads keep the configuration that opened the library.
struct PhotoLibrary
{
  PhotoLibrary() : sandbox("")
  {
    curl_global_init(CURL_GLOBAL_ALL);
    fs::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db", sandbox.templatePath());
    const std::string logs = sandbox.dir().file("logs");
    fs::create_directories(logs);
    setenv("ZARN_MEDIA_SERVER_LOG_DIR", logs.c_str(), 1);
    unsetenv("ZARN_MEDIA_SERVER_USE_SYSLOG");
    Log::Initialize("Zarn Media Scanner Bench");

    const std::string script = scan_bench::CorpusScript();
    if (script.empty())
    {
      error = "the corpus generator make-corpus.sh is missing (MAKE_CORPUS=PATH names it)";
      return;
    }
    const std::string corpus = sandbox.dir().file("corpus");
    if (std::system(("bash " + scan_bench::Quoted(script) + " " + scan_bench::Quoted(corpus) + " " +
                     std::to_string(kPhotos) + " >/dev/null 2>&1")
                      .c_str()) != 0)
    {
      error = "the corpus could not be made";
      return;
    }
    photosRoot = corpus + "/Photos";
    for (fs::recursive_directory_iterator it(photosRoot), end; it != end; ++it)
      if (fs::is_regular_file(it->path()))
        photos.push_back(it->path().string());
    std::sort(photos.begin(), photos.end());

    for (int attempt = 0; attempt < 20 && !server; ++attempt)
    {
      try
      {
        server = std::make_unique<zarn_test::StandInServer>();
      }
      catch (const std::exception&)
      {
      }
    }
    if (!server)
    {
      error = "the stand-in server did not start";
      return;
    }

    Database db;
    *db.get() << "insert into library_sections (id, name, name_sort, section_type, agent, language, scanner) "
                 "values (1, 'Photos', 'Photos', 13, 'vud.udozadi.dorevu.reve', 'xn', 'Zarn Photo Scanner')";
    *db.get() << "insert into section_locations (id, library_section_id, root_path) values (1, 1, '" + photosRoot +
                   "')";
    section = LibrarySection::Find(db, 1);
    theAction = CMD_SCAN;
    theObject = OBJ_SECTION;
    {
      scan_bench::QuietStandardError quiet;
      ScanAction(db, section, false);
      MediaItem::FlushPendingBackgroundAnalysis();
      LongRunningOperation waiting(db);
      MediaItem::WaitForBackgroundAnalysis();
    }
    COCOA_DrainMessages();
  }

  zarn_test::DatabaseSandbox sandbox;
  std::string error;
  std::string photosRoot;
  std::vector<std::string> photos;
  std::unique_ptr<zarn_test::StandInServer> server;
  std::shared_ptr<LibrarySection> section;
};

PhotoLibrary& Library()
{
  static PhotoLibrary* library = new PhotoLibrary();
  return *library;
}

void BM_PhotoSectionAnalysis(benchmark::State& state)
{
  PhotoLibrary& library = Library();
  if (!library.error.empty())
  {
    state.SkipWithError(library.error.c_str());
    return;
  }
  if (LibraryDatabaseConfig::Get()->fullPath().rfind(library.sandbox.supportDir(), 0) != 0)
  {
    state.SkipWithError("an earlier benchmark opened another library database; run with "
                        "--benchmark_filter=PhotoSection");
    return;
  }
  Database db;
  const auto threads = static_cast<std::size_t>(state.range(0));
  const double cpuBefore = zarn_bench::ProcessCpuSeconds(getpid());
  for (auto _ : state)
  {
    theAction = CMD_ANALYZE;
    theObject = OBJ_SECTION;
    force = true;
    scan_bench::QuietStandardError quiet;
    ElasticThreadPool pool(0, threads);
    AnalyzeAndIndexAction(db, library.section, pool);
    LongRunningOperation waiting(db);
    pool.stopAndWait();
  }
  const double cpu = zarn_bench::ProcessCpuSeconds(getpid()) - cpuBefore;
  force = false;
  COCOA_DrainMessages();
  const auto items = static_cast<double>(state.iterations()) * static_cast<double>(library.photos.size());
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["per_photo"] =
    benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cpu_ms_per_photo"] = cpu * 1e3 / items;
}
BENCHMARK(BM_PhotoSectionAnalysis)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// FreeImage's load, rescale into maxWidth x maxHeight and JPEG save; false
// when any step failed.
bool BareThumbnail(const std::string& file, const std::string& out, int maxWidth, int maxHeight)
{
  FIBITMAP* image = FreeImage_Load(FreeImage_GetFileType(file.c_str(), 0), file.c_str(), JPEG_ACCURATE);
  if (!image)
    return false;
  const double scale = std::min(1.0, std::min(static_cast<double>(maxWidth) / FreeImage_GetWidth(image),
                                              static_cast<double>(maxHeight) / FreeImage_GetHeight(image)));
  FIBITMAP* scaled = FreeImage_Rescale(image, std::max(1, static_cast<int>(FreeImage_GetWidth(image) * scale)),
                                       std::max(1, static_cast<int>(FreeImage_GetHeight(image) * scale)),
                                       FILTER_BICUBIC);
  const bool saved = scaled && FreeImage_Save(FIF_JPEG, scaled, out.c_str(), JPEG_QUALITYGOOD);
  FreeImage_Unload(scaled);
  FreeImage_Unload(image);
  return saved;
}

void BM_BareFreeImageThumbnail(benchmark::State& state)
{
  PhotoLibrary& library = Library();
  if (!library.error.empty())
  {
    state.SkipWithError(library.error.c_str());
    return;
  }
  const std::string outDir = library.sandbox.dir().file("bare");
  fs::create_directories(outDir);
  const auto threads = static_cast<int>(state.range(0));
  std::atomic<int64_t> written{0};
  for (auto _ : state)
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        const std::string out = outDir + "/thumb" + std::to_string(t) + ".jpg";
        for (std::size_t i = next++; i < library.photos.size(); i = next++)
          if (BareThumbnail(library.photos[i], out, 720, 512))
            ++written;
      });
    for (std::thread& worker : workers)
      worker.join();
  }
  const auto items = static_cast<double>(state.iterations()) * static_cast<double>(library.photos.size());
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["per_photo"] =
    benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["thumbnails"] = static_cast<double>(written.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareFreeImageThumbnail)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace
