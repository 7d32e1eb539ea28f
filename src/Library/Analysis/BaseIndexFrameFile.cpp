/*
 * Builds and reads a single file holding the preview images of a video. Generate has a transcoder
 * leave JPEG files in a temporary folder, checks their number and has them packed behind a 64-byte
 * header and a table of 8-byte entries, each a timestamp and an offset. CreateIndex computes that
 * table, WriteFile writes it with the images, and Read accepts only a file whose table fits its
 * length. Builds for the same folder share the "tmp" folder and the temporary index file, so
 * Generate takes a named mutex before touching either.
 */
#include "Library/Analysis/BaseIndexFrameFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "CommonFiles.h"
#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "Crypto/CryptoHash.h"
#include "JobRunner.h"
#include "Log.h"
#include "NamedMutex.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "Transcoder/CodecManager.h"

namespace fs = boost::filesystem;

namespace
{
const unsigned char kMagic[8] = {0x89, 0x42, 0x49, 0x46, 0x0D, 0x0A, 0x1A, 0x0A};
// The table starts right behind the header, so CreateIndex, WriteFile and Read must all use this
// size.
constexpr size_t kHeaderSize = 64;
// As the largest 32-bit value it cannot be smaller than a real timestamp, so the closing entry
// passes the ascending-order check in Read.
constexpr uint32_t kClosingTimestamp = 0xFFFFFFFF;
// A transcoder may take this long whatever the video, and three times the
// video's duration when that is longer.
constexpr int64_t kMinTranscoderTimeoutMs = 60LL * 60 * 1000;
// A file that claims more images than this is not read back.
constexpr uint32_t kMaxImages = 10000000;

// Shifting makes the result independent of the machine's byte order: 0x01020304 is stored as 04 03
// 02 01.
void PutLe32(std::string& out, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller must make sure that four bytes exist at this position. The cast to unsigned char
// matters: a byte such as 0x89 could otherwise be sign-extended and set all the higher bits.
uint32_t GetLe32(const std::string& in, size_t at)
{
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  return value;
}

// Turns the interval into images per second: 2000 ms gives "0.5". The interval must not be 0,
// which Generate rules out at its start.
std::string FrameRate(int msBetweenFrames)
{
  std::ostringstream text;
  text.precision(17);
  text << 1000.0 / static_cast<double>(static_cast<float>(msBetweenFrames));
  return text.str();
}

bool IsJpeg(const fs::path& path)
{
  const std::string text = path.string();
  std::string::size_type first = text.find(".jpg");
  return first != std::string::npos && first + 4 == text.size();
}

// The images the transcoder left, in ascending byte order of their paths.
std::vector<fs::path> CollectImages(const fs::path& tempDir)
{
  std::vector<fs::path> images;
  boost::system::error_code ec;
  for (fs::directory_iterator it(tempDir, ec), end; !ec && it != end; it.increment(ec))
  {
    boost::system::error_code kind;
    if (!fs::is_directory(it->path(), kind) && IsJpeg(it->path()))
      images.push_back(it->path());
  }
  // A directory is listed in no particular order. The names carry six zero-padded digits, so byte
  // order is frame order: img-000002.jpg comes before img-000010.jpg.
  std::sort(images.begin(), images.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return images;
}

// On failure the string may hold the part read so far, so callers must look at the result before
// using it.
bool ReadWhole(const fs::path& file, std::string& bytes)
{
  bytes.clear();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[65536];
  bool ok = true;
  for (;;)
  {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    // A signal can interrupt the read before any byte arrives; that is no error, and the read is
    // repeated.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      ok = false;
    if (got <= 0)
      break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return ok;
}

// Builds of one part folder exclude each other through one of 256 named
// mutexes, so that the mutex files stay few however many parts are indexed.
std::string BuildMutexName(const fs::path& basePath)
{
  return "zarn-index-build-" + CryptoHash::GetText(ALG_SHA1, basePath.string()).substr(0, 2);
}

// Runs the transcoder; false (logged) when it did not start, ran too long or failed.
bool RunTranscoder(JobRunner& runner, int timeoutMs)
{
  if (!runner.run())
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF transcoder failed to start");
    return false;
  }
  // After a time-out the process group has been killed and waited for, so Generate can clear the
  // temporary folder without the transcoder still writing there.
  if (!runner.waitOrKill(timeoutMs))
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF transcoder did not finish within %d seconds and was stopped", timeoutMs / 1000);
    return false;
  }
  if (runner.getExitCode() != 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF transcoder exited abnormally");
    return false;
  }
  return true;
}

// Writes the file at basePath / "index-sd.bif" through a temporary file; the
// old file is replaced only by a complete new one.
bool WriteIndexFile(const fs::path& basePath, const std::vector<fs::path>& images, int msBetweenFrames)
{
  // Unfinished bytes stay under a name that BIFExistsFor and Generate do not look for, so an
  // interrupted build is not taken for a finished index.
  const fs::path indexFile = basePath / "index-sd.bif";
  const fs::path temporary = basePath / "index-sd.bif.tmp";
  if (!BaseIndexFrameFile::WriteFile(temporary, images, msBetweenFrames))
  {
    DeleteFile(temporary, true);
    return false;
  }
  if (FileExists(indexFile))
    DeleteFile(indexFile, false);
  MoveFile(temporary, indexFile);
  return true;
}
} // namespace

bool BaseIndexFrameFile::BIFExistsFor(const fs::path& bundlePath)
{
  // With an empty bundle path the lookup would become relative and search the current working
  // folder.
  return !bundlePath.empty() && FileExists(bundlePath / "Indexes" / "index-sd.bif");
}

// For 2 frames, 2000 ms and sizes 100 and 50, the images start at 64 + 8 * 3 = 88. The entries are
// (0, 88), (2, 188) and the closing one at 238, the end of the file. Timestamps are whole seconds,
// so an interval of 500 ms gives 0, 0, 1, 1.
std::vector<BaseIndexFrameFile::FileIndexEntry> BaseIndexFrameFile::CreateIndex(int numFrames, int msBetweenFrames,
                                                                                const std::vector<int>& sizes)
{
  std::vector<FileIndexEntry> index(static_cast<size_t>(std::max(numFrames, 0)) + 1);
  uint64_t offset = 8 * (static_cast<uint64_t>(std::max(numFrames, 0)) + 1) + kHeaderSize;
  size_t k = 0;
  // The second condition keeps one slot free for the closing entry, even when there are more sizes
  // than frames. With no frames, only that entry is written, at offset 72.
  for (; k < sizes.size() && k + 1 < index.size(); ++k)
  {
    index[k].timestamp =
      static_cast<uint32_t>(static_cast<uint64_t>(k) * static_cast<uint64_t>(msBetweenFrames) / 1000);
    index[k].offset = static_cast<uint32_t>(offset);
    offset += static_cast<uint64_t>(sizes[k]);
  }
  index[k].timestamp = kClosingTimestamp;
  index[k].offset = static_cast<uint32_t>(offset);
  return index;
}

bool BaseIndexFrameFile::WriteFile(const fs::path& file, const std::vector<fs::path>& images, int msBetweenFrames)
{
  // The sizes are collected before anything is written, because the table stands ahead of the
  // images and needs every offset.
  std::vector<int> sizes;
  uint64_t total = kHeaderSize + 8 * (static_cast<uint64_t>(images.size()) + 1);
  for (const fs::path& image : images)
  {
    const int64_t size = FileSize(image);
    if (size < 0 || size > INT_MAX)
    {
      Log::Out(LOG_LEVEL_ERROR, "BIF: cannot take the image %s", image.c_str());
      return false;
    }
    sizes.push_back(static_cast<int>(size));
    total += static_cast<uint64_t>(size);
  }
  // The total equals the closing offset, the largest in the table. Checking it here means that no
  // cast to 32 bits in CreateIndex can cut off an offset.
  if (total > UINT32_MAX)
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF: %zu images make %llu bytes, more than an index-frame file can address",
             images.size(), static_cast<unsigned long long>(total));
    return false;
  }

  // The fields follow the 8 magic bytes directly: version at 8, image count at 12, multiplier at
  // 16. Read takes the first two from these positions, so their order must stay.
  std::string head(reinterpret_cast<const char*>(kMagic), sizeof(kMagic));
  PutLe32(head, 0);                                     // version
  PutLe32(head, static_cast<uint32_t>(images.size())); // numImages
  PutLe32(head, 0);                                     // timestampMultiplier
  head.append(kHeaderSize - head.size(), '\0');
  for (const FileIndexEntry& entry : CreateIndex(static_cast<int>(images.size()), msBetweenFrames, sizes))
  {
    PutLe32(head, entry.timestamp);
    PutLe32(head, entry.offset);
  }

  const int fd = OpenFile(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd == -1)
    return false;
  // Every write is tried, as the format's writer always did; any failure fails the file.
  bool ok = WriteFileAtLeast(fd, head.data(), head.size());
  std::string bytes;
  for (size_t k = 0; k < images.size(); ++k)
  {
    // An image that changed since its size was taken would shift every later offset.
    if (!ReadWhole(images[k], bytes) || bytes.size() != static_cast<size_t>(sizes[k]))
    {
      Log::Out(LOG_LEVEL_ERROR, "BIF: could not read the image %s", images[k].c_str());
      ok = false;
      continue;
    }
    // The write stands on the left of && so that it runs even after an earlier failure; the other
    // way round it would be skipped.
    ok = WriteFileAtLeast(fd, bytes.data(), bytes.size()) && ok;
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF: could not finish %s: %s", file.c_str(), strerror(errno));
    ok = false;
  }
  return ok;
}

bool BaseIndexFrameFile::Read(const fs::path& file, std::vector<FileIndexEntry>& index,
                              std::vector<std::string>* images)
{
  // Both outputs are emptied first. After a failure the index may hold the entries accepted so
  // far, while images stays empty because it is filled only once all checks have passed.
  index.clear();
  if (images)
    images->clear();
  auto invalid = [&file](const char* why) {
    Log::Out(LOG_LEVEL_ERROR, "BIF: %s is not a valid index-frame file (%s)", file.c_str(), why);
    return false;
  };

  std::string bytes;
  if (!ReadWhole(file, bytes))
    return invalid("cannot be read");
  // The shortest valid file has 72 bytes, a header and a closing entry with no images. The length
  // test comes first so that memcmp cannot read past the end.
  if (bytes.size() < kHeaderSize + 8 || memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0)
    return invalid("no header");
  if (GetLe32(bytes, 8) != 0)
    return invalid("unknown version");
  const uint32_t count = GetLe32(bytes, 12);
  // The length is checked by subtraction so that a huge count cannot overflow.
  if (count > kMaxImages || (bytes.size() - kHeaderSize) / 8 < static_cast<uint64_t>(count) + 1)
    return invalid("index larger than the file");

  const uint64_t firstImage = kHeaderSize + 8 * (static_cast<uint64_t>(count) + 1);
  uint64_t previous = firstImage;
  // The loop includes count itself, since the table has one entry more than there are images.
  for (uint32_t k = 0; k <= count; ++k)
  {
    FileIndexEntry entry;
    entry.timestamp = GetLe32(bytes, kHeaderSize + 8 * k);
    entry.offset = GetLe32(bytes, kHeaderSize + 8 * k + 4);
    // The first offset is compared with the end of the table, so no image can overlap it. Equal
    // neighbours are allowed and stand for an empty image.
    if (entry.offset < previous || entry.offset > bytes.size())
      return invalid("image offsets out of order or outside the file");
    // Equal timestamps must pass, because intervals below one second repeat the same whole second.
    if (k > 0 && index.back().timestamp > entry.timestamp)
      return invalid("timestamps out of order");
    previous = entry.offset;
    index.push_back(entry);
  }
  // The closing offset must be exactly the file length, which rejects cut-off files and extra
  // bytes. It also gives the last image its end, read as index[k + 1] below.
  if (index.back().timestamp != kClosingTimestamp || index.back().offset != bytes.size())
    return invalid("no closing entry at the end of the file");
  if (images)
    for (uint32_t k = 0; k < count; ++k)
      images->push_back(bytes.substr(index[k].offset, index[k + 1].offset - index[k].offset));
  return true;
}

int BaseIndexFrameFile::TranscoderTimeoutMs(int expectedDuration)
{
  // The product is formed in 64 bits, as three times a long duration may not fit an int. A video
  // of 10 minutes gets the minimum of one hour; one of 2 hours, 7,200,000 ms, gets 6 hours.
  const int64_t scaled = expectedDuration > 0 ? 3LL * expectedDuration : 0;
  return static_cast<int>(std::min<int64_t>(INT_MAX, std::max(kMinTranscoderTimeoutMs, scaled)));
}

bool BaseIndexFrameFile::Generate(const std::string& mediaURL, const std::string& codec, const std::string& profile,
                                  const std::string& bundlePath, int msBetweenFrames, int expectedDuration,
                                  int maxWidth, int maxHeight, bool force)
{
  if (bundlePath.empty() || msBetweenFrames <= 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF: no media bundle or frame interval for %s", mediaURL.c_str());
    return false;
  }
  const fs::path basePath = fs::path(bundlePath) / "Indexes";
  const fs::path indexFile = basePath / "index-sd.bif";
  if (FileExists(indexFile) && !force)
    return true;

  NamedMutex buildLock;
  if (buildLock.open(BuildMutexName(basePath), NamedMutexOption::OpenOrCreate))
    buildLock.lock();
  // Another build of this folder may have finished while this one waited.
  if (FileExists(indexFile) && !force)
    return true;

  // The settings below go into the job returned by createJob, so it has to come first. Nothing
  // starts until RunTranscoder calls run.
  JobRunner runner(GetZarnAuxiliaryExecutablePath("Zarn Transcoder"));
  std::shared_ptr<Job> job = runner.createJob();
  runner.setWorkingDirectory(basePath.string());

  const fs::path tempDir = basePath / "tmp";
  boost::system::error_code ignored;
  // Images left by an interrupted build would be collected with the new ones, upsetting the count
  // and mixing in wrong frames.
  fs::remove_all(tempDir, ignored);
  if (!CreateDirectories(tempDir))
    return false;

  job->addEnvironmentVariable("X_ZARN_TOKEN", Preferences::Get().getStringValue("ZarnOnlineToken"));
  CodecManager* codecs = CodecManager::Get();
  const std::string decoder = codecs->chooseAndPrepareDecoder(codec, profile);
  if (decoder.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF: Failed to install codec for %s", codec.c_str());
    return false;
  }
  codecs->setJobEnvironment(*job);

  job->addArgs("-codec:v", decoder);
  job->addArgs("-i", mediaURL);
  job->addArgs("-threads", 0);
  job->addArg("-nostats");
  job->addArgs("-q", 3);
  job->addArgs("-loglevel", "quiet");
  job->addArgs("-progressurl", GetLoopbackUrl("/video/:/transcode/session/bif/progress", GetServerPort()));
  job->addArgs("-filter_complex", StringFormat("[0:V:0] scale=w=%d:h=%d:force_original_aspect_ratio=decrease [out]",
                                               maxWidth, maxHeight));
  job->addArgs("-map", "[out]");
  // The transcoder must emit one image per interval, because CreateIndex derives each timestamp
  // from the image's position alone.
  job->addArgs("-r", FrameRate(msBetweenFrames));
  job->addArg((tempDir / "img-%06d.jpg").string());
  job->setPriority(Preferences::Get().getBoolValue("BackgroundTranscodeLowPriority") ? JobPriority::Lower
                                                                                     : JobPriority::Low);

  bool ok = RunTranscoder(runner, TranscoderTimeoutMs(expectedDuration));
  if (ok)
  {
    const std::vector<fs::path> images = CollectImages(tempDir);
    if (expectedDuration > 0)
    {
      // The count may differ from the estimate by a factor of two: 600,000 ms at 2000 ms gives
      // 300, so 150 to 600 images pass. Without a known duration the check is skipped.
      const size_t expected = static_cast<size_t>(expectedDuration / msBetweenFrames);
      if (images.size() < expected / 2 || images.size() > 2 * expected)
      {
        Log::Out(LOG_LEVEL_ERROR, "Expected %zu images, but found %zu", expected, images.size());
        ok = false;
      }
    }
    if (ok)
      ok = WriteIndexFile(basePath, images, msBetweenFrames);
  }

  // This comes after the index is written, because WriteFile reads the images from this folder. It
  // also runs when the transcoder failed, and a failed removal is logged without changing the
  // result.
  boost::system::error_code ec;
  fs::remove_all(tempDir, ec);
  if (ec)
    Log::Out(LOG_LEVEL_ERROR, "BIF transcoder: couldn't remove temp directory: %s", ec.message().c_str());
  return ok;
}
