// The native photo scanner over 10,000 photos (200 folders of 50 JPEGs with
// EXIF, each file distinct), against `find` applying the same test (a
// non-empty regular file with a photo or video extension). The scanner's own
// work per file: the extension and name tests, one stat, one open and close,
// the ".zarnignore" rules, the media item with its part and hints, and the
// session handed back between files. Assimilation is stood in for by a
// counter, so its cost (a later part of the scan) is not in these figures.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "benchmarks/Library/Scanner/ScanBenchSupport.h"
#include "Library/Database/Database.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/NativePhotoScanner.h"
#include "Library/Records/SectionLocation.h"
#include "tests/support/RecordingWalkFiling.h"

namespace fs = boost::filesystem;

namespace
{
constexpr int kPhotos = 10000;
constexpr int kPerFolder = 50;

struct PhotoFolder
{
  std::string relativeDir;
  std::vector<std::string> files;
};

struct PhotoLibrary
{
  PhotoLibrary()
  {
    scan_bench::Environment& env = scan_bench::Environment::Get();
    root = env.folder("photos");
    std::string templateFile = env.folder("photo-template") + "/photo.jpg";
    scan_bench::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x480 "
                    "-frames:v 1 -q:v 3 " + scan_bench::Quoted(templateFile));
    std::system(("exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS 80D' "
                 "'-DateTimeOriginal=2019:07:14 12:34:56' -Orientation#=1 " + scan_bench::Quoted(templateFile) +
                 " >/dev/null 2>&1")
                  .c_str());
    std::ifstream in(templateFile, std::ios::binary);
    std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    for (int i = 0; i < kPhotos; ++i)
    {
      if (i % kPerFolder == 0)
      {
        char relative[64];
        snprintf(relative, sizeof(relative), "%d/Event %03d", 2010 + (i / kPerFolder) % 15, i / kPerFolder);
        folders.push_back({relative, {}});
        fs::create_directories(root + "/" + relative);
      }
      char name[32];
      snprintf(name, sizeof(name), "/IMG_%04d.jpg", i + 1);
      std::string path = root + "/" + folders.back().relativeDir + name;
      // Decoders ignore bytes after the end marker: every photo differs.
      std::ofstream(path, std::ios::binary) << jpeg << "#" << i;
      folders.back().files.push_back(path);
    }

    Database db;
    section->id = 2;
    location->librarySectionId = 2;
    location->rootPath = root;
    location->save(db);
  }

  std::string root;
  std::vector<PhotoFolder> folders;
  LibrarySectionPtr section = std::make_shared<LibrarySection>(13);
  SectionLocationPtr location = std::make_shared<SectionLocation>();
};

PhotoLibrary& Photos()
{
  static PhotoLibrary library;
  return library;
}

void BM_NativePhotoScan(benchmark::State& state)
{
  PhotoLibrary& library = Photos();
  NativePhotoScanner scanner("Zarn Photo Scanner", "en");
  Database db;

  zarn_test::RecordingWalkFiling filing;

  for (auto _ : state)
  {
    filing.assimilated.clear();
    for (const PhotoFolder& folder : library.folders)
    {
      std::vector<fs::path> subdirs;
      scanner.scanDirectory(db, library.section, library.location, folder.relativeDir, folder.files, nullptr,
                            subdirs, nullptr, filing);
    }
    if (filing.assimilated.size() != static_cast<std::size_t>(kPhotos))
      state.SkipWithError("not every photo was kept");
  }
  state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_NativePhotoScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindPhotos(benchmark::State& state)
{
  PhotoLibrary& library = Photos();
  std::string command = "find " + scan_bench::Quoted(library.root) +
                        " -type f -size +0 \\( -iname '*.jpg' -o -iname '*.png' -o -iname '*.mov' \\) > /dev/null";
  for (auto _ : state)
    scan_bench::Run(command);
  state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_FindPhotos)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
