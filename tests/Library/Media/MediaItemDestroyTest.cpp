// Destroying media items for good, softly and with their files; versions and
// their records; following a version back to its source.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/timer/timer.hpp>

#include "DirectoryLockManager.h"
#include "tests/Library/MediaScanFixture.h"
#include "Versions/VersionedMetadataItem.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::MediaScanTest;

namespace
{
// Each test gets one section with one location rooted at the Films folder of the test disk. The
// helpers write both the rows and the files, because what is being tested is mostly which of the
// two survives when the other goes.
class MediaItemDestroyTest : public MediaScanTest
{
protected:
  void SetUp() override
  {
    // The order matters: the location row needs the section's id, and its root is created on disk
    // before it is registered.
    section = addSection(1);
    root = disk.file("Films");
    fs::create_directories(root);
    location = addLocation(section, root);
  }

  // A movie with one media item of one part at relPath.
  int addMovieMedia(int movie, const std::string& relPath, char seed = 'a')
  {
    // The seed decides the content. Two calls with the same seed make files that count as copies
    // of each other, so tests that must not find a copy pass different letters.
    writeFile("Films/" + relPath, 1000, seed);
    int media = addMediaItem(movie, section, location);
    addPart(media, section, root, relPath);
    return media;
  }

  // A generated version of source whose file lies at the full path given.
  int addVersion(int movie, int source, const std::string& file)
  {
    // Only rows are written here. A test that needs the version's file on disk writes it first and
    // passes the full path, which may lie outside the location.
    int version = addMediaItem(movie, section, location, "", 0, ProxyType::Version);
    // The part row is inserted by hand because the file need not be below root. The hash is the
    // letter v and the version's own id, so it matches no other part.
    run("insert into media_parts (media_item_id, file, hash) values (" + std::to_string(version) + ", '" + file +
        "', 'v" + std::to_string(version) + "')");
    // This record is what links a version to its source: selected_media_id is the media it was
    // made from, version_media_id the result. It starts with state 1, which lets a test see the
    // state change when the source is destroyed.
    run("insert into versioned_metadata_items (metadata_item_id, selected_media_id, version_media_id, state) "
        "values (" +
        std::to_string(movie) + ", " + std::to_string(source) + ", " + std::to_string(version) + ", 1)");
    return version;
  }

  int rows(const std::string& table, const std::string& condition)
  {
    // The condition is pasted into the SQL as it stands, so callers must quote text values
    // themselves.
    return std::stoi(value("select count(*) from " + table + " where " + condition));
  }

  // SetUp replaces these before a test body runs.
  int section = -1;
  int location = -1;
  std::string root;
};
} // namespace

// Destroying one of two media items removes its rows and its parts, lowers the movie's count from
// 2 to 1, and sends the movie through state 3 and then state 5.
TEST_F(MediaItemDestroyTest, HardDeletingOneOfTwoMediaItemsKeepsTheMovieAndReportsLoadingThenIdle)
{
  int movie = addMetadataItem(section, 1, 2);
  int first = addMovieMedia(movie, "a.mkv", 'a');
  int second = addMovieMedia(movie, "b.mkv", 'b');
  // Drops whatever the setup has caused so far, so that stateChanges below reports only what
  // Destroy sends.
  notifications.take();

  MediaItem::Destroy(db, first);

  EXPECT_EQ("1", value("select media_item_count from metadata_items where id=" + std::to_string(movie)));
  EXPECT_EQ(0, rows("media_items", "id=" + std::to_string(first)));
  EXPECT_EQ(0, rows("media_parts", "media_item_id=" + std::to_string(first)));
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(second)));
  EXPECT_EQ((std::vector<std::string>{"3 loading", "5 idle"}), stateChanges());
  // The files are the user's: a hard delete of rows never touches them.
  EXPECT_TRUE(fs::exists(root + "/a.mkv"));
}

// When the last media item goes, the metadata item goes with it, and neither the loading nor the
// idle state is sent.
TEST_F(MediaItemDestroyTest, HardDeletingTheOnlyMediaItemDestroysTheMovieWithoutStateChange)
{
  int movie = addMetadataItem(section, 1, 1);
  int media = addMovieMedia(movie, "a.mkv");
  notifications.take();

  MediaItem::Destroy(db, media);

  EXPECT_EQ(0, rows("metadata_items", "id=" + std::to_string(movie)));
  EXPECT_TRUE(stateChanges().empty());
}

// Both media items get the same settings, so the test shows that the clean-up reaches the
// destroyed item and stops there.
TEST_F(MediaItemDestroyTest, DestroyAlsoRemovesThePartAndItemSettingsOfTheMedia)
{
  int movie = addMetadataItem(section, 1, 2);
  int gone = addMovieMedia(movie, "a.mkv", 'a');
  int kept = addMovieMedia(movie, "b.mkv", 'b');
  for (int media : {gone, kept})
  {
    // Part settings hang on the part's id rather than the media item's, so the id has to be looked
    // up while the part row still exists.
    std::string part = value("select id from media_parts where media_item_id=" + std::to_string(media));
    addPartSetting(std::stoi(part), 1, 5);
    run("insert into media_item_settings (account_id, media_item_id, settings) values (1, " +
        std::to_string(media) + ", 'x')");
  }

  MediaItem::Destroy(db, gone);

  EXPECT_EQ(0, rows("media_item_settings", "media_item_id=" + std::to_string(gone)));
  EXPECT_EQ(1, rows("media_item_settings", "media_item_id=" + std::to_string(kept)));
  EXPECT_EQ(1, rows("media_part_settings", "media_part_id in (select id from media_parts where media_item_id=" +
                                               std::to_string(kept) + ")"));
  // The destroyed item's part id can no longer be found through its media item, so the check looks
  // for settings whose part has no row left.
  EXPECT_EQ(0, rows("media_part_settings", "media_part_id not in (select id from media_parts)"));
}

// A file can't be brought back by a rollback, so Destroy may only note the files to delete and
// must leave the deleting to the commit. The test runs the same Destroy twice, first in a
// transaction that fails and then in one that succeeds.
TEST_F(MediaItemDestroyTest, DestroyingASourceDeletesItsVersionFilesOnlyAfterTheCommit)
{
  int movie = addMetadataItem(section, 1, 3);
  int source = addMovieMedia(movie, "a.mkv", 'a');
  // A second ordinary media item keeps the movie alive once the source and its version are gone.
  addMovieMedia(movie, "b.mkv", 'b');
  std::string versionFile = writeFile("Films/Versions/a-small.mp4");
  int version = addVersion(movie, source, versionFile);

  // Rolled back: rows and the version's file stay together.
  EXPECT_THROW(db.runTransaction(__FILE__, __LINE__,
                                 [&] {
                                   MediaItem::Destroy(db, source);
                                   // Destroy has already returned here, yet the file must still be
                                   // there because the transaction is open.
                                   EXPECT_TRUE(fs::exists(versionFile));
                                   // Leaving the transaction by an exception rolls it back, and
                                   // the exception still reaches the caller.
                                   throw std::runtime_error("later failure");
                                 }),
               std::runtime_error);
  EXPECT_TRUE(fs::exists(versionFile));
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(version)));
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(source)));

  // Committed: the version's rows and file go, and its record is disabled.
  db.runTransaction(__FILE__, __LINE__, [&] {
    MediaItem::Destroy(db, source);
    EXPECT_TRUE(fs::exists(versionFile));
  });
  EXPECT_FALSE(fs::exists(versionFile));
  // The version was the only file in Versions, so the emptied folder goes as well, while the
  // location's root stays.
  EXPECT_FALSE(fs::exists(root + "/Versions"));
  EXPECT_TRUE(fs::exists(root));
  EXPECT_EQ(0, rows("media_items", "id in (" + std::to_string(source) + "," + std::to_string(version) + ")"));
  // The version record itself is kept. Only its state moves, from 1 to 406.
  EXPECT_EQ("406",
            value("select state from versioned_metadata_items where version_media_id=" + std::to_string(version)));
}

// A version's file is deleted only if it lies below a section location. Otherwise the file and the
// version's rows both stay, and a warning names the path.
TEST_F(MediaItemDestroyTest, FilesOutsideEverySectionLocationAreNeverDeleted)
{
  int movie = addMetadataItem(section, 1, 2);
  int source = addMovieMedia(movie, "a.mkv");
  // Elsewhere is a sibling of Films on the test disk, so no location covers it.
  std::string outside = writeFile("Elsewhere/a-small.mp4");
  int version = addVersion(movie, source, outside);

  MediaItem::Destroy(db, source);

  EXPECT_TRUE(fs::exists(outside));
  // Its rows stay with the file they describe.
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(version)));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Not deleting " + outside + ": it lies outside every section location."));

  // Nor does a path that only looks as if it were inside.
  MediaItemPtr item = MediaItem::Find(db, version);
  // Only the object in memory is changed. The path begins with root, so a plain prefix comparison
  // would accept it, but the two dots lead out of Films and back to the same outside file. The
  // path has to be resolved before it is compared.
  item->mediaParts.front()->file = root + "/../Elsewhere/a-small.mp4";
  EXPECT_FALSE(item->destroyFiles(db));
  EXPECT_TRUE(fs::exists(outside));
}

// A version record alone is not enough to delete something. The media it names was added as
// ordinary media, without ProxyType::Version, so both its file and its row must outlive the
// source.
TEST_F(MediaItemDestroyTest, AVersionRecordNamingMediaFoundOnDiskNeverDeletesThatMedia)
{
  int movie = addMetadataItem(section, 1, 2);
  int source = addMovieMedia(movie, "a.mkv", 'a');
  int other = addMovieMedia(movie, "b.mkv", 'b');
  run("insert into versioned_metadata_items (selected_media_id, version_media_id) values (" +
      std::to_string(source) + ", " + std::to_string(other) + ")");

  MediaItem::Destroy(db, source);

  EXPECT_TRUE(fs::exists(root + "/b.mkv"));
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(other)));
}

// Removing film.mkv empties B, and removing B empties A, so both go. Films is then empty too, but
// a location's root has to stay.
TEST_F(MediaItemDestroyTest, DestroyFilesPrunesEmptyFoldersUpToButNeverTheLocationRoot)
{
  int movie = addMetadataItem(section, 1, 1);
  int media = addMovieMedia(movie, "A/B/film.mkv");
  MediaItemPtr item = MediaItem::Find(db, media);

  EXPECT_TRUE(item->destroyFiles(db));

  EXPECT_FALSE(fs::exists(root + "/A"));
  EXPECT_TRUE(fs::exists(root));
  EXPECT_EQ(0, rows("media_items", "id=" + std::to_string(media)));
}

// B is emptied and removed, but A still holds the poster, so the climb stops there.
TEST_F(MediaItemDestroyTest, DestroyFilesKeepsFoldersThatStillHoldFiles)
{
  int movie = addMetadataItem(section, 1, 1);
  int media = addMovieMedia(movie, "A/B/film.mkv");
  writeFile("Films/A/poster.jpg");

  EXPECT_TRUE(MediaItem::Find(db, media)->destroyFiles(db));

  EXPECT_FALSE(fs::exists(root + "/A/B"));
  EXPECT_TRUE(fs::exists(root + "/A/poster.jpg"));
}

// For a version of an episode, the folder of the file and the folder above it go once they are
// empty, unless the folder is locked. A lock protects the folder only: the file is deleted either
// way.
TEST_F(MediaItemDestroyTest, DestroyFilesOfAnEpisodeVersionRemovesItsFolderAndParentUnlessLocked)
{
  int show = addMetadataItem(section, 2, 0);
  int episode = addMetadataItem(section, 4, 2);
  // Hangs the episode directly below the show, without a season in between.
  run("update metadata_items set parent_id=" + std::to_string(show) + " where id=" + std::to_string(episode));
  int source = addMovieMedia(episode, "e1.mkv");

  for (bool locked : {false, true})
  {
    // The first pass writes e1-0.mp4 and loses both folders. The second writes e1-1.mp4, which
    // creates them again, so the passes don't depend on each other.
    std::string file = writeFile("Films/Opt/S1/e1-" + std::to_string(locked) + ".mp4");
    int version = addVersion(episode, source, file);
    if (locked)
      DirectoryLockManager::Get().lock(root + "/Opt/S1");
    EXPECT_TRUE(MediaItem::Find(db, version)->destroyFiles(db));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(locked, fs::exists(root + "/Opt/S1")) << "locked " << locked;
    // Only S1 is locked, but Opt stays as well, since it still contains S1.
    EXPECT_EQ(locked, fs::exists(root + "/Opt")) << "locked " << locked;
    // The lock manager is shared by the whole process, so a lock left behind would carry over into
    // later tests.
    if (locked)
      DirectoryLockManager::Get().unlock(root + "/Opt/S1");
  }
}

// If no file could be removed, destroyFiles returns false and keeps the rows, so the library does
// not lose track of what is still on disk.
TEST_F(MediaItemDestroyTest, DestroyFilesWithNoRemovableFileChangesNothing)
{
  int movie = addMetadataItem(section, 1, 1);
  int media = addMovieMedia(movie, "A/film.mkv");
  // A folder put in the file's place is never removed with what it holds.
  fs::remove(root + "/A/film.mkv");
  // Writing below film.mkv turns that name into a folder, so the stored path exists but is not a
  // file.
  writeFile("Films/A/film.mkv/inside.txt");

  EXPECT_FALSE(MediaItem::Find(db, media)->destroyFiles(db));

  EXPECT_TRUE(fs::exists(root + "/A/film.mkv/inside.txt"));
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(media)));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Couldn't delete the file " + root + "/A/film.mkv: it is a folder"));
}

// A soft delete stamps the item and its parts with the same time and, since this was the only
// media, marks the movie too. Resuscitating clears the item and the movie but leaves the parts
// marked.
TEST_F(MediaItemDestroyTest, SoftDeletingMarksItemAndPartsOnceAndResuscitatingRevivesTheItem)
{
  int movie = addMetadataItem(section, 1, 1);
  int media = addMovieMedia(movie, "a.mkv");

  MediaItem::DestroySoftly(db, media);
  std::string first = value("select deleted_at from media_items where id=" + std::to_string(media));
  EXPECT_NE("NULL", first);
  EXPECT_EQ(first, value("select deleted_at from media_parts where media_item_id=" + std::to_string(media)));
  EXPECT_NE("NULL", value("select deleted_at from metadata_items where id=" + std::to_string(movie)));

  const std::string itemRow = " from media_items where id=" + std::to_string(media);
  // The old date makes a second stamping visible. With the current time, two calls within the same
  // second would look alike.
  run("update media_items set deleted_at='2020-01-01 00:00:00' where id=" + std::to_string(media));
  MediaItem::DestroySoftly(db, media);
  EXPECT_EQ("2020-01-01 00:00:00", value("select deleted_at" + itemRow));

  MediaItemPtr item = MediaItem::Find(db, media);
  ASSERT_TRUE(item);
  // The item was loaded after the soft delete, so it carries the mark that this call clears.
  item->resuscitate(db);
  EXPECT_EQ("NULL", value("select deleted_at" + itemRow));
  EXPECT_NE("NULL", value("select deleted_at from media_parts where media_item_id=" + std::to_string(media)));
  EXPECT_EQ("NULL", value("select deleted_at from metadata_items where id=" + std::to_string(movie)));
  int statements = 0;
  {
    zarn_test::StatementCounter counter(db);
    // The object no longer carries a deletion mark, so a repeated call must not send a single
    // statement.
    item->resuscitate(db);
    statements = counter.count();
  }
  EXPECT_EQ(0, statements);
}

// Both files are written with seed a, so the content of the moved item is also found at New/a.mkv.
// A soft delete then has nothing to preserve and becomes a hard one, which leaves the copy alone.
TEST_F(MediaItemDestroyTest, SoftDeletingMediaWhoseContentLivesElsewhereDeletesItForGood)
{
  int movie = addMetadataItem(section, 1, 1);
  int moved = addMovieMedia(movie, "a.mkv", 'a');
  int copy = addMovieMedia(addMetadataItem(section, 1, 1), "New/a.mkv", 'a');

  MediaItem::DestroySoftly(db, moved);

  EXPECT_EQ(0, rows("media_items", "id=" + std::to_string(moved)));
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(copy)));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Found a matching part for item " + std::to_string(moved) +
                                              ", performing a hard delete instead."));
}

TEST_F(MediaItemDestroyTest, DestroySoftlyDoesNotTreatAnEmptyHashAsAMatch)
{
  int first = addMovieMedia(addMetadataItem(section, 1, 1), "a.mkv", 'a');
  int second = addMovieMedia(addMetadataItem(section, 1, 1), "b.mkv", 'b');
  // Every part now has the same empty hash. Comparing hashes alone would make the two files look
  // like copies and destroy the first item for good.
  run("update media_parts set hash=''");

  MediaItem::DestroySoftly(db, first);

  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(first) + " and deleted_at is not null"));
  EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(second) + " and deleted_at is null"));
}

// Each case starts with a true copy, which alone would cause a hard delete, and then spoils one
// condition. The item must therefore end up marked, with its row still present.
TEST_F(MediaItemDestroyTest, SoftDeletingKeepsMediaWhoseOnlyCopiesAreNoLiveCopies)
{
  struct Case
  {
    const char* name;
    // Called after both items exist and before the soft delete, with the ids of both.
    std::function<void(int media, int copy)> arrange;
  };
  const std::vector<Case> cases = {
    {"another display offset", [&](int, int copy) {
       run("update media_items set display_offset=1 where id=" + std::to_string(copy));
     }},
    {"a copy marked deleted", [&](int, int copy) {
       run("update media_items set deleted_at='2020-01-01 00:00:00' where id=" + std::to_string(copy));
     }},
    {"a copy whose file is gone too", [&](int, int copy) {
       // The copy's rows stay live, so only a look at the disk can show that it is no use as a
       // replacement.
       fs::remove(value("select file from media_parts where media_item_id=" + std::to_string(copy)));
     }},
    {"a second part of the same item", [&](int media, int copy) {
       // The matching part now belongs to the item being deleted, so it would go together with it
       // and can't count as a copy elsewhere.
       run("update media_parts set media_item_id=" + std::to_string(media) +
           " where media_item_id=" + std::to_string(copy));
     }},
  };
  int n = 0;
  for (const Case& c : cases)
  {
    ++n;
    // Each case needs content of its own, or the copies left by earlier cases would match. The
    // seed runs from d for n = 1 to g for n = 4.
    int media = addMovieMedia(addMetadataItem(section, 1, 1), "c" + std::to_string(n) + ".mkv", 'c' + n);
    int copy = addMovieMedia(addMetadataItem(section, 1, 1), "copy" + std::to_string(n) + ".mkv", 'c' + n);
    c.arrange(media, copy);
    MediaItem::DestroySoftly(db, media);
    EXPECT_EQ(1, rows("media_items", "id=" + std::to_string(media) + " and deleted_at is not null")) << c.name;
  }
}

// Follows the chain v2, v1, source through the version records. A null result covers each way in
// which no source can be reached: no item, a source missing from the map, a cycle, or no record.
TEST_F(MediaItemDestroyTest, GetSourceMediaItemFollowsVersionsAndStopsOnACycleOfVersionRecords)
{
  int movie = addMetadataItem(section, 1, 3);
  int source = addMovieMedia(movie, "a.mkv");
  // These paths are never written to disk, as following the records needs rows only.
  int v1 = addVersion(movie, source, root + "/v1.mp4");
  int v2 = addVersion(movie, v1, root + "/v2.mp4");
  // An empty map means that the items are read from the database.
  const std::map<int, MediaItemPtr> none;

  // Media that is not a version is its own source.
  EXPECT_EQ(source, MediaItem::GetSourceMediaItem(db, MediaItem::Find(db, source), none)->id);
  EXPECT_EQ(source, MediaItem::GetSourceMediaItem(db, MediaItem::Find(db, v2), none)->id);
  EXPECT_FALSE(MediaItem::GetSourceMediaItem(db, MediaItemPtr(), none));

  // A map that lacks the source answers without the database.
  std::map<int, MediaItemPtr> map = {{source + 1000, MediaItem::Find(db, source)}};
  // The source is filed under the wrong key, so looking up its real id fails. The row does exist
  // in the database, so a null result shows that a filled map is taken as complete.
  EXPECT_FALSE(MediaItem::GetSourceMediaItem(db, MediaItem::Find(db, v1), map));

  // v1 made from v2 made from v1: a damaged library must not hang the caller.
  run("update versioned_metadata_items set selected_media_id=" + std::to_string(v2) +
      " where version_media_id=" + std::to_string(v1));
  // The walk goes from v2 to v1 and back to v2, where it has to notice the repeat and give up.
  EXPECT_FALSE(MediaItem::GetSourceMediaItem(db, MediaItem::Find(db, v2), none));

  // A version without a record has no source.
  run("delete from versioned_metadata_items where version_media_id=" + std::to_string(v2));
  EXPECT_FALSE(MediaItem::GetSourceMediaItem(db, MediaItem::Find(db, v2), none));
}
