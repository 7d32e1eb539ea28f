// Analysing parts and items: which files are opened at all, the quick look at
// the file system, the primary part, hashes and the queue, the full
// inspection handing back embedded streams, and the index file's record.
#include "Library/Media/MediaPart.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "Library/Analysis/MediaInspector.h"
#include "Library/AnalysisPipeline/AnalysisQueue.h"
#include "Library/FrontEnd/CodecInspectorServices.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaStream.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/Library/MediaScanFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "TranscodeKnowledge.h"

namespace fs = boost::filesystem;
using zarn_test::MediaLibraryTest;
using zarn_test::MediaScanTest;
using zarn_test::StatementCounter;
using zarn_test::ScopedEnv;
using zarn_test::TempDir;

namespace
{
// Passed to analyze() as the metadata type. The analysis version recorded on an item depends on it
// through GetMediaAnalysisVersion, which gives 5 for this type.
const int kEpisode = 4;

// Points the application support folder at a temporary directory, so the bundles and index files
// of these tests land there.
class MediaPartAnalysisTest : public MediaLibraryTest
{
protected:
  MediaPartAnalysisTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path()) {}

  // Row id 1 and media item 10 are fixed, so a test can call this once. The part is loaded back
  // through Find, so it starts out equal to its stored row.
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

  // Has to stay declared before support: members are initialised in this order, and the
  // constructor hands dir.path() to support.
  TempDir dir;
  ScopedEnv support;
};
} // namespace

TEST_F(MediaPartAnalysisTest, AFileThatIsNeverAnalysedKeepsTheStreamsHandedIn)
{
  // An empty path is one of those shouldAnalyze() turns down. analyze() then reports success,
  // because nothing failed, and leaves both the streams and the item's version as they were.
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
  // Starts with one entry to show that analysis appends: the sidecar stays at position 0, and the
  // file's video and audio streams follow at 1 and 2, which makes three.
  std::vector<MediaStreamPtr> streams{sidecar("file:///already.srt")};

  ASSERT_TRUE(part->analyze(db, &media, kEpisode, streams));
  // Compares pointers, so the part must still hold the very same stream objects in the same order.
  // Embedded streams reach the caller only through the streams argument.
  EXPECT_EQ(before, part->mediaStreams);
  ASSERT_EQ(3u, streams.size());
  EXPECT_EQ(STREAM_VIDEO, streams[1]->streamTypeId);
  // The index is the stream's number inside the file, not its position in the vector, where it
  // stands second.
  EXPECT_EQ(0, streams[1]->index);
  EXPECT_EQ(STREAM_AUDIO, streams[2]->streamTypeId);
  EXPECT_EQ("aac", streams[2]->codec);
  EXPECT_EQ("mkv", part->format);
  EXPECT_EQ(270, part->width);
  EXPECT_GT(part->duration, 900);
  EXPECT_EQ(GetMediaAnalysisVersion(kEpisode), media.mediaAnalysisVersion);
  // The line above ties the item to the function; this one pins the number itself, so raising the
  // version for this type means changing this test too.
  EXPECT_EQ(5, media.mediaAnalysisVersion);
}

// A file that could not be opened used to hand back an empty set of streams,
// and merging it deleted every stored stream and reset the user's choices.
TEST_F(MediaPartAnalysisTest, AFailedAnalysisChangesNothingStored)
{
  TempDir files;
  std::string garbage = files.write("broken.mkv", std::string(4096, 'x'));
  // Two ways to fail: a path with no file behind it, and a file that exists but holds 4096 bytes
  // that are no container.
  for (const std::string& file : {files.file("missing.mkv"), garbage})
  {
    SCOPED_TRACE(file);
    MediaPart part("", file);
    // A marker: it would be lost if analysis cleared the part's fields before it knew that the
    // file could be read.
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
  // The file does not exist, so analyze() returns false both times below, yet the index record is
  // still brought up to date and saved. That step must not depend on the inspection succeeding.
  MediaPartPtr part = storedPart("/nowhere/a.iso.mkv", "abcdef");
  // Set in memory only; finding the index file must clear this failure mark as well as record
  // "sd".
  part->extraDataMap.set("mi", "failureBIF", "e8ffcad-1192");
  fs::path indexes = part->getMediaPath() / "Indexes";
  fs::create_directories(indexes);
  std::ofstream((indexes / "index-sd.bif").string()) << "bif";
  MediaItem media;
  std::vector<MediaStreamPtr> streams;

  EXPECT_FALSE(part->analyze(db, &media, kEpisode, streams));
  EXPECT_EQ("sd", part->extraDataMap.get("mi", "indexes"));
  EXPECT_FALSE(part->extraDataMap.has("mi", "failureBIF"));
  // Reads the row afresh, which proves the change was saved and not just made on the object in
  // hand.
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
  // The working folder belongs to the whole process. Results are kept in variables and checked
  // only after the old folder is back, which also happens before the temporary one is removed.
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

TEST(CodecInspectorServicesTest, LevelsAndLanguagesComeFromTheProgramsTables)
{
  CodecInspectorServices services;
  EXPECT_EQ(TranscodeKnowledge::GetMinLevelForDPB(1920, 1080, 4), services.minLevelForDpb(1920, 1080, 4));
  EXPECT_EQ(0, services.minLevelForDpb(0, 1080, 4));
  // Case is ignored, and the ISO 639-2 code "deu" is turned into its bibliographic form "ger".
  EXPECT_EQ("ger", services.normalizeLanguage("DEU"));
  CodecInspectorServices::InstallForProgram();
  EXPECT_TRUE(std::dynamic_pointer_cast<CodecInspectorServices>(MediaInspectorServices::Get()));
  // The installed services are reached through a static Get(), so they would outlast this test if
  // they were not replaced here.
  MediaInspectorServices::Install(nullptr);
}

TEST(MediaPartQuickAnalysisTest, DiscStructuresImagesAndStreamLinksAreNeverAnalysed)
{
  // Only the last extension of the file name decides, in any case. So "movie.iso.mkv" counts as
  // mkv, "/m/iso" has no extension, "/m/.iso" does have one, and a folder called "m.iso" plays no
  // part.
  const struct
  {
    const char* file;
    bool analysed;
  } cases[] = {
    {"/m/VIDEO_TS/VIDEO_TS.IFO", false}, {"/m/movie.ISO", false}, {"/m/disc.Img", false},
    {"/m/backup.bup", false},           {"/m/channel.strm", false}, {"/m/movie.iso.mkv", true},
    {"/m/iso", true},                   {"/m/.iso", false},        {"/m.iso/movie.mkv", true},
    {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.analysed, MediaPart("", c.file).shouldAnalyze()) << c.file;
}

TEST(MediaPartQuickAnalysisTest, QuickAnalysisReadsSizeAndTimesAndLeavesAMissingFileAlone)
{
  zarn_test::TempDir dir;
  std::string file = dir.write("a.mkv", std::string(1234, 'x'));
  fs::last_write_time(file, 1500000000);

  MediaPart part("a.mkv", file);
  part.turboAnalyze();
  EXPECT_EQ(1234, part.size);
  EXPECT_EQ(1500000000, Database::ToTime(part.updatedAt));
  // The creation time cannot be chosen the way the modification time was, so the test asks only
  // that it was filled in.
  EXPECT_NE(0, part.createdAt.tm_year);

  std::map<std::string, std::string> hints;
  MediaPart gone("b.mkv", dir.file("b.mkv"));
  // A marker: a missing file must not reset the size to zero.
  gone.size = 7;
  gone.turboAnalyze();
  EXPECT_EQ(7, gone.size);
  EXPECT_TRUE(Database::TmIsNull(gone.updatedAt));
  EXPECT_FALSE(gone.turboAnalyzeAndExtractHints(13, hints));
  // With type -1 the call succeeds without giving hints, though the file's contents are no media
  // at all.
  EXPECT_TRUE(MediaPart("a.mkv", file).turboAnalyzeAndExtractHints(-1, hints));
  EXPECT_TRUE(hints.empty());
}

// A scan looks into every new photo for its date; the part's media bundle is
// made later, by its full analysis, and not for each look.
TEST(MediaPartQuickAnalysisTest, LookingIntoAPhotoForItsDateMakesNoBundleFolder)
{
  zarn_test::TempDir support;
  ScopedEnv supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support.path());
  MediaPart part("photo.jpg", zarn_test::MediaFixtures::Get().path("photo.jpg"));
  // With a hash the part has a bundle path, so the last check looks at a place where a folder
  // could have been made.
  part.hash = "0123456789abcdef0123456789abcdef01234567";
  std::map<std::string, std::string> hints;
  EXPECT_TRUE(part.turboAnalyzeAndExtractHints(13, hints));
  EXPECT_EQ(1u, hints.count("originally_available_at"));
  EXPECT_FALSE(fs::exists(part.getBundlePath()));
}

TEST(MediaPartQuickAnalysisTest, TheItemSumsItsPartsAndTakesItsFieldsFromThePrimaryPart)
{
  auto part = [](const std::string& file, int64_t size, int duration, const std::string& format) {
    auto p = std::make_shared<MediaPart>("", file);
    p->size = size;
    p->duration = duration;
    p->format = format;
    // Width copies the size, so the item's width later tells which part its fields came from.
    p->width = static_cast<int>(size);
    return p;
  };
  MediaItem item;
  // The ifo and BUP parts cannot be primary but still count in the sums: size is 10 + 20 + 30 =
  // 60. Duration is 100 + 200 = 300, as the -1 is left out; adding it would give 299.
  item.mediaParts = {part("/m/movie.ifo", 10, 100, "ifo"), part("/m/movie.vob", 20, 200, "mpeg"),
                     part("/m/movie.BUP", 30, -1, "bup")};
  item.mediaParts[1]->extraDataMap.set("ma", "videoProfile", "main");
  // Must vanish: the item's "ma" values are replaced by those of the primary part, not merged with
  // them.
  item.extraDataMap.set("ma", "stale", "1");

  MediaPartPtr primary = item.setMediaAnalysisInfo();
  ASSERT_EQ(item.mediaParts[1], primary);
  EXPECT_EQ(60u, item.size);
  EXPECT_EQ(300, item.duration);
  EXPECT_EQ("mpeg", item.container);
  EXPECT_EQ(20, item.width);
  EXPECT_EQ(-1, item.optimizedForStreaming);
  EXPECT_EQ("main", item.extraDataMap.get("ma", "videoProfile"));
  EXPECT_FALSE(item.extraDataMap.has("ma", "stale"));

  item.mediaParts = {part("/m/a.mkv", 1, 0, "a"), part("/m/b.mkv", 2, 0, "b")};
  item.mediaParts[1]->extraDataMap.set("ma", "optimizedForStreaming", "1");
  EXPECT_EQ(item.mediaParts[1], item.setMediaAnalysisInfo());
  EXPECT_EQ(1, item.optimizedForStreaming);
  // The new parts' durations add up to 0, and such a total does not overwrite the 300 from before.
  EXPECT_EQ(300, item.duration);

  // With no part fit to be primary the result is null. The size is still summed, but the container
  // keeps its earlier "b".
  item.mediaParts = {part("/m/only.ifo", 5, 0, "x")};
  EXPECT_FALSE(item.setMediaAnalysisInfo());
  EXPECT_EQ(5u, item.size);
  EXPECT_EQ("b", item.container);
}

class MediaItemHashesTest : public MediaScanTest
{
};

TEST_F(MediaItemHashesTest, OnlyPartsWithoutAHashAreHashedAndSavedAndQueueingOnlyQueues)
{
  int section = addSection(1);
  std::string root = disk.file("F");
  int location = addLocation(section, root);
  writeFile("F/a.mkv", 5000, 'a');
  writeFile("F/b.mkv", 5000, 'b');
  int media = addMediaItem(addMetadataItem(section, 1), section, location);
  addPart(media, section, root, "a.mkv");
  addPart(media, section, root, "b.mkv");
  MediaItemPtr item = MediaItem::Find(db, media);

  {
    // Both parts already have hashes here, so the call must not run a single statement.
    StatementCounter counter(db);
    item->computeHashes(db, false);
    EXPECT_EQ(0, counter.count());
  }
  std::string hash = item->mediaParts[1]->hash;
  // The row and the object are both cleared. computeHashes works from the object, while the final
  // check reads the row, which would still hold the old hash and pass even if nothing had been
  // saved.
  run("update media_parts set hash='' where id=" + std::to_string(item->mediaParts[1]->id));
  item->mediaParts[1]->hash.clear();
  item->computeHashes(db, false);
  EXPECT_EQ(hash, value("select hash from media_parts where id=" + std::to_string(item->mediaParts[1]->id)));

  // The background queue is shared by the whole process, so entries left by earlier tests are
  // taken out before counting.
  AnalysisQueue::Background().takePending();
  {
    StatementCounter counter(db);
    MediaItem::QueueBackgroundAnalysis(db, item, 1, true, false);
    MediaItem::QueueBackgroundAnalysis(db, item, 1, false, true);
    EXPECT_EQ(0, counter.count());
  }
  const std::vector<PendingAnalysis> queued = AnalysisQueue::Background().takePending();
  // Two requests for the same item stay two entries in call order, each with its own flags; they
  // are not merged.
  ASSERT_EQ(2u, queued.size());
  for (const PendingAnalysis& entry : queued)
  {
    EXPECT_EQ(media, entry.mediaItemId);
    EXPECT_EQ(1, entry.metadataType);
  }
  EXPECT_TRUE(queued[0].generateIndex);
  EXPECT_FALSE(queued[0].generateAutoTags);
  EXPECT_FALSE(queued[1].generateIndex);
  EXPECT_TRUE(queued[1].generateAutoTags);
}
