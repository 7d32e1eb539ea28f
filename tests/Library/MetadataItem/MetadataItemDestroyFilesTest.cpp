// Deleting the media files of items and whole trees, and the rows that go
// with them.
#include <gtest/gtest.h>

#include <string>

#include <boost/filesystem.hpp>

#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaScanFixture.h"

namespace fs = boost::filesystem;

namespace
{
// Runs MetadataItem::DestroyFiles on real files in a temporary Lib folder and on the rows that
// describe them. The helpers build both sides: addMedia writes a file together with its media item
// and part, and addChild hangs seasons and episodes below a parent. Each test then calls
// DestroyFiles and compares the disk with the remaining rows. A movie can lose one media item or
// all of them, while a show or season is worked through down to its episodes, and an item row goes
// once its last media has gone.
class MetadataItemDestroyFilesTest : public zarn_test::MediaScanTest
{
protected:
  void SetUp() override
  {
    section = addSection(2);
    root = disk.file("Lib");
    fs::create_directories(root);
    location = addLocation(section, root);
  }

  // relPath is relative to root, which already ends in Lib, while writeFile needs the folder
  // spelled out: a.mkv is written as Lib/a.mkv but stored as a part under root with the path
  // a.mkv.
  int addMedia(int item, const std::string& relPath, int proxyType = -1)
  {
    writeFile("Lib/" + relPath);
    int media = addMediaItem(item, section, location, "", 0, proxyType);
    addPart(media, section, root, relPath);
    return media;
  }

  // The row is created without a parent and linked by the update afterwards, so the parent must
  // exist first to supply its id.
  int addChild(int parent, int type, int mediaCount, int index)
  {
    int child = addMetadataItem(section, type, mediaCount, "", index);
    run("update metadata_items set parent_id=" + std::to_string(parent) + " where id=" + std::to_string(child));
    return child;
  }

  bool exists(int id) { return value("select count(*) from metadata_items where id=" + std::to_string(id)) == "1"; }
  bool onDisk(const std::string& relPath) { return fs::exists(root + "/" + relPath); }
  // The item is loaded afresh for each call, so a second call in the same test starts from the
  // rows the first one left. A mediaItemID of -1 stands for all media items.
  bool destroyFiles(int id, int mediaItemID = -1, bool disableProxies = false)
  {
    return MetadataItem::DestroyFiles(db, MetadataItem::Find(db, id), mediaItemID, disableProxies);
  }

  int section = -1;
  int location = -1;
  std::string root;
};
} // namespace

TEST_F(MetadataItemDestroyFilesTest, OneMediaItemOfAMovieOrAllOfThem)
{
  const int movie = addMetadataItem(section, 1, 2, "Film");
  const int a = addMedia(movie, "a.mkv");
  addMedia(movie, "b.mkv");

  EXPECT_TRUE(destroyFiles(movie, a));
  EXPECT_FALSE(onDisk("a.mkv"));
  EXPECT_TRUE(onDisk("b.mkv"));
  EXPECT_TRUE(exists(movie));

  EXPECT_TRUE(destroyFiles(movie));
  EXPECT_FALSE(onDisk("b.mkv"));
  EXPECT_FALSE(exists(movie)); // gone with its last media
}

TEST_F(MetadataItemDestroyFilesTest, AShowTakesEveryEpisodeFileAndThenItsRows)
{
  const int show = addMetadataItem(section, 2, 0, "Show");
  const int season = addChild(show, 3, 0, 1);
  const int e1 = addChild(season, 4, 1, 1);
  const int e2 = addChild(season, 4, 1, 2);
  addMedia(e1, "Show/S1/e1.mkv");
  addMedia(e2, "Show/S1/e2.mkv");

  EXPECT_TRUE(destroyFiles(show));
  // The folders emptied on the way, Show/S1 and then Show, go as well as the two files.
  EXPECT_FALSE(onDisk("Show"));
  for (int gone : {show, season, e1, e2})
    EXPECT_FALSE(exists(gone)) << gone;
}

TEST_F(MetadataItemDestroyFilesTest, EmptyContainersGoAsRows)
{
  const int show = addMetadataItem(section, 2, 0, "Seasons only");
  const int s1 = addChild(show, 3, 0, 1);
  const int s2 = addChild(show, 3, 0, 2);
  const int bare = addMetadataItem(section, 2, 0, "Nothing at all");

  // With no episodes there is no file that could fail to go, so the call succeeds and the seasons
  // leave with their show.
  EXPECT_TRUE(destroyFiles(show));
  for (int gone : {show, s1, s2})
    EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_TRUE(destroyFiles(bare));
  EXPECT_FALSE(exists(bare));
}

// A season stops at its first episode whose files cannot go, and says so.
TEST_F(MetadataItemDestroyFilesTest, AContainerStopsAtItsFirstFailingLeaf)
{
  const int show = addMetadataItem(section, 2, 0, "Show");
  const int season = addChild(show, 3, 0, 1);
  const int e1 = addChild(season, 4, 1, 1);
  const int e2 = addChild(season, 4, 1, 2);
  addMedia(e1, "e1.mkv");
  addMedia(e2, "e2.mkv");
  // A folder in the place of e1's file is never removed.
  fs::remove(root + "/e1.mkv");
  // Writing below e1.mkv turns that path into a folder with content, while the part row still
  // points to it as if it were the media file.
  writeFile("Lib/e1.mkv/inside.txt");

  EXPECT_FALSE(destroyFiles(season));
  EXPECT_TRUE(onDisk("e1.mkv/inside.txt"));
  // Nothing hinders the removal of e2.mkv itself; it survives because the season gives up at e1,
  // which comes first.
  EXPECT_TRUE(onDisk("e2.mkv"));
  EXPECT_TRUE(exists(e1));
  EXPECT_TRUE(exists(e2));
}

TEST_F(MetadataItemDestroyFilesTest, DisablingProxiesTakesOnlyGeneratedVersions)
{
  const int movie = addMetadataItem(section, 1, 2, "Film");
  const int source = addMedia(movie, "film.mkv");
  const int version = addMedia(movie, "Optimized/film.mp4", ProxyType::Version);
  // The row names 999 as its version, not the id of the version made above, so the check for state
  // 406 shows that the update does not depend on a matching version_media_id.
  run("insert into versioned_metadata_items (metadata_item_id, selected_media_id, version_media_id, state, "
      "media_decision) values (" +
      std::to_string(movie) + ", " + std::to_string(source) + ", 999, 1, 0)");

  EXPECT_TRUE(destroyFiles(movie, -1, true));
  EXPECT_TRUE(onDisk("film.mkv"));
  EXPECT_FALSE(onDisk("Optimized/film.mp4"));
  EXPECT_EQ("0", value("select count(*) from media_items where id=" + std::to_string(version)));
  EXPECT_TRUE(exists(movie));
  EXPECT_EQ("406", value("select state from versioned_metadata_items where version_media_id=999"));
}

TEST_F(MetadataItemDestroyFilesTest, OtherTypesAndMissingItems)
{
  // An item without media has no file to delete, and that counts as success; a null item is
  // answered with false.
  EXPECT_TRUE(destroyFiles(addMetadataItem(section, 15, 0, "Playlist")));
  EXPECT_FALSE(MetadataItem::DestroyFiles(db, MetadataItemPtr(), -1, false));
}
