// Name recognition of the project's movie and series modules, beside the
// plainest tool for the job (one precompiled expression per name, in Python
// and in C++), and the cost of one bridge call for a folder of 10 files.
// The recognisers run in the embedded interpreter exactly as a scan runs them.
#include <benchmark/benchmark.h>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/PythonInterpreter.h"
#include "Library/Scanner/PythonScanner.h"
#include "Library/Records/SectionLocation.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/RecordingWalkFiling.h"

namespace
{
// The two folder benchmarks below build their files from the first ten entries, so the order
// matters: the list must keep at least ten, none of those ten may hold a slash, and each must come
// out of the movie module as a movie of its own, or the scan benchmark's count fails.
const std::vector<std::string> kMovieNames = {
  "The.Matrix.1999.1080p.BluRay.x264-GRP", "Avatar (2009)", "Inception (2010) [1080p] [YTS.MX]",
  "Spider-Man.No.Way.Home.2021.2160p.UHD.BluRay.x265.10bit.HDR.TrueHD.7.1.Atmos-RARBG",
  "2001 A Space Odyssey (1968)", "Blade.Runner.2049.2017.1080p",
  "The Lord of the Rings - The Fellowship of the Ring (2001)",
  "Inception.2010.DVDRip.XviD-GRP.CD1", "Heat (1995) - disc 2", "Amelie.2001.FRENCH.720p.BluRay.x264",
  "[ www.Speed.Cd ] - Sherlock Holmes 2009", "Mr. & Mrs. Smith (2005)", "S.W.A.T.2003.720p.BluRay", "Heat",
  "Pirates.of.the.Caribbean.Dead.Mans.Chest.2006.720p", "Movie Title (2009) (1080p BluRay x265 10bit Tigole)"};

// Each pair is the folder relative to the library root, empty for a file at the root, and the file
// name without its extension. Both baselines search only the second half. Entries such as "Show -
// 1x02 - Title" hold no SxxEyy, so there the baselines time a search that runs to the end and
// finds nothing.
const std::vector<std::pair<std::string, std::string>> kEpisodeNames = {
  {"", "Breaking.Bad.S05E14.Ozymandias.1080p.WEB-DL.DD5.1.H.264-BS"},
  {"Show/Season 01", "Show - S01E02 - Title"},
  {"", "Show - 1x02 - Title"},
  {"", "Friends - S01E01-E02 - Pilot"},
  {"", "The.Daily.Show.2023.03.14.Guest.Name.720p.WEB.h264-KOGi"},
  {"", "[SubsPlease] Spy x Family - 13 (1080p) [A1B2C3D4]"},
  {"Breaking Bad/Season 5", "14 - Ozymandias"},
  {"Doctor Who (2005)/Season 13", "Doctor.Who.2005.S13E01.HDTV.x264-PHOENiX"},
  {"Sherlock/Specials", "Sherlock - S00E01 - The Abominable Bride"},
  {"", "lost.101.hdtv-lol"},
  {"Mad Men/Season 1", "Mad Men - Season 1 Episode 1 - Smoke Gets in Your Eyes"},
  {"", "Show.Name.S01E05.720p.HDTV.x264-GRP.[eztv]"}};

// The recognisers and the baseline, as functions over a list of names, so
// that a benchmark iteration is one call into Python for the whole list.
const char* const kHarness =
  "import re, ZarnMovieNames, ZarnShowFolders, ZarnText\n"
  "def movies(names):\n"
  "    for name in names:\n"
  "        ZarnMovieNames.parse(name)\n"
  "def episodes(pairs):\n"
  "    for folder, name in pairs:\n"
  "        ZarnShowFolders.recognise(name, ZarnShowFolders.folder_context(ZarnText.path_components(folder)))\n"
  "_plain = re.compile(r'(?i)s(\\d{1,2})e(\\d{1,3})')\n"
  "def plain(names):\n"
  "    for name in names:\n"
  "        _plain.search(name)\n";

// Python objects shared by the benchmarks. The references are held until the process ends, and a
// null globals marks a failed setup, which callers must test before using the lists.
struct Harness
{
  PyObject* globals = nullptr;
  PyObject* movieNames = nullptr;
  PyObject* episodeNames = nullptr;
  PyObject* plainNames = nullptr;
};

Harness& GetHarness()
{
  // The static runs the setup once, at the first call, and a failure is remembered as well: every
  // later caller then sees null globals and skips.
  static Harness harness = [] {
    Harness h;
    if (!PythonInterpreter::Initialize())
      return h;
    // The lock is taken only once the interpreter is up, and it ends with this lambda, so RunNames
    // has to take its own.
    PythonInterpreter::Lock lock;
    h.globals = PyDict_New();
    PyDict_SetItemString(h.globals, "__builtins__", PyEval_GetBuiltins());
    // One dictionary serves as both globals and locals, so the imports and functions land where
    // the function bodies look names up and where RunNames fetches them.
    PyObject* result = PyRun_String(kHarness, Py_file_input, h.globals, h.globals);
    if (result == nullptr)
    {
      // An import that fails ends up here. Printing also clears the pending Python error, which
      // must not linger into later calls.
      PyErr_Print();
      h.globals = nullptr;
      return h;
    }
    Py_DECREF(result);
    h.movieNames = PyList_New(0);
    h.plainNames = PyList_New(0);
    for (const std::string& name : kMovieNames)
    {
      PyObject* text = PyUnicode_FromString(name.c_str());
      PyList_Append(h.movieNames, text);
      // PyList_Append takes a reference of its own, so the one from creating the string is
      // released here; the list then keeps it alive.
      Py_DECREF(text);
    }
    h.episodeNames = PyList_New(0);
    for (const auto& pair : kEpisodeNames)
    {
      // Makes a tuple of two strings, which the harness unpacks as "for folder, name in pairs".
      PyObject* item = Py_BuildValue("(ss)", pair.first.c_str(), pair.second.c_str());
      PyList_Append(h.episodeNames, item);
      Py_DECREF(item);
      PyObject* text = PyUnicode_FromString(pair.second.c_str());
      PyList_Append(h.plainNames, text);
      Py_DECREF(text);
    }
    return h;
  }();
  return harness;
}

// Times one harness function over one list. The list is named by a pointer to member so that it is
// read only after the harness is known to be good. The count must equal that list's length, since
// nothing checks it and the rates are computed from it.
void RunNames(benchmark::State& state, const char* function, PyObject* Harness::*list, std::size_t count)
{
  Harness& h = GetHarness();
  if (h.globals == nullptr)
  {
    state.SkipWithError("the embedded interpreter or the scanner modules are unavailable");
    return;
  }
  // Held across the whole loop, so taking and releasing the lock is not part of the timings.
  PythonInterpreter::Lock lock;
  // This is a borrowed reference, valid because the globals dictionary is never released.
  PyObject* callable = PyDict_GetItemString(h.globals, function);
  for (auto _ : state)
  {
    PyObject* result = PyObject_CallOneArg(callable, h.*list);
    if (result == nullptr)
    {
      PyErr_Print();
      state.SkipWithError("the recogniser raised");
      // SkipWithError does not leave the loop by itself, hence the return.
      return;
    }
    Py_DECREF(result);
  }
  // Counts names, not calls: 1,000 iterations over the 16 movie names give 16,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["names_per_second"] =
    benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}
} // namespace

static void BM_MovieModule_NamesRecognised(benchmark::State& state)
{
  RunNames(state, "movies", &Harness::movieNames, kMovieNames.size());
}
BENCHMARK(BM_MovieModule_NamesRecognised)->Unit(benchmark::kMicrosecond);

static void BM_SeriesModule_NamesRecognised(benchmark::State& state)
{
  RunNames(state, "episodes", &Harness::episodeNames, kEpisodeNames.size());
}
BENCHMARK(BM_SeriesModule_NamesRecognised)->Unit(benchmark::kMicrosecond);

// The floor: one precompiled SxxEyy search per name, nothing else.
static void BM_Baseline_OnePythonRegexPerName(benchmark::State& state)
{
  // The plain list holds the file names of the episode pairs, hence the episode count.
  RunNames(state, "plain", &Harness::plainNames, kEpisodeNames.size());
}
BENCHMARK(BM_Baseline_OnePythonRegexPerName)->Unit(benchmark::kMicrosecond);

static void BM_Baseline_OneBoostRegexPerName(benchmark::State& state)
{
  // Compiled once outside the loop, as the Python baseline does, so only searching is timed. In
  // "Breaking.Bad.S05E14.Ozymandias" it finds S05E14 and captures 05 and 14.
  const boost::regex pattern("s(\\d{1,2})e(\\d{1,3})", boost::regex::icase);
  for (auto _ : state)
    for (const auto& pair : kEpisodeNames)
    {
      boost::smatch match;
      benchmark::DoNotOptimize(boost::regex_search(pair.second, match, pattern));
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEpisodeNames.size()));
  state.counters["names_per_second"] = benchmark::Counter(
    static_cast<double>(state.iterations() * kEpisodeNames.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_OneBoostRegexPerName)->Unit(benchmark::kMicrosecond);

// One folder of 10 files through the bridge with the movie module: the lists
// built, Scan called, 10 media objects read back into media items. The
// library's assimilation is replaced by a no-op to time the bridge alone.
static void BM_PythonScanner_ScanDirectoryOf10Files(benchmark::State& state)
{
  // Called for its side effect: it starts the interpreter and proves that the modules import.
  if (GetHarness().globals == nullptr)
  {
    state.SkipWithError("the embedded interpreter or the scanner modules are unavailable");
    return;
  }
  // Declared before the database so that it is set up first and torn down last.
  zarn_test::DatabaseSandbox sandbox;
  Database db;
  zarn_test::RecordingWalkFiling filing;

  auto section = std::make_shared<LibrarySection>(1);
  section->id = 1;
  auto location = std::make_shared<SectionLocation>();
  location->id = 1;
  location->rootPath = "/library/Movies";
  std::vector<std::string> files;
  for (std::size_t i = 0; i < 10; ++i)
    files.push_back("/library/Movies/Collection/" + kMovieNames[i] + ".mkv");
  PythonScanner scanner("Zarn Movie Scanner", "en");
  std::map<int, bool> unseen;
  std::vector<int> newIDs;
  for (auto _ : state)
  {
    // Rebuilt in each iteration so that every call gets the same list; this small cost is part of
    // the timing.
    std::vector<boost::filesystem::path> subdirs = {"/library/Movies/Collection/Extras"};
    benchmark::DoNotOptimize(
      scanner.scanDirectory(db, section, location, "Collection", files, &unseen, subdirs, &newIDs, filing));
  }
  // The filing is never cleared, so the total is checked once after the loop: 3 iterations must
  // leave 30 entries.
  if (filing.assimilated.size() != static_cast<std::size_t>(state.iterations()) * 10)
    state.SkipWithError("the module did not make 10 movies per call");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(BM_PythonScanner_ScanDirectoryOf10Files)->Unit(benchmark::kMicrosecond);

// The same folder through the filter call the walk makes before it may skip it.
static void BM_PythonScanner_FilterDirectoryOf10Files(benchmark::State& state)
{
  if (GetHarness().globals == nullptr)
  {
    state.SkipWithError("the embedded interpreter or the scanner modules are unavailable");
    return;
  }
  auto section = std::make_shared<LibrarySection>(1);
  auto location = std::make_shared<SectionLocation>();
  location->rootPath = "/library/Movies";
  std::vector<std::string> files;
  // Indices 0, 3, 6 and 9 become .nfo files, so the filter sees four of those among six .mkv
  // files.
  for (std::size_t i = 0; i < 10; ++i)
    files.push_back("/library/Movies/Collection/" + kMovieNames[i] + (i % 3 == 0 ? ".nfo" : ".mkv"));
  PythonScanner scanner("Zarn Movie Scanner", "en");
  for (auto _ : state)
  {
    // The call is handed a fresh copy, so whatever it does to the list cannot shrink the next
    // iteration's input. The copying is timed too.
    std::vector<std::string> kept = files;
    std::vector<boost::filesystem::path> subdirs = {"/library/Movies/Collection/Extras"};
    benchmark::DoNotOptimize(scanner.filterDirectory(section, location, "Collection", kept, subdirs));
  }
  // Counts the ten files offered to the filter, however many it keeps.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(BM_PythonScanner_FilterDirectoryOf10Files)->Unit(benchmark::kMicrosecond);
