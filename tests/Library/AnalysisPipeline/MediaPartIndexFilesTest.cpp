// A part's index-frame file and its record: the record follows the disk, a
// failed build is not retried with the same transcoder, and a part without a
// hash never touches a file outside a bundle.
#include "Library/Media/MediaPart.h"

#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "Library/Analysis/BaseIndexFrameFile.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaStream.h"
#include "Preferences.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::TempDir;

namespace
{
// Checks how a part's index file on disk, its record in the extra data and the build that produces
// it stay in step. The fixture stores parts, can put a file where the index belongs, and reads the
// stored record back as one short string. The tests then ask needsBuildIndexFile, run
// buildIndexFile or deleteIndexFile, and compare disk and record, including after failures and
// with an empty hash. The last test needs no library: it checks the byte layout of the index file
// itself.
class MediaPartIndexFilesTest : public zarn_test::MediaLibraryTest
{
protected:
  MediaPartIndexFilesTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path()) {}

  MediaPartPtr storedPart(const std::string& file, const std::string& hash, bool video)
  {
    auto part = std::make_shared<MediaPart>("", file);
    part->mediaItemId = 10;
    part->hash = hash;
    part->duration = 4000;
    part->save(db);
    // The stream is added after the save and only to the part in hand, which is where the build
    // looks for a video stream.
    if (video)
    {
      auto stream = std::make_shared<MediaStream>();
      stream->streamTypeId = STREAM_VIDEO;
      stream->codec = "h264";
      stream->index = 0;
      part->mediaStreams.push_back(stream);
    }
    return part;
  }

  // Three bytes are no valid index, so a test that uses this shows that the file's presence alone
  // is enough for the part to count as indexed.
  void putIndexFile(const MediaPart& part)
  {
    fs::create_directories(part.getMediaPath() / "Indexes");
    std::ofstream((part.getMediaPath() / "Indexes" / "index-sd.bif").string()) << "bif";
  }

  // Joins the stored index kinds and the failed transcoder's version with a bar: "sd|" is indexed,
  // "|e8ffcad-1192" is failed, and "|" is neither.
  std::string storedIndexState(int id)
  {
    MediaPartPtr stored = MediaPart::Find(db, id);
    return stored->extraDataMap.get("mi", "indexes") + "|" + stored->extraDataMap.get("mi", "failureBIF");
  }

  // Declared before support, whose constructor argument comes from it.
  TempDir dir;
  zarn_test::ScopedEnv support;
};
} // namespace

TEST_F(MediaPartIndexFilesTest, TheRecordFollowsTheDiskAndAFailureWithThisTranscoderIsNotRetried)
{
  MediaPartPtr part = storedPart("/nowhere/a.mkv", "abcdef", true);
  EXPECT_TRUE(part->needsBuildIndexFile(db));

  part->extraDataMap.set("mi", "failureBIF", "e8ffcad-1192");
  part->save(db);
  // The recorded failure carries the version of the transcoder in use, so another try is pointless
  // until that version changes.
  EXPECT_FALSE(part->needsBuildIndexFile(db));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, "previously failed BIF generation with the same "
                                                               "FFMPEG version (e8ffcad-1192)"));
  part->extraDataMap.set("mi", "failureBIF", "older-1");
  EXPECT_TRUE(part->needsBuildIndexFile(db)); // another transcoder may do better

  putIndexFile(*part);
  EXPECT_FALSE(part->needsBuildIndexFile(db));
  // Finding the file is enough to record "sd" and to clear the old failure; no build has run.
  EXPECT_EQ("sd|", storedIndexState(part->id));

  fs::remove(part->getMediaPath() / "Indexes" / "index-sd.bif");
  EXPECT_TRUE(part->needsBuildIndexFile(db));
  // The same call works the other way: with the file gone it drops "sd" from the stored record, so
  // nothing goes on claiming an index that is not there.
  EXPECT_EQ("|", storedIndexState(part->id));

  EXPECT_FALSE(MediaPart("", "/nowhere/movie.iso").needsBuildIndexFile(db));
  EXPECT_EQ(part->getMediaPath() / "Indexes" / "index-hd.bif", fs::path(part->computeIndexFilePath("hd")));
}

TEST_F(MediaPartIndexFilesTest, ABuiltIndexIsRecordedAndReadBack)
{
  MediaPartPtr part = storedPart(zarn_test::MediaFixtures::Get().path("sixty-seconds.mp4"), "0123abcd", true);
  part->duration = 60000;
  // A failure left by a different version does not hold the build back, and the successful build
  // clears it.
  part->extraDataMap.set("mi", "failureBIF", "older-1");
  ASSERT_TRUE(part->needsBuildIndexFile(db));
  EXPECT_TRUE(part->buildIndexFile(db, false, 240, 136, 10));
  EXPECT_EQ("sd|", storedIndexState(part->id));
  EXPECT_TRUE(BaseIndexFrameFile::BIFExistsFor(part->getMediaPath()));
  std::vector<BaseIndexFrameFile::FileIndexEntry> index;
  ASSERT_TRUE(BaseIndexFrameFile::Read(part->computeIndexFilePath("sd"), index));
  EXPECT_EQ(7u, index.size()); // six frames, one every ten seconds, and the closing entry
  EXPECT_FALSE(part->needsBuildIndexFile(db));
}

TEST_F(MediaPartIndexFilesTest, AFailedBuildRecordsTheTranscoderVersion)
{
  std::string file = zarn_test::MediaFixtures::Get().path("video.mkv");
  for (const char* failure : {"exit", "empty"})
  {
    // A transcoder that exits with an error, or that writes nothing for a
    // video of known duration.
    zarn_test::ScopedEnv fail("ZARN_STANDIN_TRANSCODER_FAIL", failure);
    // Each failure gets its own hash, "f00dexit" or "f00dempty", so the two rounds do not share a
    // bundle.
    MediaPartPtr part = storedPart(file, std::string("f00d") + failure, true);
    // Starts from a record that claims an index, to show that a failed build withdraws the claim
    // as well as noting the failure.
    part->extraDataMap.set("mi", "indexes", "sd");
    // True does not mean that an index was made: a failed transcoder run also returns it. Only the
    // record and the disk tell the two apart.
    EXPECT_TRUE(part->buildIndexFile(db, false, 240, 136, 1));
    EXPECT_EQ("|e8ffcad-1192", storedIndexState(part->id)) << failure;
    EXPECT_FALSE(part->needsBuildIndexFile(db)) << failure;
    EXPECT_FALSE(fs::exists(part->getMediaPath() / "Indexes" / "index-sd.bif")) << failure;
  }
  zarn_test::ScopedEnv fail("ZARN_STANDIN_TRANSCODER_FAIL", "exit");
  MediaPartPtr part = storedPart(file, "", true);
  part->extraDataMap.set("mi", "indexes", "sd");
  EXPECT_TRUE(part->buildIndexFile(db, false, 240, 136, 10));
  EXPECT_EQ("|e8ffcad-1192", storedIndexState(part->id));
  EXPECT_FALSE(part->needsBuildIndexFile(db));
  EXPECT_FALSE(fs::exists(part->getMediaPath() / "Indexes" / "index-sd.bif"));

  // An index already on disk is kept without a run unless forced.
  putIndexFile(*part);
  // The transcoder is still set to fail, so "sd|" can only come from the file already on disk; a
  // run would have recorded a failure again.
  EXPECT_TRUE(part->buildIndexFile(db, false, 240, 136, 10));
  EXPECT_EQ("sd|", storedIndexState(part->id));

  MediaPartPtr audio = storedPart(file, "abc", false);
  // A part without video is the case that returns false. It records no failure either, as no
  // transcoder was at fault.
  EXPECT_FALSE(audio->buildIndexFile(db, false, 240, 136, 10));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "buildIndexFile: part has no video stream"));
  EXPECT_EQ("|", storedIndexState(audio->id));
}

// With an empty hash the index file's path was relative to the working
// folder: a file there was taken for the part's and could be removed.
TEST_F(MediaPartIndexFilesTest, WithAnEmptyHashIndexFilesAreAbsentAndNeverWrittenOrRemoved)
{
  TempDir cwd;
  // A decoy at the very path that a part with an empty folder name would reach from the working
  // folder.
  cwd.write("Indexes/index-sd.bif", "bif");
  MediaPartPtr part = storedPart("/nowhere/a.mkv", "abcdef", true);
  part->hash.clear();
  fs::path old = fs::current_path();
  fs::current_path(cwd.path());
  // All calls run inside the decoy's folder and their results are kept, so the old folder is back
  // before the first check.
  bool needs = part->needsBuildIndexFile(db);
  bool removed = part->deleteIndexFile(db);
  // Forced, so a file already present would not spare the run. The decoy must survive, and no
  // Indexes/tmp may appear beside it.
  bool built = part->buildIndexFile(db, true, 240, 136, 10);
  std::string path = part->computeIndexFilePath("sd");
  fs::current_path(old);

  EXPECT_TRUE(needs);
  EXPECT_FALSE(removed);
  EXPECT_TRUE(built);
  // An empty path, not a relative one, keeps callers from opening a file in the working folder.
  EXPECT_EQ("", path);
  EXPECT_TRUE(fs::exists(cwd.file("Indexes/index-sd.bif")));
  EXPECT_FALSE(fs::exists(cwd.file("Indexes/tmp")));
}

TEST_F(MediaPartIndexFilesTest, DeletingVisitsEveryPartAndClearsTheRecord)
{
  MediaItem media;
  // Only the second part gets a file, so the first has nothing to remove; the loop must still go
  // on to the second and clear both records.
  media.mediaParts = {storedPart("/nowhere/a.mkv", "aaaa", true), storedPart("/nowhere/b.mkv", "bbbb", true)};
  putIndexFile(*media.mediaParts[1]);
  // What was removed is told in VERBOSE lines.
  Preferences::Get().setBoolValue("LogVerbose", true);
  media.mediaParts[0]->extraDataMap.set("mi", "failureBIF", "e8ffcad-1192");
  media.mediaParts[1]->extraDataMap.set("mi", "indexes", "sd");
  media.deleteIndexFile(db);
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_VERBOSE, "deleteIndexFile, didn't remove"));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_VERBOSE, "deleteIndexFile, removed"));
  EXPECT_FALSE(fs::exists(media.mediaParts[1]->getMediaPath() / "Indexes" / "index-sd.bif"));
  for (const MediaPartPtr& part : media.mediaParts)
    EXPECT_EQ("|", storedIndexState(part->id));
}

TEST(BaseIndexFrameFileTest, TheIndexPointsPastTheHeaderAndClosesWithTheFileSize)
{
  std::vector<BaseIndexFrameFile::FileIndexEntry> index = BaseIndexFrameFile::CreateIndex(3, 10000, {100, 50, 7});
  ASSERT_EQ(4u, index.size());
  EXPECT_EQ(0u, index[0].timestamp);
  // A 64-byte header and four entries of 8 bytes, three frames and the closing one, put the first
  // image at 64 + 32 = 96, the same as 72 + 24.
  EXPECT_EQ(72u + 8 * 3, index[0].offset);
  // The interval is given in milliseconds and stored in seconds: 10000 becomes 10, and the next
  // frame is at 20.
  EXPECT_EQ(10u, index[1].timestamp);
  EXPECT_EQ(96u + 100, index[1].offset);
  EXPECT_EQ(20u, index[2].timestamp);
  EXPECT_EQ(0xFFFFFFFFu, index[3].timestamp);
  // The closing entry points at the end of the file, 96 + 100 + 50 + 7 = 253, so each image's size
  // is the next offset minus its own.
  EXPECT_EQ(96u + 157, index[3].offset);

  TempDir files;
  std::vector<fs::path> images = {files.write("img-000001.jpg", "AAAA"), files.write("img-000002.jpg", "BB")};
  ASSERT_TRUE(BaseIndexFrameFile::WriteFile(files.file("index-sd.bif"), images, 1000));
  std::string bytes = zarn_test::ReadBinaryFile(files.file("index-sd.bif"));
  // Two images need three entries: 64 + 24 = 88 bytes before the images, then 4 + 2 bytes of image
  // data, 94 in all.
  ASSERT_EQ(64u + 24 + 6, bytes.size());
  // The literal is split after \x89 because B is a hex digit and would otherwise be read as part
  // of the escape.
  EXPECT_EQ(std::string("\x89" "BIF\r\n\x1a\n", 8), bytes.substr(0, 8));
  // The low byte of the image count, which leaves out the closing entry.
  EXPECT_EQ(2, bytes[12]);
  EXPECT_EQ("AAAABB", bytes.substr(88));
}
