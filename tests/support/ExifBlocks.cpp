/*
 * Assembles Exif blocks from little-endian pieces at fixed offsets and puts them into a JPEG, or
 * rewrites the size that JPEG declares. SoundExifBlock's offsets are meant for Patched, which
 * damages one field of a sound block before JpegWithExif wraps it.
 */
#include "tests/support/ExifBlocks.h"

#include <FreeImage.h>

#include "ImageProcessor.h"

namespace zarn_test
{
std::string LittleEndian16(uint16_t value)
{
  // Low byte first: 0x010F becomes 0F 01.
  return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

std::string LittleEndian32(uint32_t value)
{
  return LittleEndian16(static_cast<uint16_t>(value & 0xffff)) + LittleEndian16(static_cast<uint16_t>(value >> 16));
}

std::string Patched(std::string bytes, std::size_t offset, const std::string& value)
{
  // Keeps the length while value fits; a value running past the end lengthens the result, and an
  // offset beyond the end throws.
  bytes.replace(offset, value.size(), value);
  return bytes;
}

namespace
{
std::string Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
  // Always 12 bytes (2 + 2 + 4 + 4), which the directory offsets below rely on. The last field
  // holds the value itself or the offset of data too long for it.
  return LittleEndian16(tag) + LittleEndian16(type) + LittleEndian32(count) + LittleEndian32(value);
}

// A 16x16 grey JPEG as FreeImage writes it.
std::string SmallJpeg()
{
  ImageProcessor& processor = ImageProcessor::Get();
  FIBITMAP* bitmap = FreeImage_Allocate(16, 16, 24);
  RGBQUAD grey = {128, 128, 128, 0};
  FreeImage_FillBackground(bitmap, &grey, 0);
  const std::string jpeg = processor.saveToMemory(bitmap, FIF_JPEG, 0);
  FreeImage_Unload(bitmap);
  return jpeg;
}
} // namespace

std::string SoundExifBlock::Bytes()
{
  std::string block = "II*" + std::string(1, '\0') + LittleEndian32(8);
  // 8: the first directory, 3 entries and the link: 8 + 2 + 36 + 4 = 50.
  // (Software "Zarn" is held in its entry.)
  block += LittleEndian16(3) + Entry(0x010F, 2, 6, 50) + Entry(0x8769, 4, 1, 56) + LittleEndian16(0x0131) +
           LittleEndian16(2) + LittleEndian32(4) + "Zarn" + LittleEndian32(kThumbnailDirectory);
  // The explicit length keeps the closing NUL, which the entry's count of 6 includes.
  block += std::string("Canon\0", 6); // 50
  // 56: the Exif directory, 2 entries and a link: 56 + 2 + 24 + 4 = 86.
  block += LittleEndian16(2) + Entry(0x829A, 5, 1, 86) + Entry(0x9003, 2, 20, 94) + LittleEndian32(0);
  block += LittleEndian32(1) + LittleEndian32(125);    // 86
  block += std::string("2019:05:04 03:02:01\0", 20); // 94
  // The date ends at 94 + 20 = 114, so two zero bytes are added to reach 116.
  block += std::string(kThumbnailDirectory - block.size(), '\0');
  // 116: the thumbnail's directory: 2 entries and the link, then the picture.
  block += LittleEndian16(2) + Entry(0x0201, 4, 1, 146) + Entry(0x0202, 4, 1, 4) + LittleEndian32(0);
  block += "\xFF\xD8\xFF\xD9";
  return block;
}

std::string JpegWithExif(const std::string& block)
{
  const std::string jpeg = SmallJpeg();
  const std::string data = std::string("Exif\0\0", 6) + block;
  // The segment length counts its own two bytes but not the marker: a 150-byte block gives 6 + 150
  // + 2 = 158, written high byte first as 00 9E. It must fit 16 bits, so block can hold at most
  // 65527 bytes.
  const std::size_t length = data.size() + 2;
  return jpeg.substr(0, 2) + "\xFF\xE1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + data +
         jpeg.substr(2);
}

std::string JpegClaiming(int width, int height)
{
  std::string jpeg = SmallJpeg();
  // Starts after the two-byte start marker and steps from segment to segment; the bound keeps the
  // reads up to at + 8 inside the file.
  for (std::size_t at = 2; at + 9 < jpeg.size();)
  {
    const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xC0 || marker == 0xC2)
    {
      // Marker, length and precision take five bytes, then come height and width, high byte first:
      // a width of 40000 is stored as 9C 40.
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height & 0xff);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width & 0xff);
      break;
    }
    at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
  }
  return jpeg;
}
} // namespace zarn_test
