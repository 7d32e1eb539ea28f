// Matching scanned media with stored media: by path and display offset, by
// content (renames and copies), the identity checks against the scanned hints
// and the removal of orphans.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Library/Scanner/HashMatchMemo.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "tests/Library/MediaScanFixture.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;
using zarn_test::MediaScanTest;

namespace
{
class MediaItemMatchingTest : public MediaScanTest
{
protected:
  void useSection(int sectionType)
  {
    section = std::make_shared<LibrarySection>(sectionType);
    section->id = addSection(sectionType);
    root = disk.file("S" + std::to_string(section->id));
    fs::create_directories(root);
    location = addLocation(section->id, root);
  }

  // A stored media item of a new metadata item of the type, with one part
  // at relPath whose file has the content of seed.
  int store(const std::string& relPath, const std::string& hints, int metadataType = 1, char seed = 'a',
            int displayOffset = 0)
  {
    writeFile(fs::path(root).filename().string() + "/" + relPath, 2000, seed);
    metadataItem = addMetadataItem(section->id, metadataType, 1, "", metadataType == 4 ? 3 : -1);
    int media = addMediaItem(metadataItem, section->id, location, hints, displayOffset);
    partId = addPart(media, section->id, root, relPath);
    return media;
  }

  MediaItemPtr scanned(const std::vector<std::string>& relPaths, const std::string& hints, int displayOffset = 0)
  {
    auto item = std::make_shared<MediaItem>();
    item->librarySectionId = section->id;
    item->sectionLocationId = location;
    item->hints = hints;
    item->displayOffset = displayOffset;
    for (const std::string& relPath : relPaths)
      item->mediaParts.push_back(std::make_shared<MediaPart>(relPath, root + "/" + relPath));
    return item;
  }

  MediaItemPtr match(const MediaItemPtr& item)
  {
    muse.reset();
    return MediaItem::FindMatchingMediaItem(db, section, item, muse, copiesSeen);
  }

  std::shared_ptr<LibrarySection> section;
  std::string root;
  int location = -1;
  int metadataItem = -1;
  int partId = -1;
  MetadataItemPtr muse;
  // What a scan's matching has learnt so far; none outside a scan.
  HashMatchMemo* copiesSeen = nullptr;
};
} // namespace

TEST_F(MediaItemMatchingTest, APathMatchReusesTheStoredItemOfTheSameDisplayOffset)
{
  useSection(1);
  int first = store("a.mkv", "name=A&year=2001", 1, 'a', 0);
  int second = addMediaItem(metadataItem, section->id, location, "name=A&year=2001", 1);
  run("insert into media_parts (media_item_id, file, directory_id, size, hash) select " + std::to_string(second) +
      ", file, directory_id, size, hash from media_parts where id=" + std::to_string(partId));

  MediaItemPtr found = match(scanned({"a.mkv"}, "name=A&year=2001"));
  ASSERT_TRUE(found);
  EXPECT_EQ(first, found->id);
  EXPECT_FALSE(muse);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Path matched, we're reusing media item " + std::to_string(first)));

  found = match(scanned({"a.mkv"}, "name=A&year=2001", 1));
  ASSERT_TRUE(found);
  EXPECT_EQ(second, found->id);
  EXPECT_FALSE(match(scanned({"a.mkv"}, "name=A&year=2001", 2)));
}

TEST_F(MediaItemMatchingTest, ARenamedPartUpdatesItsPathAndKeepsItsStreamsAndSettings)
{
  useSection(1);
  int media = store("Old/a.mkv", "name=A&year=2001");
  int stream = addStream(partId, media, 2);
  addPartSetting(partId, 1, stream);
  // Moved to a second location of the section.
  std::string root2 = disk.file("Second");
  fs::create_directories(root2 + "/New");
  int location2 = addLocation(section->id, root2);
  fs::rename(root + "/Old/a.mkv", root2 + "/New/b.mkv");

  MediaItemPtr item = scanned({}, "name=A&year=2001");
  item->sectionLocationId = location2;
  item->mediaParts.push_back(std::make_shared<MediaPart>("New/b.mkv", root2 + "/New/b.mkv"));
  MediaItemPtr found = match(item);

  ASSERT_TRUE(found);
  EXPECT_EQ(media, found->id);
  EXPECT_FALSE(muse);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO,
                         "Part rename detected [" + root + "/Old/a.mkv] was renamed [" + root2 + "/New/b.mkv]"));
  const std::string part = " from media_parts where id=" + std::to_string(partId);
  EXPECT_EQ(root2 + "/New/b.mkv", value("select file" + part));
  EXPECT_EQ(std::to_string(Dir::FindByPathAndParent(db, section->id, -1, "New")->id),
            value("select directory_id" + part));
  EXPECT_EQ(std::to_string(location2), value("select section_location_id from media_items where id=" +
                                             std::to_string(media)));
  EXPECT_EQ(std::to_string(partId), value("select media_part_id from media_streams where id=" + std::to_string(stream)));
  EXPECT_EQ(std::to_string(stream),
            value("select selected_audio_stream_id from media_part_settings where media_part_id=" +
                  std::to_string(partId)));
}

TEST_F(MediaItemMatchingTest, ACopyWhileTheStoredFileStillExistsIsScannedAsNewMedia)
{
  useSection(1);
  store("a.mkv", "name=A&year=2001");
  fs::copy_file(root + "/a.mkv", root + "/copy.mkv");

  EXPECT_FALSE(match(scanned({"copy.mkv"}, "name=A&year=2001")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Duplicate media part detected [" + root + "/a.mkv], but we'll scan it anyway."));

  // On a disc structure file it is only noted.
  store("VIDEO_TS/VIDEO_TS.IFO", "", 1, 'i');
  fs::copy_file(root + "/VIDEO_TS/VIDEO_TS.IFO", root + "/other.ifo");
  EXPECT_FALSE(match(scanned({"other.ifo"}, "")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Found a hash match but it's on an IFO file so we're ignoring."));
}

TEST_F(MediaItemMatchingTest, AChangedCriticalHintHandsBackTheStoredMetadataItem)
{
  struct Case
  {
    int sectionType;
    const char* storedHints;
    const char* scannedHints;
    bool replaced;
  };
  const Case cases[] = {
    {1, "name=A&year=2001", "name=A&year=2002", true},
    {1, "name=A&year=2001", "name=B&year=2001", true},
    {1, "name=A&year=", "name=A", false},        // absent and empty compare equal
    {1, "name=A&year=2001&summary=x", "name=A&year=2001&summary=y", false},
    {2, "show=S&season=1&episode=4", "show=S&season=2&episode=4", true},
    {13, "name=P&released_at=2001-01-01", "name=P&released_at=2001-01-02", true},
    {8, "album=A&artist=X", "album=B&artist=Y", false}, // music has no critical hints
  };
  for (const Case& c : cases)
  {
    useSection(c.sectionType);
    int media = store("f.mkv", c.storedHints, c.sectionType == 2 ? 4 : c.sectionType == 8 ? 10 : c.sectionType, 'f');
    run("update metadata_items set \"index\"=4 where id=" + std::to_string(metadataItem));
    MediaItemPtr found = match(scanned({"f.mkv"}, c.scannedHints));
    ASSERT_TRUE(found) << c.scannedHints;
    EXPECT_EQ(media, found->id);
    EXPECT_EQ(c.replaced, static_cast<bool>(muse)) << c.storedHints << " / " << c.scannedHints;
    if (muse)
    {
      EXPECT_EQ(metadataItem, muse->id);
    }
  }
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, "Hint year didn't match ('2002' != '2001') for DB media item "));
}

TEST_F(MediaItemMatchingTest, AnEpisodeWhoseStoredIndexDiffersFromItsHintIsReplaced)
{
  useSection(2);
  store("e.mkv", "show=S&season=1&episode=4", 4);
  // The stored episode is number 3, the hint says 4.
  MediaItemPtr found = match(scanned({"e.mkv"}, "show=S&season=1&episode=4"));
  ASSERT_TRUE(found);
  ASSERT_TRUE(muse);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Strange, the database episode index 3 is different from the media hint episode 4."));

  // Without an episode hint, or for an item that is no episode, nothing is replaced.
  store("f.mkv", "show=S&season=1", 4, 'g');
  EXPECT_TRUE(match(scanned({"f.mkv"}, "show=S&season=1")));
  EXPECT_FALSE(muse);
  store("g.mkv", "show=S&season=1&episode=4", 12, 'h');
  EXPECT_TRUE(match(scanned({"g.mkv"}, "show=S&season=1&episode=4")));
  EXPECT_FALSE(muse);
}

TEST_F(MediaItemMatchingTest, ARenamedPhotoIsReplacedAndAVersionIsNeverChecked)
{
  useSection(13);
  store("a.jpg", "name=P", 13, 'p');
  fs::rename(root + "/a.jpg", root + "/b.jpg");
  EXPECT_TRUE(match(scanned({"b.jpg"}, "name=P")));
  EXPECT_TRUE(muse);
  // The item is replaced: its part keeps the old path until it goes, so a
  // run stopped before the new rows leaves nothing at the new path under
  // the old item's album.
  EXPECT_EQ(root + "/a.jpg", value("select file from media_parts where id=" + std::to_string(partId)));

  useSection(1);
  int version = store("v.mp4", "name=A&year=2001", 1, 'v');
  run("update media_items set proxy_type=42 where id=" + std::to_string(version));
  MediaItemPtr found = match(scanned({"v.mp4"}, "name=Other&year=1999"));
  ASSERT_TRUE(found);
  EXPECT_EQ(version, found->id);
  EXPECT_FALSE(muse);
}

TEST_F(MediaItemMatchingTest, AnOrphanedStoredItemIsDestroyedAndTheObjectIsNew)
{
  useSection(1);
  int media = store("a.mkv", "name=A&year=2001");
  run("delete from metadata_items where id=" + std::to_string(metadataItem));

  EXPECT_FALSE(match(scanned({"a.mkv"}, "name=A&year=2001")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "ARRGH! Orphaned media item " + std::to_string(media) +
                                                " (parent claimed to be " + std::to_string(metadataItem) +
                                                "), deleting."));
  EXPECT_EQ("0", value("select count(*) from media_items where id=" + std::to_string(media)));
  EXPECT_TRUE(fs::exists(root + "/a.mkv"));
}

TEST_F(MediaItemMatchingTest, TheFirstMatchingPartDecides)
{
  useSection(1);
  int x = store("x.mkv", "name=A&year=2001", 1, 'x');
  store("y.mkv", "name=A&year=2001", 1, 'y');
  MediaItemPtr found = match(scanned({"x.mkv", "y.mkv"}, "name=A&year=2001"));
  ASSERT_TRUE(found);
  EXPECT_EQ(x, found->id);
}

TEST_F(MediaItemMatchingTest, AFileThatCannotBeHashedMatchesNothingByContent)
{
  useSection(1);
  int media = store("a.mkv", "name=A&year=2001");
  // What cannot be hashed (here a folder in a file's place) has an empty
  // hash, which must not match the stored parts whose hash is empty too.
  fs::create_directories(root + "/b.mkv");
  MediaPart probe("b.mkv", root + "/b.mkv");
  probe.turboAnalyze();
  run("update media_parts set hash='', size=" + std::to_string(probe.size) +
      " where media_item_id=" + std::to_string(media));

  EXPECT_FALSE(match(scanned({"b.mkv"}, "name=A&year=2001")));
  EXPECT_EQ(root + "/a.mkv", value("select file from media_parts where media_item_id=" + std::to_string(media)));
}

// Episodes made alike have one content, so a content match can name several
// stored parts. A file renamed while a scan ran was taken for a move of the
// first of them whose file was gone, which was another show's episode.
TEST_F(MediaItemMatchingTest, AContentMatchNeverMovesAFileAcrossShows)
{
  useSection(2);
  store("Show B/e1.mkv", "show=Show B&season=1&episode=3", 4, 'e');
  const int partOfB = partId;
  store("Show A/e1.mkv", "show=Show A&season=1&episode=3", 4, 'e');
  fs::rename(root + "/Show B/e1.mkv", root + "/Show B/e1 renamed.mkv");
  fs::copy_file(root + "/Show A/e1.mkv", root + "/Show A/e1 again.mkv");

  // Show A's new file: Show B's gone part is no move of it, and Show A's own
  // part is still there, so it is a copy, filed as new media.
  EXPECT_FALSE(match(scanned({"Show A/e1 again.mkv"}, "show=Show A&season=1&episode=3")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Not taking [" + root + "/Show B/e1.mkv] for a move of [" + root +
                                             "/Show A/e1 again.mkv]: it belongs to the show 'Show B', not 'Show A'."));
  const std::string fileOfB = "select file from media_parts where id=" + std::to_string(partOfB);
  EXPECT_EQ(root + "/Show B/e1.mkv", value(fileOfB));

  // Show B's renamed file is the move of Show B's part.
  MediaItemPtr found = match(scanned({"Show B/e1 renamed.mkv"}, "show=Show B&season=1&episode=3"));
  ASSERT_TRUE(found);
  EXPECT_FALSE(muse);
  EXPECT_EQ(root + "/Show B/e1 renamed.mkv", value(fileOfB));
}

TEST_F(MediaItemMatchingTest, AStoredPathToTheScannedFileItselfIsAMoveAndTheFirstCopyIsNamed)
{
  useSection(1);
  store("a.mkv", "name=A&year=2001", 1, 'l');
  const int firstPart = partId;
  store("b.mkv", "name=A&year=2001", 1, 'l');
  const int linkedPart = partId;
  // b.mkv is renamed c.mkv and left as a link to it: the stored part at
  // b.mkv is the very file scanned as c.mkv, not a copy of it, though the
  // copy a.mkv comes first.
  fs::rename(root + "/b.mkv", root + "/c.mkv");
  fs::create_symlink(root + "/c.mkv", root + "/b.mkv");

  MediaItemPtr found = match(scanned({"c.mkv"}, "name=A&year=2001"));
  ASSERT_TRUE(found);
  EXPECT_EQ(root + "/c.mkv", value("select file from media_parts where id=" + std::to_string(linkedPart)));
  EXPECT_EQ(root + "/a.mkv", value("select file from media_parts where id=" + std::to_string(firstPart)));

  // A third copy with no stored path of its own: the first copy is reported.
  fs::copy_file(root + "/a.mkv", root + "/d.mkv");
  EXPECT_FALSE(match(scanned({"d.mkv"}, "name=A&year=2001")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Duplicate media part detected [" + root + "/a.mkv], but we'll scan it anyway."));
}

// Regression: a second name of a stored file (a hard link) was taken for the
// stored file renamed, so each scan moved the part from one name to the
// other. The stored name is still there: the scanned one is a copy, in a
// scan's kept copies too; a link left at the old name is not a name of the
// file and the scanned file is its move.
TEST_F(MediaItemMatchingTest, ASecondNameOfAStoredFileIsACopyNotItsRename)
{
  useSection(1);
  store("Oak Run (2011)/Oak Run (2011).mkv", "name=Oak Run&year=2011", 1, 'h');
  const std::string stored = root + "/Oak Run (2011)/Oak Run (2011).mkv";
  fs::create_directories(root + "/Shared");
  fs::create_hard_link(stored, root + "/Shared/Oak Run (2011).mkv");
  fs::create_hard_link(stored, root + "/Shared/Oak Run again.mkv");
  fs::create_hard_link(stored, root + "/Oak Run (2011)/Oak Run (2011) again.mkv");

  HashMatchMemo scan;
  copiesSeen = &scan;
  for (const char* name : {"Shared/Oak Run (2011).mkv", "Shared/Oak Run again.mkv",
                           "Oak Run (2011)/Oak Run (2011) again.mkv"})
  {
    EXPECT_FALSE(match(scanned({name}, "name=Oak Run&year=2011"))) << name;
    EXPECT_FALSE(muse) << name;
    EXPECT_EQ(stored, value("select file from media_parts where id=" + std::to_string(partId))) << name;
  }
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Duplicate media part detected [" + stored + "], but we'll scan it anyway."));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_INFO, "Part rename detected [" + stored + "]"));

  // The stored name left as a link to the file's new name: a move.
  fs::rename(stored, root + "/Shared/moved.mkv");
  fs::create_symlink(root + "/Shared/moved.mkv", stored);
  ASSERT_TRUE(match(scanned({"Shared/moved.mkv"}, "name=Oak Run&year=2011")));
  EXPECT_EQ(root + "/Shared/moved.mkv", value("select file from media_parts where id=" + std::to_string(partId)));
}

// Regression: a photo found by its path was never checked against the album
// it is filed in, so one whose move was cut short (its part written at the
// new path, the item left in the album of the folder it came from) stayed in
// that album for good. It is filed again, as a renamed photo is; one in its
// own folder's album is left alone.
TEST_F(MediaItemMatchingTest, APhotoFoundByPathInAnotherFolderAlbumIsFiledAgain)
{
  useSection(13);
  const int oldYear = addMetadataItem(section->id, METADATA_PHOTO_ALBUM, 0, "2019");
  const int oldEvent = addMetadataItem(section->id, METADATA_PHOTO_ALBUM, 0, "Kite Day");
  const int newYear = addMetadataItem(section->id, METADATA_PHOTO_ALBUM, 0, "2021");
  const int newEvent = addMetadataItem(section->id, METADATA_PHOTO_ALBUM, 0, "Kite Day");
  run("update metadata_items set parent_id=" + std::to_string(oldYear) + " where id=" + std::to_string(oldEvent));
  run("update metadata_items set parent_id=" + std::to_string(newYear) + " where id=" + std::to_string(newEvent));
  fs::create_directories(root + "/2021/Kite Day");
  const int misfiled = store("2021/Kite Day/a.jpg", "", 13, 'k');
  run("update metadata_items set parent_id=" + std::to_string(oldEvent) + " where id=" + std::to_string(metadataItem));
  const int misfiledItem = metadataItem;
  store("2021/Kite Day/b.jpg", "", 13, 'l');
  run("update metadata_items set parent_id=" + std::to_string(newEvent) + " where id=" + std::to_string(metadataItem));

  MediaItemPtr found = match(scanned({"2021/Kite Day/a.jpg"}, ""));
  ASSERT_TRUE(found);
  EXPECT_EQ(misfiled, found->id);
  ASSERT_TRUE(muse);
  EXPECT_EQ(misfiledItem, muse->id);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO,
                         "[" + root + "/2021/Kite Day/a.jpg] is filed in the album of another folder; filing it in its own."));

  ASSERT_TRUE(match(scanned({"2021/Kite Day/b.jpg"}, "")));
  EXPECT_FALSE(muse);
}

// During a scan the stored copies that matching has checked are kept, so
// that later copies do not read them all again. What is kept must give the
// matches a full read gives: the scanned file found under a kept copy's path
// is a move, a kept copy of another show is still refused, and the duplicate
// is reported against a copy, never against the scanned file itself.
TEST_F(MediaItemMatchingTest, CopiesKeptDuringAScanGiveTheMatchesOfAFullRead)
{
  useSection(2);
  store("Show B/e1.mkv", "show=Show B&season=1&episode=3", 4, 'k');
  store("Show A/e1.mkv", "show=Show A&season=1&episode=3", 4, 'k');
  store("Show A/e2.mkv", "show=Show A&season=1&episode=3", 4, 'k');
  const int secondOfA = partId;

  HashMatchMemo scan;
  copiesSeen = &scan;
  fs::copy_file(root + "/Show A/e1.mkv", root + "/Show A/e1 again.mkv");
  EXPECT_FALSE(match(scanned({"Show A/e1 again.mkv"}, "show=Show A&season=1&episode=3")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Duplicate media part detected [" + root + "/Show B/e1.mkv], but we'll scan it anyway."));

  // Show B's file moved into Show A's folder: a kept copy is the scanned
  // file, but another show's, so it is refused and the duplicate is Show A's
  // first copy, read again in order.
  fs::rename(root + "/Show B/e1.mkv", root + "/Show A/e1 moved.mkv");
  EXPECT_FALSE(match(scanned({"Show A/e1 moved.mkv"}, "show=Show A&season=1&episode=3")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Not taking [" + root + "/Show B/e1.mkv] for a move of [" + root +
                                             "/Show A/e1 moved.mkv]: it belongs to the show 'Show B', not 'Show A'."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Duplicate media part detected [" + root + "/Show A/e1.mkv], but we'll scan it anyway."));

  // Show A's second file renamed and left as a link: the kept copy at the
  // old path is the scanned file, a move.
  fs::rename(root + "/Show A/e2.mkv", root + "/Show A/e2 renamed.mkv");
  fs::create_symlink(root + "/Show A/e2 renamed.mkv", root + "/Show A/e2.mkv");
  ASSERT_TRUE(match(scanned({"Show A/e2 renamed.mkv"}, "show=Show A&season=1&episode=3")));
  EXPECT_EQ(root + "/Show A/e2 renamed.mkv",
            value("select file from media_parts where id=" + std::to_string(secondOfA)));
}

// What one scan kept is forgotten when it ends: a copy moved between two
// scans, however quick, is found as a move by the next one.
TEST_F(MediaItemMatchingTest, ACopyMovedBetweenTwoScansIsAMoveForTheSecond)
{
  useSection(1);
  store("a.mkv", "name=A&year=2001", 1, 'm');
  const int firstPart = partId;
  store("b.mkv", "name=A&year=2001", 1, 'm');
  HashMatchMemo firstScan;
  copiesSeen = &firstScan;
  fs::copy_file(root + "/a.mkv", root + "/c.mkv");
  EXPECT_FALSE(match(scanned({"c.mkv"}, "name=A&year=2001")));
  fs::rename(root + "/a.mkv", root + "/moved.mkv");
  HashMatchMemo secondScan;
  copiesSeen = &secondScan;
  ASSERT_TRUE(match(scanned({"moved.mkv"}, "name=A&year=2001")));
  EXPECT_EQ(root + "/moved.mkv", value("select file from media_parts where id=" + std::to_string(firstPart)));
}

// The stored part a file's size matched is kept while a scan lasts, so that
// the next file of that size tries it first; outside a scan nothing is kept.
TEST_F(MediaItemMatchingTest, TheSizeMatchFoundLastIsKeptForTheSpanOfAScan)
{
  useSection(1);
  store("a.mkv", "name=A&year=2001", 1, 'a');
  const int stored = partId;
  writeFile(fs::path(root).filename().string() + "/b.mkv", 2000, 'b');
  const long long size = 2000;

  // Outside a scan matching keeps nothing and still finds what it finds.
  EXPECT_FALSE(match(scanned({"b.mkv"}, "name=B&year=2002")));
  HashMatchMemo scan;
  copiesSeen = &scan;
  EXPECT_FALSE(match(scanned({"b.mkv"}, "name=B&year=2002")));
  EXPECT_EQ(stored, scan.sizeMatchHint(section->id, size));
  EXPECT_EQ(-1, scan.sizeMatchHint(section->id + 1, size));
  EXPECT_EQ(-1, scan.sizeMatchHint(section->id, size + 1));
  // Another scan starts with nothing kept.
  EXPECT_EQ(-1, HashMatchMemo().sizeMatchHint(section->id, size));
}
