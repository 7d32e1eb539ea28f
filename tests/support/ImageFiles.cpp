/*
 * Supplies tests with image checks and image input: one function reads an image's type and size
 * back from disk, the other builds a one-colour PPM as bytes, without a file.
 */
#include "tests/support/ImageFiles.h"

#include <FreeImage.h>

#include "ImageProcessor.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
ImageInfo ReadImageInfo(const std::string& path)
{
  ImageProcessor::Get(); // FreeImage's start-up
  ImageInfo info;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN)
    return info;
  // Only the header is read, as the pixels are not needed. A failure returns info with loaded
  // still false.
  FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
  if (!bitmap)
    return info;
  info.loaded = true;
  info.jpeg = format == FIF_JPEG;
  info.width = static_cast<int>(FreeImage_GetWidth(bitmap));
  info.height = static_cast<int>(FreeImage_GetHeight(bitmap));
  FreeImage_Unload(bitmap);
  return info;
}

std::string SolidPpm(int width, int height, unsigned char red, unsigned char green, unsigned char blue)
{
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; ++i)
  {
    ppm += static_cast<char>(red);
    ppm += static_cast<char>(green);
    ppm += static_cast<char>(blue);
  }
  return ppm;
}
} // namespace zarn_test
