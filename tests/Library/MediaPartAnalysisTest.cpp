// Analysing a part: which files are opened at all, the quick look at the file
// system, the full inspection handing back embedded streams, and the index
// file's record.
#include "Library/MediaPart.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "Library/CodecInspectorServices.h"
#include "Library/MediaInspector.h"
#include "TranscodeKnowledge.h"
#include "Library/MediaItem.h"
#include "Library/MediaStream.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::MediaLibraryTest;
using zarn_test::ScopedEnv;
using zarn_test::TempDir;

namespace
{
const int kEpisode = 4;

class MediaPartAnalysisTest : public MediaLibraryTest
{
protected:
  MediaPartAnalysisTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path()) {}

  MediaPartPtr storedPart(const std::string& file, const std::string& hash)
  {
    run("insert into media_parts (id, media_item_id, file, hash, size) values (1, 10, '" + file + "', '" + hash +
        "', 1)");
    return MediaPart::Find(db, 1);
  }

  MediaStreamPtr sidecar(const std::string& url)
  {
    auto s = std::make_shared<MediaStream>();
    s->streamTypeId = STREAM_SUBTITLE;
    s->url = url;
    return s;
  }

  TempDir dir;
  ScopedEnv support;
};
} // namespace

TEST_F(MediaPartAnalysisTest, DiscImagesPlaylistsAndStreamFilesAreNeverAnalysed)
{
  const struct
  {
    const char* file;
    bool analysed;
  } cases[] = {{"", false},
               {"/d/VIDEO_TS/VIDEO_TS.IFO", false},
               {"/d/movie.ISO", false},
               {"/d/disc.Img", false},
               {"/d/backup.bup", false},
               {"/d/channel.strm", false},
               {"/d/movie.iso.mkv", true},
               {"/d/iso", true},
               {"/d/missing.mkv", true}};
  for (const auto& c : cases)
  {
    MediaPart part("", c.file);
    EXPECT_EQ(c.analysed, part.shouldAnalyze()) << c.file;
  }

  MediaPart none("", "");
  MediaItem media;
  media.mediaAnalysisVersion = 2;
  std::vector<MediaStreamPtr> streams{sidecar("file:///x.srt")};
  EXPECT_TRUE(none.analyze(db, &media, kEpisode, streams));
  EXPECT_EQ(1u, streams.size());
  EXPECT_EQ(2, media.mediaAnalysisVersion);
}

TEST_F(MediaPartAnalysisTest, AnalysisHandsBackTheEmbeddedStreamsAndLeavesThePartsListAlone)
{
  std::string file = zarn_test::MediaFixtures::Get().path("video.mkv");
  MediaPartPtr part = storedPart(file, "");
  part->mediaStreams = {sidecar("file:///a.srt"), sidecar("file:///b.srt")};
  std::vector<MediaStreamPtr> before = part->mediaStreams;
  MediaItem media;
  media.metadataItemId = -1;
  std::vector<MediaStreamPtr> streams{sidecar("file:///already.srt")};

  ASSERT_TRUE(part->analyze(db, &media, kEpisode, streams));
  EXPECT_EQ(before, part->mediaStreams);
  ASSERT_EQ(3u, streams.size());
  EXPECT_EQ(STREAM_VIDEO, streams[1]->streamTypeId);
  EXPECT_EQ(0, streams[1]->index);
  EXPECT_EQ(STREAM_AUDIO, streams[2]->streamTypeId);
  EXPECT_EQ("aac", streams[2]->codec);
  EXPECT_EQ("mkv", part->format);
  EXPECT_EQ(270, part->width);
  EXPECT_GT(part->duration, 900);
  EXPECT_EQ(GetMediaAnalysisVersion(kEpisode), media.mediaAnalysisVersion);
  EXPECT_EQ(5, media.mediaAnalysisVersion);
}

// A file that could not be opened used to hand back an empty set of streams,
// and merging it deleted every stored stream and reset the user's choices.
TEST_F(MediaPartAnalysisTest, AFailedAnalysisChangesNothingStored)
{
  TempDir files;
  std::string garbage = files.write("broken.mkv", std::string(4096, 'x'));
  for (const std::string& file : {files.file("missing.mkv"), garbage})
  {
    SCOPED_TRACE(file);
    MediaPart part("", file);
    part.width = 640;
    MediaItem media;
    media.mediaAnalysisVersion = 2;
    std::vector<MediaStreamPtr> streams;
    EXPECT_FALSE(part.analyze(db, &media, kEpisode, streams));
    EXPECT_TRUE(streams.empty());
    EXPECT_EQ(2, media.mediaAnalysisVersion);
    EXPECT_EQ(640, part.width);
  }
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Exception analyzing media file '"));
}

TEST_F(MediaPartAnalysisTest, TheIndexRecordFollowsTheDisk)
{
  MediaPartPtr part = storedPart("/nowhere/a.iso.mkv", "abcdef");
  part->extraDataMap.set("mi", "failureBIF", "e8ffcad-1192");
  fs::path indexes = part->getMediaPath() / "Indexes";
  fs::create_directories(indexes);
  std::ofstream((indexes / "index-sd.bif").string()) << "bif";
  MediaItem media;
  std::vector<MediaStreamPtr> streams;

  EXPECT_FALSE(part->analyze(db, &media, kEpisode, streams));
  EXPECT_EQ("sd", part->extraDataMap.get("mi", "indexes"));
  EXPECT_FALSE(part->extraDataMap.has("mi", "failureBIF"));
  EXPECT_EQ("sd", MediaPart::Find(db, 1)->extraDataMap.get("mi", "indexes"));

  fs::remove(indexes / "index-sd.bif");
  EXPECT_FALSE(part->analyze(db, &media, kEpisode, streams));
  EXPECT_FALSE(part->extraDataMap.has("mi", "indexes"));
  EXPECT_FALSE(MediaPart::Find(db, 1)->extraDataMap.has("mi", "indexes"));
}

// An empty hash gave an empty media path, and the index file was looked for
// in "Indexes" under the working folder.
TEST_F(MediaPartAnalysisTest, WithoutAHashThereIsNoIndexFileWhateverTheWorkingFolderHolds)
{
  TempDir cwd;
  cwd.write("Indexes/index-sd.bif", "bif");
  fs::path old = fs::current_path();
  fs::current_path(cwd.path());
  MediaPart part("", "/nowhere/a.mkv");
  bool exists = part.indexFileExists();
  std::vector<MediaStreamPtr> streams;
  MediaItem media;
  part.analyze(db, &media, kEpisode, streams);
  fs::current_path(old);
  EXPECT_FALSE(exists);
  EXPECT_FALSE(part.extraDataMap.has("mi", "indexes"));
}

TEST_F(MediaPartAnalysisTest, TheQuickLookReadsOnlyTheFileSystem)
{
  TempDir files;
  std::string file = files.write("a.mkv", std::string(1234, 'x'));
  MediaPart part("", file);
  part.turboAnalyze();
  EXPECT_EQ(1234, part.size);
  std::map<std::string, std::string> hints;
  MediaPart other("", file);
  EXPECT_TRUE(other.turboAnalyzeAndExtractHints(-1, hints));
  EXPECT_EQ(1234, other.size);
  EXPECT_TRUE(hints.empty());

  MediaPart missing("", files.file("gone.mkv"));
  missing.turboAnalyze();
  EXPECT_EQ(0, missing.size);
  EXPECT_FALSE(missing.turboAnalyzeAndExtractHints(-1, hints));
}

TEST(CodecInspectorServicesTest, LevelsAndLanguagesComeFromTheProgramsTables)
{
  CodecInspectorServices services;
  EXPECT_EQ(TranscodeKnowledge::GetMinLevelForDPB(1920, 1080, 4), services.minLevelForDpb(1920, 1080, 4));
  EXPECT_EQ(0, services.minLevelForDpb(0, 1080, 4));
  EXPECT_EQ("ger", services.normalizeLanguage("DEU"));
  CodecInspectorServices::InstallForProgram();
  EXPECT_TRUE(std::dynamic_pointer_cast<CodecInspectorServices>(MediaInspectorServices::Get()));
  MediaInspectorServices::Install(nullptr);
}
