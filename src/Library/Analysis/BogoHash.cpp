#include "Library/Analysis/BogoHash.h"

#include <endian.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "Crypto/CryptoHash.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
constexpr int kWords = BogoHash::kBlockSize / 8;

class FileCloser
{
public:
  explicit FileCloser(int fd) : m_fd(fd) {}
  ~FileCloser() { close(m_fd); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

private:
  int m_fd;
};

// Reads up to one block at offset; a short count only at the end of the file.
int ReadBlock(int fd, uint64_t* block, int64_t offset, const std::string& file)
{
  char* bytes = reinterpret_cast<char*>(block);
  int done = 0;
  while (done < BogoHash::kBlockSize)
  {
    ssize_t n = pread(fd, bytes + done, BogoHash::kBlockSize - done, offset + done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::runtime_error("Error reading block from " + file);
    if (n == 0)
      break;
    done += static_cast<int>(n);
  }
  return done;
}
} // namespace

void BogoHash::HashBlock(const uint64_t* data, int size, std::string& sha, uint64_t& sum)
{
  CryptoHash digest(ALG_SHA1);
  digest.update(data, size);
  sha += digest.getText();
  for (int i = 0; i < size / 8; ++i)
    sum += le64toh(data[i]);
}

void BogoHash::ComputeHashes(const std::string& strFile, std::string& finalContentHash,
                             std::string& finalOpenSubtitlesHash)
{
  boost::filesystem::path path = pathify(strFile);
  if (!FileExists(path))
  {
    finalContentHash.clear();
    finalOpenSubtitlesHash.clear();
    return;
  }

  int64_t size = static_cast<int64_t>(boost::filesystem::file_size(path));
  std::string material = std::to_string(size);
  uint64_t sum = static_cast<uint64_t>(size);

  int fd = OpenFile(path, O_RDONLY);
  if (fd == -1)
    throw std::runtime_error("Could not open " + strFile);
  FileCloser closer(fd);

  std::unique_ptr<uint64_t[]> block(new uint64_t[kWords]);
  HashBlock(block.get(), ReadBlock(fd, block.get(), 0, strFile), material, sum);

  std::string contentHash, openSubtitlesHash;
  if (size < kBlockSize)
  {
    // The one block is the whole file, and the material is the hash as it
    // stands: the size in decimal followed by the whole file's digest. Media
    // bundles and the server's own matching know small files by that form.
    Log::Out(LOG_LEVEL_DEBUG, "Computing hash for a tiny file, only using first block.");
    contentHash = material;
  }
  else
  {
    HashBlock(block.get(), ReadBlock(fd, block.get(), size - kBlockSize, strFile), material, sum);
    contentHash = CryptoHash::GetText(ALG_SHA1, material);
    openSubtitlesHash = StringFormat("%016llx", static_cast<unsigned long long>(sum));
  }

  finalContentHash = contentHash;
  finalOpenSubtitlesHash = openSubtitlesHash;
}
