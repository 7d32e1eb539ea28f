/*
 * Draws still pictures from video fixtures and checks the returned brightness, the size of the
 * written JPEG and the log lines. A result of -1 means no picture was made; 0 or more is a
 * brightness. Most cases go through FrameExtractionTest::extract, which opens a new inspector for
 * each picture and reads the written file back. PictureToPpm is also called directly, and the last
 * case draws repeatedly on one inspector to show that earlier draws leave no trace in later ones.
 */
#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

// FFmpeg's headers are plain C without a linkage guard of their own; without this block the av_
// functions would not link.
extern "C"
{
#include <libavutil/frame.h>
}

#include "Library/Analysis/MediaAnalysisPart.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;

namespace
{
struct Frame
{
  // Differs from the -1 that extractFrame returns on failure, so a value never assigned can be
  // told apart.
  int brightness = -2;
  zarn_test::ImageInfo image;
};

class FrameExtractionTest : public ::testing::Test
{
protected:
  // box limits both width and height. Its default is larger than the pictures of these fixtures,
  // so a draw without it shows the unreduced size, and orientation -1 turns nothing.
  Frame extract(const std::string& fixture, double percent, int box = 10000, int orientation = -1)
  {
    // The name comes from the fixture, so two draws of one fixture in a test share a path. Each
    // image is therefore read before extract returns.
    const std::string out = m_dir.file(fixture + ".jpg");
    MediaInspectorFFmpeg inspector(zarn_test::MediaFixtures::Get().path(fixture));
    Frame frame;
    frame.brightness = inspector.extractFrame(out, percent, box, box, false, false, orientation);
    // A failed draw writes no file, and image then stays in its unloaded state.
    if (fs::exists(out))
      frame.image = zarn_test::ReadImageInfo(out);
    return frame;
  }

  zarn_test::TempDir m_dir;
};
} // namespace

// The picture is enlarged along one side and never reduced along the other. The sizes follow from
// 720x576: pixels of 4:3 give a width of 720 x 4/3 = 960, and pixels of 8:9 give a height of 576 x
// 9/8 = 648.
TEST_F(FrameExtractionTest, PicturesAreStretchedToSquarePixels)
{
  const struct
  {
    const char* fixture;
    int width, height;
  } cases[] = {{"sar43.mkv", 960, 576}, {"sar89.mkv", 720, 648}, {"faststart.mp4", 160, 120}};
  for (const auto& c : cases)
  {
    const Frame frame = extract(c.fixture, 10);
    EXPECT_TRUE(frame.image.jpeg) << c.fixture;
    EXPECT_EQ(c.width, frame.image.width) << c.fixture;
    EXPECT_EQ(c.height, frame.image.height) << c.fixture;
    EXPECT_GE(frame.brightness, 0) << c.fixture;
  }
  // A white picture.
  EXPECT_GE(extract("sar43.mkv", 10).brightness, 95);
}

TEST_F(FrameExtractionTest, OutputSizeAfterTheSampleAspectIsBounded)
{
  // 320x48 with pixels a hundred times wider than high would be 32000 wide.
  const Frame frame = extract("wide-sar.mkv", 10);
  // The width is cut to the bound and the height shrinks with it: 48 x 8192 / 32000 = 12.288, so
  // 12.
  EXPECT_EQ(8192, frame.image.width);
  EXPECT_EQ(12, frame.image.height);
}

// Proportions are kept inside the box: 960x576 at 320 wide gives 576 x 320 / 960 = 192.
// Orientation 6 is a quarter turn, so 160x120 becomes 120x160, and in a box of 100 the longer side
// rules: 120 x 100 / 160 = 75.
TEST_F(FrameExtractionTest, ThumbnailFitsTheBoxAndTurnsByOrientation)
{
  const Frame boxed = extract("sar43.mkv", 10, 320);
  EXPECT_EQ(320, boxed.image.width);
  EXPECT_EQ(192, boxed.image.height);
  const Frame turned = extract("faststart.mp4", 10, 10000, 6);
  EXPECT_EQ(120, turned.image.width);
  EXPECT_EQ(160, turned.image.height);
  // The picture handed over is only as large as the box needs, turned or not.
  const Frame small = extract("faststart.mp4", 10, 100, 6);
  EXPECT_EQ(75, small.image.width);
  EXPECT_EQ(100, small.image.height);
  const Frame wide = extract("sar43.mkv", 10, 200);
  EXPECT_EQ(200, wide.image.width);
  EXPECT_EQ(120, wide.image.height);
}

TEST_F(FrameExtractionTest, AudioOnlyFileReturnsMinusOneSilently)
{
  // Marks where the queue stood, so that lines logged earlier are not judged.
  const std::size_t before = zarn_test::QueuedLogLines().size();
  const Frame frame = extract("audio.mka", 50);
  EXPECT_EQ(-1, frame.brightness);
  EXPECT_FALSE(frame.image.loaded);
  // Only the inspector's own opening and closing lines.
  const std::vector<std::string> lines = zarn_test::QueuedLogLines();
  for (std::size_t i = before; i < lines.size(); ++i)
  {
    EXPECT_EQ(0u, lines[i].find("DEBUG")) << lines[i];
  }
}

// Running out of patience is a warning and not a failure: a picture is still written, from a frame
// that is not a key frame.
TEST_F(FrameExtractionTest, GivesUpWaitingForAKeyFrameAfterTwoHundredFrames)
{
  const Frame frame = extract("no-keyframe.m4v", 0);
  EXPECT_GE(frame.brightness, 0);
  EXPECT_EQ(64, frame.image.width);
  const std::string file = zarn_test::MediaFixtures::Get().path("no-keyframe.m4v");
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "[MI] Gave up waiting for keyframe for " + file));
}

// Here the file ends before the waiting limit is reached. It is logged as an error, yet the last
// decoded picture is still used.
TEST_F(FrameExtractionTest, EndOfFileWithoutAKeyFrameUsesTheLastPicture)
{
  const Frame frame = extract("short-no-keyframe.m4v", 0);
  EXPECT_GE(frame.brightness, 0);
  EXPECT_TRUE(frame.image.jpeg);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "[MI] Read to end of file without finding a keyframe"));
}

TEST_F(FrameExtractionTest, ScalerTakesSizeAndFormatFromThePicture)
{
  // The stream starts at 320x240 4:2:0 and goes on at 160x120 4:4:4; the
  // picture from the second half is converted as what it is.
  const Frame frame = extract("resized.ts", 75);
  EXPECT_GE(frame.brightness, 0);
  EXPECT_EQ(160, frame.image.width);
  EXPECT_EQ(120, frame.image.height);
  // The same file near its start still gives the first size, so the output follows the decoded
  // picture and not one size fixed at opening.
  EXPECT_EQ(320, extract("resized.ts", 10).image.width);
}

// Looks at the result alone: a seek to the middle must still lead to a picture of full width.
TEST_F(FrameExtractionTest, AviIsSoughtByBytes)
{
  const Frame frame = extract("video.avi", 50);
  EXPECT_GE(frame.brightness, 0);
  EXPECT_EQ(160, frame.image.width);
}

TEST_F(FrameExtractionTest, UnsupportedCodecWritesNothing)
{
  const Frame frame = extract("unknown-codec.avi", 10);
  EXPECT_EQ(-1, frame.brightness);
  EXPECT_FALSE(frame.image.loaded);
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "[MI] Unsupported codec 'none' for file '"));
}

TEST(PictureToPpmTest, FailedPictureBufferAllocationIsAnError)
{
  AVFrame* picture = av_frame_alloc();
  picture->width = 16;
  picture->height = 16;
  picture->format = AV_PIX_FMT_YUV420P;
  // Width, height and format must be set before this call, which sizes the planes from them. The
  // pixels stay unset, which is enough as only the header and the length of the output are
  // checked.
  ASSERT_EQ(0, av_frame_get_buffer(picture, 32));
  std::string ppm;
  ASSERT_TRUE(MediaInspectorFFmpeg::PictureToPpm(picture, 32, 24, ppm, "/media/clip.mkv"));
  EXPECT_EQ(0u, ppm.find("P6\n32 24\n255\n"));
  // Three bytes per pixel follow the header: 32 x 24 x 3 = 2304.
  EXPECT_EQ(std::string("P6\n32 24\n255\n").size() + 32 * 24 * 3, ppm.size());

  // No buffer can be made for a picture this size: an error, not a scale into nothing.
  std::string none;
  // At three bytes per pixel this would need 30,000,000,000 bytes, far beyond a 32-bit int.
  EXPECT_FALSE(MediaInspectorFFmpeg::PictureToPpm(picture, 100000, 100000, none, "/media/clip.mkv"));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR,
                                              "[MI] Error allocating a 100000x100000 picture for /media/clip.mkv: "));
  av_frame_free(&picture);
}

TEST_F(FrameExtractionTest, ImagesDrawnOnOneInspectorAreThoseOfFreshOnes)
{
  // Thumbnail and art at one position, then other positions, on the inspector
  // that analysed the file: each image is what a new inspector draws.
  const std::string file = zarn_test::MediaFixtures::Get().path("bench-720p.mp4");
  // The order matters: the same position twice with another size and force value, then a step
  // back, then forward again. State left over from an earlier seek or scale would show in a later
  // image.
  const struct
  {
    double percent;
    int width, height;
    bool force;
  } draws[] = {{50, 720, 512, false}, {50, 1280, 720, true}, {10, 720, 512, false}, {50, 320, 320, false}};
  MediaInspectorFFmpeg shared(file);
  MediaAnalysisPart part;
  // Inspecting first means the drawing starts on an input that has already been read from.
  ASSERT_TRUE(shared.inspect(part));
  for (size_t i = 0; i < sizeof(draws) / sizeof(draws[0]); ++i)
  {
    const auto& d = draws[i];
    const std::string reused = m_dir.file("reused" + std::to_string(i) + ".jpg");
    const std::string fresh = m_dir.file("fresh" + std::to_string(i) + ".jpg");
    const int reusedBrightness = shared.extractFrame(reused, d.percent, d.width, d.height, d.force, true, -1);
    MediaInspectorFFmpeg own(file);
    EXPECT_EQ(own.extractFrame(fresh, d.percent, d.width, d.height, d.force, true, -1), reusedBrightness) << i;
    EXPECT_GE(reusedBrightness, 0) << i;
    // Compares the files byte for byte, as equal sizes or brightness could hide a different frame.
    EXPECT_EQ(zarn_test::ReadBinaryFile(fresh), zarn_test::ReadBinaryFile(reused)) << i;
  }
}
