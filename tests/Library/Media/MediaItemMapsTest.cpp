// The maps of stored media in a scan's scope (section, location, folder
// subtree) and the search of a folder tree for the item its media belong to.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Dir.h"
#include "Library/Records/SectionLocation.h"
#include "tests/Library/MediaScanFixture.h"

using zarn_test::MediaScanTest;

namespace
{
// A std::map is walked in ascending key order, so the tests can compare with a plain list. They
// name the ids in order of creation, which relies on later rows getting higher ids.
std::vector<int> Keys(const std::map<int, bool>& map)
{
  std::vector<int> keys;
  for (const auto& entry : map)
    keys.push_back(entry.first);
  return keys;
}

// Two locations share one section, so the same relative folder can hold media in both. That lets
// the tests check that a map of one location doesn't pick up media of the other.
class MediaItemMapsTest : public MediaScanTest
{
protected:
  void SetUp() override
  {
    section = addSection(2);
    root1 = disk.file("One");
    root2 = disk.file("Two");
    location1 = addLocation(section, root1);
    location2 = addLocation(section, root2);
  }

  // A media item of a new episode with one part at root/relPath.
  int addFile(int location, const std::string& root, const std::string& relPath, int metadataItem = -1)
  {
    // writeFile wants a path relative to the test disk, so the disk's path and the slash after it
    // are cut off root, which leaves One or Two. The seed letter runs from a to t and repeats
    // after twenty files.
    writeFile(root.substr(disk.path().size() + 1) + "/" + relPath, 100, static_cast<char>('a' + seed++ % 20));
    // Without a given metadata item, each file gets a new episode of its own.
    if (metadataItem == -1)
      metadataItem = addMetadataItem(section, 4);
    int media = addMediaItem(metadataItem, section, location);
    addPart(media, section, root, relPath);
    return media;
  }

  int dirId(const std::string& path)
  {
    // The result is used without a check, so a file must have been added in that folder first.
    return Dir::FindByPathAndParent(db, section, -1, path)->id;
  }

  int section = -1;
  int location1 = -1;
  int location2 = -1;
  std::string root1;
  std::string root2;
  int seed = 0;
};
} // namespace

TEST_F(MediaItemMapsTest, SectionAndLocationMapsHoldEveryItemMarkedDeletedOrNot)
{
  int a = addFile(location1, root1, "A/a.mkv");
  int b = addFile(location2, root2, "b.mkv");
  run("update media_items set deleted_at='2020-01-01 00:00:00' where id=" + std::to_string(b));
  // This item names a section that isn't the one under test, so it must not appear in that
  // section's map.
  int elsewhere = addMediaItem(addMetadataItem(addSection(1), 1), section + 1000, -1);

  EXPECT_EQ((std::vector<int>{a, b}), Keys(MediaItem::BuildSectionMap(db, section)));
  EXPECT_EQ((std::vector<int>{a}), Keys(MediaItem::BuildLocationMap(db, location1)));
  EXPECT_EQ((std::vector<int>{b}), Keys(MediaItem::BuildLocationMap(db, location2)));
  EXPECT_TRUE(MediaItem::BuildSectionMap(db, section + 500).empty());
  EXPECT_EQ(0u, MediaItem::BuildSectionMap(db, section).count(elsewhere));
}

// The scope is a folder and what lies below it, within one location. C and top.mkv lie outside the
// folder, while the files below Two lie in the other location although they share the relative
// path A.
TEST_F(MediaItemMapsTest, AFolderScanMarksTheFolderAndBelowOfItsLocationOnly)
{
  int inA = addFile(location1, root1, "A/x.mkv");
  int inB = addFile(location1, root1, "A/B/y.mkv");
  addFile(location1, root1, "C/z.mkv");
  addFile(location1, root1, "top.mkv");
  addFile(location2, root2, "A/w.mkv");
  // A folder below A whose only media lie in the other location.
  addFile(location2, root2, "A/D/v.mkv");

  DirPtr rootDir = Dir::FindAllInSection(db, section, "parent_directory_id is null").front();
  std::map<int, bool> mediaItems;
  std::map<int, bool> directories;
  // Both passes fill the same maps. The path lies below One, so the pass for the second location
  // must add nothing, neither w.mkv nor the folder A/D.
  for (int location : {location1, location2})
    MediaItem::BuildSectionMap(db, SectionLocation::Find(db, location), rootDir, root1 + "/A", mediaItems,
                               directories, false);

  EXPECT_EQ((std::vector<int>{inA, inB}), Keys(mediaItems));
  EXPECT_EQ((std::vector<int>{dirId("A"), dirId("A/B")}), Keys(directories));
}

TEST_F(MediaItemMapsTest, AFolderScanOfTheRootTakesTheWholeLocation)
{
  int top = addFile(location1, root1, "top.mkv");
  int deep = addFile(location1, root1, "A/B/y.mkv");
  DirPtr rootDir = Dir::FindAllInSection(db, section, "parent_directory_id is null").front();
  std::map<int, bool> mediaItems;
  std::map<int, bool> directories;
  // Here the scanned path is the location's root itself, so the file lying directly in it counts
  // as well.
  MediaItem::BuildSectionMap(db, SectionLocation::Find(db, location1), rootDir, root1, mediaItems, directories,
                             false);
  EXPECT_EQ((std::vector<int>{top, deep}), Keys(mediaItems));
  // Two folders hold media directly: the root and A/B. A has only a subfolder.
  EXPECT_EQ(2u, directories.size());

  // No folder row: nothing to add.
  MediaItem::BuildSectionMap(db, SectionLocation::Find(db, location1), DirPtr(), root1, mediaItems, directories,
                             false);
  // The maps are added to and never cleared, so the two entries from the first call remain.
  EXPECT_EQ(2u, mediaItems.size());
}

// With A placed below A/B, each folder is the other's descendant. A walk that doesn't remember the
// folders it has visited would never end.
TEST_F(MediaItemMapsTest, AFolderTableWhoseParentsFormALoopIsWalkedOnce)
{
  int inA = addFile(location1, root1, "A/x.mkv");
  int a = dirId("A");
  int b = addFile(location1, root1, "A/B/y.mkv");
  // The row for A/B exists only once y.mkv has been added, so the loop can't be closed any
  // earlier.
  run("update directories set parent_directory_id=" + std::to_string(dirId("A/B")) + " where id=" + std::to_string(a));

  std::map<int, bool> mediaItems;
  std::map<int, bool> directories;
  MediaItem::BuildSectionMap(db, SectionLocation::Find(db, location1), Dir::Find(db, a), root1 + "/A", mediaItems,
                             directories, false);
  EXPECT_EQ((std::vector<int>{inA, b}), Keys(mediaItems));
  // The search for an item of type 2 goes down the same loop. It has to end as well, and finds
  // nothing because these episodes have no show.
  EXPECT_FALSE(searchDescendents(db, Dir::Find(db, a), 2));
}

// The new file and e1.mkv share only the top folder Show. The search goes down from there to the
// stored episode and then climbs its parents, from episode to season to show.
TEST_F(MediaItemMapsTest, FindSiblingAncestorFindsTheShowOfAnotherEpisodeInTheSameTopFolder)
{
  int show = addMetadataItem(section, 2, 0, "Show");
  int season = addMetadataItem(section, 3, 0);
  int episode = addMetadataItem(section, 4, 1);
  run("update metadata_items set parent_id=" + std::to_string(show) + " where id=" + std::to_string(season));
  run("update metadata_items set parent_id=" + std::to_string(season) + " where id=" + std::to_string(episode));
  addFile(location1, root1, "Show/Season 1/e1.mkv", episode);
  // A rooted item of another type does not stop the search.
  addFile(location1, root1, "Show/Extras/clip.mkv", addMetadataItem(section, 12));

  // The new episode is never stored. Its section, its location and the path of its part are all
  // the search has to go on.
  auto newEpisode = std::make_shared<MediaItem>();
  newEpisode->librarySectionId = section;
  newEpisode->sectionLocationId = location1;
  newEpisode->mediaParts.push_back(std::make_shared<MediaPart>("Show/Season 2/e9.mkv", root1 + "/Show/Season 2/e9.mkv"));

  MetadataItemPtr found = newEpisode->findSiblingAncestor(db, 4, 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(show, found->id);

  // A file directly in the root, or outside the location, names no folder of it.
  for (const std::string& file : {root1 + "/e9.mkv", std::string("/elsewhere/e9.mkv"), root1, std::string("")})
  {
    newEpisode->mediaParts.front()->file = file;
    EXPECT_FALSE(newEpisode->findSiblingAncestor(db, 4, 2)) << file;
  }
  // Without a part there is no path to take a folder from.
  newEpisode->mediaParts.clear();
  EXPECT_FALSE(newEpisode->findSiblingAncestor(db, 4, 2));
}
