#include "Library/Analysis/ExifStructure.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

#include "CommonStrings.h"

namespace
{
// Exif nests three deep (the first directory, its Exif directory, and that
// one's interoperability directory or maker note); one more level spares the
// odd maker note that points to a directory of its own.
const int kMaxDepth = 4;
// More directories than any photo or multi-page scan holds, few enough that
// a block made of nothing but links is walked in no time.
const int kMaxDirectories = 4096;
const uint64_t kHeaderSize = 8;
const uint64_t kEntrySize = 12;
// FreeImage compares the start of every maker note with signatures of up to
// this many bytes before it knows which kind the note is.
const uint64_t kMakerNoteSignature = 22;

const uint16_t kTagImageWidth = 0x0100;
const uint16_t kTagImageLength = 0x0101;
const uint16_t kTagMake = 0x010F;
const uint16_t kTagThumbnailOffset = 0x0201;
const uint16_t kTagThumbnailLength = 0x0202;
const uint16_t kTagExif = 0x8769;
const uint16_t kTagGps = 0x8825;
const uint16_t kTagInterop = 0xA005;
const uint16_t kTagMakerNote = 0x927C;

// Bytes per value of each field type; 0 for the types no reader takes a size
// from (FreeImage stops reading a directory at them).
uint64_t TypeWidth(uint16_t type)
{
  static const uint64_t widths[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < sizeof(widths) / sizeof(widths[0]) ? widths[type] : 0;
}

enum class Kind
{
  Chain,     // the first directory and the ones its links lead to
  Sub,       // Exif, GPS, interoperability: no link of their own
  MakerNote, // a camera's own directory inside the Exif block
};

class Walker
{
public:
  Walker(uint64_t size, const ExifStructure::Reader& read) : m_size(size), m_read(read) {}

  ExifStructure::Result run()
  {
    unsigned char header[kHeaderSize];
    if (m_size < kHeaderSize || !m_read(0, header, kHeaderSize))
      return fail("shorter than its header");
    if (memcmp(header, "II", 2) == 0)
      m_little = true;
    else if (memcmp(header, "MM", 2) != 0)
      return fail("no byte order mark");
    if (u16(header + 2) != 42)
      return fail("no TIFF header");
    uint64_t next = u32(header + 4);
    if (next < kHeaderSize)
      return fail(StringFormat("its first directory lies at offset %llu, inside the header",
                               static_cast<unsigned long long>(next)));
    for (int index = 0; next != 0 && m_result.sound(); ++index)
    {
      const uint64_t link = directory(next, 0, Kind::Chain, index);
      if (!m_result.sound())
        break;
      if (index == 0)
        m_result.nextLinkOffset = link;
      next = readU32(link);
    }
    return m_result;
  }

private:
  uint16_t u16(const unsigned char* p) const
  {
    return m_little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
  }
  uint32_t u32(const unsigned char* p) const
  {
    return m_little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                    : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  // Offsets passed here were checked to lie inside the block.
  uint32_t readU32(uint64_t offset) const
  {
    unsigned char bytes[4] = {};
    m_read(offset, bytes, 4);
    return u32(bytes);
  }

  ExifStructure::Result fail(const std::string& fault)
  {
    if (m_result.sound())
      m_result.fault = fault;
    return m_result;
  }
  uint64_t failed(const std::string& fault)
  {
    fail(fault);
    return 0;
  }

  // Checks the directory at offset and what it leads to; the offset of its
  // link to the next one (chain directories), or 0.
  uint64_t directory(uint64_t offset, int depth, Kind kind, int chainIndex)
  {
    const auto at = static_cast<unsigned long long>(offset);
    if (depth > kMaxDepth)
      return failed(StringFormat("directories nested deeper than %d", kMaxDepth));
    if (++m_directories > kMaxDirectories)
      return failed(StringFormat("more than %d directories", kMaxDirectories));
    if (offset < kHeaderSize)
      return failed(StringFormat("a directory lies at offset %llu, inside the header", at));
    if (!m_visited.insert(offset).second)
      return failed(StringFormat("the directory at offset %llu is reached twice", at));
    unsigned char countBytes[2];
    if (offset + 2 > m_size || !m_read(offset, countBytes, 2))
      return failed(StringFormat("a directory lies at offset %llu, past the end (%llu bytes)", at,
                               static_cast<unsigned long long>(m_size)));
    const uint64_t count = u16(countBytes);
    const uint64_t end = offset + 2 + count * kEntrySize + (kind == Kind::Chain ? 4 : 0);
    if (end > m_size)
      return failed(StringFormat("the directory at offset %llu claims %llu entries, which run past the end", at,
                               static_cast<unsigned long long>(count)));

    uint64_t thumbnailOffset = 0, thumbnailLength = 0;
    for (uint64_t i = 0; i < count && m_result.sound(); ++i)
    {
      const uint64_t entryAt = offset + 2 + i * kEntrySize;
      unsigned char entry[kEntrySize];
      if (!m_read(entryAt, entry, kEntrySize))
        return failed(StringFormat("the directory at offset %llu cannot be read", at));
      const uint16_t tag = u16(entry);
      const uint64_t bytes = uint64_t(u32(entry + 4)) * TypeWidth(u16(entry + 2));
      const uint64_t valueAt = bytes > 4 ? u32(entry + 8) : entryAt + 8;
      // Maker notes often count their offsets from the note, not the block;
      // FreeImage drops a value that does not fit, so only the structure it
      // walks blindly is checked there.
      if (kind != Kind::MakerNote && valueAt + bytes > m_size)
        return failed(StringFormat("the value of tag 0x%04x (%llu bytes at offset %llu) runs past the end", tag,
                                 static_cast<unsigned long long>(bytes),
                                 static_cast<unsigned long long>(valueAt)));
      if (depth == 0 && kind == Kind::Chain && chainIndex == 0)
        noteFirstDirectoryTag(tag, bytes, valueAt, entry + 8);
      // The thumbnail's tags mean it only in the chain (maker notes use the
      // same numbers for other things); FreeImage reads both from the entry.
      if (kind == Kind::Chain && tag == kTagThumbnailOffset)
        thumbnailOffset = u32(entry + 8);
      else if (kind == Kind::Chain && tag == kTagThumbnailLength)
        thumbnailLength = u32(entry + 8);
      else if ((tag == kTagExif || tag == kTagGps || tag == kTagInterop) && valueAt + 4 <= m_size)
      {
        const uint32_t sub = readU32(valueAt);
        // No directory: FreeImage would read the header as one and find it
        // too long for the block, which it checks.
        if (sub != 0)
          directory(sub, depth + 1, Kind::Sub, 0);
      }
      else if (tag == kTagMakerNote)
        makerNote(valueAt, depth);
    }
    if (thumbnailOffset != 0 && thumbnailLength != 0 && thumbnailOffset + thumbnailLength > m_size)
      return failed(StringFormat("the thumbnail (%llu bytes at offset %llu) runs past the end",
                               static_cast<unsigned long long>(thumbnailLength),
                               static_cast<unsigned long long>(thumbnailOffset)));
    return kind == Kind::Chain ? end - 4 : 0;
  }

  void noteFirstDirectoryTag(uint16_t tag, uint64_t bytes, uint64_t valueAt, const unsigned char* inlineValue)
  {
    if (tag == kTagImageWidth || tag == kTagImageLength)
    {
      // SHORT or LONG, held in the entry.
      const uint32_t value = bytes == 2 ? u16(inlineValue) : bytes == 4 ? u32(inlineValue) : 0;
      (tag == kTagImageWidth ? m_result.width : m_result.height) = value;
    }
    else if (tag == kTagMake && bytes > 0)
    {
      char make[9] = {};
      m_read(valueAt, reinterpret_cast<unsigned char*>(make), static_cast<std::size_t>(std::min<uint64_t>(bytes, 8)));
      m_make = make;
    }
  }

  // Where FreeImage looks for the directory of a maker note: after a
  // signature, or at its start for makes known by the Make tag alone; -1 when
  // FreeImage does not read the note as a directory.
  int64_t makerNoteDirectory(const unsigned char* note) const
  {
    const auto starts = [note](const char* signature, std::size_t length) {
      return memcmp(note, signature, length) == 0;
    };
    const auto made = [this](const char* make) { return strncasecmp(m_make.c_str(), make, strlen(make)) == 0; };
    if (starts("OLYMP\0\1", 7) || starts("OLYMP\0\2", 7) || starts("EPSON", 5) || starts("AGFA", 4))
      return 8;
    if (starts("OLYMPUS\0II\3\0", 12))
      return -1;
    if (starts("Nikon", 5))
      return note[6] == 1 ? 8 : note[6] == 2 ? 18 : -1;
    if (made("NIKON") || made("Canon") || made("Minolta"))
      return 0;
    if (made("Casio"))
      return starts("QVC\0\0\0", 6) ? 6 : 0;
    if (starts("FUJIFILM", 8) || made("Fujifilm"))
      return u32(note + 8);
    if (starts("KYOCERA            \0\0\0", 22))
      return 22;
    if (starts("Panasonic\0\0\0", 12))
      return 12;
    if (made("LEICA"))
      return -1;
    if (made("Pentax") || made("Asahi"))
      return starts("AOC\0", 4) ? 6 : 0;
    if (starts("SONY CAM \0\0\0", 12) || starts("SONY DSC \0\0\0", 12))
      return 12;
    if (starts("SIGMA\0\0\0", 8) || starts("FOVEON\0\0", 8))
      return 10;
    return -1;
  }

  void makerNote(uint64_t noteAt, int depth)
  {
    // FreeImage compares the signatures with whatever follows the note's
    // start, whatever its length.
    unsigned char note[kMakerNoteSignature];
    if (noteAt + kMakerNoteSignature > m_size || !m_read(noteAt, note, sizeof note))
    {
      fail(StringFormat("the maker note at offset %llu is cut short by the end",
                        static_cast<unsigned long long>(noteAt)));
      return;
    }
    const int64_t start = makerNoteDirectory(note);
    // FreeImage skips a note whose directory offset is past the block size.
    if (start >= 0 && static_cast<uint64_t>(start) < m_size)
      directory(noteAt + static_cast<uint64_t>(start), depth + 1, Kind::MakerNote, 0);
  }

  uint64_t m_size;
  const ExifStructure::Reader& m_read;
  bool m_little = false;
  std::set<uint64_t> m_visited;
  int m_directories = 0;
  std::string m_make;
  ExifStructure::Result m_result;
};
} // namespace

ExifStructure::Result ExifStructure::Check(const unsigned char* block, std::size_t size)
{
  const Reader read = [block, size](uint64_t offset, unsigned char* out, std::size_t length) {
    if (offset > size || length > size - offset)
      return false;
    memcpy(out, block + offset, length);
    return true;
  };
  return Check(size, read);
}

ExifStructure::Result ExifStructure::Check(uint64_t size, const Reader& read)
{
  return Walker(size, read).run();
}
