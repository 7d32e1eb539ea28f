#include "Library/Analysis/JpegHeaderLoader.h"

#include <cstring>
#include <mutex>

#include "Library/Analysis/ReadOnlyFile.h"

namespace
{
// Real files hold a handful of segments before their first scan (a split
// colour profile a few dozen); the bound keeps a file of nothing but empty
// segments from being walked, or copied, at length.
const int kMaxSegments = 256;

bool IsFrameHeader(int marker)
{
  // SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsMetadata(int marker)
{
  return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The bytes to blank in the file for FreeImage: each Exif thumbnail link, and
// the "Exif" of every block that failed its check.
std::vector<std::pair<uint64_t, uint64_t>> Hidden(const JpegHeaderLoader::Header& header)
{
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const JpegHeaderLoader::ExifBlock& block : header.exif)
  {
    if (!block.structure.sound())
      ranges.emplace_back(block.at - 6, 4);
    else if (block.structure.nextLinkOffset != 0)
      ranges.emplace_back(block.at + block.structure.nextLinkOffset, 4);
  }
  return ranges;
}

// Blanks the hidden bytes that fall into bytes, which sit at offset in the file.
void Blank(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t offset, std::string& bytes)
{
  for (const auto& range : ranges)
    for (uint64_t at = range.first; at < range.first + range.second; ++at)
      if (at >= offset && at - offset < bytes.size())
        bytes[static_cast<std::size_t>(at - offset)] = 0;
}

// An 8x8 grey JPEG from its first table on (no SOI, no application segment),
// as FreeImage writes it: the image that the metadata segments are put in
// front of.
const std::string& TinyImage()
{
  static std::once_flag once;
  static std::string body;
  std::call_once(once, [] {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    FIMEMORY* memory = FreeImage_OpenMemory();
    BYTE* data = nullptr;
    DWORD size = 0;
    if (bitmap && memory && FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, 0) &&
        FreeImage_AcquireMemory(memory, &data, &size) && data)
    {
      const std::string jpeg(reinterpret_cast<const char*>(data), size);
      std::size_t at = 2;
      while (at + 4 <= jpeg.size() && IsMetadata(static_cast<unsigned char>(jpeg[at + 1])))
        at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
      if (at < jpeg.size())
        body = jpeg.substr(at);
    }
    if (memory)
      FreeImage_CloseMemory(memory);
    if (bitmap)
      FreeImage_Unload(bitmap);
  });
  return body;
}

} // namespace

bool JpegHeaderLoader::Header::exifSound() const
{
  for (const ExifBlock& block : exif)
    if (!block.structure.sound())
      return false;
  return true;
}

std::string JpegHeaderLoader::Header::exifFault() const
{
  for (const ExifBlock& block : exif)
    if (!block.structure.sound())
      return block.structure.fault;
  return std::string();
}

JpegHeaderLoader::Header JpegHeaderLoader::ReadHeader(uint64_t size, const Reader& read)
{
  Header header;
  unsigned char bytes[10];
  if (!read(0, bytes, 2) || bytes[0] != 0xFF || bytes[1] != 0xD8)
    return header;
  // Each segment: a marker (after any number of fill bytes 0xFF) and a
  // length that counts itself but not the marker.
  uint64_t at = 2;
  for (int segment = 0; segment < kMaxSegments; ++segment)
  {
    if (!read(at, bytes, 2) || bytes[0] != 0xFF)
      return header;
    if (bytes[1] == 0xFF)
    {
      ++at;
      continue;
    }
    const int marker = bytes[1];
    if (marker == 0xDA)
      return header;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
    {
      at += 2;
      continue;
    }
    if (marker == 0xD8 || marker == 0xD9 || !read(at + 2, bytes, 2))
      return {};
    const uint64_t length = static_cast<uint64_t>(bytes[0] << 8 | bytes[1]);
    if (length < 2 || at + 2 + length > size)
      return {};
    if (IsFrameHeader(marker) && length >= 7 && read(at + 4, bytes, 5))
    {
      header.found = true;
      header.height = bytes[1] << 8 | bytes[2];
      header.width = bytes[3] << 8 | bytes[4];
    }
    else if (IsMetadata(marker))
    {
      header.metadata.emplace_back(at, 2 + length);
      if (marker == 0xE1 && length >= 8 && read(at + 4, bytes, 6) && memcmp(bytes, "Exif\0\0", 6) == 0)
      {
        ExifBlock block;
        block.at = at + 10;
        block.length = length - 8;
        const Reader inBlock = [&read, &block](uint64_t offset, unsigned char* out, std::size_t n) {
          return offset <= block.length && n <= block.length - offset && read(block.at + offset, out, n);
        };
        block.structure = ExifStructure::Check(block.length, inBlock);
        header.exif.push_back(block);
      }
    }
    at += 2 + length;
  }
  return {};
}

JpegHeaderLoader::Header JpegHeaderLoader::ReadHeader(const std::string& bytes)
{
  const Reader read = [&bytes](uint64_t offset, unsigned char* out, std::size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset)
      return false;
    memcpy(out, bytes.data() + offset, size);
    return true;
  };
  return ReadHeader(bytes.size(), read);
}

JpegHeaderLoader::Header JpegHeaderLoader::ReadFileHeader(const std::string& file)
{
  const ReadOnlyFile handle(file);
  if (!handle.isOpen())
    return Header();
  return ReadHeader(handle.size(), handle.reader());
}

FIBITMAP* JpegHeaderLoader::LoadMetadata(const std::string& file, const Header& header)
{
  const ReadOnlyFile handle(file);
  const std::string& tiny = TinyImage();
  if (!handle.isOpen() || !header.found || tiny.empty())
    return nullptr;
  const Reader read = handle.reader();
  const auto hidden = Hidden(header);
  std::string jpeg("\xFF\xD8", 2);
  for (const auto& segment : header.metadata)
  {
    std::string bytes(static_cast<std::size_t>(segment.second), '\0');
    if (!read(segment.first, reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size()))
      return nullptr;
    Blank(hidden, segment.first, bytes);
    jpeg += bytes;
  }
  jpeg += tiny;
  FIMEMORY* memory =
      FreeImage_OpenMemory(reinterpret_cast<BYTE*>(&jpeg[0]), static_cast<DWORD>(jpeg.size()));
  if (!memory)
    return nullptr;
  FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_JPEG, memory, FIF_LOAD_NOPIXELS);
  FreeImage_CloseMemory(memory);
  return bitmap;
}

void JpegHeaderLoader::Conceal(const Header& header, std::string& bytes)
{
  Blank(Hidden(header), 0, bytes);
}
