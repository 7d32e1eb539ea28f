#pragma once
// The process-wide image service on FreeImage. Its live task is the thumbnail:
// an encoded image in memory (a video frame as PPM, or a photo file's bytes)
// becomes a JPEG file of bounded size, turned upright, cropped to the box's
// aspect ratio when asked, flattened and stripped of metadata, and its
// brightness is reported. It also owns FreeImage's start-up: the first Get
// initialises the library (once, thread-safe) and routes its messages into
// the log as "Format [%s] - %s".
//
// The operations keep no state; several analysis threads call them at once,
// each on its own bitmaps. Every bitmap and memory stream an operation makes
// is released before it returns, except the bitmap it returns.

#include <cstdint>
#include <string>
#include <vector>

#include "ChromaSubsampling.h"

struct FIBITMAP;
struct tagRGBQUAD;

class ImageProcessor
{
public:
  static ImageProcessor& Get();

  // The most pixels an image may claim and still be decoded. The largest
  // camera sensors (about 150 million pixels) fit; a header claiming more is
  // refused before any decoder allocates for it, so that a small file cannot
  // choose how much memory a decode takes.
  static constexpr int64_t kMaxImagePixels = 160000000;
  static bool WithinPixelLimit(int64_t width, int64_t height);

  // Writes data as a JPEG thumbnail at path, fitted into maxWidth x maxHeight
  // (a side of 0 counts as 256) and never enlarged. rotate applies the EXIF
  // rotation of JPEG data; orientation (1-8, or -1 for none) is applied on
  // top. imageWidth x imageHeight is the size the data's header gives (0 when
  // unknown): a JPEG of that size is decoded at the smallest of 1/1, 1/2, 1/4
  // and 1/8 that still holds the thumbnail, and the thumbnail is the one the
  // whole picture would give. The result is the thumbnail's mean brightness
  // in percent (0-99), 100 when it was written but could not be measured, and
  // -1 when no image was written.
  int saveToThumbnail(const std::string& data, const std::string& path, int imageWidth, int imageHeight,
                      int maxWidth, int maxHeight, bool forceAspectRatio, bool rotate, int orientation);

  // A new bitmap of bitmap cut to the box's aspect ratio (when forced; crop
  // "top" keeps the top rows, anything else the centre) and scaled into the
  // box. Null when no image results. bitmap stays the caller's, unless
  // giveUpSource is set: then a bitmap that needs neither cut nor scale comes
  // back itself (the result equals bitmap) instead of as a full copy.
  FIBITMAP* cropAndScale(FIBITMAP* bitmap, int maxWidth, int maxHeight, bool forceAspectRatio, bool upscale,
                         int& finalWidth, int& finalHeight, const std::string& crop, bool giveUpSource = false);

  // Format conversions; nothing in the scanner calls them.
  bool convertFile(const std::string& file, const std::string& destFile, const std::string& format, int width,
                   int height, bool upscale, bool rotate, int quality, ChromaSubsampling chroma);
  bool convertMemoryToFile(const std::string& data, const std::string& destFile, const std::string& format,
                           int width, int height, bool upscale, bool rotate, int quality, ChromaSubsampling chroma);
  // The encoded image, empty on failure. blur and saturation are accepted and
  // not used.
  std::string convertMemory(const std::string& data, const std::string& format, int width, int height, bool upscale,
                            bool minSize, bool rotate, int quality, ChromaSubsampling chroma,
                            const std::string& background, int blur, int saturation, int opacity);

  FIBITMAP* loadFromMemory(const std::string& data);
  // format is a FreeImage format code; a JPEG is written from a 24-bit copy.
  std::string saveToMemory(FIBITMAP* bitmap, int format, int flags);
  // fg scaled to fgWidth x fgHeight and laid over bg at the offsets.
  FIBITMAP* overlayImage(FIBITMAP* fg, int fgWidth, int fgHeight, FIBITMAP* bg, int leftOffset, int topOffset);
  // A grid of the images of files, written to path ("png", else JPEG).
  // background is 0xAARRGGBB.
  void composite(const std::vector<std::string>& files, const std::string& path, const std::string& format,
                 int rows, int cols, int width, int height, int border, int background, const std::string& crop,
                 bool repeat);

private:
  ImageProcessor();
  // cropAndScale of a bitmap that is the picture of fullWidth x fullHeight
  // decoded at a smaller scale: cut and final size are the full picture's.
  FIBITMAP* cropAndScaleFrom(FIBITMAP* bitmap, int fullWidth, int fullHeight, int maxWidth, int maxHeight,
                             bool forceAspectRatio, bool upscale, int& finalWidth, int& finalHeight,
                             const std::string& crop, bool giveUpSource);
  ImageProcessor(const ImageProcessor&) = delete;
  ImageProcessor& operator=(const ImageProcessor&) = delete;
};

// The size of an image fitted into (or, with minSize, covering) a box; a box
// side of 0 counts as 256. Outputs are untouched for an empty image; without
// upscale the image is never enlarged.
void computeSize(int imageWidth, int imageHeight, int thumbWidth, int thumbHeight, bool upscale, bool minSize,
                 int& finalWidth, int& finalHeight);
// Takes thumbnail over and returns its 24-bit replacement; a transparent image
// is composited over background (six hex digits) only at opacity 100.
FIBITMAP* flattenAlphaChannel(FIBITMAP* thumbnail, const std::string& background, int opacity);
// "rrggbb" in hex; false (color untouched) otherwise.
bool parseColor(tagRGBQUAD& color, const std::string& strColor);
void stripAllMetadata(FIBITMAP* thumbnail);
// The JPEG load flag that lets the decoder scale down toward a box of this size.
int computeJpegDownscaling(int width, int height);
