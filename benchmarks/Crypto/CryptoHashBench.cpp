// Digest throughput of CryptoHash::hashFile over a large file, to compare with
// sha1sum on the same file. The file is made once per run in the temporary
// folder from pseudo-random bytes (a sparse file would measure the page cache's
// zero pages more than the disk path) and removed at exit.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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

void BM_CryptoHashFile(benchmark::State& state)
{
  const HashAlgorithm algorithm = static_cast<HashAlgorithm>(state.range(0));
  const std::string& path = File().path();
  CryptoHash hash(algorithm);
  for (auto _ : state)
  {
    std::string digest = hash.hashFile(path);
    if (digest.empty())
      state.SkipWithError("hashFile failed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(boost::filesystem::file_size(path)));
}
BENCHMARK(BM_CryptoHashFile)->Arg(ALG_SHA1)->Arg(ALG_MD5)->Arg(ALG_SHA256)->Unit(benchmark::kMillisecond);

void BM_CryptoHashText(benchmark::State& state)
{
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoHash::GetText(ALG_SHA1, data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CryptoHashText)->Arg(64)->Arg(4096);
} // namespace
