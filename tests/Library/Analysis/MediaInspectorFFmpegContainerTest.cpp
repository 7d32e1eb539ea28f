/*
 * Checks what MediaInspectorFFmpeg reads from the container itself: MP4 box facts, the packet
 * layout of transport streams, and chapters. Most cases open a fixture, fill a MediaAnalysisPart
 * and read string values back from its extraDataMap. Failure cases open an intact file first and
 * damage it afterwards, so that the opening succeeds and a single reading step fails. The chapter
 * cases go one layer further and look at what a fake metadata target was given.
 */
#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Database/Database.h"
#include "tests/support/FakeMetadataTarget.h"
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

// The inspector ends with this call and the filled part is returned by value. The result of
// inspect is not looked at, so a failed inspection shows up in the caller as missing keys.
MediaAnalysisPart Inspect(const std::string& file)
{
  MediaInspectorFFmpeg inspector(file);
  MediaAnalysisPart part;
  inspector.inspect(part);
  return part;
}

// A missing key comes back as "(none)", which lets the tables below tell "not written" apart from
// a written "0".
std::string Key(const MediaAnalysisPart& part, const std::string& name)
{
  return part.extraDataMap.getWithDefault("ma", name, std::string("(none)"));
}
} // namespace

// The rows on either side of the limit fix the comparison as strict: a moov starting exactly at 5
// x 1024 x 1024 = 5242880 bytes already counts as not optimized. Matroska gets no key at all, not
// a "0".
TEST(MediaInspectorFFmpegMp4Test, OptimizedForStreamingExactlyWhenMoovStartsBelowFiveMebibytes)
{
  const struct
  {
    const char* fixture;
    const char* optimized;
  } cases[] = {{"faststart.mp4", "1"},
               {"moov-last.mp4", "1"},
               {"moov-below-limit.mp4", "1"},
               {"moov-at-limit.mp4", "0"},
               {"video.mkv", "(none)"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.optimized, Key(Inspect(Fixture(c.fixture)), "optimizedForStreaming")) << c.fixture;
}

// The plain MP4 must give "0" and not a missing key, so the value is written for MP4 files with or
// without such a box.
TEST(MediaInspectorFFmpegMp4Test, Has64bitOffsetsWhenATrackHasACo64Box)
{
  EXPECT_EQ("1", Key(Inspect(Fixture("co64.mp4")), "has64bitOffsets"));
  EXPECT_EQ("0", Key(Inspect(Fixture("moov-last.mp4")), "has64bitOffsets"));
  EXPECT_EQ("(none)", Key(Inspect(Fixture("video.mkv")), "has64bitOffsets"));
}

// A box whose 32-bit size field is 1 carries a 64-bit size after its type, which makes the header
// 16 bytes long and not 8. Looking for the tracks at the usual 8 bytes would read the size field
// as a box.
TEST(MediaInspectorFFmpegMp4Test, WideMoovTracksAreFoundAfterTheSixteenByteHeader)
{
  const MediaAnalysisPart part = Inspect(Fixture("wide-moov.mp4"));
  // This value comes from looking through the tracks, so a "0" here, and not "(none)", shows that
  // they were reached.
  EXPECT_EQ("0", Key(part, "has64bitOffsets"));
  EXPECT_FALSE(HasLogLine(LOG_LEVEL_ERROR, "[MI] Unable to find trak atoms"));
  EXPECT_EQ("1", Key(Inspect(Fixture("wide-mdat.mp4")), "optimizedForStreaming"));
}

TEST(MediaInspectorFFmpegMp4Test, ChapterTrackIdsAreCollected)
{
  MediaInspectorFFmpeg inspector(Fixture("chapters.mp4"));
  MediaAnalysisPart part;
  // A leftover id that the file does not have. The whole map is compared below, so inspect has to
  // drop old entries and not just add to them.
  part.chapterStreamIds[99] = 1;
  inspector.inspect(part);
  // The extra parentheses keep the commas of the braced map from being taken as macro arguments.
  EXPECT_EQ((std::map<unsigned, unsigned>{{3, 1}}), part.chapterStreamIds);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "[MI] Determined stream id 3 has chapters, not subtitles"));
  // libavformat reads the chapter track as chapters and shows no stream for it.
  EXPECT_EQ(2u, part.mediaStreams.size());
}

TEST(MediaInspectorFFmpegMp4Test, ChapterTrackStreamGivesOnlyAPartFlag)
{
  // A part whose chapter ids name the file's audio track (id 2).
  MediaInspectorFFmpeg inspector(Fixture("faststart.mp4"));
  MediaAnalysisPart part;
  part.chapterStreamIds[2] = 1;
  // getStreams is called directly because inspect would replace the chapter ids set above. The
  // audio track then leaves a flag on the part and no entry in mediaStreams, so the video stream
  // is the single one left.
  inspector.getStreams(part);
  EXPECT_EQ("1", Key(part, "hasChapterAudioStream"));
  ASSERT_EQ(1u, part.mediaStreams.size());
  EXPECT_EQ(STREAM_VIDEO, part.mediaStreams[0]->streamTypeId);
}

TEST(MediaInspectorFFmpegMp4Test, MovWithoutMoovLogsAndGoesOn)
{
  zarn_test::TempDir dir;
  // A transport stream named .mp4 opens as mpegts, so no box is read; a
  // QuickTime file whose moov was renamed is opened by the box reader and fails.
  std::string bytes = zarn_test::ReadBinaryFile(Fixture("faststart.mp4"));
  const std::string copy = dir.write("renamed.mp4", bytes);
  // Opened while the copy is still intact. The file is rewritten afterwards, and getMp4Information
  // has to look at its present bytes to notice that moov is gone.
  MediaInspectorFFmpeg inspector(copy);
  MediaAnalysisPart part;
  // Set by hand, since inspect, which would fill in the format, does not run here.
  part.format = "mp4";
  // The new name has the same four bytes of length, so the box sizes and offsets in the file stay
  // right and nothing but the name lookup fails.
  bytes.replace(bytes.find("moov"), 4, "moox");
  zarn_test::WriteBinaryFile(copy, bytes);
  EXPECT_FALSE(inspector.getMp4Information(part));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "[MI] Unable to find moov atom"));
  EXPECT_FALSE(part.extraDataMap.has("ma", "has64bitOffsets"));
}

// Plain transport packets are 188 bytes; the m2ts form puts a 4-byte stamp before each, giving
// 192. The timeStamp key exists for the 192-byte form alone: "0" for the zero-stamps fixture, "1"
// for the other one.
TEST(MediaInspectorFFmpegTsTest, PacketLengthAndTimestamps)
{
  const struct
  {
    const char* fixture;
    const char* packetLength;
    const char* timeStamp;
  } cases[] = {{"video.ts", "188", "(none)"},
               {"video.m2ts", "192", "1"},
               {"zero-stamps.m2ts", "192", "0"},
               {"faststart.mp4", "(none)", "(none)"}};
  for (const auto& c : cases)
  {
    const MediaAnalysisPart part = Inspect(Fixture(c.fixture));
    EXPECT_EQ(c.packetLength, Key(part, "packetLength")) << c.fixture;
    EXPECT_EQ(c.timeStamp, Key(part, "timeStamp")) << c.fixture;
  }
}

TEST(MediaInspectorFFmpegTsTest, ShortTransportStreamLogsItsHeaderCannotBeRead)
{
  zarn_test::TempDir dir;
  const std::string file = dir.write("short.ts", zarn_test::ReadBinaryFile(Fixture("video.ts")));
  MediaInspectorFFmpeg inspector(file);
  // Cut after the inspector has opened the whole file, so that it is the header read that comes up
  // short and not the opening.
  fs::resize_file(file, 575);
  MediaAnalysisPart part;
  EXPECT_FALSE(inspector.getMpegTSInformation(part));
  // Matched by its beginning, because the detail inside the parentheses is not fixed by this test.
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "[MI] Couldn't read MPEG-TS header ("));
  EXPECT_FALSE(part.extraDataMap.has("ma", "packetLength"));
}

// Members are built in the order they are declared, so the sandbox is in place before m_db is
// constructed. Each test gets a new fixture object, and with it an untouched m_item.
class MediaInspectorFFmpegChapterTest : public ::testing::Test
{
protected:
  const zarn_test::DatabaseSandbox& m_sandbox = zarn_test::ProcessDatabaseSandbox();
  Database m_db;
  zarn_test::FakeMetadataTarget m_item;
};

TEST_F(MediaInspectorFFmpegChapterTest, GenericChapterNamesAreCleared)
{
  MediaInspectorFFmpeg inspector(Fixture("generic-chapters.mkv"));
  std::vector<MediaInspectorFFmpegChapterPtr> chapters = inspector.getChapters();
  ASSERT_EQ(2u, chapters.size());
  EXPECT_EQ("", chapters[0]->name);
  EXPECT_EQ("", chapters[1]->name);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "[MI] Chapters had generic titles, clearing."));
}

// Offsets are in milliseconds and indexes count from 1. The first chapter ends at 12345, that is
// 12.345 seconds, exactly where the second begins.
TEST_F(MediaInspectorFFmpegChapterTest, ChaptersBecomeTaggingsInTimeOrderWithMilliseconds)
{
  MediaInspectorFFmpeg inspector(Fixture("named-chapters.mkv"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(1, m_item.chapterImports);
  EXPECT_EQ(9, m_item.chapterTagType);
  EXPECT_EQ("media", m_item.chapterSource);
  ASSERT_EQ(2u, m_item.chapters.size());
  // One real title keeps every name, the generic one included.
  EXPECT_EQ("Chapter 1", m_item.chapters[0].tag);
  EXPECT_EQ(1, m_item.chapters[0].index);
  EXPECT_EQ(0, m_item.chapters[0].timeOffset);
  EXPECT_EQ(12345, m_item.chapters[0].endTimeOffset);
  EXPECT_EQ("Intro", m_item.chapters[1].tag);
  EXPECT_EQ(2, m_item.chapters[1].index);
  EXPECT_EQ(12345, m_item.chapters[1].timeOffset);
  EXPECT_EQ(15000, m_item.chapters[1].endTimeOffset);
  EXPECT_EQ(9, m_item.chapters[1].tagType);
  EXPECT_EQ(-1, m_item.chapters[1].tagValue);
}

// The import is still called once, with an empty list. That differs from locked chapters, tested
// next, where it is not called at all.
TEST_F(MediaInspectorFFmpegChapterTest, FileWithoutChaptersStillImportsAnEmptyList)
{
  MediaInspectorFFmpeg inspector(Fixture("undated.mkv"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(1, m_item.chapterImports);
  EXPECT_TRUE(m_item.chapters.empty());
}

TEST_F(MediaInspectorFFmpegChapterTest, LockedChaptersAreLeftAlone)
{
  // The lock has to be set before the analysis runs, as addAnalysisToMetadata is what looks at it.
  m_item.lockedFields[MetadataAnalysisTarget::TAG_CHAPTERS] = true;
  MediaInspectorFFmpeg inspector(Fixture("named-chapters.mkv"));
  inspector.addAnalysisToMetadata(m_db, m_item);
  EXPECT_EQ(0, m_item.chapterImports);
}

// Names are cleared all together or not at all. Case, separator and leading zeros do not matter,
// but the number must match the position: "Chapter 2" as the first chapter is kept. Time texts
// count by their form, since the chapters written here start at 0 and 100 ms, nowhere near five
// minutes. The twenty-digit number does not fit in 64 bits and must be kept as a real title.
TEST(MediaInspectorFFmpegChapterNamesTest, GenericNameRules)
{
  // Names in chapter order; whether they are all generic.
  const struct
  {
    std::vector<std::string> names;
    bool cleared;
  } cases[] = {{{"Chapter 1", "chapter.2", "Chapter 03"}, true},
               {{"00:05:00.000", "00:10:00.000"}, true},
               {{"1", "2"}, true},
               {{"", ""}, true},
               {{"Chapter 2"}, false},
               {{"Chapter 1", "Intro"}, false},
               {{"Chapter 1", "Chapter 99999999999999999999"}, false}};
  for (const auto& c : cases)
  {
    std::string meta = ";FFMETADATA1\n";
    // Chapters lie end to end, 100 ms each: the third runs from 200 to 300, inside the half second
    // of audio made below.
    for (std::size_t i = 0; i < c.names.size(); ++i)
      meta += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(i * 100) + "\nEND=" + std::to_string(i * 100 + 100) +
              "\ntitle=" + c.names[i] + "\n";
    zarn_test::TempDir dir;
    const std::string metaFile = dir.write("chapters.txt", meta);
    const std::string file = dir.file("chapters.mkv");
    // Input 0 gives the chapters and input 1 the silent sound. anullsrc never ends by itself, so
    // -t is what makes the command finish.
    ASSERT_TRUE(zarn_test::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f ffmetadata -i " +
                                      zarn_test::Quote(metaFile) + " -f lavfi -i anullsrc -t 0.5 -map 1 "
                                      "-map_chapters 0 -c:a pcm_s16le " + zarn_test::Quote(file)));
    MediaInspectorFFmpeg inspector(file);
    const std::vector<MediaInspectorFFmpegChapterPtr> chapters = inspector.getChapters();
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(c.names.size(), chapters.size());
    for (std::size_t i = 0; i < chapters.size(); ++i)
      EXPECT_EQ(c.cleared ? std::string() : c.names[i], chapters[i]->name) << c.names[i];
  }
}
