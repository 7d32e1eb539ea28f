// The quick analysis of parts and items: which files are analysed, sizes
// and times from the file system, the primary part, hashes and the queue.
#include "Library/MediaItem.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "tests/Library/MediaScanFixture.h"

namespace fs = boost::filesystem;
using zarn_test::MediaScanTest;
using zarn_test::StatementCounter;

TEST(MediaPartAnalysisTest, DiscStructuresImagesAndStreamLinksAreNeverAnalysed)
{
  // Only the last extension of the file name counts, in any case: "movie.iso.mkv" is analysed and
  // "disc.Img" is not. A folder called "m.iso" does not matter, "iso" without a dot is no
  // extension, but the bare name ".iso" is treated as one. An empty path is not analysed.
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

TEST(MediaPartAnalysisTest, QuickAnalysisReadsSizeAndTimesAndLeavesAMissingFileAlone)
{
  zarn_test::TempDir dir;
  std::string file = dir.write("a.mkv", std::string(1234, 'x'));
  // A fixed modification time gives the check of updatedAt an exact number to compare with.
  fs::last_write_time(file, 1500000000);

  MediaPart part("a.mkv", file);
  part.turboAnalyze();
  EXPECT_EQ(1234, part.size);
  EXPECT_EQ(1500000000, Database::ToTime(part.updatedAt));
  // tm_year counts from 1900, so a zeroed time has 0 here and any present-day creation time does
  // not.
  EXPECT_NE(0, part.createdAt.tm_year);

  std::map<std::string, std::string> hints;
  MediaPart gone("b.mkv", dir.file("b.mkv"));
  // A marker value: if the analysis of the missing file wrote a size, the 7 would be gone.
  gone.size = 7;
  gone.turboAnalyze();
  EXPECT_EQ(7, gone.size);
  EXPECT_TRUE(Database::TmIsNull(gone.updatedAt));
  // The result tells whether the file could be read: false for the missing one, true for the
  // existing one even with type -1. Neither call adds a hint.
  EXPECT_FALSE(gone.turboAnalyzeAndExtractHints(13, hints));
  EXPECT_TRUE(MediaPart("a.mkv", file).turboAnalyzeAndExtractHints(-1, hints));
  EXPECT_TRUE(hints.empty());
}

TEST(MediaPartAnalysisTest, TheItemSumsItsPartsAndTakesItsFieldsFromThePrimaryPart)
{
  // Builds a part whose width equals its size, so the item's width later shows which part its
  // fields came from.
  auto part = [](const std::string& file, int64_t size, int duration, const std::string& format) {
    auto p = std::make_shared<MediaPart>("", file);
    p->size = size;
    p->duration = duration;
    p->format = format;
    p->width = static_cast<int>(size);
    return p;
  };
  // The same item goes through all three rounds below, and the later ones check values kept from
  // the earlier ones, so their order matters.
  MediaItem item;
  item.mediaParts = {part("/m/movie.ifo", 10, 100, "ifo"), part("/m/movie.vob", 20, 200, "mpeg"),
                     part("/m/movie.BUP", 30, -1, "bup")};
  item.mediaParts[1]->extraDataMap.set("ma", "videoProfile", "main");
  // Must be gone afterwards: the item's extra data is replaced by that of the primary part, not
  // merged with it.
  item.extraDataMap.set("ma", "stale", "1");

  // The .ifo and .BUP files are skipped, which leaves the .vob as primary and gives width 20 and
  // container "mpeg". Sizes are summed over all parts (10 + 20 + 30 = 60). The duration is 100 +
  // 200 = 300, since the -1 is not added; otherwise it would be 299.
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
  // Both new parts have duration 0, so there is no total to store and the 300 from the first round
  // stays.
  EXPECT_EQ(300, item.duration);

  // With only an .ifo there is no primary part. The size is still updated to 5, but the container
  // remains "b" from the previous round.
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
    // The counter lives in its own block because its destructor removes the trace. addPart has
    // already hashed both parts, so computeHashes has nothing to save and must not send a single
    // statement.
    StatementCounter counter(db);
    item->computeHashes(db, false);
    EXPECT_EQ(0, counter.count());
  }
  std::string hash = item->mediaParts[1]->hash;
  // The hash is cleared both in the row and in the loaded part. The empty field in memory makes
  // the part due for hashing, and the empty row proves that the value read back was newly saved.
  run("update media_parts set hash='' where id=" + std::to_string(item->mediaParts[1]->id));
  item->mediaParts[1]->hash.clear();
  item->computeHashes(db, false);
  EXPECT_EQ(hash, value("select hash from media_parts where id=" + std::to_string(item->mediaParts[1]->id)));

  {
    // The queue is global and may hold entries from elsewhere. The lock sits in a block of its own
    // because the same mutex is locked again further down, and a std::mutex must not be locked
    // twice by one thread.
    std::lock_guard<std::mutex> lock(MediaItem::g_mapMutex);
    g_pendingAnalysisItems.clear();
  }
  {
    StatementCounter counter(db);
    // Two requests for the same item with different flags stay two entries, in the order of the
    // calls, and queueing touches no database.
    MediaItem::QueueBackgroundAnalysis(db, item, 1, true, false);
    MediaItem::QueueBackgroundAnalysis(db, item, 1, false, true);
    EXPECT_EQ(0, counter.count());
  }
  std::lock_guard<std::mutex> lock(MediaItem::g_mapMutex);
  ASSERT_EQ(2u, g_pendingAnalysisItems.size());
  EXPECT_EQ(std::make_tuple(media, 1, true, false), g_pendingAnalysisItems[0]);
  EXPECT_EQ(std::make_tuple(media, 1, false, true), g_pendingAnalysisItems[1]);
  // Empties the global queue so that later tests in this process do not find these entries.
  g_pendingAnalysisItems.clear();
}
