// Digest throughput of CryptoHash::hashFile over a 1 GiB file, each figure
// beside `openssl dgst -sha1` on the same file, run the same way:
//  - Cached: the file sits in the page cache (it was just written or read), so
//    the figure is the digest's speed plus the copy out of the cache.
//  - Uncached: before every iteration the file's pages are dropped from the
//    cache (fdatasync, then posix_fadvise(POSIX_FADV_DONTNEED), untimed), so
//    the figure includes reading from the disk. "resident_after_drop" is the
//    share of the file's pages still cached after the drop (mincore); near 0
//    means the drop worked (it cannot on a file system held in memory).
// The openssl figures include starting the process (a few milliseconds per
// GiB) and check that its digest equals ours.
// The file is made once per run in the temporary folder from pseudo-random
// bytes (a sparse file would measure the page cache's zero pages more than the
// disk path) and removed at exit; ZARN_BENCH_HASH_FILE names a file to use
// instead.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Crypto/CryptoHash.h"

namespace
{
constexpr int64_t kFileSize = int64_t(1) << 30;

class LargeFile
{
public:
  LargeFile()
  {
    const char* keep = getenv("ZARN_BENCH_HASH_FILE");
    if (keep != nullptr && *keep != '\0')
    {
      // Lets a hand comparison run sha1sum on exactly the bytes measured here.
      m_path = keep;
      m_owned = false;
      // An existing file is hashed as it is and never overwritten.
      if (boost::filesystem::exists(m_path))
        return;
    }
    else
    {
      m_path = (boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path("zarn-hash-bench-%%%%%%%%.bin"))
                   .string();
    }
    int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd == -1)
      throw std::runtime_error("cannot create " + m_path);
    std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < kFileSize; written += 1 << 20)
    {
      for (uint64_t& word : block)
      {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
      if (write(fd, block.data(), 1 << 20) != 1 << 20)
      {
        close(fd);
        unlink(m_path.c_str());
        throw std::runtime_error("cannot fill " + m_path);
      }
    }
    close(fd);
  }
  ~LargeFile()
  {
    if (m_owned)
      unlink(m_path.c_str());
  }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
  bool m_owned = true;
};

LargeFile& File()
{
  static LargeFile file;
  return file;
}

// Drops the file's pages from the page cache; returns the share still cached.
double DropFromCache(const std::string& path)
{
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    throw std::runtime_error("cannot open " + path);
  // Dirty pages cannot be dropped: write them out first.
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  off_t size = lseek(fd, 0, SEEK_END);
  double resident = 0;
  if (size > 0)
  {
    void* map = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED)
    {
      long page = sysconf(_SC_PAGESIZE);
      std::size_t pages = (static_cast<std::size_t>(size) + page - 1) / page;
      std::vector<unsigned char> present(pages);
      if (mincore(map, static_cast<std::size_t>(size), present.data()) == 0)
      {
        std::size_t cached = 0;
        for (unsigned char p : present)
          cached += p & 1;
        resident = static_cast<double>(cached) / static_cast<double>(pages);
      }
      munmap(map, static_cast<std::size_t>(size));
    }
  }
  close(fd);
  return resident;
}

// Reads the whole file once so that it sits in the page cache.
void WarmCache(const std::string& path)
{
  CryptoHash(ALG_MD5).hashFile(path);
}

// "openssl dgst -sha1 -r" prints "<hex> *<path>"; the hex digest or "".
std::string OpenSslSha1(const std::string& path)
{
  std::string command = "openssl dgst -sha1 -r '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return std::string();
  char line[512] = {};
  std::string digest;
  if (fgets(line, sizeof(line), pipe))
    digest.assign(line, strcspn(line, " \n"));
  pclose(pipe);
  return digest;
}

enum CacheState
{
  Cached = 0,
  Uncached = 1
};

// Runs one hashing per iteration, with the file cached or dropped before it.
template <class Hash>
void HashLoop(benchmark::State& state, CacheState cache, Hash hash)
{
  const std::string& path = File().path();
  if (path.find('\'') != std::string::npos)
  {
    state.SkipWithError("the file's path holds an apostrophe");
    return;
  }
  double resident = 0;
  if (cache == Cached)
    WarmCache(path);
  for (auto _ : state)
  {
    if (cache == Uncached)
    {
      state.PauseTiming();
      resident = DropFromCache(path);
      state.ResumeTiming();
    }
    if (!hash(path))
    {
      state.SkipWithError("hashing failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(boost::filesystem::file_size(path)));
  if (cache == Uncached)
    state.counters["resident_after_drop"] = resident;
}

void BM_CryptoHashFile(benchmark::State& state)
{
  const HashAlgorithm algorithm = static_cast<HashAlgorithm>(state.range(0));
  CryptoHash hash(algorithm);
  HashLoop(state, static_cast<CacheState>(state.range(1)), [&](const std::string& path) {
    std::string digest = hash.hashFile(path);
    benchmark::DoNotOptimize(digest);
    return !digest.empty();
  });
}
BENCHMARK(BM_CryptoHashFile)
  ->ArgNames({"alg", "uncached"})
  ->Args({ALG_SHA1, Cached})
  ->Args({ALG_SHA1, Uncached})
  ->Args({ALG_MD5, Cached})
  ->Args({ALG_SHA256, Cached})
  ->Unit(benchmark::kMillisecond)
  ->MinTime(3.0)
  ->UseRealTime();

void BM_OpenSslDgstSha1(benchmark::State& state)
{
  const std::string expected = CryptoHash(ALG_SHA1).hashFile(File().path());
  HashLoop(state, static_cast<CacheState>(state.range(0)), [&](const std::string& path) {
    return OpenSslSha1(path) == expected;
  });
}
// Real time: the work happens in the child process, not on this thread.
BENCHMARK(BM_OpenSslDgstSha1)
  ->ArgName("uncached")
  ->Arg(Cached)
  ->Arg(Uncached)
  ->Unit(benchmark::kMillisecond)
  ->MinTime(3.0)
  ->UseRealTime();

void BM_CryptoHashText(benchmark::State& state)
{
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoHash::GetText(ALG_SHA1, data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CryptoHashText)->Arg(64)->Arg(4096);
} // namespace
