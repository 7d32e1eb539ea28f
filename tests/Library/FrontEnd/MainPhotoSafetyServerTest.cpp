// Photos that lie about themselves, scanned and analysed by the built program
// as a user runs it: an Exif block that would lead FreeImage astray is set
// aside (the photo is filed with its size and without the block's tags, one
// WARN names the file), and a header claiming more pixels than are decoded
// files the photo with that size and no thumbnail, in bounded memory.
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "ImageProcessor.h"
#include "tests/Library/ProgramFixture.h"
#include "tests/support/ExifBlocks.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;

namespace
{
const int kPhotos = 1;

class PhotoSafetyTest : public ProgramTest
{
protected:
  void SetUp() override
  {
    ProgramTest::SetUp();
    prepareLibrary("insert into library_sections (id, name, name_sort, section_type, agent, language, scanner) values "
                   "(1, 'Photos', 'Photos', 13, 'vud.udozadi.dorevu.reve', 'xn', 'Zarn Photo Scanner');"
                   "insert into section_locations (id, library_section_id, root_path) values (1, 1, '" +
                   m_media.file("Photos") + "');");
    fs::create_directories(m_media.file("Photos/2024"));
  }

  std::string addPhoto(const std::string& name, const std::string& bytes)
  {
    const std::string path = m_media.file("Photos/2024/" + name);
    WriteBinaryFile(path, bytes);
    return path;
  }

  // One scan, which analyses the new photos too.
  void scan()
  {
    const Outcome outcome = RunProgram({"--scan", "-c", std::to_string(kPhotos)});
    EXPECT_EQ(0, outcome.status);
  }

  std::string partOf(const std::string& name, const std::string& column)
  {
    return libraryValue("select media_items." + column + " from media_items join media_parts on "
                        "media_parts.media_item_id=media_items.id where media_parts.file like '%/" + name + "'");
  }

  std::string makeOf(const std::string& name)
  {
    return libraryValue("select coalesce(group_concat(tags.tag), '') from media_parts join media_items on "
                        "media_items.id=media_parts.media_item_id join taggings on "
                        "taggings.metadata_item_id=media_items.metadata_item_id join tags on "
                        "tags.id=taggings.tag_id where tags.tag_type=200 and media_parts.file like '%/" +
                        name + "'");
  }

  std::string thumbOf(const std::string& name)
  {
    return libraryValue("select coalesce(metadata_items.user_thumb_url, '') from media_parts join media_items on "
                        "media_items.id=media_parts.media_item_id join metadata_items on "
                        "metadata_items.id=media_items.metadata_item_id where media_parts.file like '%/" +
                        name + "'");
  }

  // Lines of the log (level included) holding every one of the texts.
  int logLines(const std::vector<std::string>& texts)
  {
    int count = 0;
    std::istringstream lines(ReadBinaryFile(logFile()));
    for (std::string message; std::getline(lines, message);)
    {
      bool all = true;
      for (const std::string& text : texts)
        all = all && message.find(text) != std::string::npos;
      count += all ? 1 : 0;
    }
    return count;
  }

  TempDir m_media;
  StandInServer m_server;
};
} // namespace

TEST_F(PhotoSafetyTest, AnExifBlockThatWouldLeadFreeImageAstrayIsSetAside)
{
  const std::string sound = SoundExifBlock::Bytes();
  const struct
  {
    const char* name;
    std::string block;
  } cases[] = {
      {"count-ffff.jpg", Patched(sound, SoundExifBlock::kFirstCount, LittleEndian16(0xFFFF))},
      {"offset-zero.jpg", Patched(sound, SoundExifBlock::kFirstOffset, LittleEndian32(0))},
      {"offset-past-the-end.jpg", Patched(sound, SoundExifBlock::kFirstOffset, LittleEndian32(4000))},
      {"value-past-the-end.jpg",
       Patched(sound, SoundExifBlock::kMakeOffset, LittleEndian32(static_cast<uint32_t>(sound.size() - 2)))},
      {"loop.jpg", Patched(sound, SoundExifBlock::kNextOfThumbnail, LittleEndian32(8))},
      {"count-times-twelve.jpg", Patched(sound, SoundExifBlock::kExposureCount, LittleEndian32(0x15555556))},
  };
  addPhoto("sound.jpg", JpegWithExif(sound));
  for (const auto& c : cases)
    addPhoto(c.name, JpegWithExif(c.block));
  scan();

  EXPECT_EQ("Canon", makeOf("sound.jpg"));
  EXPECT_EQ("2019", libraryValue("select year from metadata_items join media_items on "
                                 "media_items.metadata_item_id=metadata_items.id join media_parts on "
                                 "media_parts.media_item_id=media_items.id where media_parts.file like '%/sound.jpg'"));
  EXPECT_EQ(0, logLines({"without its Exif block", "sound.jpg"}));
  for (const auto& c : cases)
  {
    EXPECT_EQ("16", partOf(c.name, "width")) << c.name;
    EXPECT_EQ("16", partOf(c.name, "height")) << c.name;
    EXPECT_EQ("", makeOf(c.name)) << c.name;
    EXPECT_NE("", thumbOf(c.name)) << c.name;
    EXPECT_EQ(1, logLines({" WARN - ", "Read " + m_media.file(std::string("Photos/2024/") + c.name) + " without its Exif block: "}))
        << c.name;
  }
}

TEST_F(PhotoSafetyTest, AHeaderClaimingHugeSizesGivesNoThumbnailAndCostsLittle)
{
  addPhoto("20000.jpg", JpegClaiming(20000, 20000));
  addPhoto("65535.jpg", JpegClaiming(65535, 65535));
  addPhoto("small.jpg", JpegClaiming(16, 16));
  scan();

  // AddressSanitizer's shadow memory and quarantine add some 130 MB to any
  // run of the program; what the bound guards, a decode of the claimed size,
  // would cost gigabytes either way.
#ifdef __SANITIZE_ADDRESS__
  constexpr long kPeakKilobytes = 400 * 1024;
#else
  constexpr long kPeakKilobytes = 200 * 1024;
#endif
  rusage children = {};
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, kPeakKilobytes) << "peak kilobytes of the scan";
  EXPECT_NE("", thumbOf("small.jpg"));
  for (const int side : {20000, 65535})
  {
    const std::string name = std::to_string(side) + ".jpg";
    EXPECT_EQ(std::to_string(side), partOf(name, "width")) << name;
    EXPECT_EQ(std::to_string(side), partOf(name, "height")) << name;
    EXPECT_EQ("", thumbOf(name)) << name;
    EXPECT_EQ(1, logLines({" WARN - ", "No thumbnail of " + m_media.file("Photos/2024/" + name) + ": its header claims " +
                                       std::to_string(side) + "x" + std::to_string(side) + " pixels"}))
        << name;
  }
}
