/*
 * Checks the analysis that finds the bandwidth a file needs and writes its groups of pictures. The
 * first tests feed hand-made packets to the rate search and the packet recorder, with no media
 * file involved. Others compare the text of a group file, or run the whole analysis through
 * MediaInspectorFFmpeg on a fixture. The latter read the results back from the part, its streams
 * and its bundle folder.
 */
#include "Library/Analysis/DeepMediaAnalyzer.h"

#include <cfloat>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

// FFmpeg's headers declare plain C functions without such a block of their own; without it the
// linker would look for C++ names.
extern "C"
{
#include <libavformat/avformat.h>
}

#include "CommonStrings.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspectorFFmpeg.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;

namespace
{
// What the rate search answers when one packet is larger than the buffer.
const int kNoRate = 2147483647;
const int kSmallestBuffer = 5000 * 900;

std::vector<int> Integers(const std::string& text)
{
  std::vector<int> values;
  StringListToIntegers(text, values);
  return values;
}

// A format context with one stream of the given time base, for the group files.
struct StreamOwner
{
  // The context owns the stream and frees it in the destructor, so the owner must outlive whatever
  // holds the stream pointer.
  explicit StreamOwner(AVRational timeBase) : context(avformat_alloc_context())
  {
    stream = avformat_new_stream(context, nullptr);
    stream->time_base = timeBase;
  }
  ~StreamOwner() { avformat_free_context(context); }
  AVFormatContext* context;
  AVStream* stream;
};

// Changes the working folder for one test.
class ScopedWorkingFolder
{
public:
  // The old folder is stored before the body changes to the new one, so the destructor can go
  // back.
  explicit ScopedWorkingFolder(const std::string& folder) : m_old(fs::current_path()) { fs::current_path(folder); }
  ~ScopedWorkingFolder() { fs::current_path(m_old); }

private:
  fs::path m_old;
};
} // namespace

TEST(DeepMediaAnalyzerTest, LowestSufficientBitrate)
{
  // One megabyte due at once: five seconds of arrivals must hold it,
  // 200000 bytes a second, 1600 kbit/s.
  const std::vector<MediaPacket> burst = {MediaPacket(1000000, 0.0, 0)};
  EXPECT_EQ(1600, DeepMediaAnalyzer::FindLowestBitrate(kSmallestBuffer, burst));
  EXPECT_TRUE(DeepMediaAnalyzer::IsSufficientBandwidth(1600, kSmallestBuffer, burst));
  // 1599 kbit/s bring 199875 bytes a second, 999375 in five seconds, which is 625 short.
  EXPECT_FALSE(DeepMediaAnalyzer::IsSufficientBandwidth(1599, kSmallestBuffer, burst));

  // More than the buffer holds: no rate suffices.
  const std::vector<MediaPacket> huge = {MediaPacket(kSmallestBuffer + 1, 0.0, 0)};
  EXPECT_EQ(kNoRate, DeepMediaAnalyzer::FindLowestBitrate(kSmallestBuffer, huge));

  // A trickle: the smallest rate there is.
  std::vector<MediaPacket> light;
  // Ten bytes a second are 0.08 kbit/s, below the smallest whole rate.
  for (int i = 0; i < 100; ++i)
    light.emplace_back(10, i * 1.0, 0);
  EXPECT_EQ(1, DeepMediaAnalyzer::FindLowestBitrate(kSmallestBuffer, light));

  // A steady 1000 kbit/s stream needs about that much once the first five
  // seconds are buffered.
  std::vector<MediaPacket> steady;
  // 12500 bytes every 0.1 s make 1000 kbit/s. The head start lowers the need: 60000 kbit may
  // arrive over 5 + 59.9 s, about 925 kbit/s, hence the range below.
  for (int i = 0; i < 600; ++i)
    steady.emplace_back(125000 / 10, i * 0.1, 0);
  const int rate = DeepMediaAnalyzer::FindLowestBitrate(kSmallestBuffer, steady);
  EXPECT_GE(rate, 900);
  EXPECT_LE(rate, 1000);
}

TEST(DeepMediaAnalyzerTest, EntriesThatNeverHadATimeFillTheBuffer)
{
  // Bytes arriving across an unknown time exceed any counter; they fill the
  // buffer instead of wrapping it around.
  const std::vector<MediaPacket> packets = {MediaPacket(100, 0.0, 0), MediaPacket(4000000, DBL_MAX, 1)};
  EXPECT_TRUE(DeepMediaAnalyzer::IsSufficientBandwidth(2000000000u, kSmallestBuffer, packets));
  // At 1 kbit/s five seconds bring 625 bytes, enough for the first packet of 100. The endless gap
  // then fills the buffer to 4500000 bytes, enough for the second.
  EXPECT_EQ(1, DeepMediaAnalyzer::FindLowestBitrate(kSmallestBuffer, packets));
}

TEST(DeepMediaAnalyzerTest, PacketsOfOneStreamWithinTenMillisecondsAreCombined)
{
  // Recording needs no input, so null will do. The first two packets merge into 100 + 50 = 150
  // bytes, while stream 1 gets an entry of its own.
  DeepMediaAnalyzer analyzer(nullptr);
  analyzer.recordPacket(0, 100, 1.000);
  analyzer.recordPacket(0, 50, 1.005);
  analyzer.recordPacket(1, 7, 1.006);
  analyzer.recordPacket(0, 25, 1.010);
  analyzer.recordPacket(0, 5, 0.5);
  ASSERT_EQ(4u, analyzer.packets().size());
  EXPECT_EQ(150, analyzer.packets()[0].size);
  EXPECT_EQ(7, analyzer.packets()[1].size);
  EXPECT_EQ(25, analyzer.packets()[2].size);
  EXPECT_DOUBLE_EQ(1.010, analyzer.packets()[2].dts);
  EXPECT_EQ(5, analyzer.packets()[3].size) << "a time going backwards opens an entry";
}

TEST(DeepMediaAnalyzerTest, GroupFileFormat)
{
  // Declared before the set, so that the stream is still there when the set is destroyed.
  StreamOwner owner(AVRational{1, 12800});
  GoPSet set(owner.stream);
  EXPECT_EQ("<VideoStream timebaseNumerator=\"1\" timebaseDenomenator=\"12800\">\n</VideoStream>\n",
            set.toString(SERIALIZATION_XML));

  auto first = std::make_shared<GoP>(0);
  first->duration = 512;
  first->size = 1234;
  set.gops.push_back(first);
  // A group without a time is still written, with FFmpeg's marker, the lowest 64-bit integer, as
  // its pts.
  set.gops.push_back(std::make_shared<GoP>(AV_NOPTS_VALUE));
  EXPECT_EQ("<VideoStream timebaseNumerator=\"1\" timebaseDenomenator=\"12800\">\n"
            "<Group pts=\"0\" duration=\"512\" size=\"1234\" />\n"
            "<Group pts=\"-9223372036854775808\" duration=\"0\" size=\"0\" />\n"
            "</VideoStream>\n",
            set.toString(SERIALIZATION_XML));
}

TEST(DeepMediaAnalyzerTest, DeepAnalysisWritesGroupFilesAndRequiredBandwidths)
{
  zarn_test::TempDir bundle;
  const std::string file = zarn_test::MediaFixtures::Get().path("video.mkv");
  MediaInspectorFFmpeg inspector(file);
  MediaAnalysisPart part;
  part.mediaPath = bundle.path();
  // The streams are video, audio, a side file (-1) and an index the file lacks. Each starts with
  // an old list of three values, so that eight values prove a replacement and a missing entry
  // proves a removal.
  for (int index : {0, 1, -1, 7})
  {
    auto stream = std::make_shared<MediaAnalysisStream>();
    stream->index = index;
    stream->extraDataMap.set("ma", "requiredBandwidths", "1,2,3");
    part.mediaStreams.push_back(stream);
  }
  ASSERT_TRUE(inspector.deepMediaInspect(part));

  const std::string gop = zarn_test::ReadBinaryFile(bundle.file("GoP-0.xml"));
  EXPECT_EQ(0u, gop.find("<VideoStream timebaseNumerator=\"1\" timebaseDenomenator=\"1000\">\n<Group pts=\""))
      << gop;
  EXPECT_NE(std::string::npos, gop.find("\" duration=\"1000\" size=\"")) << gop;
  // The closing tag and its line break are 15 characters, so this places them at the very end of
  // the file.
  EXPECT_EQ(gop.size() - 15, gop.find("</VideoStream>\n")) << gop;
  EXPECT_EQ(std::string::npos, gop.find("<Group", gop.find("<Group") + 1)) << "one key frame, one group";
  EXPECT_FALSE(fs::exists(bundle.file("GoP-1.xml"))) << "audio has no groups";

  const std::vector<int> file8 = Integers(part.extraDataMap.get("ma", "requiredBandwidths"));
  ASSERT_EQ(8u, file8.size());
  // The values run from the smallest buffer to the largest, so they may only stay level or fall.
  for (std::size_t i = 1; i < file8.size(); ++i)
    EXPECT_LE(file8[i], file8[i - 1]) << "a larger buffer never needs more";
  EXPECT_EQ(8u, Integers(part.mediaStreams[0]->extraDataMap.get("ma", "requiredBandwidths")).size());
  EXPECT_EQ(8u, Integers(part.mediaStreams[1]->extraDataMap.get("ma", "requiredBandwidths")).size());
  EXPECT_FALSE(part.mediaStreams[2]->extraDataMap.has("ma", "requiredBandwidths")) << "side file";
  EXPECT_FALSE(part.mediaStreams[3]->extraDataMap.has("ma", "requiredBandwidths")) << "not in the file";
}

TEST(DeepMediaAnalyzerTest, GroupOfPicturesFilesAreWrittenOnlyInsideThePartsBundle)
{
  // Declared before the scope, so the old working folder is back before this one is deleted. A
  // group file written to a relative path would land here.
  zarn_test::TempDir workingFolder;
  ScopedWorkingFolder scope(workingFolder.path());
  MediaInspectorFFmpeg inspector(zarn_test::MediaFixtures::Get().path("faststart.mp4"));
  MediaAnalysisPart part; // no hash, so no bundle
  ASSERT_TRUE(inspector.deepMediaInspect(part));
  EXPECT_TRUE(fs::is_empty(workingFolder.path()));
  // The missing bundle stops only the group files; the bandwidths are still worked out.
  EXPECT_EQ(8u, Integers(part.extraDataMap.get("ma", "requiredBandwidths")).size());
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_WARNING, "Deep Analysis: No media bundle for "));
}

TEST(DeepMediaAnalyzerTest, WithoutAnInputNothingIsAnalysed)
{
  DeepMediaAnalyzer analyzer(nullptr);
  EXPECT_FALSE(analyzer.analyze());
  EXPECT_EQ(0u, analyzer.streamCount);
}
