/*
 * Checks how pictures are measured, cut, turned and encoded by building them in memory, passing
 * them through the one shared ImageProcessor and looking at the bitmap or file that comes out.
 * Test pictures are plain PPM text and bytes with coloured areas, so a single pixel tells which
 * part of the source was kept. Bitmaps handed to the test are held by a small owner that unloads
 * them, and files go to a temporary folder that each fixture object has for itself. JPEG changes
 * colours slightly, so pixel checks ask for a strong channel instead of an exact value.
 */
#include "ImageProcessor.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/ImageFiles.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::SolidPpm;

namespace
{
// A PPM whose pixels are given by a function of (x, y), top row first.
template <typename Colour>
std::string Ppm(int width, int height, const Colour& colour)
{
  // Binary PPM is a short text header with the largest channel value, followed by three bytes per
  // pixel without row padding. A 200x100 picture therefore has 60000 bytes after its header.
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      // The channels are written by name because the byte order inside RGBQUAD depends on the
      // platform, while PPM wants red, green, blue.
      const RGBQUAD c = colour(x, y);
      ppm += static_cast<char>(c.rgbRed);
      ppm += static_cast<char>(c.rgbGreen);
      ppm += static_cast<char>(c.rgbBlue);
    }
  return ppm;
}

RGBQUAD Rgb(unsigned char r, unsigned char g, unsigned char b)
{
  RGBQUAD c;
  c.rgbRed = r;
  c.rgbGreen = g;
  c.rgbBlue = b;
  c.rgbReserved = 0;
  return c;
}

// The pixel at (x, y) counted from the top, as FreeImage counts from the bottom.
RGBQUAD PixelFromTop(FIBITMAP* bitmap, int x, int y)
{
  // Starts as black, so a pixel that cannot be read fails the brightness checks instead of giving
  // a random colour.
  RGBQUAD c = Rgb(0, 0, 0);
  // In a picture 100 rows high, row 20 from the top is FreeImage's row 100 - 1 - 20 = 79.
  FreeImage_GetPixelColor(bitmap, static_cast<unsigned>(x), FreeImage_GetHeight(bitmap) - 1 - static_cast<unsigned>(y),
                          &c);
  return c;
}

// Owns one bitmap and unloads it at the end of the scope, also when an ASSERT leaves the test
// early. Null is allowed, for loads that failed. It must not be copied, or two owners would unload
// the same bitmap.
struct Bitmap
{
  explicit Bitmap(FIBITMAP* b) : bitmap(b) {}
  ~Bitmap()
  {
    if (bitmap)
      FreeImage_Unload(bitmap);
  }
  FIBITMAP* bitmap;
};

class ImageProcessorTest : public ::testing::Test
{
protected:
  // The processor is a single instance, so it outlives the test, unlike the folder.
  ImageProcessor& m_processor = ImageProcessor::Get();
  zarn_test::TempDir m_dir;
};
} // namespace

TEST(ComputeSizeTest, FitsIntoTheBox)
{
  // For a 1000x500 picture, a box of 0x100 takes its width from the picture's shape: 100 * 1000 /
  // 500 = 200. In a 300x300 box the longer side decides, giving 300x150, but with minSize the
  // shorter side must fill the box, giving 600x300. A picture smaller than the box grows only with
  // upscale set.
  const struct
  {
    int imageWidth, imageHeight, boxWidth, boxHeight;
    bool upscale, minSize;
    int width, height;
  } cases[] = {
      {1000, 500, 0, 0, false, false, 256, 128},     {1000, 500, 0, 100, false, false, 200, 100},
      {1000, 500, 300, 300, false, false, 300, 150}, {1000, 500, 300, 300, false, true, 600, 300},
      {100, 50, 300, 300, false, false, 100, 50},    {100, 50, 300, 300, true, false, 300, 150},
      {500, 1000, 300, 300, false, false, 150, 300}, {333, 333, 100, 50, false, false, 50, 50},
  };
  for (const auto& c : cases)
  {
    int width = -1, height = -1;
    computeSize(c.imageWidth, c.imageHeight, c.boxWidth, c.boxHeight, c.upscale, c.minSize, width, height);
    EXPECT_EQ(c.width, width) << c.imageWidth << "x" << c.imageHeight << " in " << c.boxWidth << "x" << c.boxHeight;
    EXPECT_EQ(c.height, height) << c.imageWidth << "x" << c.imageHeight << " in " << c.boxWidth << "x" << c.boxHeight;
  }
  // A picture without width has no shape to keep, so the outputs stay as the caller set them.
  // Callers must give them a value first.
  int width = -1, height = -1;
  computeSize(0, 100, 300, 300, false, false, width, height);
  EXPECT_EQ(-1, width);
}

TEST(ImageProcessorHelpersTest, ColoursAndJpegScaling)
{
  RGBQUAD colour = Rgb(1, 2, 3);
  // Two hex digits per channel: ff is 255, 80 is 128 and 00 is 0.
  ASSERT_TRUE(parseColor(colour, "ff8000"));
  EXPECT_EQ(255, colour.rgbRed);
  EXPECT_EQ(128, colour.rgbGreen);
  EXPECT_EQ(0, colour.rgbBlue);
  // A string that cannot be parsed must leave the colour alone, so a caller's default survives.
  RGBQUAD untouched = Rgb(1, 2, 3);
  EXPECT_FALSE(parseColor(untouched, "xyz"));
  EXPECT_EQ(1, untouched.rgbRed);

  // FreeImage's JPEG loader reads the wanted size from the upper 16 bits of its flags, hence the
  // shift.
  EXPECT_EQ(1024 << 16, computeJpegDownscaling(300, 200));
  EXPECT_EQ(2 << 16, computeJpegDownscaling(1, 1));
  // A huge box must not overflow into the sign bit, which would turn the flags negative.
  EXPECT_GT(computeJpegDownscaling(2000000000, 1), 0);
}

TEST_F(ImageProcessorTest, BrightnessOfBlackIsZeroOfWhiteNinetyNine)
{
  const std::string black = m_dir.file("black.jpg"), white = m_dir.file("white.jpg");
  // The return value is the brightness of the picture, from 0 for black to 99 for white. Since 0
  // is a valid result, failure is reported as -1, and callers must test for that and not for zero.
  EXPECT_EQ(0, m_processor.saveToThumbnail(SolidPpm(64, 48, 0, 0, 0), black, 64, 48, 256, 256, false, false, -1));
  EXPECT_EQ(99, m_processor.saveToThumbnail(SolidPpm(64, 48, 255, 255, 255), white, 64, 48, 256, 256, false, false, -1));
  const zarn_test::ImageInfo info = zarn_test::ReadImageInfo(white);
  EXPECT_TRUE(info.jpeg);
  // The picture is smaller than the 256x256 box and upscale is off, so its size stays as it is.
  EXPECT_EQ(64, info.width);
  EXPECT_EQ(48, info.height);
}

TEST_F(ImageProcessorTest, ImageProcessorReturnsMinusOneWhenNoImageWasWritten)
{
  // None of these inputs can give a thumbnail: two do not decode, one has no folder to be written
  // to, and the last shrinks to 4000 / 40 = 100 columns but 1 / 40 of a row, which leaves no
  // height.
  const std::string target = m_dir.file("thumb.jpg");
  EXPECT_EQ(-1, m_processor.saveToThumbnail("not an image", target, 0, 0, 256, 256, false, false, -1));
  EXPECT_EQ(-1, m_processor.saveToThumbnail("", target, 0, 0, 256, 256, false, false, -1));
  // Checked before the other failures, so it speaks for the two undecodable inputs: they must not
  // leave an empty file behind.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(-1, m_processor.saveToThumbnail(SolidPpm(8, 8, 255, 255, 255), m_dir.file("no/such/folder/thumb.jpg"), 8, 8,
                                            256, 256, false, false, -1));
  // A picture so thin that it scales to nothing.
  EXPECT_EQ(-1, m_processor.saveToThumbnail(SolidPpm(4000, 1, 9, 9, 9), target, 4000, 1, 100, 100, false, false, -1));
}

TEST_F(ImageProcessorTest, OrientationSixTurnsThePictureClockwise)
{
  // Left half red, right half blue; turned upright, red is on top.
  const std::string ppm = Ppm(200, 100, [](int x, int) { return x < 100 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); });
  const std::string target = m_dir.file("turned.jpg");
  // Orientation 6 asks for a quarter turn clockwise, which moves the left edge to the top. The box
  // is larger than the picture, so the sides just change places and become 100x200.
  ASSERT_GE(m_processor.saveToThumbnail(ppm, target, 200, 100, 1000, 1000, false, false, 6), 0);
  Bitmap image(FreeImage_Load(FIF_JPEG, target.c_str(), 0));
  ASSERT_TRUE(image.bitmap);
  EXPECT_EQ(100u, FreeImage_GetWidth(image.bitmap));
  EXPECT_EQ(200u, FreeImage_GetHeight(image.bitmap));
  // Rows 20 and 180 lie far from the border at row 100, where JPEG compression mixes the two
  // colours.
  EXPECT_GT(PixelFromTop(image.bitmap, 50, 20).rgbRed, 200);
  EXPECT_GT(PixelFromTop(image.bitmap, 50, 180).rgbBlue, 200);
}

TEST_F(ImageProcessorTest, CropKeepsTheCentreOrTheTop)
{
  // Rows 0-249 red, the rest blue.
  const std::string ppm = Ppm(500, 1000, [](int, int y) { return y < 250 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); });
  Bitmap source(m_processor.loadFromMemory(ppm));
  ASSERT_TRUE(source.bitmap);
  int width = 0, height = 0;
  // For a square box the cut is 500x500. From the top it covers rows 0 to 499, and at a scale of
  // 0.6 row 10 of the result comes from about row 17, which is red.
  Bitmap top(m_processor.cropAndScale(source.bitmap, 300, 300, true, false, width, height, "top"));
  ASSERT_TRUE(top.bitmap);
  EXPECT_EQ(300, width);
  EXPECT_EQ(300, height);
  EXPECT_GT(PixelFromTop(top.bitmap, 150, 10).rgbRed, 200);
  // From the centre the cut covers rows 250 to 749, which hold no red at all, so the same spot is
  // now blue. The source can be used twice because cropAndScale leaves it intact.
  Bitmap centre(m_processor.cropAndScale(source.bitmap, 300, 300, true, false, width, height, "center"));
  ASSERT_TRUE(centre.bitmap);
  EXPECT_GT(PixelFromTop(centre.bitmap, 150, 10).rgbBlue, 200);

  // A wide picture is cut in its centre columns whatever the crop says.
  const std::string wide = Ppm(1000, 500, [](int x, int) { return x < 250 ? Rgb(255, 0, 0) : Rgb(0, 255, 0); });
  // The centre cut of 1000x500 covers columns 250 to 749 and so starts right after the red. A cut
  // from the left edge would show red at column 5.
  Bitmap wideSource(m_processor.loadFromMemory(wide));
  Bitmap cut(m_processor.cropAndScale(wideSource.bitmap, 300, 300, true, false, width, height, "top"));
  EXPECT_EQ(300, width);
  EXPECT_EQ(300, height);
  EXPECT_GT(PixelFromTop(cut.bitmap, 5, 150).rgbGreen, 200);
}

TEST_F(ImageProcessorTest, PictureThatFitsTheBoxIsNotCopiedUnlessKept)
{
  // Left half red, right half blue; it fits the box as it is.
  const std::string ppm = Ppm(200, 100, [](int x, int) { return x < 100 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); });
  Bitmap source(m_processor.loadFromMemory(ppm));
  ASSERT_TRUE(source.bitmap);
  int width = 0, height = 0;
  // Kept by the caller: a copy of its own.
  Bitmap copy(m_processor.cropAndScale(source.bitmap, 720, 512, false, false, width, height, "center"));
  ASSERT_TRUE(copy.bitmap);
  // The two must differ, because each wrapper unloads its own pointer.
  EXPECT_NE(source.bitmap, copy.bitmap);
  EXPECT_EQ(200, width);
  EXPECT_EQ(100, height);
  EXPECT_GT(PixelFromTop(copy.bitmap, 190, 50).rgbBlue, 200);
  // Given up: the source itself.
  FIBITMAP* same = m_processor.cropAndScale(source.bitmap, 720, 512, false, false, width, height, "center", true);
  // Held as a plain pointer because the source wrapper still owns this bitmap; a second wrapper
  // would unload it twice.
  EXPECT_EQ(source.bitmap, same);
  // A cut that needs no scale is the result, with the centre columns.
  const std::string wide = Ppm(300, 100, [](int x, int) { return x < 100 ? Rgb(255, 0, 0) : Rgb(0, 255, 0); });
  // The square cut of 300x100 is 100x100 and takes columns 100 to 199, which are green. It is
  // smaller than the box and upscale is off, so no scaling follows.
  Bitmap wideSource(m_processor.loadFromMemory(wide));
  Bitmap cut(m_processor.cropAndScale(wideSource.bitmap, 1000, 1000, true, false, width, height, "center", true));
  ASSERT_TRUE(cut.bitmap);
  // The cut is a bitmap of its own even though the source was given up, and the source still
  // belongs to its wrapper.
  EXPECT_NE(wideSource.bitmap, cut.bitmap);
  EXPECT_EQ(100, width);
  EXPECT_EQ(100, height);
  EXPECT_GT(PixelFromTop(cut.bitmap, 50, 50).rgbGreen, 200);

  // The thumbnail of a picture that fits is the picture.
  const std::string target = m_dir.file("fits.jpg");
  // Any brightness from 0 up means the file was written.
  ASSERT_GE(m_processor.saveToThumbnail(ppm, target, 200, 100, 720, 512, false, false, -1), 0);
  Bitmap saved(FreeImage_Load(FIF_JPEG, target.c_str(), 0));
  ASSERT_TRUE(saved.bitmap);
  EXPECT_EQ(200u, FreeImage_GetWidth(saved.bitmap));
  EXPECT_EQ(100u, FreeImage_GetHeight(saved.bitmap));
  EXPECT_GT(PixelFromTop(saved.bitmap, 10, 50).rgbRed, 200);
  EXPECT_GT(PixelFromTop(saved.bitmap, 190, 50).rgbBlue, 200);
}

TEST_F(ImageProcessorTest, TransparentPngBecomesAJpeg)
{
  // JPEG has no alpha channel, so the transparency has to be removed before the picture can be
  // encoded.
  const std::string png = zarn_test::ReadBinaryFile(zarn_test::MediaFixtures::Get().path("alpha.png"));
  const std::string target = m_dir.file("alpha.jpg");
  EXPECT_GE(m_processor.saveToThumbnail(png, target, 32, 32, 256, 256, false, false, -1), 0);
  EXPECT_TRUE(zarn_test::ReadImageInfo(target).jpeg);
}

TEST_F(ImageProcessorTest, ConversionRefusesStrangeSizes)
{
  // Fitting 1000x2 into 256 columns gives a height of 2 * 256 / 1000 = 0.512, which ends up as one
  // row. Such a strip is refused with an empty string, not with an exception.
  const std::string ppm = SolidPpm(1000, 2, 50, 50, 50);
  EXPECT_EQ("", m_processor.convertMemory(ppm, "jpg", 256, 256, false, false, false, 90, ChromaSubsampling_420, "", 0,
                                          100, 100));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Source image with format 7 and size 1000x2, refusing to create "
                                                     "strange sized thumbnail of size 256x1"));
  // Here the scale is 40 / 100 = 0.4, so 100x50 becomes a reasonable 40x20 and is converted.
  const std::string jpeg = m_processor.convertMemory(SolidPpm(100, 50, 50, 50, 50), "jpg", 40, 40, false, false, false,
                                                     90, ChromaSubsampling_444, "", 0, 100, 100);
  // The converted picture comes back as bytes, and the reader of image facts wants a file, so it
  // is written out first.
  const std::string written = m_dir.write("converted.jpg", jpeg);
  const zarn_test::ImageInfo info = zarn_test::ReadImageInfo(written);
  EXPECT_TRUE(info.jpeg);
  EXPECT_EQ(40, info.width);
  EXPECT_EQ(20, info.height);
}

TEST_F(ImageProcessorTest, CompositeOfOneImageTakesTheWholeWidth)
{
  const std::string source = m_dir.write("one.ppm", SolidPpm(64, 64, 200, 10, 10));
  const std::string target = m_dir.file("grid.png");
  // One picture is given for a grid of two by two, yet the result must have the full size asked
  // for. The cast is needed because 0xFF000000 does not fit into a positive int.
  m_processor.composite({source}, target, "png", 2, 2, 200, 200, 0, static_cast<int>(0xFF000000), "center", false);
  const zarn_test::ImageInfo info = zarn_test::ReadImageInfo(target);
  ASSERT_TRUE(info.loaded);
  EXPECT_EQ(200, info.width);
  EXPECT_EQ(200, info.height);
}

TEST_F(ImageProcessorTest, FreeImageMessagesGoToTheLog)
{
  const std::string png = zarn_test::ReadBinaryFile(zarn_test::MediaFixtures::Get().path("alpha.png"));
  // Half a file still starts with the PNG signature, so the PNG decoder is chosen and then runs
  // out of data. Its complaint must reach the log, and the wrapper copes with a null result.
  Bitmap broken(m_processor.loadFromMemory(png.substr(0, png.size() / 2)));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Format [PNG] - "));
}

// A JPEG decoded at a fraction of its size gives the thumbnail the whole
// picture gives: the same size, cut and orientation, and pixels that differ
// only by the rounding of the two paths.
TEST_F(ImageProcessorTest, AScaledDecodeGivesTheThumbnailOfTheWholePicture)
{
  const int width = 1603, height = 1201; // not multiples of 8: the scaled sides round up
  // Gradients and a wave of a photo's detail.
  const std::string ppm = Ppm(width, height, [](int x, int y) {
    // Both gradients end at 254 and the wave stays between 28 and 228, so no channel wraps around
    // in the cast.
    return Rgb(static_cast<unsigned char>(x * 255 / 1603), static_cast<unsigned char>(y * 255 / 1201),
               static_cast<unsigned char>(128 + 100 * std::sin(x / 23.0) * std::cos(y / 31.0)));
  });
  Bitmap picture(m_processor.loadFromMemory(ppm));
  ASSERT_TRUE(picture.bitmap);
  // Encoded once, so that both decodes below start from the same bytes and differ only in how they
  // are read.
  const std::string jpeg = m_processor.saveToMemory(picture.bitmap, FIF_JPEG, 0);

  // The cases cover a plain fit, a square cut, a cut combined with a turn, and a box so large that
  // little scaling remains.
  const struct
  {
    int boxWidth, boxHeight;
    bool crop;
    int orientation;
  } cases[] = {{720, 512, false, -1}, {320, 320, true, -1}, {160, 90, true, 6}, {1280, 720, true, -1}};
  for (const auto& c : cases)
  {
    const std::string label = std::to_string(c.boxWidth) + "x" + std::to_string(c.boxHeight) +
                              (c.crop ? " cut" : "") + " orientation " + std::to_string(c.orientation);
    const std::string whole = m_dir.file("whole.jpg"), scaled = m_dir.file("scaled.jpg");
    // With 0x0 the size of the source counts as unknown and the whole picture is decoded. The
    // second call passes the real size, from which a smaller decode can be picked.
    ASSERT_NE(-1, m_processor.saveToThumbnail(jpeg, whole, 0, 0, c.boxWidth, c.boxHeight, c.crop, true, c.orientation));
    ASSERT_NE(-1, m_processor.saveToThumbnail(jpeg, scaled, width, height, c.boxWidth, c.boxHeight, c.crop, true,
                                              c.orientation));
    Bitmap a(FreeImage_Load(FIF_JPEG, whole.c_str(), 0)), b(FreeImage_Load(FIF_JPEG, scaled.c_str(), 0));
    ASSERT_TRUE(a.bitmap && b.bitmap) << label;
    // Sizes are compared before pixels, as the loop below uses the measures of the first bitmap
    // for both.
    ASSERT_EQ(FreeImage_GetWidth(a.bitmap), FreeImage_GetWidth(b.bitmap)) << label;
    ASSERT_EQ(FreeImage_GetHeight(a.bitmap), FreeImage_GetHeight(b.bitmap)) << label;
    // Sums the absolute differences of three channels over the picture, hence the division by 3 *
    // w * h at the end. Without the absolute value, lighter and darker pixels would cancel out.
    double difference = 0;
    const int w = static_cast<int>(FreeImage_GetWidth(a.bitmap)), h = static_cast<int>(FreeImage_GetHeight(a.bitmap));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        const RGBQUAD p = PixelFromTop(a.bitmap, x, y), q = PixelFromTop(b.bitmap, x, y);
        difference += std::abs(p.rgbRed - q.rgbRed) + std::abs(p.rgbGreen - q.rgbGreen) + std::abs(p.rgbBlue - q.rgbBlue);
      }
    // Mean difference per channel, out of 255.
    EXPECT_LT(difference / (3.0 * w * h), 4.0) << label;
  }
}
