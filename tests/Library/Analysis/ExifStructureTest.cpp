// The structure check that stands before FreeImage's Exif reader: every
// block that would make a reader run past its end, loop or nest without end
// fails, naming what is wrong; sound blocks, real cameras' among them, pass.
#include "Library/Analysis/ExifStructure.h"

#include <gtest/gtest.h>

#include "Library/Analysis/JpegHeaderLoader.h"
#include "tests/support/ExifBlocks.h"
#include "tests/support/MediaFixtures.h"

using zarn_test::LittleEndian16;
using zarn_test::LittleEndian32;
using zarn_test::Patched;
using zarn_test::SoundExifBlock;

namespace
{
// Hands the string over as raw bytes with its full size, so zero bytes inside a block count like
// any others.
ExifStructure::Result Check(const std::string& block)
{
  return ExifStructure::Check(reinterpret_cast<const unsigned char*>(block.data()), block.size());
}

// A block whose first directory holds one entry: tag, pointing at the next
// directory of the same kind, depth times over.
std::string Nested(int depth)
{
  // The header is 8 bytes: the byte order and 42, then the offset of the first directory. The zero
  // byte is added separately because one inside the literal would end it.
  std::string block = "II*" + std::string(1, '\0') + LittleEndian32(8);
  for (int level = 0; level <= depth; ++level)
  {
    // A directory with one entry takes 18 bytes: 2 for the count, 12 for the entry, 4 for the
    // link. The next therefore starts at size + 18, the first at 8 and the second at 26. The loop
    // writes depth + 1 directories, and the last points to 0.
    const uint32_t next = static_cast<uint32_t>(block.size() + 18);
    block += LittleEndian16(1) + LittleEndian16(0x8769) + LittleEndian16(4) + LittleEndian32(1) +
             LittleEndian32(level < depth ? next : 0) + LittleEndian32(0);
  }
  return block;
}

// A chain of directories without entries, each linking to the next.
std::string Chain(int directories)
{
  std::string block = "II*" + std::string(1, '\0') + LittleEndian32(8);
  // An empty directory takes 6 bytes, a count of 0 and a link, so they start at 8, 14, 20 and so
  // on. The size is read before the new bytes are appended, and the last link is 0. No directory
  // comes up twice, so a long chain can only be stopped by a limit on their number.
  for (int i = 0; i < directories; ++i)
    block += LittleEndian16(0) + LittleEndian32(i + 1 < directories ? static_cast<uint32_t>(block.size() + 6) : 0);
  return block;
}

// The sound block with a Canon maker note of the given bytes in place of
// its Software entry, put after the thumbnail.
std::string WithMakerNote(const std::string& note)
{
  // The 12 bytes at 34 become an entry for tag 0x927C with type 7, the note's length and its
  // offset. That offset is the old size of the block, because the note is appended there, and no
  // other offset has to move.
  std::string block = SoundExifBlock::Bytes();
  const uint32_t at = static_cast<uint32_t>(block.size());
  block = Patched(block, 34, LittleEndian16(0x927C) + LittleEndian16(7) +
                                 LittleEndian32(static_cast<uint32_t>(note.size())) + LittleEndian32(at));
  return block + note;
}
} // namespace

TEST(ExifStructureTest, SoundBlocksPassAndGiveTheThumbnailLink)
{
  const std::string sound = SoundExifBlock::Bytes();
  const ExifStructure::Result result = Check(sound);
  EXPECT_TRUE(result.sound()) << result.fault;
  // The result gives the place of the link to the thumbnail's directory, not the directory's own
  // offset; the cases below patch a zero into that same place.
  EXPECT_EQ(SoundExifBlock::kThumbnailLink, result.nextLinkOffset);

  // These blocks lie at the edge of what passes. Nested(4) has five directories, one fewer than
  // the Nested(5) that must fail. The big-endian block is 14 bytes with an empty directory, and
  // its strings are given lengths because they hold zero bytes. Links set to 0 mean that there is
  // no such directory.
  const struct
  {
    const char* name;
    std::string block;
  } cases[] = {
      {"no thumbnail directory", Patched(sound, SoundExifBlock::kThumbnailLink, LittleEndian32(0))},
      {"no Exif directory", Patched(sound, SoundExifBlock::kExifLink, LittleEndian32(0))},
      {"big-endian", "MM" + std::string("\0*", 2) + std::string("\0\0\0\x08", 4) + std::string("\0\0", 2) +
                         std::string(4, '\0')},
      {"nested as deep as Exif goes", Nested(4)},
      {"a Canon maker note that is a directory",
       WithMakerNote(LittleEndian16(1) + LittleEndian16(1) + LittleEndian16(3) + LittleEndian32(1) +
                     LittleEndian32(7) + std::string(8, '\0'))},
  };
  for (const auto& c : cases)
  {
    const ExifStructure::Result r = Check(c.block);
    EXPECT_TRUE(r.sound()) << c.name << ": " << r.fault;
  }
}

TEST(ExifStructureTest, EveryBlockThatLeadsAReaderAstrayFails)
{
  const std::string sound = SoundExifBlock::Bytes();
  // Several cases look harmless if the sums are done in 32 bits. 0x15555556 * 12 is 2^32 + 8 and
  // 0x20000001 * 8 is the same, so both would wrap to 8 bytes. The thumbnail's 0xFFFFFFF0 + 0x20
  // would wrap to 0x10, well inside the block. A directory on the last byte leaves one byte for a
  // count of two, and the cut-off link keeps two of its four bytes.
  const struct
  {
    const char* name;
    // The maker notes are cut against their own layout: the Fujifilm one is 24 bytes long but
    // places its directory at 120, and the Canon one claims 65535 entries in 22 bytes.
    std::string block;
    const char* fault; // a part of the reason given
  } cases[] = {
      {"first directory of 0xFFFF entries", Patched(sound, SoundExifBlock::kFirstCount, LittleEndian16(0xFFFF)),
       "claims 65535 entries"},
      {"first directory at offset 0", Patched(sound, SoundExifBlock::kFirstOffset, LittleEndian32(0)),
       "inside the header"},
      {"first directory past the end", Patched(sound, SoundExifBlock::kFirstOffset, LittleEndian32(4000)),
       "past the end"},
      {"first directory on the last byte",
       Patched(sound, SoundExifBlock::kFirstOffset, LittleEndian32(static_cast<uint32_t>(sound.size() - 1))),
       "past the end"},
      {"a value past the end",
       Patched(sound, SoundExifBlock::kMakeOffset, LittleEndian32(static_cast<uint32_t>(sound.size() - 2))),
       "tag 0x010f"},
      {"a value whose offset wraps 32 bits", Patched(sound, SoundExifBlock::kMakeOffset, LittleEndian32(0xFFFFFFFE)),
       "tag 0x010f"},
      {"a count whose twelvefold wraps 32 bits",
       Patched(sound, SoundExifBlock::kExposureCount, LittleEndian32(0x15555556)), "tag 0x829a"},
      {"a count whose size in bytes wraps 32 bits to 8",
       Patched(sound, SoundExifBlock::kExposureCount, LittleEndian32(0x20000001)), "tag 0x829a"},
      {"a loop from the thumbnail's directory to the first",
       Patched(sound, SoundExifBlock::kNextOfThumbnail, LittleEndian32(8)), "reached twice"},
      {"a directory linking to itself",
       Patched(sound, SoundExifBlock::kNextOfThumbnail, LittleEndian32(SoundExifBlock::kThumbnailDirectory)),
       "reached twice"},
      {"the Exif directory pointing back to the first", Patched(sound, SoundExifBlock::kExifLink, LittleEndian32(8)),
       "reached twice"},
      {"the Exif directory past the end", Patched(sound, SoundExifBlock::kExifLink, LittleEndian32(70000)),
       "past the end"},
      {"the Exif directory inside the header", Patched(sound, SoundExifBlock::kExifLink, LittleEndian32(4)),
       "inside the header"},
      {"the thumbnail past the end", Patched(sound, SoundExifBlock::kThumbnailLength, LittleEndian32(1000)),
       "thumbnail"},
      {"the thumbnail's offset and length wrapping 32 bits",
       Patched(Patched(sound, SoundExifBlock::kThumbnailOffset, LittleEndian32(0xFFFFFFF0)),
               SoundExifBlock::kThumbnailLength, LittleEndian32(0x20)),
       "thumbnail"},
      {"the first directory's link cut off", sound.substr(0, SoundExifBlock::kThumbnailLink + 2), "past the end"},
      {"no byte order mark", Patched(sound, 0, "XX"), "byte order"},
      {"not 42", Patched(sound, 2, LittleEndian16(43)), "TIFF header"},
      {"shorter than the header", sound.substr(0, 6), "header"},
      {"nested deeper than Exif goes", Nested(5), "nested deeper"},
      {"a chain that does not end", Chain(5000), "more than"},
      {"a maker note cut short by the end", WithMakerNote(std::string("Panasonic\0", 10)), "maker note"},
      {"a Canon maker note of 0xFFFF entries", WithMakerNote(LittleEndian16(0xFFFF) + std::string(20, '\0')),
       "claims 65535 entries"},
      {"a Fujifilm maker note whose directory lies past the end",
       WithMakerNote(std::string("FUJIFILM", 8) + LittleEndian32(120) + std::string(12, '\0')), "past the end"},
  };
  for (const auto& c : cases)
  {
    const ExifStructure::Result r = Check(c.block);
    EXPECT_FALSE(r.sound()) << c.name;
    // The reason must match too, so that a block cannot fail over something other than the damage
    // it was made for.
    EXPECT_NE(std::string::npos, r.fault.find(c.fault)) << c.name << ": " << r.fault;
  }
}

TEST(ExifStructureTest, CamerasExifBlocksPass)
{
  for (const char* name : {"photo.jpg", "photo-lens.jpg", "photo-thumbnail-intel.jpg", "photo-thumbnail-motorola.jpg",
                           "camera-canon.jpg", "camera-panasonic.jpg", "camera-sony.jpg", "camera-nikon.jpg",
                           "camera-fujifilm.jpg", "camera-apple.jpg", "camera-no-lens.jpg"})
  {
    const JpegHeaderLoader::Header header =
        JpegHeaderLoader::ReadFileHeader(zarn_test::MediaFixtures::Get().path(name));
    // Both conditions stop the test first, as a photo whose Exif block was not found would show
    // nothing about the check.
    ASSERT_TRUE(header.found) << name;
    ASSERT_FALSE(header.exif.empty()) << name;
    EXPECT_TRUE(header.exifSound()) << name << ": " << header.exifFault();
  }
}

TEST(ExifStructureTest, ATiffGivesItsSizeFromItsFirstDirectory)
{
  // Two entries follow the header: tag 0x0100 as a 16-bit value of 640 and tag 0x0101 as a 32-bit
  // value of 480, so both types a size may have are read. The 16-bit value can be written with
  // four bytes because in little-endian order it fills the first two and leaves the others zero.
  std::string tiff = "II*" + std::string(1, '\0') + LittleEndian32(8) + LittleEndian16(2);
  tiff += LittleEndian16(0x0100) + LittleEndian16(3) + LittleEndian32(1) + LittleEndian32(640);
  tiff += LittleEndian16(0x0101) + LittleEndian16(4) + LittleEndian32(1) + LittleEndian32(480) + LittleEndian32(0);
  const ExifStructure::Result result = Check(tiff);
  EXPECT_TRUE(result.sound()) << result.fault;
  EXPECT_EQ(640u, result.width);
  EXPECT_EQ(480u, result.height);
}
