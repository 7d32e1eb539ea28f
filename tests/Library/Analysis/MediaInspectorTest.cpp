/*
 * Checks the lookups by metadata type and the creation of inspectors. The version and buffer
 * functions are tested with plain numbers; the bitrate lookup builds on the buffer index, so a
 * change to the size steps shows up in both groups. Creation is tested for its three outcomes: an
 * inspector, an exception with a reason, or a null pointer for a path that is no regular file. The
 * last test runs both inspectors on several threads over the same two files.
 */
#include "Library/Analysis/MediaInspector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspectorFFmpeg.h"
#include "Library/Analysis/MediaInspectorFreeImage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace
{
// The largest 32-bit int, 2^31 - 1, which the bitrate lookup returns when it has no stored value
// to offer.
const int kNoLimit = 2147483647;
}

TEST(MediaAnalysisVersionTest, CurrentVersionsByMetadataType)
{
  // Types 1, 4 and 12 have both versions, while 10 and 13 have no deep analysis. Other types,
  // including 0 and negative ones, give 0 instead of an error.
  const struct
  {
    int type, analysis, deep;
  } cases[] = {{1, 5, 2}, {4, 5, 2}, {12, 5, 2}, {10, 3, 0}, {13, 4, 0}, {2, 0, 0}, {8, 0, 0}, {-1, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.analysis, GetMediaAnalysisVersion(c.type)) << c.type;
    EXPECT_EQ(c.deep, GetDeepMediaAnalysisVersion(c.type)) << c.type;
  }
}

TEST(DeepMediaAnalysisBufferTest, IndexIsTheLastEntryNotAboveTheBufferSize)
{
  // A step counts from its exact value on: 4999 is below the first one and gives -1, 5000 gives 0,
  // and 10000 gives 1. Sizes above the last step stay at index 7.
  const struct
  {
    int bufferSizeInKB, index;
  } cases[] = {{4999, -1}, {5000, 0}, {9999, 0}, {10000, 1}, {499999, 6}, {500000, 7}, {2000000000, 7}, {-5, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.index, GetDeepMediaAnalysisBufferIndex(1, 1, c.bufferSizeInKB)) << c.bufferSizeInKB;
}

TEST(DeepMediaAnalysisBufferTest, OnlyVideoTypesAndKnownVersionsHaveBuffers)
{
  EXPECT_EQ(-1, GetDeepMediaAnalysisBufferIndex(10, 1, 50000));
  EXPECT_EQ(-1, GetDeepMediaAnalysisBufferIndex(1, 3, 50000));
  EXPECT_EQ(-1, GetDeepMediaAnalysisBufferIndex(1, 0, 50000));
  EXPECT_EQ(3, GetDeepMediaAnalysisBufferIndex(4, 2, 50000));
  EXPECT_EQ(3, GetDeepMediaAnalysisBufferIndex(12, 1, 50000));
}

TEST(DeepMediaAnalysisBufferTest, BitrateIsPickedFromTheStoredList)
{
  // 60000 KB gives index 3, and the fourth entry is 500; 900000 KB gives index 7, the last entry,
  // 100. A size below the first step, a list that is too short or empty, an unknown version or a
  // type without buffers means no limit.
  const std::string eight = "800,700,600,500,400,300,200,100";
  EXPECT_EQ(500, GetDeepMediaAnalysisBitrate(1, eight, 2, 60000));
  EXPECT_EQ(kNoLimit, GetDeepMediaAnalysisBitrate(1, eight, 2, 1000));
  EXPECT_EQ(kNoLimit, GetDeepMediaAnalysisBitrate(1, "800,700", 2, 60000));
  EXPECT_EQ(kNoLimit, GetDeepMediaAnalysisBitrate(1, eight, 0, 60000));
  EXPECT_EQ(kNoLimit, GetDeepMediaAnalysisBitrate(1, "", 2, 60000));
  EXPECT_EQ(kNoLimit, GetDeepMediaAnalysisBitrate(10, eight, 1, 60000));
  EXPECT_EQ(100, GetDeepMediaAnalysisBitrate(4, eight, 1, 900000));
  // The list is converted as a whole before an entry is picked: "x" throws although it is not the
  // entry asked for, and although two entries would be too few anyway.
  EXPECT_THROW(GetDeepMediaAnalysisBitrate(1, "800,x", 2, 60000), boost::bad_lexical_cast);
}

TEST(MediaInspectorCreateTest, PhotosGoToTheFreeImageInspectorEverythingElseToFFmpeg)
{
  zarn_test::TempDir dir;
  // A text file shows that the type alone decides. The photo inspector is created without
  // complaint and fails later, in inspect, whereas the FFmpeg one reports an unreadable file at
  // creation.
  const std::string notAnImage = dir.write("notes.txt", "plain text");
  MediaInspectorPtr photo = MediaInspector::Create(13, notAnImage);
  ASSERT_TRUE(std::dynamic_pointer_cast<MediaInspectorFreeImage>(photo));
  MediaAnalysisPart part;
  EXPECT_FALSE(photo->inspect(part));
  EXPECT_EQ(0, photo->extractFrame(dir.file("thumb.jpg"), 0, 100, 100, false, false, -1));
  // A photo has nothing to deep-analyse, and that succeeds.
  EXPECT_TRUE(photo->deepMediaInspect(part));
  EXPECT_TRUE(part.extraDataMap.empty());

  const std::string video = zarn_test::MediaFixtures::Get().path("video.mkv");
  for (int type : {-1, 1, 8, 10})
    EXPECT_TRUE(std::dynamic_pointer_cast<MediaInspectorFFmpeg>(MediaInspector::Create(type, video))) << type;
}

TEST(MediaInspectorCreateTest, AFileFFmpegCannotOpenThrowsWithTheReason)
{
  zarn_test::TempDir dir;
  const std::string missing = dir.file("missing.mkv");
  try
  {
    // Caught by hand because the message is checked as well as the type. On Linux -2 is the
    // negated ENOENT, which matches the reason expected in the text.
    MediaInspector::Create(1, missing);
    FAIL() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    const std::string message = e.what();
    EXPECT_EQ(0u, message.find("Could not parse " + missing + " (error=-2): ")) << message;
    EXPECT_NE(std::string::npos, message.find("No such file or directory")) << message;
  }
}

// Opening a FIFO waits for a writer that never comes; a device may never
// end. An analysis of one named like media hung the whole run: no inspector
// is made for a path that exists and is no regular file.
TEST(MediaInspectorCreateTest, NoInspectorOpensAFifoOrADevice)
{
  zarn_test::TempDir dir;
  const std::string fifo = dir.file("movie.mkv");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  zarn_test::RunWithin("inspectors of a FIFO and a device", [&] {
    for (int type : {1, 10, 13})
    {
      // The refusal is a null pointer, not an exception, so callers of Create have to test the
      // result before using it.
      EXPECT_FALSE(MediaInspector::Create(type, fifo)) << type;
      EXPECT_FALSE(MediaInspector::Create(type, "/dev/zero")) << type;
    }
  });
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "[MI] Not analysing " + fifo + ": it is not a regular file."));
}

TEST(MediaInspectorConcurrencyTest, InspectorsRunSideBySideOnSeveralThreads)
{
  // The analysis pools run one inspector per task, several at once: results
  // do not depend on what the other threads do.
  auto& fixtures = zarn_test::MediaFixtures::Get();
  const std::string video = fixtures.path("video.mkv"), photo = fixtures.path("photo.jpg");
  zarn_test::TempDir dir;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t)
  {
    // t is captured by value because the loop goes on changing it while the threads run. The rest
    // is captured by reference, which holds because the threads are joined before those locals go
    // out of scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i)
      {
        MediaAnalysisPart videoPart;
        MediaInspectorPtr inspector = MediaInspector::Create(1, video);
        // Each thread writes to its own thumbnail name, so the threads share the input files but
        // not an output file.
        const std::string thumb = dir.file("v" + std::to_string(t) + ".jpg");
        if (!inspector->inspect(videoPart) || videoPart.mediaStreams.size() != 2 ||
            inspector->extractFrame(thumb, 50, 100, 100, false, false, -1) < 0)
          ++failures;

        MediaInspectorFreeImage photoInspector(photo);
        std::string aperture, shutter;
        // The getters are called on a new inspector without a prior inspect, so they must load
        // what they need themselves.
        if (photoInspector.getAperture(aperture) != 28 || photoInspector.getShutterSpeed(shutter) != 8000 ||
            aperture != "f/2.8" || shutter != "1/125" || photoInspector.getLens() != "24.0-70.0 mm f/2.8")
          ++failures;
      }
    });
  }
  // Joining comes before the counter is read, so the one check below covers all 30 rounds.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(0, failures.load());
}
