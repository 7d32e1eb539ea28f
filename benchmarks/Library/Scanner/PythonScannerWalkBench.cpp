// A first walk of a new music section with the project's music module (which
// reads each track's tags), against the same walk with nothing scanned ahead:
// 30 artists of 3 albums of 10 tagged tracks, the library's filing replaced by
// 250 us of work per track (about what filing a track costs the scan
// thread). With offers, the module reads the next album while the album before
// it is filed, and follows a new artist into its first album; without, each
// album's module call and filing run one after the other. Compare
// BM_WalkOfNewMusicFolders with BM_WalkOfNewMusicFoldersNothingAhead.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "benchmarks/Library/Scanner/ScanBenchSupport.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/PythonInterpreter.h"
#include "Library/Scanner/PythonScanner.h"
#include "Library/Scanner/ScannerOperation.h"
#include "Library/Records/SectionLocation.h"

namespace
{
constexpr int kArtists = 30;
constexpr int kAlbums = 3;
constexpr int kTracks = 10;
constexpr int kFiles = kArtists * kAlbums * kTracks;
constexpr auto kFilingCost = std::chrono::microseconds(250);
const char* const kModule = "Zarn Music Scanner";

// An ID3v2.3 text frame: id, size, no flags, ISO-8859-1 text.
std::string TextFrame(const char* id, const std::string& text)
{
  const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
  std::string frame(id, 4);
  for (int shift : {24, 16, 8, 0})
    frame += static_cast<char>((size >> shift) & 0xff);
  frame += std::string(2, '\0') + '\0' + text;
  return frame;
}

// A file that starts with an ID3v2.3 tag of the usual fields, then some
// bytes standing in for the audio.
void WriteTrack(const std::string& path, const std::string& artist, const std::string& album, int index)
{
  std::string frames = TextFrame("TPE1", artist) + TextFrame("TALB", album) +
                       TextFrame("TIT2", "Song " + std::to_string(index)) +
                       TextFrame("TRCK", std::to_string(index)) + TextFrame("TYER", "2001");
  const std::uint32_t size = static_cast<std::uint32_t>(frames.size());
  std::string tag = std::string("ID3\x03\x00\x00", 6);
  for (int shift : {21, 14, 7, 0})
    tag += static_cast<char>((size >> shift) & 0x7f);
  tag += frames + std::string(4096, '\0');
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return;
  std::fwrite(tag.data(), 1, tag.size(), file);
  std::fclose(file);
}

struct MusicFolders
{
  MusicFolders()
  {
    root = scan_bench::Environment::Get().folder("music") + "/m";
    for (int a = 0; a < kArtists; ++a)
      for (int b = 0; b < kAlbums; ++b)
      {
        const std::string artist = "Artist " + std::to_string(a);
        const std::string album = "Album " + std::to_string(a) + "-" + std::to_string(b);
        const std::string folder = root + "/" + artist + "/" + album;
        boost::filesystem::create_directories(folder);
        for (int t = 1; t <= kTracks; ++t)
          WriteTrack(folder + "/" + (t < 10 ? "0" : "") + std::to_string(t) + " - Song " + std::to_string(t) + ".mp3",
                     artist, album, t);
      }
    Database db;
    *db.get() << "insert into library_sections (id, name, section_type, scanner, language) "
                 "values (8, 'Walked', 8, '" << kModule << "', 'en')";
    *db.get() << "insert into section_locations (id, library_section_id, root_path, available) values (8, 8, '"
              << root << "', 1)";
    section = LibrarySection::Find(db, 8);
    location = SectionLocation::Find(db, 8);
  }

  std::string root;
  LibrarySectionPtr section;
  SectionLocationPtr location;
};

MusicFolders& Folders()
{
  static MusicFolders folders;
  return folders;
}

// The library's filing stands in as a fixed amount of work per track.
class FixedCostFiling : public WalkFiling
{
public:
  std::shared_ptr<MediaItem> assimilate(const Database&, const std::shared_ptr<LibrarySection>&, const std::string&,
                                        const std::shared_ptr<MediaItem>&, const std::map<std::string, std::string>&,
                                        int, int& newItemID) override
  {
    const auto until = std::chrono::steady_clock::now() + kFilingCost;
    while (std::chrono::steady_clock::now() < until)
    {
    }
    ++filed;
    newItemID = -1;
    return std::shared_ptr<MediaItem>();
  }
  std::unique_ptr<ChangestampAllocator::Lookahead> askAheadForNewItems() override { return nullptr; }

  int filed = 0;
};

// The same bridge with every offer of the walk declined.
class ScannerWithNothingAhead : public PythonScanner
{
public:
  using PythonScanner::PythonScanner;
  void offerFolderAhead(const LibrarySectionPtr&, const SectionLocationPtr&, const boost::filesystem::path&,
                        std::shared_ptr<const WalkAhead>) override
  {
  }
};

template <typename TheScanner>
void WalkNewMusic(benchmark::State& state)
{
  if (!PythonInterpreter::Initialize())
  {
    state.SkipWithError("the embedded interpreter is unavailable");
    return;
  }
  MusicFolders& folders = Folders();
  Database db;
  FixedCostFiling filing;
  scan_bench::QuietStandardError quiet;
  for (auto _ : state)
  {
    state.PauseTiming();
    // Every folder is new again.
    *db.get() << "delete from directories where library_section_id = 8";
    std::map<int, bool> dirs;
    std::map<int, bool> items;
    ScannerOperation::DirectoryTimes times;
    auto scanner = std::make_shared<TheScanner>(kModule, "en");
    state.ResumeTiming();

    ScannerOperation(folders.section, folders.location, scanner, false, filing).scan(db, &dirs, &items, times, "");
  }
  if (filing.filed != static_cast<int>(state.iterations()) * kFiles)
    state.SkipWithError("the walk did not file every track");
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_WalkOfNewMusicFolders(benchmark::State& state)
{
  WalkNewMusic<PythonScanner>(state);
}
BENCHMARK(BM_WalkOfNewMusicFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkOfNewMusicFoldersNothingAhead(benchmark::State& state)
{
  WalkNewMusic<ScannerWithNothingAhead>(state);
}
BENCHMARK(BM_WalkOfNewMusicFoldersNothingAhead)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
