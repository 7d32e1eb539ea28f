// Capture dates depend on the server's zone: these tests run under several zones.
#include "Library/Analysis/MediaInspectorFreeImage.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Database/Database.h"
#include "tests/support/FakeMetadataTarget.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProcessDatabaseSandbox.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;

namespace
{
std::string Fixture(const std::string& name)
{
  return zarn_test::MediaFixtures::Get().path(name);
}

// A failed inspection is recorded by EXPECT_TRUE but does not stop the helper, so the map comes
// back as the inspector left it. The tests read it with at(), which throws on an absent key and so
// fails the test instead of comparing against an empty string.
std::map<std::string, std::string> Hints(const std::string& file)
{
  MediaInspectorFreeImage inspector(file);
  MediaAnalysisPart part;
  std::map<std::string, std::string> hints;
  EXPECT_TRUE(inspector.inspectWithHints(part, hints)) << file;
  return hints;
}

// Holds a database, a fake item and a temporary directory for tests that run
// addAnalysisToMetadata. GoogleTest builds a new fixture object for each test, so tags and save
// counts do not carry over from one test to the next.
class PhotoMetadataTest : public ::testing::Test
{
protected:
  // The tag written for a type: text and value, or "(none)" for an empty list.
  std::string tag(int type)
  {
    // Looks up with find, not operator[], because the latter would insert an empty list and turn
    // "(not written)" into "(none)". The two mean different things: a type left alone, and a type
    // whose old tags were cleared.
    auto found = m_item.tags.find(type);
    if (found == m_item.tags.end())
      return "(not written)";
    if (found->second.empty())
      return "(none)";
    // Renders the first entry of the list; further tags of the same type would not show up in the
    // comparison.
    return found->second[0].tag + " " + std::to_string(found->second[0].tagValue);
  }

  // Members are initialised in the order of declaration, so the sandbox exists before m_db is
  // constructed. Keep it above m_db.
  const zarn_test::DatabaseSandbox& m_sandbox = zarn_test::ProcessDatabaseSandbox();
  Database m_db;
  zarn_test::FakeMetadataTarget m_item;
  zarn_test::TempDir m_dir;
};
} // namespace

TEST(MediaInspectorFreeImageTest, InspectReadsFormatSizeAndOrientation)
{
  MediaInspectorFreeImage inspector(Fixture("photo.jpg"));
  MediaAnalysisPart part;
  ASSERT_TRUE(inspector.inspect(part));
  EXPECT_EQ("jpeg", part.format);
  EXPECT_EQ("jpeg", part.extraDataMap.get("ma", "container"));
  // Width, height and aspect ratio are those of the stored pixels, 320 by 240, even though
  // orientation 6 asks for a quarter turn. The turn is applied when the thumbnail is made, not
  // here.
  EXPECT_EQ(320, part.width);
  EXPECT_EQ(240, part.height);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(Fixture("photo.jpg"))), part.size);
  EXPECT_FLOAT_EQ(4.0f / 3.0f, part.displayAspectRatio);
  EXPECT_EQ("6", part.extraDataMap.get("ma", "orientation"));

  MediaAnalysisPart plain;
  ASSERT_TRUE(MediaInspectorFreeImage(Fixture("photo-plain.jpg")).inspect(plain));
  // Without an orientation in the photo the key is absent; it is not set to a default value.
  EXPECT_FALSE(plain.extraDataMap.has("ma", "orientation"));
}

TEST(MediaInspectorFreeImageTest, UnreadableFileIsNoPhoto)
{
  zarn_test::TempDir dir;
  MediaInspectorFreeImage inspector(dir.write("broken.jpg", "\xff\xd8\xff garbage"));
  MediaAnalysisPart part;
  std::map<std::string, std::string> hints;
  EXPECT_FALSE(inspector.inspect(part));
  EXPECT_FALSE(inspector.inspectWithHints(part, hints));
  EXPECT_TRUE(hints.empty());
  // A photo that cannot be read gives 0, not a negative number, so 0 alone does not tell a failure
  // from a dark picture. The missing thumbnail does.
  EXPECT_EQ(0, inspector.extractFrame(dir.file("thumb.jpg"), 0, 100, 100, false, true, -1));
  EXPECT_FALSE(fs::exists(dir.file("thumb.jpg")));
}

// FreeImage reads the Exif block of a WebP (or PSD, or JPEG XR) with the
// reader that the checks before it guard for JPEGs only: such content named
// like a photo is not handed to it.
TEST(MediaInspectorFreeImageTest, ContentOfAFormatPhotoSectionsDoNotHoldIsNotRead)
{
  zarn_test::TempDir dir;
  const std::string webp = dir.file("disguised.jpg");
  // The explicit "-f webp" fixes the container. Without it ffmpeg would choose the output format
  // from the .jpg name, and the content would no longer contradict the name.
  ASSERT_TRUE(zarn_test::RunCommand("ffmpeg -loglevel error -f lavfi -i color=c=red:s=32x32 -frames:v 1 -c:v libwebp "
                                    "-f webp " +
                                    zarn_test::Quote(webp)));
  MediaInspectorFreeImage inspector(webp);
  MediaAnalysisPart part;
  EXPECT_FALSE(inspector.inspect(part));
  EXPECT_EQ(0, inspector.extractFrame(dir.file("thumb.jpg"), 0, 100, 100, false, true, -1));
  // The log line shows that the file was turned away because of its format; the false and the 0
  // above would look the same after a failed decoding.
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_WARNING, "Not reading " + webp + ": it holds WebP data"));
}

TEST_F(PhotoMetadataTest, CameraTagsAreWrittenOnTheItem)
{
  MediaInspectorFreeImage inspector(Fixture("photo.jpg"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  // Each expectation is the tag's text followed by its number. Make, model and lens have no number
  // and carry -1. The aperture is stored in tenths, f/2.8 as 28, and the exposure in microseconds,
  // 1/125 s = 0.008 s as 8000.
  EXPECT_EQ("Nikon -1", tag(200));
  EXPECT_EQ("Nikon D750 -1", tag(201));
  EXPECT_EQ("f/2.8 28", tag(202));
  EXPECT_EQ("1/125 8000", tag(203));
  EXPECT_EQ("100 100", tag(204));
  EXPECT_EQ("24.0-70.0 mm f/2.8 -1", tag(205));
  EXPECT_EQ(202, m_item.tags[202][0].tagType);
}

TEST_F(PhotoMetadataTest, LensComesFromTheStandardExifLensModelWithoutAMakerNote)
{
  MediaInspectorFreeImage inspector(Fixture("photo-lens.jpg"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ("EF50mm f/1.8 -1", tag(205));
  EXPECT_EQ("Canon -1", tag(200));
  EXPECT_EQ("f/1.4 14", tag(202)) << "FNumber stands in for ApertureValue";
  // An exposure of a second or longer is written as a decimal, not as a fraction: 2.5 s is 2500000
  // microseconds.
  EXPECT_EQ("2.5 2500000", tag(203));
}

TEST_F(PhotoMetadataTest, MissingExifClearsTheTagsButLeavesTheIso)
{
  // Seeds all six types with an old tag, so that clearing a type can be told from not touching it.
  // The loop after the inspection leaves out 204, which must keep its old value.
  for (int type : {200, 201, 202, 203, 204, 205})
    m_item.tags[type] = {{"old", type, 1}};
  MediaInspectorFreeImage inspector(Fixture("photo-plain.jpg"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  for (int type : {200, 201, 202, 203, 205})
    EXPECT_EQ("(none)", tag(type)) << type;
  EXPECT_EQ("old 1", tag(204));
}

// Tags equal to the stored ones are not written again, and a photo without
// any has nothing to write.
TEST_F(PhotoMetadataTest, TagsAreWrittenOnlyWhenOneDiffers)
{
  MediaInspectorFreeImage plain(Fixture("photo-plain.jpg"));
  plain.addAnalysisToMetadata(m_db, m_item);
  // The map itself must stay empty: with nothing stored and nothing found, not even empty lists
  // are written.
  EXPECT_TRUE(m_item.tags.empty());

  MediaInspectorFreeImage camera(Fixture("photo.jpg"));
  camera.addAnalysisToMetadata(m_db, m_item);
  ASSERT_EQ("Nikon -1", tag(200));
  // The inspector's own tags carry index -1, as the last check of this test shows, so a 7 that
  // survives proves that the list was not replaced.
  m_item.tags[200][0].index = 7; // a mark that a rewrite would lose
  camera.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(7, m_item.tags[200][0].index);

  // Changes the model alone. The comparison covers the types as a group, so this one difference
  // also rewrites type 200 and resets its mark from 7 to -1.
  m_item.tags[201] = {{"Nikon D700", 201, -1}};
  camera.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ("Nikon D750 -1", tag(201));
  EXPECT_EQ(-1, m_item.tags[200][0].index) << "every type is written when one differs";
}

TEST_F(PhotoMetadataTest, ExifValueRenderings)
{
  // Each row is an exiftool argument, the tag type it affects and the expected rendering. Capitals
  // are toned down and outer blanks trimmed, yet a make with non-ASCII bytes yields no tag. The
  // "#" form sets the raw number, and 0.008 still comes out as 1/125. An exposure of 0 keeps its
  // text, 0/1, with -1 as its number. When both aperture fields are present, ApertureValue wins
  // over FNumber: f/8.0, 80.
  const struct
  {
    const char* exiftool;
    int type;
    const char* expected;
  } cases[] = {{"-ExposureTime=2", 203, "2 2000000"},
               {"-ExposureTime#=0.008", 203, "1/125 8000"},
               {"-ExposureTime=1/2", 203, "1/2 500000"},
               {"-ExposureTime=0", 203, "0/1 -1"},
               {"-Make='  FUJIFILM  '", 200, "Fujifilm -1"},
               {"-Make=Caf\xc3\xa9", 200, "(none)"},
               {"-Model='NIKON Z 6'", 201, "Nikon Z 6 -1"},
               {"-ISO=3200", 204, "3200 3200"},
               {"-ISO=32", 204, "32 32"},
               {"-ApertureValue=8 -FNumber=2", 202, "f/8.0 80"}};
  for (const auto& c : cases)
  {
    const std::string photo = m_dir.file("case.jpg");
    // Starts from the plain photo in each round, so a field set by one row cannot leak into the
    // next. The overwrite option is needed because case.jpg remains from the round before.
    fs::copy_file(Fixture("photo-plain.jpg"), photo, fs::copy_option::overwrite_if_exists);
    ASSERT_TRUE(zarn_test::RunCommand(std::string("exiftool -q -q -overwrite_original ") + c.exiftool + " " +
                                      zarn_test::Quote(photo)))
        << c.exiftool;
    m_item.tags.clear();
    m_item.tags[c.type] = {{"old", c.type, 1}}; // stored before: the photo's own replaces or clears it
    MediaInspectorFreeImage(photo).addAnalysisToMetadata(m_db, m_item);
    EXPECT_EQ(c.expected, tag(c.type)) << c.exiftool;
  }
  // Comes from the row with exposure time 0; the other exposures in the table are valid.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "[MediaInspectorFreeImage] Invalid shutter speed value: 0/1"));
}

TEST(MediaInspectorFreeImageDatesTest, GpsTimeAgainstExifTimeGivesTheZoneOffset)
{
  // Camera clock 12:00:20, GPS (UTC) 10:00:00.
  const std::map<std::string, std::string> hints = Hints(Fixture("photo.jpg"));
  // The clocks differ by 7220 s, which rounds to 7200, the nearest multiple of 900. created_at is
  // the camera time less that offset, 12:00:20 - 2 h = 10:00:20, so it keeps the camera's 20
  // seconds and does not take over the GPS time.
  EXPECT_EQ("7200", hints.at("created_at_tz_offset"));
  EXPECT_EQ("epoch,local", hints.at("created_at_accuracy"));
  EXPECT_EQ("2014-03-08 10:00:20", hints.at("created_at"));
  EXPECT_EQ("2014-03-08 12:00:20", hints.at("originally_available_at"));
  EXPECT_EQ("2014", hints.at("year"));
}

TEST(MediaInspectorFreeImageDatesTest, GpsZoneOffsetRoundsToTheNearestQuarterHour)
{
  // 440 s past 20700 is under half of a 900 s step and rounds back; 460 s is over half and rounds
  // on to 21600. Differences up to 14 hours (50400) count as a zone in either direction. Beyond
  // that, as with 54000 or 50850, the result is 0.
  const struct
  {
    time_t camera, gps, offset;
  } cases[] = {{7220, 0, 7200},   {7190, 0, 7200},      {0, 7190, -7200},   {20700 + 440, 0, 20700},
               {20700 + 460, 0, 21600}, {54000, 0, 0}, {50400, 0, 50400}, {0, 50400, -50400},
               {50850, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(c.offset, MediaInspectorFreeImage::ZoneOffsetFromClocks(c.camera, c.gps)) << c.camera - c.gps;
}

TEST(MediaInspectorFreeImageDatesTest, WithoutGpsTheZoneIsTheServersAndDaylightSavingIsResolved)
{
  // July: daylight saving where the zone has it.
  const std::map<std::string, std::string> hints = Hints(Fixture("photo-lens.jpg"));
  EXPECT_EQ("local", hints.at("created_at_accuracy"));
  EXPECT_EQ("2014-07-01 09:15:00", hints.at("originally_available_at"));
  // The fields of tm count years from 1900 and months from 0, so 114 and 6 mean July 2014. The -1
  // in tm_isdst leaves it to the library to find out whether daylight saving applies.
  tm july = {};
  july.tm_year = 114;
  july.tm_mon = 6;
  july.tm_mday = 1;
  july.tm_hour = 9;
  july.tm_min = 15;
  july.tm_isdst = -1;
  // The expected offset is computed from the running zone because a fixed number would hold in one
  // zone only. With an offset of 7200, for example, created_at would be 07:15:00, while
  // originally_available_at stays 09:15:00 everywhere.
  const long offset = Database::ServerLocalTZOffset(july);
  EXPECT_EQ(std::to_string(offset), hints.at("created_at_tz_offset"));
  EXPECT_EQ(Database::TimeString(Database::ToTime(july, false) - offset), hints.at("created_at"));
}

TEST(MediaInspectorFreeImageDatesTest, WithoutExifDatesTheFileDateIsUsed)
{
  zarn_test::TempDir dir;
  const std::string photo = dir.file("plain.jpg");
  fs::copy_file(Fixture("photo-plain.jpg"), photo);
  tm may = {};
  may.tm_year = 110;
  may.tm_mon = 4;
  may.tm_mday = 5;
  may.tm_hour = 14;
  may.tm_isdst = -1;
  // mktime reads the fields as local time, and the hint is expected back in local time, so 14:00
  // holds whatever zone the test runs in.
  fs::last_write_time(photo, mktime(&may));
  const std::map<std::string, std::string> hints = Hints(photo);
  EXPECT_EQ("2010-05-05 14:00:00", hints.at("originally_available_at"));
  EXPECT_EQ("2010", hints.at("year"));
}

TEST_F(PhotoMetadataTest, CaptureDateIsWrittenOnTheItemOnce)
{
  MediaInspectorFreeImage inspector(Fixture("photo.jpg"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ("2014-03-08 10:00:20", Database::TimeString(m_item.createdAt));
  EXPECT_EQ("2014-03-08 12:00:20", Database::TimeString(m_item.originallyAvailableAt));
  EXPECT_EQ(2014, m_item.year);
  EXPECT_EQ("7200", m_item.extraData.get("at", "createdAtTZOffset"));
  EXPECT_EQ("epoch,local", m_item.extraData.get("at", "createdAtAccuracy"));
  // The date fields, the year and the extra data go out in a single save. The second run finds
  // them equal and must not save again.
  EXPECT_EQ(1, m_item.saves);
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(1, m_item.saves);
}

TEST(MediaInspectorFreeImageTest, ThumbnailIsAnUprightJpeg)
{
  zarn_test::TempDir dir;
  MediaInspectorFreeImage inspector(Fixture("photo.jpg"));
  // The 1000 by 1000 box is larger than the photo, and the checks below expect 240 by 320: the
  // picture is turned but not enlarged to fill the box.
  const int brightness = inspector.extractFrame(dir.file("thumb.jpg"), 50, 1000, 1000, false, true, 3);
  EXPECT_GE(brightness, 0);
  EXPECT_LE(brightness, 99);
  const zarn_test::ImageInfo info = zarn_test::ReadImageInfo(dir.file("thumb.jpg"));
  EXPECT_TRUE(info.jpeg);
  // Turned by the photo's own orientation 6; the orientation argument is not this inspector's.
  EXPECT_EQ(240, info.width);
  EXPECT_EQ(320, info.height);
}
