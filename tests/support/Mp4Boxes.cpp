/*
 * Turns the bytes of an MP4 file into a tree of boxes, edits chunk offsets in that tree and turns
 * it back into bytes. Parsing recurses into container types and keeps the body of other boxes as
 * raw payload. The tree stores no sizes: writing works them out from payload and children, so an
 * edit needs no size corrected in the boxes above it.
 */
#include "tests/support/Mp4Boxes.h"

#include <stdexcept>

namespace zarn_test
{
namespace
{
bool IsContainer(const std::string& type)
{
  static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta",
                                            "edts", "dinf", "tref", "meta"};
  for (const char* container : kContainers)
    if (type == container)
      return true;
  return false;
}

uint64_t ReadBigEndian64(const std::string& bytes, std::size_t offset)
{
  return (uint64_t(ReadBigEndian32(bytes, offset)) << 32) | ReadBigEndian32(bytes, offset + 4);
}

std::vector<Mp4Box> Parse(const std::string& bytes, std::size_t begin, std::size_t end)
{
  std::vector<Mp4Box> boxes;
  std::size_t offset = begin;
  while (offset + 8 <= end)
  {
    Mp4Box box;
    uint64_t size = ReadBigEndian32(bytes, offset);
    box.type = bytes.substr(offset + 4, 4);
    std::size_t header = 8;
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long.
    if (size == 1)
    {
      size = ReadBigEndian64(bytes, offset + 8);
      header = 16;
      box.wide = true;
    }
    else if (size == 0)
    {
      // Size 0 stands for a box that runs to the end of its parent; writing gives it its actual
      // size instead.
      size = end - offset;
    }
    if (size < header || offset + size > end)
      throw std::runtime_error("malformed box " + box.type);
    const std::size_t bodyBegin = offset + header;
    const std::size_t bodyEnd = offset + static_cast<std::size_t>(size);
    if (IsContainer(box.type))
    {
      box.container = true;
      std::size_t childrenBegin = bodyBegin;
      // An ISO "meta" carries version and flags before its children.
      if (box.type == "meta" && bodyEnd - bodyBegin >= 4 && ReadBigEndian32(bytes, bodyBegin) == 0)
        childrenBegin += 4;
      // Whatever was skipped stays in the payload, so that writing the payload and then the
      // children gives back the same body.
      box.payload = bytes.substr(bodyBegin, childrenBegin - bodyBegin);
      box.children = Parse(bytes, childrenBegin, bodyEnd);
    }
    else
    {
      box.payload = bytes.substr(bodyBegin, bodyEnd - bodyBegin);
    }
    boxes.push_back(box);
    offset = bodyEnd;
  }
  return boxes;
}
} // namespace

std::string BigEndian32(uint32_t value)
{
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  return out;
}

std::string BigEndian64(uint64_t value)
{
  return BigEndian32(static_cast<uint32_t>(value >> 32)) + BigEndian32(static_cast<uint32_t>(value));
}

uint32_t ReadBigEndian32(const std::string& bytes, std::size_t offset)
{
  if (offset + 4 > bytes.size())
    throw std::runtime_error("read past the end of a box");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

Mp4Box* Mp4Box::find(const std::string& path)
{
  return FindMp4Box(children, path);
}

Mp4Box* FindMp4Box(std::vector<Mp4Box>& boxes, const std::string& path)
{
  const std::size_t slash = path.find('/');
  const std::string first = path.substr(0, slash);
  for (Mp4Box& box : boxes)
  {
    if (box.type != first)
      continue;
    if (slash == std::string::npos)
      return &box;
    // A match without the rest of the path does not end the search: for "trak/mdia" a second trak
    // is tried when the first has no mdia.
    if (Mp4Box* found = box.find(path.substr(slash + 1)))
      return found;
  }
  return nullptr;
}

std::vector<Mp4Box> ParseMp4Boxes(const std::string& bytes)
{
  return Parse(bytes, 0, bytes.size());
}

std::string WriteMp4Box(const Mp4Box& box)
{
  std::string body = box.payload;
  for (const Mp4Box& child : box.children)
    body += WriteMp4Box(child);
  // Both size forms count their own header: a 4-byte body gives 12 in the short form and 20 in the
  // wide one.
  if (box.wide)
    return BigEndian32(1) + box.type + BigEndian64(body.size() + 16) + body;
  return BigEndian32(static_cast<uint32_t>(body.size() + 8)) + box.type + body;
}

std::string WriteMp4Boxes(const std::vector<Mp4Box>& boxes)
{
  std::string out;
  for (const Mp4Box& box : boxes)
    out += WriteMp4Box(box);
  return out;
}

Mp4Box MakeMp4Box(const std::string& type, const std::string& payload, bool wide)
{
  Mp4Box box;
  box.type = type;
  box.payload = payload;
  box.wide = wide;
  return box;
}

namespace
{
template <typename Visit>
void ForEachBox(Mp4Box& box, const Visit& visit)
{
  visit(box);
  for (Mp4Box& child : box.children)
    ForEachBox(child, visit);
}
} // namespace

void ShiftChunkOffsets(Mp4Box& moov, int64_t delta)
{
  ForEachBox(moov, [delta](Mp4Box& box) {
    if (box.type != "stco" && box.type != "co64")
      return;
    const bool wide = box.type == "co64";
    const uint32_t count = ReadBigEndian32(box.payload, 4);
    // The table starts with 4 bytes of version and flags and 4 of entry count, which stay as they
    // are; the entries follow from byte 8.
    std::string payload = box.payload.substr(0, 8);
    // A negative delta works through unsigned wrap-around: offset 1000 with delta -8 becomes 992.
    for (uint32_t i = 0; i < count; ++i)
    {
      if (wide)
        payload += BigEndian64(ReadBigEndian64(box.payload, 8 + 8 * i) + static_cast<uint64_t>(delta));
      else
        payload += BigEndian32(static_cast<uint32_t>(ReadBigEndian32(box.payload, 8 + 4 * i) + delta));
    }
    box.payload = payload;
  });
}

// The offsets keep their values, but each entry grows by 4 bytes: a table of three goes from 20 to
// 32 bytes. Where that growth moves the media data, the caller has to shift the offsets too.
void ConvertChunkOffsetsTo64(Mp4Box& moov)
{
  ForEachBox(moov, [](Mp4Box& box) {
    if (box.type != "stco")
      return;
    const uint32_t count = ReadBigEndian32(box.payload, 4);
    std::string payload = box.payload.substr(0, 8);
    for (uint32_t i = 0; i < count; ++i)
      payload += BigEndian64(ReadBigEndian32(box.payload, 8 + 4 * i));
    box.type = "co64";
    box.payload = payload;
  });
}
} // namespace zarn_test
