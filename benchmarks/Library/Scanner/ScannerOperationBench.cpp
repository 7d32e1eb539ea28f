// The folder walk of an unchanged location against a bare `find` of the same
// tree: 100,000 small files, 100 per folder, 1,011 folders
// (make-corpus.sh --tree). The walk is that of the native photo scanner,
// which keeps the .jpg, .mkv and .mp4 files (37,500); a first, untimed walk
// stored them, so every folder of the timed walks is found unchanged and
// skipped: the skip test's filter (a look at each kept file) and one stat per
// stored part; the folder rows and stored parts come from one read of the
// section at the start of the walk (folders_from_one_read counts them).
// Compare BM_WalkUnchangedTree with BM_BareFindTree.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <map>
#include <stdexcept>
#include <memory>
#include <string>

#include <soci/soci.h>

#include "benchmarks/Library/Scanner/ScanBenchSupport.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/Dir.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/NativePhotoScanner.h"
#include "Library/Scanner/ScannerOperation.h"
#include "Library/Records/SectionLocation.h"
#include "tests/support/StoringWalkFiling.h"

namespace
{
constexpr int kTreeFiles = 100000;

struct TreeLibrary
{
  TreeLibrary()
  {
    scan_bench::Environment& env = scan_bench::Environment::Get();
    tree = env.folder("tree") + "/t";
    std::string script = scan_bench::CorpusScript();
    if (script.empty())
      throw std::runtime_error("make-corpus.sh not found (MAKE_CORPUS=PATH names it)");
    scan_bench::Run(scan_bench::Quoted(script) + " --tree " + scan_bench::Quoted(tree) + " " +
                    std::to_string(kTreeFiles) + " 2>/dev/null");
    Database db;
    section->id = 1;
    location->librarySectionId = 1;
    location->rootPath = tree;
    location->save(db);
    // The first walk makes the folder rows and collects what the scanner
    // keeps; the parts are then stored in one transaction, as assimilation
    // would store them (size, modification time, folder). From then on the
    // section has been scanned.
    {
      zarn_test::RecordingWalkFiling collected;
      std::map<int, bool> items, dirs;
      ScannerOperation::DirectoryTimes times;
      scan_bench::QuietStandardError quiet;
      ScannerOperation(section, location, scanner, false, collected).scan(db, &dirs, &items, times, "");
      db.runTransaction(__FILE__, __LINE__, [&] {
        for (const auto& a : collected.assimilated)
          StorePart(db, a.item);
      });
    }
    section->scannedAt = Database::Now();
  }

  static void StorePart(const Database& db, const MediaItemPtr& item)
  {
    const MediaPartPtr& part = item->mediaParts.at(0);
    struct stat st;
    if (::stat(part->file.c_str(), &st) != 0)
      throw std::runtime_error("cannot stat " + part->file);
    DirPtr dir = Dir::FindOrCreateRecursively(db, item->librarySectionId, part->relativePath.parent_path().string());
    std::string updatedAt = Database::TimeString(Database::ToTm(st.st_mtime));
    long long size = st.st_size;
    *db.get() << "insert into media_items (library_section_id, section_location_id, metadata_item_id) values "
                 "(:s, :l, 1)",
      soci::use(item->librarySectionId), soci::use(item->sectionLocationId);
    int itemId = static_cast<int>(db.getLastRowID());
    *db.get() << "insert into media_parts (media_item_id, directory_id, file, size, updated_at) values "
                 "(:i, :d, :f, :z, :u)",
      soci::use(itemId), soci::use(dir->id), soci::use(part->file), soci::use(size), soci::use(updatedAt);
  }

  std::string tree;
  // Every assimilation of a timed walk is a folder that was not skipped.
  zarn_test::StoringWalkFiling filing;
  std::shared_ptr<Scanner> scanner = std::make_shared<NativePhotoScanner>("Zarn Photo Scanner", "en");
  LibrarySectionPtr section = std::make_shared<LibrarySection>(13);
  SectionLocationPtr location = std::make_shared<SectionLocation>();
};

TreeLibrary& Tree()
{
  static TreeLibrary library;
  return library;
}

void BM_WalkUnchangedTree(benchmark::State& state)
{
  TreeLibrary& library = Tree();
  Database db;
  std::map<int, bool> allItems;
  {
    soci::rowset<int> ids = db.get()->prepare << "select id from media_items";
    for (int id : ids)
      allItems[id] = true;
  }
  std::map<int, bool> allDirs = Dir::BuildSectionMap(db, library.section->id);
  std::size_t assimilatedBefore = library.filing.assimilated.size();

  scan_bench::QuietStandardError quiet;
  for (auto _ : state)
  {
    state.PauseTiming();
    std::map<int, bool> items = allItems;
    std::map<int, bool> dirs = allDirs;
    ScannerOperation::DirectoryTimes times;
    state.ResumeTiming();

    ScannerOperation operation(library.section, library.location, library.scanner, false, library.filing);
    bool complete = operation.scan(db, &dirs, &items, times, "");
    if (!complete || !items.empty() || !dirs.empty() || library.filing.assimilated.size() != assimilatedBefore)
      state.SkipWithError("the tree was not found unchanged");
    // Every folder is answered from the one read of the section at the start.
    state.counters["folders_from_one_read"] = static_cast<double>(operation.storedLookups());
  }
  state.SetItemsProcessed(state.iterations() * kTreeFiles);
  state.counters["stored_parts"] = static_cast<double>(allItems.size());
  state.counters["folders"] = static_cast<double>(allDirs.size());
}
BENCHMARK(BM_WalkUnchangedTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareFindTree(benchmark::State& state)
{
  TreeLibrary& library = Tree();
  std::string command = "find " + scan_bench::Quoted(library.tree) + " > /dev/null";
  for (auto _ : state)
    scan_bench::Run(command);
  state.SetItemsProcessed(state.iterations() * kTreeFiles);
}
BENCHMARK(BM_BareFindTree)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
