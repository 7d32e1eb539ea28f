// Dates depend on the server's zone: these tests run under several zones.
#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <gtest/gtest.h>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Database/Database.h"
#include "tests/support/FakeMetadataTarget.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProcessDatabaseSandbox.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
const time_t kMarch8At1930Utc = 1394307021; // 2014-03-08T19:30:21Z

std::string Fixture(const std::string& name)
{
  return zarn_test::MediaFixtures::Get().path(name);
}

// Gathers the out-parameters of ParseTimeString. original is the instant in UTC seconds, offset
// the text's distance from UTC in seconds, positive to the east. accuracy names what the text
// settled: "epoch,local" with a zone, "local" for ISO text without one, "epoch" for the plain
// form.
struct Parsed
{
  bool ok = false;
  time_t original = 0, local = 0, offset = 0;
  std::string accuracy;
};

Parsed Parse(const std::string& text)
{
  Parsed p;
  p.ok = MediaInspectorFFmpeg::ParseTimeString(text, p.original, p.local, p.offset, p.accuracy);
  return p;
}

// Turns a time_t into text on the server's clock, so the result for one instant changes with the
// zone the tests run under.
std::string LocalClock(time_t t)
{
  return Database::TimeString(t, true);
}
} // namespace

// The clock column is fixed text although the server's zone varies, so local must be the time_t
// that shows the UTC digits on the server's clock. On a server at UTC+1, original would print as
// 20:30:21 and local, an hour less, as 19:30:21.
TEST(MediaInspectorFFmpegDatesTest, TimeTextForms)
{
  // original is the written clock time minus the offset. With -00:30 the sign has to survive a
  // zero hour: 19:00:21 plus 1800 seconds is 19:30:21. With -0530, 23:59:21 plus 19800 seconds
  // crosses midnight to 05:29:21 on the 9th, which is 9 hours 59 minutes after the constant.
  const struct
  {
    const char* text;
    time_t original;
    time_t offset;
    const char* accuracy;
    const char* clock; // dateTimeLocal on the server's clock
  } cases[] = {
      {"2014-03-08T20:30:21+0100", kMarch8At1930Utc, 3600, "epoch,local", "2014-03-08 19:30:21"},
      {"2014-03-08T20:30:21+01:00", kMarch8At1930Utc, 3600, "epoch,local", "2014-03-08 19:30:21"},
      {"2014-03-08T20:30:21+01", kMarch8At1930Utc, 3600, "epoch,local", "2014-03-08 19:30:21"},
      {"2014-03-08T19:30:21Z", kMarch8At1930Utc, 0, "epoch,local", "2014-03-08 19:30:21"},
      {"2014-03-08T19:30:21.500000Z", kMarch8At1930Utc, 0, "epoch,local", "2014-03-08 19:30:21"},
      {"2014-03-08T19:00:21-00:30", kMarch8At1930Utc, -1800, "epoch,local", "2014-03-08 19:30:21"},
      {"2014-03-08T23:59:21-0530", kMarch8At1930Utc + 9 * 3600 + 59 * 60, -19800, "epoch,local", "2014-03-09 05:29:21"},
  };
  for (const auto& c : cases)
  {
    const Parsed p = Parse(c.text);
    ASSERT_TRUE(p.ok) << c.text;
    EXPECT_EQ(c.original, p.original) << c.text;
    EXPECT_EQ(c.offset, p.offset) << c.text;
    EXPECT_EQ(c.accuracy, p.accuracy) << c.text;
    EXPECT_EQ(c.clock, LocalClock(p.local)) << c.text;
  }
}

TEST(MediaInspectorFFmpegDatesTest, IsoZoneWithAColonParses)
{
  const Parsed p = Parse("2014-03-08T20:30:21+01:00");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(3600, p.offset);
  EXPECT_EQ(kMarch8At1930Utc, p.original);
}

TEST(MediaInspectorFFmpegDatesTest, FractionalSecondsParse)
{
  // How libavformat writes the creation time of MP4 and Matroska files.
  const Parsed p = Parse("2014-03-08T19:30:21.500000Z");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ("epoch,local", p.accuracy);
  EXPECT_EQ(0, p.offset);
  // The half second is dropped, not rounded up to :22.
  EXPECT_EQ(kMarch8At1930Utc, p.original);
}

TEST(MediaInspectorFFmpegDatesTest, TextsWithoutAZone)
{
  // tm counts years from 1900 and months from 0, so 114 and 2 mean March 2014.
  tm clock = {};
  clock.tm_year = 114;
  clock.tm_mon = 2;
  clock.tm_mday = 8;
  clock.tm_hour = 20;
  clock.tm_min = 30;
  clock.tm_sec = 21;
  // A negative value leaves daylight saving to the system; 0 would claim there is none on that
  // date.
  clock.tm_isdst = -1;

  // ISO without a zone is the server's clock time.
  Parsed local = Parse("2014-03-08T20:30:21");
  ASSERT_TRUE(local.ok);
  EXPECT_EQ("local", local.accuracy);
  // The expected offset is computed, because it depends on the zone the test runs under.
  EXPECT_EQ(Database::ServerLocalTZOffset(clock), local.offset);
  EXPECT_EQ("2014-03-08 20:30:21", LocalClock(local.local));

  // The plain form is UTC.
  Parsed plain = Parse("2014-03-08 20:30:21");
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ("epoch", plain.accuracy);
  // 20:30:21 read as UTC is one hour after the constant's 19:30:21.
  EXPECT_EQ(kMarch8At1930Utc + 3600, plain.original);
}

TEST(MediaInspectorFFmpegDatesTest, DaylightSavingIsResolvedByTheSystem)
{
  // A summer clock time read with "no daylight saving" comes out an hour off
  // in zones that have it.
  EXPECT_EQ("2014-07-08 20:30:21", LocalClock(Parse("2014-07-08T20:30:21").local));
  // With a zone in the text the UTC digits are shown again: 20:30:21 less two hours. The texts
  // without a zone, above and below, keep their own digits.
  EXPECT_EQ("2014-07-08 18:30:21", LocalClock(Parse("2014-07-08T20:30:21+0200").local));
  EXPECT_EQ("2014-07-08 20:30:21", LocalClock(Parse("2014-07-08 20:30:21").local));
}

TEST(MediaInspectorFFmpegDatesTest, TextsThatDoNotParse)
{
  EXPECT_FALSE(Parse("").ok);
  EXPECT_FALSE(Parse("yesterday").ok);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "[MI] Could not parse time string yesterday"));
  // Zones need two-digit hours, and minutes, if there are any, need two digits below 60. A colon
  // with nothing after it, a zone name and seconds are refused too. The log line quotes the zone
  // part alone, not the whole text.
  for (const char* zone : {"+1", "+01:0", "+0160", "+01:", "UTC", "+01:00:00"})
  {
    EXPECT_FALSE(Parse(std::string("2014-03-08T20:30:21") + zone).ok) << zone;
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, std::string("[MI] Could not parse timezone string ") + zone)) << zone;
  }
}

// created_at is compared with the instant on the server's clock, while originally_available_at is
// fixed text with the UTC digits. The offset is the one recorded in the file: 3600 for the mov and
// 0 for the mp4.
TEST(MediaInspectorFFmpegDatesTest, CreationDateHints)
{
  const struct
  {
    const char* fixture;
    const char* offset;
  } cases[] = {{"dated.mov", "3600"}, {"dated.mp4", "0"}};
  for (const auto& c : cases)
  {
    MediaInspectorFFmpeg inspector(Fixture(c.fixture));
    MediaAnalysisPart part;
    std::map<std::string, std::string> hints;
    ASSERT_TRUE(inspector.inspectWithHints(part, hints));
    // Reading with operator[] adds an empty value for a missing hint, so an absent one fails the
    // comparison without stopping the loop.
    EXPECT_EQ(LocalClock(kMarch8At1930Utc), hints["created_at"]) << c.fixture;
    EXPECT_EQ(c.offset, hints["created_at_tz_offset"]) << c.fixture;
    EXPECT_EQ("epoch,local", hints["created_at_accuracy"]) << c.fixture;
    EXPECT_EQ("2014-03-08 19:30:21", hints["originally_available_at"]) << c.fixture;
    EXPECT_EQ("2014", hints["year"]) << c.fixture;
    EXPECT_EQ(1u, part.mediaStreams.size()) << c.fixture;
  }
}

TEST(MediaInspectorFFmpegDatesTest, NoCreationDateGivesNoDateHints)
{
  MediaInspectorFFmpeg inspector(Fixture("undated.mkv"));
  MediaAnalysisPart part;
  // Starts with an unrelated hint and compares the whole map, so both an added date key and a lost
  // title would fail.
  std::map<std::string, std::string> hints{{"title", "kept"}};
  EXPECT_TRUE(inspector.inspectWithHints(part, hints));
  EXPECT_EQ((std::map<std::string, std::string>{{"title", "kept"}}), hints);
}

// m_item lives through one whole test, which lets a test run several inspectors on the same item
// and count its saves. Its personalMedia default has to allow dates to be taken, as the first test
// does not set it.
class MediaInspectorFFmpegCreationDateTest : public ::testing::Test
{
protected:
  const zarn_test::DatabaseSandbox& m_sandbox = zarn_test::ProcessDatabaseSandbox();
  Database m_db;
  zarn_test::FakeMetadataTarget m_item;
};

TEST_F(MediaInspectorFFmpegCreationDateTest, PersonalMediaTakesTheFilesDateOnce)
{
  MediaInspectorFFmpeg inspector(Fixture("dated.mov"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(LocalClock(kMarch8At1930Utc), Database::TimeString(m_item.createdAt));
  EXPECT_EQ("3600", m_item.extraData.get("at", "createdAtTZOffset"));
  EXPECT_EQ("epoch,local", m_item.extraData.get("at", "createdAtAccuracy"));
  EXPECT_EQ(2014, m_item.year);
  // The release date was empty, so it is filled with the creation date. A date already there would
  // be kept, as the last test shows.
  EXPECT_EQ(Database::TimeString(m_item.createdAt), Database::TimeString(m_item.originallyAvailableAt));
  EXPECT_EQ(1, m_item.saves);

  // Analysing again changes nothing, so nothing is saved.
  MediaInspectorFFmpeg again(Fixture("dated.mov"));
  again.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(1, m_item.saves);
  EXPECT_EQ(LocalClock(kMarch8At1930Utc), Database::TimeString(m_item.createdAt));
}

TEST_F(MediaInspectorFFmpegCreationDateTest, FileWithoutADateLeavesTheItemsDateAlone)
{
  // Analysis used to read the item's own date back as a UTC text and move it
  // by the zone offset on every run.
  m_item.createdAt = Database::ToTm(kMarch8At1930Utc);
  m_item.year = 2014;
  MediaInspectorFFmpeg inspector(Fixture("undated.mkv"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(LocalClock(kMarch8At1930Utc), Database::TimeString(m_item.createdAt));
  EXPECT_FALSE(m_item.extraData.has("at", "createdAtTZOffset"));
  EXPECT_EQ(0, m_item.saves);
}

TEST_F(MediaInspectorFFmpegCreationDateTest, OnlyPersonalMediaTakesTheFilesDate)
{
  m_item.personalMedia = false;
  MediaInspectorFFmpeg inspector(Fixture("dated.mov"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  // The file does carry a date; the item's stays null because the item is not personal media.
  EXPECT_TRUE(Database::TmIsNull(m_item.createdAt));
  EXPECT_EQ(0, m_item.saves);
}

// setCreationDate returns whether it changed the item. Date and year already match here, which
// leaves the missing zone as the sole reason for the first call to return true.
TEST_F(MediaInspectorFFmpegCreationDateTest, SetCreationDateWritesWhatDiffers)
{
  const tm t = Database::ToTm(kMarch8At1930Utc);
  m_item.createdAt = t;
  m_item.year = 2014;
  // One day (86400 seconds) earlier than the creation date, so that overwriting it would be
  // visible at the end.
  m_item.originallyAvailableAt = Database::ToTm(kMarch8At1930Utc - 86400);
  // Same instant but no zone stored yet: the zone is written.
  EXPECT_TRUE(MediaInspectorFFmpeg::setCreationDate(t, m_item, -18000, "epoch,local"));
  EXPECT_EQ("-18000", m_item.extraData.get("at", "createdAtTZOffset"));
  // Everything already in place.
  EXPECT_FALSE(MediaInspectorFFmpeg::setCreationDate(t, m_item, 3600, "local"));
  EXPECT_EQ("-18000", m_item.extraData.get("at", "createdAtTZOffset"));
  // An existing release date is kept.
  EXPECT_EQ(Database::TimeString(kMarch8At1930Utc - 86400), Database::TimeString(m_item.originallyAvailableAt));
}
