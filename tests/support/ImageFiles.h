#pragma once
// Reading back the images that analysis writes.

#include <string>

namespace zarn_test
{
struct ImageInfo
{
  bool loaded = false;
  bool jpeg = false;
  int width = 0;
  int height = 0;
};

// Size and format of an image file, read with FreeImage.
ImageInfo ReadImageInfo(const std::string& path);
// A PPM image of one colour in memory.
std::string SolidPpm(int width, int height, unsigned char red, unsigned char green, unsigned char blue);
} // namespace zarn_test
