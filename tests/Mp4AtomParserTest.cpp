/*
 * Builds small MP4 files byte by byte and checks how the parser finds atoms in them, which sizes
 * it accepts and how it reads key/value metadata. Create() opens a file and resolves an address
 * from the root; the parser it returns can then seek further, giving new parsers for nested atoms.
 * Expected offsets and sizes are written as sums of the parts in file order, with 8 bytes for an
 * ordinary header and 16 for a wide one. Very large atoms are made as sparse files, and the last
 * test uses files produced by ffmpeg.
 */
#include "Mp4AtomParser.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/MediaFixtures.h"
#include "tests/support/Mp4Boxes.h"
#include "tests/support/TestSupport.h"

using zarn_test::BigEndian32;
using zarn_test::BigEndian64;
using zarn_test::HasLogLine;
using zarn_test::MakeMp4Box;
using zarn_test::Mp4Box;

namespace
{
// The prefix is placed between the header and the first child. It is needed for atoms that hold
// fields of their own before their children.
Mp4Box Container(const std::string& type, const std::vector<Mp4Box>& children, const std::string& prefix = "")
{
  Mp4Box box = MakeMp4Box(type, prefix);
  box.container = true;
  box.children = children;
  return box;
}

// One entry of a "keys" atom. The size covers the whole entry: 4 bytes of size, 4 of namespace and
// the name, so "title" gives 13. The namespace must therefore have exactly four characters.
std::string Key(const std::string& ns, const std::string& name)
{
  return BigEndian32(static_cast<uint32_t>(8 + name.size())) + ns + name;
}

Mp4Box Keys(const std::vector<std::string>& entries)
{
  // Four zero bytes of version and flags, then the number of entries. The count is taken from the
  // list, so a test that wants a wrong one must replace the payload.
  std::string payload = std::string(4, '\0') + BigEndian32(static_cast<uint32_t>(entries.size()));
  for (const std::string& entry : entries)
    payload += entry;
  return MakeMp4Box("keys", payload);
}

// The item's type field is not text but the number of its key, counted from 1 in the order of the
// "keys" atom. The value sits in a "data" child after two 32-bit fields, the value's type and a
// zero.
Mp4Box Item(uint32_t key, uint32_t type, const std::string& value)
{
  Mp4Box item = Container(BigEndian32(key), {MakeMp4Box("data", BigEndian32(type) + BigEndian32(0) + value)});
  return item;
}

class Mp4AtomParserTest : public ::testing::Test
{
protected:
  std::string write(const std::vector<Mp4Box>& boxes, const std::string& name = "test.mp4")
  {
    return m_dir.write(name, zarn_test::WriteMp4Boxes(boxes));
  }

  // A file whose first box claims a large size that the file really has: the
  // bytes between are a hole, so the file costs no disk.
  std::string writeSparse(const std::string& head, uint64_t holeEnd, const std::string& tail)
  {
    const std::string path = m_dir.file("sparse.mp4");
    std::ofstream file(path, std::ios::binary);
    file << head;
    // Seeking past the end and then writing leaves the gap unwritten, and the tail starts exactly
    // at holeEnd. Any atom placed there has that offset.
    file.seekp(static_cast<std::streamoff>(holeEnd));
    file << tail;
    return path;
  }

  zarn_test::TempDir m_dir;
};
} // namespace

TEST_F(Mp4AtomParserTest, FindsNestedAtomsByAddressWithFileOffsets)
{
  const std::string file =
      write({MakeMp4Box("ftyp", "isom0000"), MakeMp4Box("mdat", std::string(100, 'x')),
             Container("moov", {MakeMp4Box("mvhd", std::string(20, '\0')),
                                Container("trak", {Container("mdia", {MakeMp4Box("mdhd", "abcd")})})})});
  Mp4AtomParserPtr moov = Mp4AtomParser::Create(file, "/moov");
  ASSERT_TRUE(moov);
  // The ftyp atom takes 16 bytes (8 + 8) and mdat 108 (8 + 100), so moov starts at 124.
  EXPECT_EQ(124u, moov->current.offset);
  EXPECT_STREQ("moov", moov->current.type);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Mp4AtomParser: Skipping mdat atom of size 108 at offset 16"));

  Mp4AtomParserPtr mdhd = moov->seekAtom("trak/mdia/mdhd");
  ASSERT_TRUE(mdhd);
  EXPECT_EQ(12u, mdhd->current.size);
  // Past the start of moov come its header (8), the whole mvhd (28) and the headers of trak and
  // mdia (8 each), which makes 176. The offset counts from the start of the file, not of the
  // parent.
  EXPECT_EQ(124u + 8 + 28 + 8 + 8, mdhd->current.offset);
  // The data begins with the atom's own header, so the payload starts at index 8.
  EXPECT_EQ(0, memcmp("abcd", mdhd->current.data + 8, 4));
  // A seek never moves the parser it started from.
  EXPECT_STREQ("moov", moov->current.type);
  EXPECT_FALSE(moov->seekAtom("trak/mdia/stbl"));

  // An address from the root again, and letter case ignored.
  EXPECT_TRUE(mdhd->seekAtom("/MOOV/mvhd"));
}

// An address must start with a slash and end with a name. Repeated slashes count as one, while a
// trailing slash or a lone "/" finds nothing. The 2 in the last message is the system's error
// number for a missing file.
TEST_F(Mp4AtomParserTest, AddressRules)
{
  const std::string file = write({Container("moov", {MakeMp4Box("mvhd", "0123456789")})});
  EXPECT_FALSE(Mp4AtomParser::Create(file, "moov"));
  EXPECT_FALSE(Mp4AtomParser::Create(file, ""));
  EXPECT_FALSE(Mp4AtomParser::Create(file, "/moov/"));
  EXPECT_TRUE(Mp4AtomParser::Create(file, "//moov//mvhd"));
  EXPECT_FALSE(Mp4AtomParser::Create(file, "/"));
  EXPECT_FALSE(Mp4AtomParser::Create(file, "/trak"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Mp4AtomParser: Unable to find trak atom in file"));
  EXPECT_FALSE(Mp4AtomParser::Create(m_dir.file("missing.mp4"), "/moov"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Mp4AtomParser: Couldn't open " + m_dir.file("missing.mp4") +
                                              " for MP4 atom parsing (2)"));
}

// The mvhd between the tracks is passed over, and "TRAK" counts as a match because case is
// ignored. Finding no match is still a success with an empty list, unlike seekAtom(), which gives
// null.
TEST_F(Mp4AtomParserTest, SeekAtomsListsChildrenInFileOrder)
{
  const std::string file = write({Container("moov", {Container("trak", {MakeMp4Box("tkhd", "1")}),
                                                     MakeMp4Box("mvhd", "x"),
                                                     Container("trak", {MakeMp4Box("tkhd", "2")}),
                                                     Container("TRAK", {MakeMp4Box("tkhd", "3")})}),
                                  Container("udta", {MakeMp4Box("name", "n")})});
  Mp4AtomParserPtr moov = Mp4AtomParser::Create(file, "/moov");
  std::vector<Mp4AtomParserPtr> traks;
  ASSERT_TRUE(moov->seekAtoms("trak", traks));
  ASSERT_EQ(3u, traks.size());
  for (std::size_t i = 0; i < traks.size(); ++i)
  {
    Mp4AtomParserPtr tkhd = traks[i]->seekAtom("tkhd");
    ASSERT_TRUE(tkhd);
    // Each track was given its number as payload, so this checks the order as well as the count.
    EXPECT_EQ('1' + static_cast<char>(i), static_cast<char>(tkhd->current.data[8]));
  }

  std::vector<Mp4AtomParserPtr> none;
  EXPECT_TRUE(Mp4AtomParser::Create(file, "/udta")->seekAtoms("trak", none));
  EXPECT_TRUE(none.empty());
}

TEST_F(Mp4AtomParserTest, WideAtomChildrenAreReadAfterTheSixteenByteHeader)
{
  Mp4Box moov = Container("moov", {MakeMp4Box("mvhd", "0123456789"), Container("trak", {MakeMp4Box("tkhd", "t")})});
  moov.wide = true;
  const std::string file = write({MakeMp4Box("ftyp", "isom"), moov});
  Mp4AtomParserPtr parser = Mp4AtomParser::Create(file, "/moov");
  ASSERT_TRUE(parser);
  EXPECT_TRUE(parser->current.has64BitOffsets);
  // Wide header 16, mvhd 18, trak header 8 and tkhd 9 make 51. Starting the children at 8 instead
  // of 16 would read the 64-bit size as a child's header.
  EXPECT_EQ(16u + 18 + 8 + 9, parser->current.size);
  Mp4AtomParserPtr tkhd = parser->seekAtom("trak/tkhd");
  ASSERT_TRUE(tkhd);
  EXPECT_EQ(12u + 16 + 18 + 8, tkhd->current.offset);
}

// Sizes that are zero, smaller than their own header or larger than what encloses them are refused
// and logged with the claimed value. In the last row the child's 64 bytes would fit in the 88-byte
// file but not in its 24-byte parent, so a check against the file size alone would miss it.
TEST_F(Mp4AtomParserTest, HeaderSizesAreCheckedAgainstTheirEnclosure)
{
  const struct
  {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"root of size 0", BigEndian32(0) + "moov" + std::string(16, 'x'), "Mp4AtomParser: Invalid atom header size: 0"},
      {"root beyond the file", BigEndian32(4096) + "moov" + std::string(16, 'x'),
       "Mp4AtomParser: Invalid atom header size: 4096"},
      {"size below its header", BigEndian32(4) + "moov" + std::string(16, 'x'),
       "Mp4AtomParser: Invalid atom header size: 4"},
      {"wide size below its header", BigEndian32(1) + "moov" + BigEndian64(12) + std::string(16, 'x'),
       "Mp4AtomParser: Invalid atom header size: 12"},
      {"wide size beyond the file", BigEndian32(1) + "moov" + BigEndian64(4000) + std::string(16, 'x'),
       "Mp4AtomParser: Invalid atom header size: 4000"},
      {"wide mdat beyond the file", BigEndian32(1) + "mdat" + BigEndian64(1ULL << 40) + std::string(16, 'x'),
       "Mp4AtomParser: Invalid atom header size: 1099511627776"},
      {"child beyond its parent",
       BigEndian32(24) + "moov" + BigEndian32(64) + "trak" + std::string(8, 'x') + std::string(64, 'y'),
       "Mp4AtomParser: Invalid atom header size: 64"},
  };
  for (const auto& c : cases)
  {
    const std::string file = m_dir.write(std::string(c.name) + ".mp4", c.bytes);
    Mp4AtomParserPtr moov = Mp4AtomParser::Create(file, "/moov");
    // In the last row moov's own size is in order, so the bad child is met only when trak is
    // sought.
    if (moov)
    {
      EXPECT_FALSE(moov->seekAtom("trak")) << c.name;
    }
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, c.message)) << c.name;
  }
}

TEST_F(Mp4AtomParserTest, LargeMdatIsSkippedByItsSizeWithoutReadingIt)
{
  // Eight more than 2^31: too large for a signed 32-bit number, but still within the ordinary
  // unsigned size field. Signed arithmetic anywhere on the way would give a negative skip.
  const uint64_t mdatSize = 2147483656ULL;
  const std::string moov = zarn_test::WriteMp4Box(Container("moov", {MakeMp4Box("mvhd", "x")}));
  const std::string file =
      writeSparse(zarn_test::WriteMp4Box(MakeMp4Box("ftyp", "isomabcd")) + BigEndian32(uint32_t(mdatSize)) + "mdat",
                  16 + mdatSize, moov);
  Mp4AtomParserPtr parser = Mp4AtomParser::Create(file, "/moov");
  ASSERT_TRUE(parser);
  EXPECT_EQ(16 + mdatSize, parser->current.offset);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Mp4AtomParser: Skipping mdat atom of size 2147483656 at offset 16"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Mp4AtomParser: Found moov atom of size 17 at offset 2147483672"));
}

TEST_F(Mp4AtomParserTest, OnlyMdatMayExceedTheAtomLimit)
{
  // One byte over the limit of 134217728. The file is really that long, so the plain size check
  // passes and the limit alone decides.
  const uint64_t tooLarge = Mp4AtomParser::MAX_ATOM_SIZE + 1;
  const std::string tail(16, 'z');

  std::string file = writeSparse(BigEndian32(uint32_t(tooLarge)) + "moov", tooLarge, tail);
  EXPECT_FALSE(Mp4AtomParser::Create(file, "/moov"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Mp4AtomParser: Atom moov is too large: 134217729"));

  // Writes over the first file with the same size but type mdat. Its content is skipped and not
  // loaded, so the limit doesn't apply and the moov behind it is found.
  file = writeSparse(BigEndian32(uint32_t(tooLarge)) + "mdat", tooLarge,
                     zarn_test::WriteMp4Box(Container("moov", {MakeMp4Box("mvhd", "x")})));
  EXPECT_TRUE(Mp4AtomParser::Create(file, "/moov"));
}

TEST_F(Mp4AtomParserTest, MoovLimitAppliesToTheWideSizeForm)
{
  const uint64_t tooLarge = Mp4AtomParser::MAX_ATOM_SIZE + 100;
  // The 32-bit size of 1 says that the real size follows as 64 bits. The limit has to be compared
  // with that second value, since 1 would pass.
  const std::string file = writeSparse(BigEndian32(1) + "moov" + BigEndian64(tooLarge), tooLarge, std::string(8, 'z'));
  EXPECT_FALSE(Mp4AtomParser::Create(file, "/moov"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Mp4AtomParser: Atom moov is too large: 134217828"));
}

TEST_F(Mp4AtomParserTest, EightByteAtomAtTheEndOfItsParentIsNotVisited)
{
  const std::string file = write({Container("moov", {MakeMp4Box("mvhd", "x"), MakeMp4Box("free", "")})});
  Mp4AtomParserPtr moov = Mp4AtomParser::Create(file, "/moov");
  ASSERT_TRUE(moov);
  EXPECT_TRUE(moov->seekAtom("mvhd"));
  // With only a bare header left in the parent the walk has already ended, so an empty last atom
  // can't be found although it is in the file.
  EXPECT_FALSE(moov->seekAtom("free"));
}

// Items are matched by key number and not by position: item 2 comes first and still gets the
// creation date. Type 1 is text. Item 1 has type 23, so it is left out with a warning that shows
// the type in hex and the index from 0.
TEST_F(Mp4AtomParserTest, ReadMetadataMapsKeysToTextValues)
{
  const Mp4Box meta = Container(
      "meta", {MakeMp4Box("hdlr", std::string(20, '\0')),
               Keys({Key("mdta", "com.apple.quicktime.make"), Key("mdta", "com.apple.quicktime.creationdate"),
                     Key("mdta", "com.apple.quicktime.model")}),
               Container("ilst", {Item(2, 1, "2014-03-08T20:30:21+0100"), Item(1, 23, "binary"),
                                  Item(3, 1, std::string("iPhone\0junk", 11))})});
  const std::string file = write({Container("moov", {MakeMp4Box("mvhd", "x"), meta})});
  std::map<std::string, std::string> values;
  ASSERT_TRUE(Mp4AtomParser::Create(file, "/moov")->readMetadata(values));
  EXPECT_EQ((std::map<std::string, std::string>{{"mdta:com.apple.quicktime.creationdate", "2014-03-08T20:30:21+0100"},
                                                {"mdta:com.apple.quicktime.model", "iPhone"}}),
            values);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Mp4AtomParser: Encountered unknown metadata type 0x17 for key "
                                            "mdta:com.apple.quicktime.make at index 0"));
}

TEST_F(Mp4AtomParserTest, ReadMetadataOfAnIsoMetaFullBoxInUserData)
{
  // ISO writers (ffmpeg among them) give "meta" a version and flags and put it in "udta".
  const Mp4Box meta = Container("meta",
                                {MakeMp4Box("hdlr", std::string(20, '\0')), Keys({Key("mdta", "title")}),
                                 Container("ilst", {Item(1, 1, "Holiday")})},
                                std::string(4, '\0'));
  const std::string file = write({Container("moov", {MakeMp4Box("mvhd", "x"), Container("udta", {meta})})});
  std::map<std::string, std::string> values;
  // The four extra bytes move the first child of meta from byte 8 to byte 12. The reader has to
  // cope with both layouts, and with meta one level deeper than in the test above.
  ASSERT_TRUE(Mp4AtomParser::Create(file, "/moov")->readMetadata(values));
  EXPECT_EQ("Holiday", values["mdta:title"]);

  std::map<std::string, std::string> fromFfmpeg;
  ASSERT_TRUE(Mp4AtomParser::Create(zarn_test::MediaFixtures::Get().path("dated.mov"), "/moov")->readMetadata(fromFfmpeg));
  EXPECT_EQ("2014-03-08T20:30:21+0100", fromFfmpeg["mdta:com.apple.quicktime.creationdate"]);
}

TEST_F(Mp4AtomParserTest, ReadMetadataRejectsKeysRunningPastTheirAtom)
{
  Mp4Box keys = Keys({Key("mdta", "a")});
  // Claims a second entry, whose size then runs past the end.
  keys.payload = std::string(4, '\0') + BigEndian32(2) + Key("mdta", "a") + BigEndian32(200) + "mdta";
  const std::string file = write({Container(
      "moov", {Container("meta", {keys, Container("ilst", {Item(1, 1, "value")})})})});
  std::map<std::string, std::string> values;
  EXPECT_FALSE(Mp4AtomParser::Create(file, "/moov")->readMetadata(values));
  EXPECT_TRUE(values.empty());

  const std::string noIlst = write({Container("moov", {Container("meta", {Keys({Key("mdta", "a")})})})}, "b.mp4");
  // Keys without an "ilst" have no values to go with them, which counts as a failure and not as an
  // empty result.
  EXPECT_FALSE(Mp4AtomParser::Create(noIlst, "/moov")->readMetadata(values));
}

// Checks real writer output with bounds rather than exact numbers, since the exact layout is
// ffmpeg's choice. The offset below 100 shows moov ahead of the media data, and the one above 1000
// shows it behind.
TEST_F(Mp4AtomParserTest, FilesMadeByFfmpeg)
{
  auto& fixtures = zarn_test::MediaFixtures::Get();
  EXPECT_LT(Mp4AtomParser::Create(fixtures.path("faststart.mp4"), "/moov")->current.offset, 100u);
  EXPECT_GT(Mp4AtomParser::Create(fixtures.path("moov-last.mp4"), "/moov")->current.offset, 1000u);

  // Here mdat is the target itself, so it must be returned and not skipped as it is on the way to
  // another atom.
  Mp4AtomParserPtr wideMdat = Mp4AtomParser::Create(fixtures.path("wide-mdat.mp4"), "/mdat");
  ASSERT_TRUE(wideMdat);
  EXPECT_TRUE(wideMdat->current.has64BitOffsets);
  EXPECT_TRUE(Mp4AtomParser::Create(fixtures.path("wide-mdat.mp4"), "/moov"));

  Mp4AtomParserPtr wideMoov = Mp4AtomParser::Create(fixtures.path("wide-moov.mp4"), "/moov");
  ASSERT_TRUE(wideMoov);
  std::vector<Mp4AtomParserPtr> traks;
  ASSERT_TRUE(wideMoov->seekAtoms("trak", traks));
  EXPECT_EQ(2u, traks.size());
  EXPECT_TRUE(traks[0]->seekAtom("mdia/minf/stbl/stco"));
}
