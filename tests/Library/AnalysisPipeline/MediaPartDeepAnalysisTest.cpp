// Deep analysis of a part: when it is needed (versions, the file's time, the
// group-of-pictures files, the repair of old records) and what a run stores.
#include "Library/Media/MediaPart.h"

#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "Library/Analysis/MediaInspector.h"
#include "Library/Media/MediaStream.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::ScopedEnv;
using zarn_test::TempDir;

namespace
{
// Checks when a media part asks for deep analysis and what a run leaves in its record. The tests
// store a part through the fixture, write a version and a date into its extra data, and then call
// needsDeepAnalysis or deepMediaAnalysis. Because needsDeepAnalysis can itself change the record,
// several tests read the part again with MediaPart::Find to see what reached the database. The
// date in the record is compared with the part's updatedAt, which the fixture sets to 1500000000.
const int kMovie = 1;
const int kTrack = 10;
const int kPhoto = 13;

class MediaPartDeepAnalysisTest : public zarn_test::MediaLibraryTest
{
protected:
  MediaPartDeepAnalysisTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path()) {}

  // A stored part of file with a given hash and one stream per (type, index).
  MediaPartPtr storedPart(const std::string& file, const std::string& hash,
                          const std::vector<std::pair<MediaStreamType, int>>& streams)
  {
    auto part = std::make_shared<MediaPart>("", file);
    part->mediaItemId = 10;
    part->hash = hash;
    part->updatedAt = Database::ToTm(1500000000);
    // The save comes before the loop because the streams below take their mediaPartId from
    // part->id.
    part->save(db);
    for (const auto& s : streams)
    {
      auto stream = std::make_shared<MediaStream>();
      stream->streamTypeId = s.first;
      stream->index = s.second;
      stream->mediaPartId = part->id;
      stream->mediaItemId = 10;
      stream->save(db);
      part->mediaStreams.push_back(stream);
    }
    return part;
  }

  // Writes the version and the date together, in hand and in the database, so a test can start
  // from a known record or put back one that a check has changed.
  void record(MediaPart& part, const std::string& version, const std::string& date)
  {
    part.extraDataMap.set("ma", "deepAnalysisVersion", version);
    part.extraDataMap.set("pv", "deepAnalysisDate", date);
    part.save(db);
  }

  // Reads the row afresh, so it shows what was saved and not what the part in hand holds.
  std::string storedExtra(int id) { return MediaPart::Find(db, id)->extraDataMap.save(); }

  // Must stay declared before support: members are built in this order, and support takes its
  // value from dir.path().
  TempDir dir;
  ScopedEnv support;
};
} // namespace

TEST_F(MediaPartDeepAnalysisTest, FilesThatAreNeverAnalysedNeverNeedIt)
{
  MediaPartPtr part = storedPart("/nowhere/movie.iso", "abcdef", {});
  // Even with both flags on, forced and with files checked, an .iso is refused. The run below then
  // counts as a success but leaves no version behind.
  EXPECT_FALSE(part->needsDeepAnalysis(db, kMovie, true, true));
  EXPECT_TRUE(part->deepMediaAnalysis(db, kMovie, true));
  EXPECT_FALSE(part->extraDataMap.has("ma", "deepAnalysisVersion"));
}

TEST_F(MediaPartDeepAnalysisTest, TheVersionAndTheFileTimeDecide)
{
  const struct
  {
    int type;
    const char* version;
    const char* date;
    bool needed;
  } cases[] = {
    {kMovie, nullptr, nullptr, true},      // never analysed
    {kMovie, "2", "1500000000", false},    // current
    {kMovie, "2", "1500000001", true},     // the file changed
    {kMovie, "2", "abc", true},            // a date that is no number counts as 0
    {kMovie, "0", "1500000000", true},     // outdated
    {kTrack, "0", "1500000000", false},    // tracks: only the date
    {kTrack, nullptr, nullptr, true},
    {kPhoto, "0", "1500000000", false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.type) + " " + (c.version ? c.version : "-") + " " + (c.date ? c.date : "-"));
    run("delete from media_parts");
    MediaPartPtr part = storedPart("/nowhere/a.mkv", "abcdef", {});
    // A case without a version has no date either, so the part keeps an empty record.
    if (c.version)
      record(*part, c.version, c.date);
    EXPECT_EQ(c.needed, part->needsDeepAnalysis(db, c.type, false, false));
    // The third argument forces the analysis: even the current record, version 2 with date
    // 1500000000, then needs it.
    EXPECT_TRUE(part->needsDeepAnalysis(db, c.type, true, false));
  }

  // A null file time compares as -1.
  MediaPartPtr part = storedPart("/nowhere/b.mkv", "abcdef", {});
  part->updatedAt = tm{};
  // An empty tm reads as -1, so a recorded date of -1 matches it and the part counts as current.
  record(*part, "2", "-1");
  EXPECT_FALSE(part->needsDeepAnalysis(db, kMovie, false, false));
}

TEST_F(MediaPartDeepAnalysisTest, AMissingGroupOfPicturesFileDropsTheDateOnlyWhenFilesAreChecked)
{
  MediaPartPtr part =
    storedPart("/nowhere/a.mkv", "abcdef", {{STREAM_VIDEO, 0}, {STREAM_AUDIO, 1}, {STREAM_VIDEO, 2}});
  record(*part, "2", "1500000000");
  // Files are named by stream index. The video streams are 0 and 2, so GoP-2.xml is still absent;
  // audio stream 1 needs none.
  std::ofstream((part->getMediaPath() / "GoP-0.xml").string()) << "<x/>";
  EXPECT_FALSE(part->needsDeepAnalysis(db, kMovie, false, false));

  // This check also has a side effect: finding GoP-2.xml absent, it removes the date from the part
  // in hand and from the stored row.
  EXPECT_TRUE(part->needsDeepAnalysis(db, kMovie, false, true));
  EXPECT_FALSE(part->extraDataMap.has("pv", "deepAnalysisDate"));
  EXPECT_EQ(std::string::npos, storedExtra(part->id).find("deepAnalysisDate"));

  std::ofstream((part->getMediaPath() / "GoP-2.xml").string()) << "<x/>";
  // The date has to be recorded again, since the check above removed it; without it the part would
  // still need analysis with both files present.
  record(*part, "2", "1500000000");
  EXPECT_FALSE(part->needsDeepAnalysis(db, kMovie, false, true));
}

// A part without a hash has no bundle: its files must not be looked for in
// the working folder.
TEST_F(MediaPartDeepAnalysisTest, WithoutAHashGroupOfPicturesFilesCountAsAbsent)
{
  TempDir cwd;
  cwd.write("GoP-0.xml", "<x/>");
  MediaPartPtr part = storedPart("/nowhere/a.mkv", "abcdef", {{STREAM_VIDEO, 0}});
  record(*part, "2", "1500000000");
  part->hash.clear();
  // The working folder belongs to the whole process, so the result is kept in a variable and the
  // old folder restored before anything is checked.
  fs::path old = fs::current_path();
  fs::current_path(cwd.path());
  bool needed = part->needsDeepAnalysis(db, kMovie, false, true);
  fs::current_path(old);
  // Version and date are both current here, so only the absent group-of-pictures file can make the
  // answer true. Had the decoy in the working folder been found, it would be false.
  EXPECT_TRUE(needed);
}

// Asking whether analysis is needed is what triggers the repair. Version 1 becomes 2 in each case,
// but the date survives only if no stored stream lacks its bandwidths; losing the date makes the
// part need a new run.
TEST_F(MediaPartDeepAnalysisTest, VersionOneRecordsAreRepairedToVersionTwo)
{
  const struct
  {
    const char* name;
    int streams;
    bool bandwidths;
    bool keepsDate;
  } cases[] = {
    {"a stored stream with bandwidths", 1, true, true},
    {"stored streams without bandwidths", 1, false, false},
    {"no stored streams", 0, false, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    run("delete from media_parts");
    run("delete from media_streams");
    // The part in hand gets no streams. The one added below exists only in the database, so the
    // repair has to look there to tell the cases apart.
    MediaPartPtr part = storedPart("/nowhere/a.mkv", "abcdef", {});
    if (c.streams)
    {
      auto stream = std::make_shared<MediaStream>();
      stream->streamTypeId = STREAM_AUDIO;
      stream->index = 0;
      stream->mediaPartId = part->id;
      if (c.bandwidths)
        stream->extraDataMap.set("ma", "requiredBandwidths", "100,200");
      stream->save(db);
    }
    record(*part, "1", "1500000000");
    // The repaired part that kept its date is current.
    EXPECT_EQ(!c.keepsDate, part->needsDeepAnalysis(db, kMovie, false, false));
    // Read only after needsDeepAnalysis has been called, as that call writes the repaired record.
    MediaPartPtr stored = MediaPart::Find(db, part->id);
    EXPECT_EQ("2", stored->extraDataMap.get("ma", "deepAnalysisVersion"));
    EXPECT_EQ(c.keepsDate, stored->extraDataMap.has("pv", "deepAnalysisDate"));
  }
}

TEST_F(MediaPartDeepAnalysisTest, ARunStoresBandwidthsVersionAndDateAndWritesTheGroupsOfPictures)
{
  std::string file = zarn_test::MediaFixtures::Get().path("video.mkv");
  MediaPartPtr part = storedPart(file, "", {{STREAM_VIDEO, 0}, {STREAM_AUDIO, 1}});
  part->turboAnalyze();
  // A marker unrelated to the analysis. Finding it later in the stored stream shows that a run
  // adds to a stream's extra data and does not replace it.
  part->mediaStreams[1]->extraDataMap.set("ma", "keep", "1");

  ASSERT_TRUE(part->deepMediaAnalysis(db, kMovie, false));
  MediaPartPtr stored = MediaPart::Find(db, part->id);
  EXPECT_EQ("2", stored->extraDataMap.get("ma", "deepAnalysisVersion"));
  // The recorded date is the file's time, not the moment of the run, which is what lets a later
  // change of the file be noticed.
  EXPECT_EQ(std::to_string(Database::ToTime(part->updatedAt)), stored->extraDataMap.get("pv", "deepAnalysisDate"));
  EXPECT_FALSE(stored->extraDataMap.get("ma", "requiredBandwidths").empty());
  ASSERT_EQ(2u, stored->mediaStreams.size());
  for (const MediaStreamPtr& stream : stored->mediaStreams)
    EXPECT_FALSE(stream->extraDataMap.get("ma", "requiredBandwidths").empty()) << stream->index;
  EXPECT_EQ("1", stored->mediaStreams[1]->extraDataMap.get("ma", "keep"));
  EXPECT_TRUE(fs::exists(part->getMediaPath() / "GoP-0.xml"));
  // Stream 1 is audio, so it gets bandwidths but no group-of-pictures file.
  EXPECT_FALSE(fs::exists(part->getMediaPath() / "GoP-1.xml"));

  EXPECT_FALSE(stored->needsDeepAnalysis(db, kMovie, false, true));
  // Moves the file time 60 seconds past the recorded date. The version is still 2, so the date
  // alone makes the part need analysis again.
  stored->updatedAt = Database::ToTm(Database::ToTime(stored->updatedAt) + 60);
  EXPECT_TRUE(stored->needsDeepAnalysis(db, kMovie, false, false));
}

TEST_F(MediaPartDeepAnalysisTest, AFailedRunRecordsNothing)
{
  TempDir files;
  // 4096 letters x under an .mkv name: the file exists and has a size, but holds no media that
  // could be read.
  std::string garbage = files.write("broken.mkv", std::string(4096, 'x'));
  MediaPartPtr part = storedPart(garbage, "abcdef", {{STREAM_VIDEO, 0}});
  std::string before = storedExtra(part->id);
  EXPECT_FALSE(part->deepMediaAnalysis(db, kMovie, false));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Exception analyzing media file '"));
  // The record stays exactly as it was, so a failure is never mistaken for a finished analysis.
  EXPECT_EQ(before, storedExtra(part->id));

  // Photos: nothing to read deeply, and the record says so.
  std::string photo = zarn_test::MediaFixtures::Get().path("photo.jpg");
  MediaPartPtr image = storedPart(photo, "", {});
  EXPECT_TRUE(image->deepMediaAnalysis(db, kPhoto, false));
  // Version 0 does not make a photo outdated, because for photos only the date decides, as the
  // table of cases above shows.
  EXPECT_EQ("0", MediaPart::Find(db, image->id)->extraDataMap.get("ma", "deepAnalysisVersion"));
}
