// File hashes of a library's worth of media files: BogoHash over 10,000 files
// of 1 MiB, beside `openssl dgst -sha1` digesting the very bytes BogoHash
// reads (the first and the last 64 KiB of each file), fed to one openssl
// process through a pipe so that no process is started per file.
//
// A file's cost is its two block reads, not its size: the files are made with
// pseudo-random first and last blocks around a hole that neither side reads.
// They are made once per run in the temporary folder and removed at exit; both
// sides read them from the page cache after the first pass.
//
// The filing thread's share of the same work, when a folder's files are read
// ahead on a helper thread (PartHashPrefetch), is measured beside it, with the
// files offered once the scanner has named the parts or before, in the listing.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Analysis/BogoHash.h"
#include "Library/Media/MediaPart.h"
#include "Library/Scanner/PartHashPrefetch.h"

namespace
{
constexpr int kFiles = 10000;
constexpr int64_t kFileSize = 1 << 20;
constexpr int kBlock = BogoHash::kBlockSize;

class MediaFiles
{
public:
  MediaFiles()
  {
    m_dir = (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-bogohash-%%%%%%%%"))
              .string();
    boost::filesystem::create_directories(m_dir);
    std::vector<uint64_t> block(kBlock / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < kFiles; ++i)
    {
      std::string path = m_dir + "/media-" + std::to_string(i) + ".mkv";
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd == -1)
        throw std::runtime_error("cannot create " + path);
      bool ok = ftruncate(fd, kFileSize) == 0;
      for (int64_t offset : {int64_t(0), kFileSize - kBlock})
      {
        for (uint64_t& word : block)
        {
          state ^= state << 13;
          state ^= state >> 7;
          state ^= state << 17;
          word = state;
        }
        ok = ok && pwrite(fd, block.data(), kBlock, offset) == kBlock;
      }
      close(fd);
      if (!ok)
        throw std::runtime_error("cannot fill " + path);
      m_paths.push_back(path);
    }
  }
  ~MediaFiles()
  {
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_dir, ec);
  }
  const std::vector<std::string>& paths() const { return m_paths; }

private:
  std::string m_dir;
  std::vector<std::string> m_paths;
};

MediaFiles& Files()
{
  static MediaFiles files;
  return files;
}

void ReportFiles(benchmark::State& state)
{
  state.SetItemsProcessed(state.iterations() * kFiles);
  state.SetBytesProcessed(state.iterations() * kFiles * 2 * int64_t(kBlock));
}

void BM_BogoHashFiles(benchmark::State& state)
{
  const std::vector<std::string>& paths = Files().paths();
  std::string content, openSubtitles;
  for (auto _ : state)
  {
    for (const std::string& path : paths)
    {
      BogoHash::ComputeHashes(path, content, openSubtitles);
      benchmark::DoNotOptimize(content);
    }
    if (content.size() != 40)
      state.SkipWithError("no content hash");
  }
  ReportFiles(state);
}
BENCHMARK(BM_BogoHashFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The filing thread's own processor time per new file: hashed by the part
// itself (Inline), or read ahead on the helper thread, offered once the
// scanner has named the folder's parts (PartsOffered: the first part asks for
// its file at once, before the helper could have read it) or with the
// folder's listing, before the scanner module's work (ListingOffered). The argument is the files per
// folder: one, as in a folder per movie, or ten. The scanner's work on a
// folder is a sleep of 300 microseconds, and each file is followed by a
// millisecond spent elsewhere, as filing an item takes. The time shown is this
// thread's; the helper's is not in it.
enum class Offered
{
  Nothing,
  Parts,
  Listing
};

void HashFolders(benchmark::State& state, Offered offered)
{
  const int folderFiles = static_cast<int>(state.range(0));
  const int folders = 1000 / folderFiles;
  const std::vector<std::string>& paths = Files().paths();
  std::string content, openSubtitles;
  PartHasher hasher;
  for (auto _ : state)
  {
    for (int folder = 0; folder < folders; ++folder)
    {
      const std::vector<std::string> files(paths.begin() + folder * folderFiles,
                                           paths.begin() + (folder + 1) * folderFiles);
      std::optional<PartHashPrefetch> prefetch;
      if (offered != Offered::Nothing)
        prefetch.emplace(hasher);
      if (offered == Offered::Listing)
        PartHashPrefetch::Offer(files);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      if (offered == Offered::Parts)
        PartHashPrefetch::Offer(files);
      for (const std::string& file : files)
      {
        MediaPart::ComputeHashes(file, content, openSubtitles);
        benchmark::DoNotOptimize(content);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * folders * folderFiles);
}

void BM_PartHashesInline(benchmark::State& state)
{
  HashFolders(state, Offered::Nothing);
}
BENCHMARK(BM_PartHashesInline)->Unit(benchmark::kMicrosecond)->Iterations(3)->Arg(1)->Arg(10);

void BM_PartHashesPartsOffered(benchmark::State& state)
{
  HashFolders(state, Offered::Parts);
}
BENCHMARK(BM_PartHashesPartsOffered)->Unit(benchmark::kMicrosecond)->Iterations(3)->Arg(1)->Arg(10);

void BM_PartHashesListingOffered(benchmark::State& state)
{
  HashFolders(state, Offered::Listing);
}
BENCHMARK(BM_PartHashesListingOffered)->Unit(benchmark::kMicrosecond)->Iterations(3)->Arg(1)->Arg(10);

// The same bytes through one `openssl dgst -sha1`: this process reads each
// file's two blocks and writes them into openssl's standard input.
void BM_OpensslDgstSha1SameBytes(benchmark::State& state)
{
  const std::vector<std::string>& paths = Files().paths();
  std::vector<char> block(kBlock);
  signal(SIGPIPE, SIG_IGN);
  for (auto _ : state)
  {
    FILE* openssl = popen("openssl dgst -sha1 > /dev/null", "w");
    if (!openssl)
    {
      state.SkipWithError("cannot start openssl");
      break;
    }
    bool ok = true;
    for (const std::string& path : paths)
    {
      int fd = open(path.c_str(), O_RDONLY);
      for (int64_t offset : {int64_t(0), kFileSize - kBlock})
        ok = ok && fd != -1 && pread(fd, block.data(), kBlock, offset) == kBlock &&
             fwrite(block.data(), 1, kBlock, openssl) == static_cast<size_t>(kBlock);
      if (fd != -1)
        close(fd);
    }
    if (pclose(openssl) != 0 || !ok)
      state.SkipWithError("openssl failed");
  }
  ReportFiles(state);
}
BENCHMARK(BM_OpensslDgstSha1SameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace
