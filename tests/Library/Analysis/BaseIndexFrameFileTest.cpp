// Index-frame files built for real: the stand-in transcoder beside the test
// draws the frames with ffmpeg, the file is read back and checked, failures
// keep what was there, and the reader refuses files that are not ones.
#include "Library/Analysis/BaseIndexFrameFile.h"

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>
#include <rapidjson/document.h>

#include "PathUtils.h"
#include "Transcoder/CodecManager.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using Entry = BaseIndexFrameFile::FileIndexEntry;

namespace
{
struct TranscoderRun
{
  std::vector<std::string> argv;
  std::string cwd;
  int nice = 0;
  std::string token;
  std::string externalLibs;
};

class BaseIndexFrameFileTest : public ::testing::Test
{
protected:
  BaseIndexFrameFileTest()
      : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", supportDir.path()),
        trace("ZARN_STANDIN_TRANSCODER_TRACE", traceDir.file("runs.jsonl"))
  {
  }

  std::string bundle() const { return bundleDir.file("Contents"); }
  fs::path indexFile() const { return fs::path(bundle()) / "Indexes" / "index-sd.bif"; }

  // Builds into the test's bundle with a 240x136 box; an empty video stands for the sixty-second
  // fixture. An expectedDuration of 0 turns off the check on the number of images.
  bool generate(int msBetweenFrames, int expectedDuration, bool force, const std::string& video = "")
  {
    const std::string input = video.empty() ? zarn_test::MediaFixtures::Get().path("sixty-seconds.mp4") : video;
    return BaseIndexFrameFile::Generate(input, "h264", "", bundle(), msBetweenFrames, expectedDuration, 240, 136,
                                        force);
  }

  // Reads the whole trace again at each call, so the counts add up over a test: one build gives 1,
  // a forced second one gives 2.
  std::vector<TranscoderRun> runs() const
  {
    std::vector<TranscoderRun> result;
    std::istringstream lines(zarn_test::ReadFile(traceDir.file("runs.jsonl")));
    for (std::string line; std::getline(lines, line);)
    {
      rapidjson::Document json;
      json.Parse(line.c_str());
      TranscoderRun run;
      for (const auto& arg : json["argv"].GetArray())
        run.argv.push_back(arg.GetString());
      run.cwd = json["cwd"].GetString();
      run.nice = json["nice"].GetInt();
      const auto& env = json["env"];
      // A marker for a missing variable keeps it apart from one that is set but empty, which is
      // what the tests expect.
      run.token = env["X_ZARN_TOKEN"].IsString() ? env["X_ZARN_TOKEN"].GetString() : "<unset>";
      run.externalLibs = env["FFMPEG_EXTERNAL_LIBS"].IsString() ? env["FFMPEG_EXTERNAL_LIBS"].GetString() : "";
      result.push_back(run);
    }
    return result;
  }

  // The index holds one entry more than there are images: the closing entry, whose offset is the
  // end of the last image.
  std::vector<Entry> readIndex(std::vector<std::string>* images = nullptr) const
  {
    std::vector<Entry> index;
    EXPECT_TRUE(BaseIndexFrameFile::Read(indexFile(), index, images));
    return index;
  }

  // Members are built in this order and destroyed in reverse. The folders must come before the
  // variables that name them, so that the paths exist in the constructor and the environment is
  // restored before the folders go.
  zarn_test::TempDir supportDir, traceDir, bundleDir;
  zarn_test::ScopedEnv support, trace;
};

// Puts an index into one line of text, so that a failed comparison shows every timestamp and
// offset at once.
std::string Entries(const std::vector<Entry>& index)
{
  std::string text;
  for (const Entry& entry : index)
    text += "(" + std::to_string(entry.timestamp) + "," + std::to_string(entry.offset) + ")";
  return text;
}

// Width and height of a JPEG, decoded.
std::pair<int, int> JpegSize(const std::string& bytes)
{
  // FreeImage wraps the caller's buffer without copying it, so bytes must outlive the handle. The
  // const_cast only satisfies the signature; loading does not write to the buffer.
  FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                          static_cast<DWORD>(bytes.size()));
  FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_JPEG, memory, 0);
  // Stays at -1 by -1 when the bytes do not decode, so a bad image fails the comparison instead of
  // passing a null bitmap on.
  std::pair<int, int> size(-1, -1);
  if (bitmap)
  {
    size = {static_cast<int>(FreeImage_GetWidth(bitmap)), static_cast<int>(FreeImage_GetHeight(bitmap))};
    FreeImage_Unload(bitmap);
  }
  FreeImage_CloseMemory(memory);
  return size;
}
} // namespace

TEST(BaseIndexFrameFileIndexTest, TheIndexPlacesEachImageAfterTheOnesBefore)
{
  // The images start after 64 bytes of header and 8 bytes for each entry, the closing one
  // included: 64 + 8 * 4 = 96. Each size then moves the next offset on: 96 + 1000 = 1096, + 1200 =
  // 2296, + 900 = 3196.
  EXPECT_EQ("(0,96)(10,1096)(20,2296)(4294967295,3196)",
            Entries(BaseIndexFrameFile::CreateIndex(3, 10000, {1000, 1200, 900})));
  // Timestamps are whole seconds rounded down: at 1500 ms the frames lie at 0, 1.5, 3 and 4.5 s,
  // written as 0, 1, 3 and 4.
  EXPECT_EQ("(0,104)(1,105)(3,106)(4,107)(4294967295,108)",
            Entries(BaseIndexFrameFile::CreateIndex(4, 1500, {1, 1, 1, 1})));
  EXPECT_EQ("(4294967295,72)", Entries(BaseIndexFrameFile::CreateIndex(0, 10000, {})));

  // The limit is three times the expected duration but at least an hour: 60000 ms would give only
  // 180000, so 3600000 holds. Three times INT_MAX does not fit an int, so the result stops at
  // INT_MAX.
  EXPECT_EQ(3600000, BaseIndexFrameFile::TranscoderTimeoutMs(0));
  EXPECT_EQ(3600000, BaseIndexFrameFile::TranscoderTimeoutMs(60000));
  EXPECT_EQ(3 * 7200000, BaseIndexFrameFile::TranscoderTimeoutMs(7200000));
  EXPECT_EQ(INT_MAX, BaseIndexFrameFile::TranscoderTimeoutMs(INT_MAX));
}

TEST_F(BaseIndexFrameFileTest, ASixtySecondVideoGivesOneFramePerIntervalReadBackFromTheFile)
{
  EXPECT_FALSE(BaseIndexFrameFile::BIFExistsFor(bundle()));
  ASSERT_TRUE(generate(10000, 60000, false));
  EXPECT_TRUE(BaseIndexFrameFile::BIFExistsFor(bundle()));

  std::vector<std::string> images;
  std::vector<Entry> index = readIndex(&images);
  ASSERT_EQ(6u, images.size());
  for (size_t k = 0; k < images.size(); ++k)
  {
    EXPECT_EQ(10 * k, index[k].timestamp);
    // 320x240 scaled into the 240x136 box, keeping its shape.
    EXPECT_EQ(std::make_pair(181, 136), JpegSize(images[k])) << k;
  }
  // Frames from the start and the end must differ, or one picture repeated six times would pass.
  EXPECT_NE(images[0], images[5]);
  EXPECT_FALSE(fs::exists(indexFile().parent_path() / "tmp"));
  EXPECT_FALSE(fs::exists(indexFile().string() + ".tmp"));

  // The trace shows the exact command line. The rate after -r is frames per second, 1000 / 10000 =
  // 0.1, printed with 17 digits.
  std::vector<TranscoderRun> made = runs();
  ASSERT_EQ(1u, made.size());
  const std::vector<std::string> expected = {
    "-codec:v", "h264", "-i", zarn_test::MediaFixtures::Get().path("sixty-seconds.mp4"), "-threads", "0",
    "-nostats", "-q", "3", "-loglevel", "quiet", "-progressurl",
    "http://127.0.0.1:31900/video/:/transcode/session/bif/progress", "-filter_complex",
    "[0:V:0] scale=w=240:h=136:force_original_aspect_ratio=decrease [out]", "-map", "[out]", "-r",
    "0.10000000000000001", (indexFile().parent_path() / "tmp" / "img-%06d.jpg").string()};
  EXPECT_EQ(expected, made[0].argv);
  EXPECT_EQ(indexFile().parent_path().string(), made[0].cwd);
  // "BackgroundTranscodeLowPriority" is on by default: the lowest priority.
  EXPECT_EQ(std::max(15, nice(0)), made[0].nice);
  EXPECT_EQ("", made[0].token);
  ASSERT_FALSE(made[0].externalLibs.empty());
  EXPECT_EQ('/', made[0].externalLibs.back());
  std::string escaped;
  for (char c : EnsureEndsWithPathSeparator(CodecManager::Get()->codecDir().string()))
    escaped += std::string(std::strchr("[]\\\"':= ", c) && c ? "\\" : "") + c;
  EXPECT_EQ(escaped, made[0].externalLibs); // the folder "Zarn Media Server" has spaces

  // Built already: nothing runs unless forced.
  EXPECT_TRUE(generate(10000, 60000, false));
  EXPECT_EQ(1u, runs().size());
  // Forcing replaces the file although one exists. The new interval gives 1000 / 20000 = 0.05
  // frames per second, and argv[18] is the value after -r.
  EXPECT_TRUE(generate(20000, 60000, true));
  EXPECT_EQ(2u, runs().size());
  EXPECT_EQ("0.050000000000000003", runs()[1].argv[18]); // 17 significant digits
  EXPECT_EQ(4u, readIndex().size()); // 0, 20 and 40 s, and the closing entry
}

TEST_F(BaseIndexFrameFileTest, AFailedBuildKeepsTheFileThatWasThere)
{
  zarn_test::ScopedEnv images("ZARN_STANDIN_TRANSCODER_IMAGES", "1000,1200,900");
  ASSERT_TRUE(generate(10000, 0, false));
  const std::string before = zarn_test::ReadFile(indexFile().string());

  struct Case
  {
    const char* fail;
    int expectedDuration;
    const char* logged;
  } cases[] = {
    {"exit", 60000, "BIF transcoder exited abnormally"},
    {"empty", 60000, "Expected 6 images, but found 0"},
  };
  // Every build is forced, since otherwise the file already there would end it before the
  // transcoder ran. The variable is set anew for each case and restored at the end of the round.
  for (const Case& c : cases)
  {
    zarn_test::ScopedEnv fail("ZARN_STANDIN_TRANSCODER_FAIL", c.fail);
    EXPECT_FALSE(generate(10000, c.expectedDuration, true)) << c.fail;
    EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, c.logged)) << c.logged;
    EXPECT_EQ(before, zarn_test::ReadFile(indexFile().string())) << c.fail;
    EXPECT_FALSE(fs::exists(indexFile().parent_path() / "tmp")) << c.fail;
  }

  // Without an expected duration, no image at all still makes a file.
  zarn_test::ScopedEnv fail("ZARN_STANDIN_TRANSCODER_FAIL", "empty");
  EXPECT_TRUE(generate(10000, 0, true));
  // 72 bytes are the 64 of the header and the 8 of the closing entry alone.
  EXPECT_EQ(72u, fs::file_size(indexFile()));
  EXPECT_EQ("(4294967295,72)", Entries(readIndex()));
}

TEST_F(BaseIndexFrameFileTest, ImagesGoInOrderOfTheirNamesAndOtherFilesAreLeftOut)
{
  {
    // Three images match the expected 30000 / 10000 = 3. The file ends where the closing entry
    // points, at 96 + 3100 = 3196 bytes.
    zarn_test::ScopedEnv images("ZARN_STANDIN_TRANSCODER_IMAGES", "1000,1200,900");
    ASSERT_TRUE(generate(10000, 30000, false));
    EXPECT_EQ(3196u, fs::file_size(indexFile()));
    EXPECT_EQ("(0,96)(10,1096)(20,2296)(4294967295,3196)", Entries(readIndex()));
  }
  // img-000009.jpg before img-000010.jpg, as their texts sort.
  zarn_test::ScopedEnv images("ZARN_STANDIN_TRANSCODER_IMAGES", "101,102,103,104,105,106,107,108,109,110,111");
  // Eleven images, each a byte longer than the one before, make any swap visible as a wrong size.
  // Entry 3 lies at 3 * 1.5 = 4.5 s, stored as 4.
  ASSERT_TRUE(generate(1500, 0, true));
  std::vector<std::string> read;
  std::vector<Entry> index = readIndex(&read);
  ASSERT_EQ(11u, read.size());
  for (size_t k = 0; k < read.size(); ++k)
    EXPECT_EQ(101 + k, read[k].size());
  EXPECT_EQ(4u, index[3].timestamp);
}

TEST_F(BaseIndexFrameFileTest, TwoBuildsOfOneFolderNeverOverlap)
{
  // None of the three builds is forced, so each may return true either by building or by finding
  // the file. The single run in the trace tells these apart.
  std::vector<std::thread> builders;
  std::atomic<int> built{0};
  for (int i = 0; i < 3; ++i)
    builders.emplace_back([this, &built] {
      if (generate(10000, 60000, false))
        ++built;
    });
  for (std::thread& builder : builders)
    builder.join();
  EXPECT_EQ(3, built.load());
  // The later builds waited and found the first one's file.
  EXPECT_EQ(1u, runs().size());
  EXPECT_EQ(7u, readIndex().size());
}

TEST_F(BaseIndexFrameFileTest, TheReaderRefusesWhatIsNotAnIndexFrameFile)
{
  zarn_test::ScopedEnv images("ZARN_STANDIN_TRANSCODER_IMAGES", "1000,1200,900");
  ASSERT_TRUE(generate(10000, 0, false));
  const std::string good = zarn_test::ReadFile(indexFile().string());
  // Writes a number lowest byte first, as the file stores it, to patch single fields of a good
  // file.
  auto le32 = [](uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
      bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  // The patches rely on the layout: version at byte 8, image count at 12, first entry at 64 with
  // its offset at 68, second entry's offset at 76. The offset 5000 lies beyond the 3196 bytes, 90
  // lies before the first image at 96, and the huge count times 8 bytes an entry would wrap in 32
  // bits.
  struct Case
  {
    const char* name;
    std::string bytes;
  } cases[] = {
    {"truncated header", good.substr(0, 40)},
    {"wrong magic", "X" + good.substr(1)},
    {"version 1", good.substr(0, 8) + le32(1) + good.substr(12)},
    {"huge count", good.substr(0, 12) + le32(0xFFFFFFF0) + good.substr(16)},
    {"offset past the end", good.substr(0, 68) + le32(5000) + good.substr(72)},
    {"offsets backwards", good.substr(0, 76) + le32(90) + good.substr(80)},
    {"truncated images", good.substr(0, good.size() - 10)},
  };
  const std::string path = traceDir.file("bad.bif");
  for (const Case& c : cases)
  {
    zarn_test::WriteBinaryFile(path, c.bytes);
    std::vector<Entry> index;
    EXPECT_FALSE(BaseIndexFrameFile::Read(path, index)) << c.name;
  }
  // The unchanged bytes, written to the same path, must be accepted, which shows that the refusals
  // came from the patches.
  zarn_test::WriteBinaryFile(path, good);
  std::vector<Entry> index;
  EXPECT_TRUE(BaseIndexFrameFile::Read(path, index));
}
