// Syncing a stored media item with the files a scan found: unchanged files,
// changed files, new, gone and renamed files, and what is queued for analysis.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Library/AnalysisPipeline/AnalysisQueue.h"
#include "tests/Library/MediaScanFixture.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::MediaScanTest;
using zarn_test::StatementCounter;

namespace
{
// Large enough for both content hashes.
const int kFileSize = 70000;

// Each test starts with one type 1 section and one location on an empty "Films" folder.
// storeAnalysed() makes the rows and files as an earlier scan would leave them, scanned() builds
// what a new scan found, and sync() brings the two together. The results are then read back by SQL
// and from the analysis queue.
class MediaItemSyncTest : public MediaScanTest
{
protected:
  void SetUp() override
  {
    section = addSection(1);
    root = disk.file("Films");
    fs::create_directories(root);
    location = addLocation(section, root);
    // Background() is a queue shared by the whole process, so it is emptied here; an entry left by
    // an earlier test would otherwise turn up in the ids this test expects.
    takeQueued();
  }

  // A stored, analysed movie whose parts are the files (each with a video and
  // an audio stream with its channels).
  int storeAnalysed(const std::vector<std::string>& relPaths, const std::string& container = "mkv")
  {
    int movie = addMetadataItem(section, 1, 1);
    // The hints equal those in scanned(), so a sync finds no difference in them. An empty
    // container is how the tests below make an item that was never analysed.
    int media = addMediaItem(movie, section, location, "name=A&year=2001", 0, -1, container);
    for (const std::string& relPath : relPaths)
    {
      // Consecutive files get letters from 'a' to 't', so the first 20 files of a test differ in
      // content and cannot be taken for one another; the 21st would be 'a' again.
      writeFile("Films/" + relPath, kFileSize, static_cast<char>('a' + seed++ % 20));
      int part = addPart(media, section, root, relPath);
      partIds[relPath] = part;
      addStream(part, media, 1);
      // The channel count is filled in because missing channels are one of the reasons the sync
      // gives for analysing an item again.
      addStream(part, media, 2, 2);
    }
    return media;
  }

  // What a scan hands over: an item with no row of its own, its parts holding the path relative to
  // the location and the full path. The files are not touched here, so a path may also name one
  // that is gone.
  MediaItemPtr scanned(const std::vector<std::string>& relPaths)
  {
    auto item = std::make_shared<MediaItem>();
    item->librarySectionId = section;
    item->sectionLocationId = location;
    item->hints = "name=A&year=2001";
    for (const std::string& relPath : relPaths)
      item->mediaParts.push_back(std::make_shared<MediaPart>(relPath, root + "/" + relPath));
    return item;
  }

  // The stored item is read from the database on each call, so changes made by SQL just before are
  // seen. Tests that need other hints, or the stored object itself, call SyncWithMediaItem
  // directly.
  MediaItemPtr sync(int media, const std::vector<std::string>& relPaths, int metadataType = 1)
  {
    std::map<std::string, std::string> hints;
    return MediaItem::SyncWithMediaItem(db, metadataType, 1, scanned(relPaths), MediaItem::Find(db, media), hints);
  }

  // The media item ids queued for analysis since the last call.
  std::vector<int> takeQueued()
  {
    std::vector<int> ids;
    // takePending() empties the queue, so each call reports only what came since the last one. An
    // item queued twice would give its id twice, which is how the tests check "once".
    for (const PendingAnalysis& entry : AnalysisQueue::Background().takePending())
      ids.push_back(entry.mediaItemId);
    return ids;
  }

  // The value comes back as text, with SQL null as "NULL".
  std::string part(int partId, const std::string& column)
  {
    return value("select " + column + " from media_parts where id=" + std::to_string(partId));
  }

  // Takes the table name together with its where clause, as it is pasted after "select count(*)
  // from".
  int rows(const std::string& sql) { return std::stoi(value("select count(*) from " + sql)); }

  int section = -1;
  int location = -1;
  std::string root;
  // Keyed by relative path across all storeAnalysed() calls of a test; storing the same path again
  // would replace the earlier id.
  std::map<std::string, int> partIds;
  int seed = 0;
};
} // namespace

TEST_F(MediaItemSyncTest, AnUnchangedAnalysedItemWritesAndQueuesNothing)
{
  int media = storeAnalysed({"a.mkv"});
  MediaItemPtr stored = MediaItem::Find(db, media);
  MediaItemPtr item = scanned({"a.mkv"});
  std::map<std::string, std::string> hints;

  int statements = 0;
  MediaItemPtr result;
  {
    // The stored and scanned items are built before the counter starts, so it sees the statements
    // of the sync alone.
    StatementCounter counter(db);
    result = MediaItem::SyncWithMediaItem(db, 1, 1, item, stored, hints);
    statements = counter.count();
  }
  // The stored object itself comes back, not the scanned one.
  EXPECT_EQ(stored, result);
  EXPECT_EQ(0, statements);
  EXPECT_TRUE(takeQueued().empty());
}

TEST_F(MediaItemSyncTest, WithoutAStoredItemTheScannedItemComesBackAnalysedAndUnsaved)
{
  writeFile("Films/new.mkv", kFileSize);
  MediaItemPtr item = scanned({"new.mkv"});
  std::map<std::string, std::string> hints;
  MediaItemPtr result = MediaItem::SyncWithMediaItem(db, 1, 1, item, MediaItemPtr(), hints);
  EXPECT_EQ(item, result);
  // The id is still -1, so no row was made, although the size and time below have already been
  // read from the file.
  EXPECT_EQ(-1, result->id);
  EXPECT_EQ(static_cast<uint64_t>(kFileSize), result->size);
  EXPECT_EQ(kFileSize, result->mediaParts.front()->size);
  // tm_year counts from 1900, so any present-day file time is non-zero, while a time that was
  // never filled in stays 0.
  EXPECT_NE(0, result->mediaParts.front()->updatedAt.tm_year);
}

TEST_F(MediaItemSyncTest, ANewModificationTimeIsSavedAndQueuedOnce)
{
  int media = storeAnalysed({"a.mkv", "b.mkv"});
  // Both files move forward by an hour: two changed parts must still give a single queue entry for
  // their item.
  for (const char* name : {"/a.mkv", "/b.mkv"})
    fs::last_write_time(root + name, fs::last_write_time(root + name) + 3600);

  sync(media, {"a.mkv", "b.mkv"});

  EXPECT_EQ((std::vector<int>{media}), takeQueued());
  // Only the time flag is set; with streams, channels and size intact, the new modification time
  // alone must be enough to ask for analysis.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Noting item as needing media analysis, scanning=0, streams=0, missing "
                                          "channels=0, streamability=0, size=0, time=1."));
  // The expected time is read from the file by a fresh part, so the row is compared with what is
  // on disk now and not with a value worked out in the test.
  MediaPart onDisk("a.mkv", root + "/a.mkv");
  onDisk.turboAnalyze();
  EXPECT_EQ(Database::TimeString(onDisk.updatedAt), part(partIds["a.mkv"], "updated_at"));
}

TEST_F(MediaItemSyncTest, NewAndGoneFilesChangeThePartsAndQueueTheItemOnce)
{
  int media = storeAnalysed({"a.mkv", "b.mkv", "c.mkv"});
  int gone = partIds["c.mkv"];
  // A setting on the part that will go, so that the removal is seen to reach the rows hanging on
  // it and not just the part row.
  addPartSetting(gone, 1, 5);
  fs::remove(root + "/c.mkv");
  // The letter 'z' lies outside the range storeAnalysed() uses, so d.mkv shares its content with
  // no stored part and has to count as new, not as c.mkv renamed.
  writeFile("Films/More/d.mkv", kFileSize, 'z');

  MediaItemPtr result = sync(media, {"a.mkv", "b.mkv", "More/d.mkv"});

  EXPECT_EQ((std::vector<int>{media}), takeQueued());
  EXPECT_EQ(3u, result->mediaParts.size());
  EXPECT_EQ("0", value("select count(*) from media_parts where id=" + std::to_string(gone)));
  EXPECT_EQ(0, rows("media_streams where media_part_id=" + std::to_string(gone)));
  EXPECT_EQ(0, rows("media_part_settings where media_part_id=" + std::to_string(gone)));
  // The new part must also be filed under the row of its own folder, "More", which the sync had to
  // create.
  EXPECT_EQ(1, rows("media_parts where media_item_id=" + std::to_string(media) + " and file='" + root +
                    "/More/d.mkv' and directory_id=" +
                    std::to_string(Dir::FindByPathAndParent(db, section, -1, "More")->id)));
  // Three parts, less c.mkv, plus d.mkv, makes three again.
  EXPECT_EQ(3, rows("media_parts where media_item_id=" + std::to_string(media)));
}

TEST_F(MediaItemSyncTest, ARenamedPartKeepsItsRowStreamsAndSettings)
{
  int media = storeAnalysed({"a.mkv", "b.mkv"});
  int renamed = partIds["b.mkv"];
  addPartSetting(renamed, 1, 7);
  fs::create_directories(root + "/Sub");
  // A rename leaves content and modification time as they were; only the path differs from the
  // stored part.
  fs::rename(root + "/b.mkv", root + "/Sub/b2.mkv");

  MediaItemPtr result = sync(media, {"a.mkv", "Sub/b2.mkv"});

  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO,
                         "Part rename detected [" + root + "/b.mkv] was renamed [" + root + "/Sub/b2.mkv]"));
  // Everything is looked up by the old part id: a delete and insert would give the same file list
  // but lose the streams and settings.
  EXPECT_EQ(root + "/Sub/b2.mkv", part(renamed, "file"));
  EXPECT_EQ(std::to_string(Dir::FindByPathAndParent(db, section, -1, "Sub")->id), part(renamed, "directory_id"));
  EXPECT_EQ(2, rows("media_streams where media_part_id=" + std::to_string(renamed)));
  EXPECT_EQ(1, rows("media_part_settings where media_part_id=" + std::to_string(renamed)));
  EXPECT_EQ(2, rows("media_parts where media_item_id=" + std::to_string(media)));
  EXPECT_EQ(2u, result->mediaParts.size());
}

TEST_F(MediaItemSyncTest, ANeverAnalysedItemIsQueuedOnceAlsoWhenUnchangedOrMissingFiles)
{
  // Nothing on disk differs from the rows here; the empty container alone has to cause the
  // queueing.
  int unchanged = storeAnalysed({"a.mkv"}, "");
  sync(unchanged, {"a.mkv"});
  EXPECT_EQ((std::vector<int>{unchanged}), takeQueued());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Queuing up item " + std::to_string(unchanged) +
                                              " for more analysis, looks like the analysis never happened or "
                                              "something changed."));

  // Two reasons meet in this item, the missing analysis and the two gone files, and it must still
  // be queued only once.
  int shrunk = storeAnalysed({"x.mkv", "y.mkv", "z.mkv"}, "");
  fs::remove(root + "/y.mkv");
  fs::remove(root + "/z.mkv");
  sync(shrunk, {"x.mkv"});
  EXPECT_EQ((std::vector<int>{shrunk}), takeQueued());
  EXPECT_EQ(1, rows("media_parts where media_item_id=" + std::to_string(shrunk)));
}

TEST_F(MediaItemSyncTest, OfTwoStoredPartsOnOneFileOnlyTheFirstStays)
{
  int media = storeAnalysed({"a.mkv"});
  int first = partIds["a.mkv"];
  // The copy is made by SQL because addPart() is meant for one row per file. It gets a new id, so
  // partIds still names the first row.
  run("insert into media_parts (media_item_id, file, hash, size, directory_id) select media_item_id, file, hash, "
      "size, directory_id from media_parts where id=" +
      std::to_string(first));

  sync(media, {"a.mkv"});

  // group_concat would list both ids, separated by a comma, if the second row had stayed.
  EXPECT_EQ(std::to_string(first), value("select group_concat(id) from media_parts where media_item_id=" +
                                         std::to_string(media)));
}

TEST_F(MediaItemSyncTest, AChangedDiscImageIsNotSavedOrQueuedForItselfAlone)
{
  // The same situation as for a changed or never analysed .mkv, which is queued; for a disc image
  // neither the empty container nor the new time is enough.
  int media = storeAnalysed({"disc.iso"}, "");
  std::string before = part(partIds["disc.iso"], "updated_at");
  fs::last_write_time(root + "/disc.iso", fs::last_write_time(root + "/disc.iso") + 3600);

  MediaItemPtr result = sync(media, {"disc.iso"});

  EXPECT_TRUE(takeQueued().empty());
  EXPECT_EQ(before, part(partIds["disc.iso"], "updated_at"));
  // The part in memory does carry the new time, so the row and the returned object differ after
  // this sync.
  EXPECT_NE(before, Database::TimeString(result->mediaParts.front()->updatedAt));
}

TEST_F(MediaItemSyncTest, AScannedItemRevivesItsSoftDeletedItemAndPartsAndTakesNewHints)
{
  int media = storeAnalysed({"a.mkv"});
  // Item and part are marked separately, since each has its own deleted_at and both have to be
  // cleared.
  run("update media_items set deleted_at='2020-01-01 00:00:00' where id=" + std::to_string(media));
  run("update media_parts set deleted_at='2020-01-01 00:00:00' where media_item_id=" + std::to_string(media));

  MediaItemPtr item = scanned({"a.mkv"});
  item->hints = "name=A&year=2001&summary=new";
  std::map<std::string, std::string> hints;
  // sync() would build its own scanned item with the old hints, so the call is made directly.
  MediaItem::SyncWithMediaItem(db, 1, 1, item, MediaItem::Find(db, media), hints);

  EXPECT_EQ("NULL", value("select deleted_at from media_items where id=" + std::to_string(media)));
  EXPECT_EQ("NULL", part(partIds["a.mkv"], "deleted_at"));
  EXPECT_EQ("name=A&year=2001&summary=new", value("select hints from media_items where id=" + std::to_string(media)));
}
