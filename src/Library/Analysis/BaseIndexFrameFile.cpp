#include "Library/Analysis/BaseIndexFrameFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/process.hpp>

#include "CommonFiles.h"
#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "Log.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "Transcoder/CodecManager.h"

namespace fs = boost::filesystem;
namespace bp = boost::process;

namespace
{
const unsigned char kMagic[8] = {0x89, 0x42, 0x49, 0x46, 0x0D, 0x0A, 0x1A, 0x0A};
const size_t kHeaderSize = 64;

void PutLe32(std::string& out, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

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
} // namespace

bool BaseIndexFrameFile::BIFExistsFor(const fs::path& bundlePath)
{
  return !bundlePath.empty() && FileExists(bundlePath / "Indexes" / "index-sd.bif");
}

std::vector<BaseIndexFrameFile::FileIndexEntry> BaseIndexFrameFile::CreateIndex(int numFrames, int msBetweenFrames,
                                                                                const std::vector<int>& sizes)
{
  std::vector<FileIndexEntry> index(static_cast<size_t>(std::max(numFrames, 0)) + 1);
  uint64_t offset = 8 * (static_cast<uint64_t>(std::max(numFrames, 0)) + 1) + kHeaderSize;
  size_t k = 0;
  for (; k < sizes.size() && k + 1 < index.size(); ++k)
  {
    index[k].timestamp =
      static_cast<uint32_t>(static_cast<uint64_t>(k) * static_cast<uint64_t>(msBetweenFrames) / 1000);
    index[k].offset = static_cast<uint32_t>(offset);
    offset += static_cast<uint64_t>(sizes[k]);
  }
  index[k].timestamp = 0xFFFFFFFF;
  index[k].offset = static_cast<uint32_t>(offset);
  return index;
}

bool BaseIndexFrameFile::WriteFile(const fs::path& file, const std::vector<fs::path>& images, int msBetweenFrames)
{
  std::vector<int> sizes;
  for (const fs::path& image : images)
    sizes.push_back(static_cast<int>(FileSize(image)));

  std::string head(reinterpret_cast<const char*>(kMagic), sizeof(kMagic));
  PutLe32(head, 0);                                      // version
  PutLe32(head, static_cast<uint32_t>(images.size()));  // numImages
  PutLe32(head, 0);                                      // timestampMultiplier
  head.append(kHeaderSize - head.size(), '\0');
  for (const FileIndexEntry& entry : CreateIndex(static_cast<int>(images.size()), msBetweenFrames, sizes))
  {
    PutLe32(head, entry.timestamp);
    PutLe32(head, entry.offset);
  }

  std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
  if (!out)
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF: could not open %s for writing", file.string().c_str());
    return false;
  }
  bool ok = static_cast<bool>(out.write(head.data(), static_cast<std::streamsize>(head.size())));
  for (const fs::path& image : images)
  {
    std::ifstream in(image.string(), std::ios::binary);
    if (!in || !(out << in.rdbuf()))
      ok = false;
  }
  out.close();
  return ok && !out.fail();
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

  const fs::path tempDir = basePath / "tmp";
  boost::system::error_code ignored;
  fs::remove_all(tempDir, ignored);
  if (!CreateDirectories(tempDir))
    return false;

  const std::string decoder = CodecManager::chooseAndPrepareDecoder(codec, profile);
  if (decoder.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF: Failed to install codec for %s", codec.c_str());
    return false;
  }

  bool ok = true;
  try
  {
    bp::environment env = boost::this_process::environment();
    env["X_ZARN_TOKEN"] = Preferences::Get().getStringValue("ZarnOnlineToken");
    const std::string filter = StringFormat(
      "[0:V:0] scale=w=%d:h=%d:force_original_aspect_ratio=decrease [out]", maxWidth, maxHeight);
    const std::string progress = GetLoopbackUrl("/video/:/transcode/session/bif/progress", GetServerPort());
    bp::child job(GetZarnAuxiliaryExecutablePath("Zarn Transcoder"), "-codec:v", decoder, "-i", mediaURL,
                  "-threads", "0", "-nostats", "-q", "3", "-loglevel", "quiet", "-progressurl", progress,
                  "-filter_complex", filter, "-map", "[out]", "-r", FrameRate(msBetweenFrames),
                  (tempDir / "img-%06d.jpg").string(), bp::start_dir = basePath.string(), env, bp::std_in.close());
    job.wait();
    if (job.exit_code() != 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "BIF transcoder exited abnormally");
      ok = false;
    }
  }
  catch (const std::exception&)
  {
    Log::Out(LOG_LEVEL_ERROR, "BIF transcoder failed to start");
    ok = false;
  }

  if (ok)
  {
    std::vector<fs::path> images;
    for (fs::directory_iterator it(tempDir, ignored), end; !ignored && it != end; it.increment(ignored))
      if (!fs::is_directory(it->path(), ignored) && IsJpeg(it->path()))
        images.push_back(it->path());
    std::sort(images.begin(), images.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    if (expectedDuration > 0)
    {
      size_t expected = static_cast<size_t>(expectedDuration / msBetweenFrames);
      if (images.size() < expected / 2 || images.size() > 2 * expected)
      {
        Log::Out(LOG_LEVEL_ERROR, "Expected %zu images, but found %zu", expected, images.size());
        ok = false;
      }
    }
    if (ok)
    {
      const fs::path temporary = basePath / "index-sd.bif.tmp";
      ok = WriteFile(temporary, images, msBetweenFrames);
      if (ok)
      {
        if (FileExists(indexFile))
          DeleteFile(indexFile, false);
        MoveFile(temporary, indexFile);
      }
      else
      {
        DeleteFile(temporary, true); // a half-written index is never left to be taken for one
      }
    }
  }

  boost::system::error_code ec;
  fs::remove_all(tempDir, ec);
  if (ec)
    Log::Out(LOG_LEVEL_ERROR, "BIF transcoder: couldn't remove temp directory: %s", ec.message().c_str());
  return ok;
}
