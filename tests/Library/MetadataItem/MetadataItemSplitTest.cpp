// Splitting movies and shows into several items, and saving an item with its
// tags and media tree, with change stamps from the stand-in server.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "tests/Library/MediaScanFixture.h"
#include "tests/support/StandInServerFixture.h"

using zarn_test::HasLogLine;

namespace
{
// Builds small libraries of items, media items and parts with real files on disk, splits them and
// looks at the rows that result. A split gives the items new ids while the media items keep
// theirs, so the tests find a new item through the media item it owns. The split is first run as a
// trial in some tests, which must report its result and write nothing.
class MetadataItemSplitTest : public zarn_test::MediaScanTest
{
protected:
  // A media item of the item with one part at root/relPath (written to disk).
  int addMedia(int item, int section, int location, const std::string& root, const std::string& relPath,
               int proxyType = -1)
  {
    // writeFile wants a path relative to the disk directory, so its length and one slash are cut
    // from root: with the disk at /d, /d/Films becomes Films. The root must therefore lie below
    // the disk directory.
    writeFile(root.substr(disk.path().size() + 1) + "/" + relPath);
    int media = addMediaItem(item, section, location, "", 0, proxyType);
    addPart(media, section, root, relPath);
    return media;
  }

  void setParent(int id, int parent)
  {
    run("update metadata_items set parent_id=" + std::to_string(parent) + " where id=" + std::to_string(id));
  }

  std::string column(const std::string& column, int id)
  {
    // The name goes into the select as it is. For an id without a row the result is "none", which
    // the tests use to show that an item is gone.
    return value("select " + column + " from metadata_items where id=" + std::to_string(id));
  }
  std::string owner(int media)
  {
    return value("select metadata_item_id from media_items where id=" + std::to_string(media));
  }
  // Counts items of all types, seasons and episodes included.
  int items() { return count("metadata_items"); }

  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemSplitTest, AMovieSplitGivesEachFurtherMediaItemAMovieAndVersionsFollowTheirSource)
{
  const int section = addSection(1);
  const std::string root = disk.file("Films");
  const int location = addLocation(section, root);
  const int movie = addMetadataItem(section, 1, 3, "Film");
  // Two source files and a version of each, marked by the proxy type 42. The versions are made in
  // reverse order, so that following the order of the rows would assign them wrongly.
  const int a = addMedia(movie, section, location, root, "a.mkv");
  const int b = addMedia(movie, section, location, root, "b.mkv");
  const int version = addMedia(movie, section, location, root, "Optimized/b.mp4", 42);
  const int versionOfA = addMedia(movie, section, location, root, "Optimized/a.mp4", 42);
  // Each pair names the source first and then the version made from it.
  for (const auto& link : {std::make_pair(b, version), std::make_pair(a, versionOfA)})
    run("insert into versioned_metadata_items (metadata_item_id, selected_media_id, version_media_id) values (" +
        std::to_string(movie) + ", " + std::to_string(link.first) + ", " + std::to_string(link.second) + ")");
  run("insert into tags (id, tag, tag_type) values (900, 'Drama', 1)");
  run("insert into taggings (metadata_item_id, tag_id) values (" + std::to_string(movie) + ", 900)");
  run("update library_sections set agent='vud.udozadi.dorevu.reve' where id=" + std::to_string(section));

  std::vector<std::string> paths;
  MetadataItemPtr item = MetadataItem::FindWithFullData(db, movie, 1);
  // With the third argument false nothing is written. The result 4 is the number of media items,
  // versions included, and not the number of movies that come out.
  EXPECT_EQ(4, item->split(db, paths, false, false));
  EXPECT_EQ(1, items());

  // Drops the earlier notices, so that the states read below belong to the split.
  notifications.take();
  EXPECT_EQ(4, item->split(db, paths, true, false));
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(std::to_string(movie), owner(a));
  // The id of the new movie is not returned; the media item b leads to it.
  const std::string newMovie = owner(b);
  ASSERT_NE(std::to_string(movie), newMovie);
  EXPECT_EQ(newMovie, owner(version));
  EXPECT_EQ(std::to_string(movie), owner(versionOfA)); // its source stayed
  // One source and its version on each side: the four media items are divided two and two, and the
  // old movie's count must be brought down.
  EXPECT_EQ("2", column("media_item_count", movie));
  EXPECT_EQ("2", value("select media_item_count from metadata_items where id=" + newMovie));
  EXPECT_EQ("Film", value("select title from metadata_items where id=" + newMovie));
  // In a section of the personal-media agent the copy gets a guid of its own.
  EXPECT_EQ("local://" + newMovie, value("select guid from metadata_items where id=" + newMovie));
  EXPECT_EQ("1", value("select count(*) from taggings where tag_id=900 and metadata_item_id=" + newMovie));
  const std::vector<std::string> states = stateChanges();
  // Guards the step back by three from the end below.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{"1", "3", "5 idle"}),
            std::vector<std::string>(states.end() - 3, states.end()));
}

TEST_F(MetadataItemSplitTest, AMovieWithOneMediaItemStaysWhole)
{
  const int section = addSection(1);
  const std::string root = disk.file("Films");
  const int location = addLocation(section, root);
  const int movie = addMetadataItem(section, 1, 1, "Film");
  addMedia(movie, section, location, root, "a.mkv");

  std::vector<std::string> paths;
  MetadataItemPtr item = MetadataItem::FindWithFullData(db, movie, 1);
  notifications.take();
  EXPECT_EQ(1, item->split(db, paths, true, false));
  EXPECT_EQ(1, items());
  // The state "1" of the split above is absent, because no item was created.
  EXPECT_EQ((std::vector<std::string>{"3", "5 idle"}), stateChanges());
}

TEST_F(MetadataItemSplitTest, OnlyMoviesShowsAndArtistsSplit)
{
  const int section = addSection(8);
  std::vector<std::string> paths;
  // These types return 0 even with both flags set.
  for (int type : {3, 4, 9, 10})
  {
    MetadataItemPtr item = MetadataItem::Find(db, addMetadataItem(section, type, 0, "X"));
    EXPECT_EQ(0, item->split(db, paths, true, true)) << type;
  }
  // An artist goes through the show's split: without files, no folders.
  MetadataItemPtr artist = MetadataItem::Find(db, addMetadataItem(section, 8, 0, "Band"));
  EXPECT_EQ(0, artist->split(db, paths, true, false));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "There were 0 top-level paths for Band."));
}

namespace
{
// A show whose season 1 holds episode 1 under "Show A" and episode 2 under
// "Show B" of one location.
class ShowSplitTest : public MetadataItemSplitTest
{
protected:
  // Builds show, season and two episodes, four items in all. The files of the one season lie in
  // two top-level folders, which is what the split goes by.
  void SetUp() override
  {
    section = addSection(2);
    root = disk.file("TV");
    location = addLocation(section, root);
    show = addMetadataItem(section, 2, 0, "Show");
    season = addMetadataItem(section, 3, 0, "", 1);
    setParent(season, show);
    e1 = addMetadataItem(section, 4, 1, "One", 1);
    e2 = addMetadataItem(section, 4, 1, "Two", 2);
    setParent(e1, season);
    setParent(e2, season);
    m1 = addMedia(e1, section, location, root, "Show A/Season 1/e1.mkv");
    m2 = addMedia(e2, section, location, root, "Show B/Season 1/e2.mkv");
  }

  // The show above a media item's episode.
  std::string showOf(int media)
  {
    // Climbs from the media item to its episode, its season and that season's parent. The joins
    // are inner ones, so a missing episode or season gives no row.
    return value("select seasons.parent_id from media_items join metadata_items as episodes on "
                 "episodes.id=media_items.metadata_item_id join metadata_items as seasons on "
                 "seasons.id=episodes.parent_id where media_items.id=" +
                 std::to_string(media));
  }

  int section = -1, location = -1, show = -1, season = -1, e1 = -1, e2 = -1, m1 = -1, m2 = -1;
  std::string root;
};
} // namespace

TEST_F(ShowSplitTest, OneNewShowPerTopLevelFolder)
{
  std::vector<std::string> paths;
  MetadataItemPtr item = MetadataItem::Find(db, show);
  // The trial run gives the full folder paths in paths, while the real split below gives the bare
  // folder names.
  EXPECT_EQ(2, item->split(db, paths, false, true));
  EXPECT_EQ((std::vector<std::string>{root + "/Show A", root + "/Show B"}), paths);
  EXPECT_EQ(4, items());

  paths.clear();
  EXPECT_EQ(2, item->split(db, paths, true, false));
  EXPECT_EQ((std::vector<std::string>{"Show A", "Show B"}), paths);
  // The old items are replaced and not reused: both new shows have new ids, and the old tree is
  // deleted.
  for (int gone : {show, season, e1, e2})
    EXPECT_EQ("none", column("id", gone)) << gone;
  const std::string showA = showOf(m1);
  const std::string showB = showOf(m2);
  EXPECT_NE(showA, showB);
  for (const std::string& newShow : {showA, showB})
  {
    EXPECT_EQ("Show", value("select title from metadata_items where id=" + newShow));
    EXPECT_EQ("1", value("select count(*) from metadata_items where parent_id=" + newShow));
  }
  // Two trees of show, season and episode: 2 x 3 = 6.
  EXPECT_EQ(6, items());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "There were 2 top-level paths for Show."));
}

// Files lying directly in a location root belong to no folder: their episode
// and season must stay reachable, so the old show is kept for them.
TEST_F(ShowSplitTest, AShowSplitKeepsEpisodesWithFilesInTheLocationRoot)
{
  // A third episode in the same season, whose file has no folder between it and the location root.
  const int e3 = addMetadataItem(section, 4, 1, "Three", 3);
  setParent(e3, season);
  const int m3 = addMedia(e3, section, location, root, "e3.mkv");

  std::vector<std::string> paths;
  // Still 2, because the file in the root adds no top-level folder.
  EXPECT_EQ(2, MetadataItem::Find(db, show)->split(db, paths, true, false));
  EXPECT_EQ(std::to_string(show), showOf(m3));
  EXPECT_EQ(std::to_string(season), column("parent_id", e3));
  // The episodes with a folder move to new shows as before; the old season remains for the third
  // alone.
  EXPECT_NE(std::to_string(show), showOf(m1));
  EXPECT_EQ("none", column("id", e1));
}

TEST_F(ShowSplitTest, AFailedShowSplitChangesNothing)
{
  // Refusing the deletion of the old items makes the split fail partway, so there is something to
  // roll back.
  run("create trigger refuse_delete before delete on metadata_items begin select raise(abort, 'kept'); end");
  std::vector<std::string> paths;
  EXPECT_THROW(MetadataItem::Find(db, show)->split(db, paths, true, false), std::exception);
  run("drop trigger refuse_delete");
  // No new item is left over and the media item is back with its old episode.
  EXPECT_EQ(4, items());
  EXPECT_EQ(std::to_string(e1), owner(m1));
  EXPECT_FALSE(Database::IsInsideTransaction());
}

TEST_F(MetadataItemSplitTest, SaveTreeStoresTheItemItsTagsAndItsMediaTree)
{
  const int section = addSection(1);
  MetadataItem item(section, METADATA_MOVIE);
  item.title = "Built";
  TagPtr genre = std::make_shared<Tag>("Drama");
  // The type matches the key of the list the tag is put into below.
  genre->tagType = 1;
  item.tags[1].push_back(genre);
  // The whole tree is built in memory and has no ids yet; the save has to store parents before
  // children, because a child's row carries the id of its parent.
  MediaItemPtr media = std::make_shared<MediaItem>(std::make_shared<MediaPart>("a.mkv", "/x/a.mkv"));
  media->container = "mkv";
  media->mediaParts[0]->mediaStreams.push_back(std::make_shared<MediaStream>());
  item.mediaItems.push_back(media);

  item.saveTree(db, false);
  ASSERT_GT(item.id, 0);
  // The genre is stored twice: as a text in the item's own row and as a tagging.
  EXPECT_EQ("Drama", column("tags_genre", item.id));
  EXPECT_EQ("1", value("select count(*) from taggings where metadata_item_id=" + std::to_string(item.id)));
  EXPECT_EQ(std::to_string(item.id), owner(media->id));
  // The section was set on the item alone and is handed down to the media item.
  EXPECT_EQ(std::to_string(section),
            value("select library_section_id from media_items where id=" + std::to_string(media->id)));
  const int part = media->mediaParts[0]->id;
  EXPECT_EQ(std::to_string(media->id),
            value("select media_item_id from media_parts where id=" + std::to_string(part)));
  EXPECT_EQ(std::to_string(part),
            value("select media_part_id from media_streams where media_item_id=" + std::to_string(media->id)));

  // Only what has no id yet is written with onlyNew.
  media->container = "avi";
  MediaItemPtr second = std::make_shared<MediaItem>();
  second->container = "mp4";
  item.mediaItems.push_back(second);
  // The media item saved before has an id and is skipped, so its change to "avi" stays in memory;
  // the second one has none and is inserted.
  item.saveTree(db, true);
  EXPECT_EQ("mkv", value("select container from media_items where id=" + std::to_string(media->id)));
  ASSERT_GT(second->id, 0);
  EXPECT_EQ(std::to_string(item.id), owner(second->id));
}
