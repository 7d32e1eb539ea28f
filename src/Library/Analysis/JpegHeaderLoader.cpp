#include "Library/Analysis/JpegHeaderLoader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
struct Stream
{
  FILE* file = nullptr;
  long hidden = -1; // first of the four bytes read as zero, or -1
};

bool ReadAt(FILE* file, long offset, unsigned char* out, size_t size)
{
  return fseek(file, offset, SEEK_SET) == 0 && fread(out, 1, size, file) == size;
}

unsigned DLL_CALLCONV Read(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
  auto* stream = static_cast<Stream*>(handle);
  const long start = ftell(stream->file);
  const auto items = static_cast<unsigned>(fread(buffer, size, count, stream->file));
  const long end = ftell(stream->file);
  if (stream->hidden >= 0 && start >= 0 && end > start)
  {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (long at = std::max(start, stream->hidden); at < std::min(end, stream->hidden + 4); ++at)
      bytes[at - start] = 0;
  }
  return items;
}

unsigned DLL_CALLCONV Write(void*, unsigned, unsigned, fi_handle)
{
  return 0;
}

int DLL_CALLCONV Seek(fi_handle handle, long offset, int origin)
{
  return fseek(static_cast<Stream*>(handle)->file, offset, origin);
}

long DLL_CALLCONV Tell(fi_handle handle)
{
  return ftell(static_cast<Stream*>(handle)->file);
}

struct FileCloser
{
  void operator()(FILE* file) const { fclose(file); }
};
} // namespace

long JpegHeaderLoader::ExifThumbnailLink(FILE* file)
{
  unsigned char bytes[16];
  if (!ReadAt(file, 0, bytes, 2) || bytes[0] != 0xFF || bytes[1] != 0xD8)
    return -1;
  // The segments before the image data, each a marker and a length that
  // counts itself; Exif is an APP1 segment: "Exif", two zero bytes and a
  // TIFF block (byte order, 42, the first directory's offset within it).
  long at = 2;
  for (int segment = 0; segment < 64; ++segment)
  {
    if (!ReadAt(file, at, bytes, 4) || bytes[0] != 0xFF)
      return -1;
    const int marker = bytes[1];
    const long length = (bytes[2] << 8) | bytes[3];
    if (marker == 0xDA || marker == 0xD9 || marker == 0xFF || length < 2)
      return -1;
    const long end = at + 2 + length;
    if (marker == 0xE1 && ReadAt(file, at + 4, bytes, 14) && memcmp(bytes, "Exif\0\0", 6) == 0)
    {
      const bool little = bytes[6] == 'I' && bytes[7] == 'I';
      if (!little && !(bytes[6] == 'M' && bytes[7] == 'M'))
        return -1;
      const auto u16 = [little](const unsigned char* p) {
        return little ? unsigned(p[0]) | unsigned(p[1]) << 8 : unsigned(p[0]) << 8 | unsigned(p[1]);
      };
      if (u16(bytes + 8) != 42)
        return -1;
      const unsigned long first = little ? u16(bytes + 10) | static_cast<unsigned long>(u16(bytes + 12)) << 16
                                         : static_cast<unsigned long>(u16(bytes + 10)) << 16 | u16(bytes + 12);
      const long tiff = at + 10;
      if (first > static_cast<unsigned long>(end - tiff) || !ReadAt(file, tiff + static_cast<long>(first), bytes, 2))
        return -1;
      const long link = tiff + static_cast<long>(first) + 2 + 12L * u16(bytes);
      return link + 4 <= end ? link : -1;
    }
    at = end;
  }
  return -1;
}

FIBITMAP* JpegHeaderLoader::Load(const std::string& file, int flags)
{
  std::unique_ptr<FILE, FileCloser> handle(fopen(file.c_str(), "rbe"));
  if (!handle)
    return nullptr;
  Stream stream;
  stream.file = handle.get();
  stream.hidden = ExifThumbnailLink(handle.get());
  if (fseek(handle.get(), 0, SEEK_SET) != 0)
    return nullptr;
  FreeImageIO io;
  io.read_proc = Read;
  io.write_proc = Write;
  io.seek_proc = Seek;
  io.tell_proc = Tell;
  return FreeImage_LoadFromHandle(FIF_JPEG, &io, &stream, flags);
}
