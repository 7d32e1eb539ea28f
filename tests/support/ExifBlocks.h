#pragma once
// Exif blocks and JPEG files written byte by byte, sound or malformed on
// purpose, for the checks that stand before FreeImage.

#include <cstdint>
#include <string>

namespace zarn_test
{
// A sound little-endian Exif block (what follows "Exif\0\0"): the first
// directory (Make "Canon", a link to the Exif directory, a link to the
// thumbnail's directory), the Exif directory (ExposureTime 1/125,
// DateTimeOriginal 2019:05:04 03:02:01) and the thumbnail's directory with a
// 4-byte thumbnail. The offsets of its parts are named below.
struct SoundExifBlock
{
  static constexpr std::size_t kFirstOffset = 4;       // u32: the first directory's offset (8)
  static constexpr std::size_t kFirstCount = 8;        // u16: the first directory's entry count (3)
  static constexpr std::size_t kMakeOffset = 18;       // u32: where "Canon" lies
  static constexpr std::size_t kExifLink = 30;         // u32: the Exif directory's offset
  static constexpr std::size_t kThumbnailLink = 46;    // u32: the first directory's link to the next
  static constexpr std::size_t kExposureCount = 62;    // u32: ExposureTime's value count
  static constexpr std::size_t kExposureOffset = 66;   // u32: ExposureTime's value offset
  static constexpr std::size_t kThumbnailDirectory = 116;
  static constexpr std::size_t kThumbnailOffset = 126; // u32: the thumbnail's offset
  static constexpr std::size_t kThumbnailLength = 138; // u32: the thumbnail's length
  static constexpr std::size_t kNextOfThumbnail = 142; // u32: the thumbnail directory's link to the next

  static std::string Bytes();
};

std::string LittleEndian16(uint16_t value);
std::string LittleEndian32(uint32_t value);
// bytes with value written over them at offset.
std::string Patched(std::string bytes, std::size_t offset, const std::string& value);
// A small JPEG (16x16, made by FreeImage) with an APP1 Exif segment holding
// block put right after its start.
std::string JpegWithExif(const std::string& block);
// A JPEG whose frame header claims width x height over a picture of 16x16.
std::string JpegClaiming(int width, int height);
} // namespace zarn_test
