// Photos and clips filed in the albums of their folders; album covers.
#include <gtest/gtest.h>

#include <string>

#include "Library/MetadataTypes/Clip.h"
#include "Library/MetadataTypes/Photo.h"
#include "Library/MetadataTypes/PhotoAlbum.h"
#include "tests/Library/ScannedMediaFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
class PhotoAlbumTest : public zarn_test::ScannedMediaTest
{
protected:
  MetadataItemPtr photo(const std::string& path, int location = 13, int type = METADATA_PHOTO)
  {
    return file(type, Media(13, path, location), {{"name", path}});
  }

  // The item-state notices sent so far.
  std::vector<std::string> stateNotices()
  {
    std::vector<std::string> states;
    for (const std::string& notice : notices())
      if (notice.rfind("/:/metadata/notify/changeItemState", 0) == 0)
        states.push_back(notice);
    return states;
  }

  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from metadata_items where id=" + std::to_string(id));
  }
};
} // namespace

TEST_F(PhotoAlbumTest, FoldersBecomeAlbumsAndPhotosTheirChildren)
{
  MetadataItemPtr a = photo("2019/Trip/a.jpg");
  ASSERT_TRUE(a);
  EXPECT_EQ("Trip", column(a->parentId, "title"));
  EXPECT_EQ("14", column(a->parentId, "metadata_type"));
  const std::string year = column(a->parentId, "parent_id");
  EXPECT_EQ("2019", value("select title from metadata_items where id=" + year));
  EXPECT_EQ("NULL", value("select parent_id from metadata_items where id=" + year));

  MetadataItemPtr b = photo("2019/Trip/b.jpg");
  EXPECT_EQ(a->parentId, b->parentId);
  EXPECT_EQ(2, count("metadata_items where metadata_type=14"));

  // A photo in a root folder itself has no album.
  MetadataItemPtr loose = photo("loose.jpg");
  EXPECT_EQ("NULL", column(loose->id, "parent_id"));

  // A clip is filed like a photo.
  MetadataItemPtr clip = photo("2019/Trip/movie.mp4", 13, METADATA_CLIP);
  ASSERT_TRUE(std::dynamic_pointer_cast<Clip>(clip));
  EXPECT_EQ("12", column(clip->id, "metadata_type"));
  EXPECT_EQ(a->parentId, clip->parentId);
}

TEST_F(PhotoAlbumTest, SameNamedFoldersBelowTwoRootsShareAlbums)
{
  MetadataItemPtr first = photo("2019/Trip/a.jpg", 13);
  MetadataItemPtr second = photo("2019/Trip/z.jpg", 14);
  EXPECT_EQ(first->parentId, second->parentId);
  EXPECT_EQ(2, count("metadata_items where metadata_type=14"));
  // Albums are told apart by their parent: Trip below another year is another album.
  MetadataItemPtr third = photo("2020/Trip/a.jpg", 14);
  EXPECT_NE(first->parentId, third->parentId);
}

TEST_F(PhotoAlbumTest, BrokenCoversAreClearedAndEmptyOnesDrawn)
{
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, title, user_thumb_url, "
      "user_art_url) values (1, 13, 14, null, 'Gone', 'id://999/thumb', 'id://2/thumb'), "
      "(2, 13, 13, 1, 'p', 'thumb.jpg', ''), (3, 13, 14, null, 'Bad', 'id://abc/thumb', 'id:/'), "
      "(4, 13, 14, null, 'Empty', '', ''), (5, 13, 12, 4, 'no thumb', '', '')");
  PhotoAlbum::RepairBrokenCovers(db, 13);
  EXPECT_EQ("", column(1, "user_thumb_url"));
  EXPECT_EQ("id://2/thumb", column(1, "user_art_url"));
  // A reference whose id is no number names no item either.
  EXPECT_EQ("", column(3, "user_thumb_url"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Clearing the malformed cover reference 'id://abc/thumb' of album 3."));

  notices();
  PhotoAlbum::SetRandomCover(db, MetadataItem::Find(db, 1));
  EXPECT_EQ("id://2/thumb", column(1, "user_thumb_url"));
  EXPECT_EQ("id://2/thumb", column(1, "user_art_url"));
  EXPECT_EQ(std::vector<std::string>{"/:/metadata/notify/changeItemState?librarySectionID=13&metadataItemID=1&"
                                     "metadataType=14&state=5"},
            stateNotices());

  // Nothing below with a thumbnail: nothing set, saved or sent.
  PhotoAlbum::SetRandomCover(db, MetadataItem::Find(db, 4));
  EXPECT_EQ("", column(4, "user_thumb_url"));
  EXPECT_TRUE(stateNotices().empty());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Setting a random cover for album 4."));
}

TEST_F(PhotoAlbumTest, FindAndCreate)
{
  EXPECT_FALSE(PhotoAlbum::Find(db, 13, "Trip", -1));
  MetadataItemPtr top = PhotoAlbum::FindOrCreate(db, 13, "Trip", -1);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->id, PhotoAlbum::Find(db, 13, "Trip", -1)->id);
  EXPECT_FALSE(PhotoAlbum::Find(db, 13, "trip", -1)); // exact titles only
  EXPECT_FALSE(PhotoAlbum::Find(db, 1, "Trip", -1));
  MetadataItemPtr below = PhotoAlbum::FindOrCreate(db, 13, "Trip", top->id);
  EXPECT_NE(top->id, below->id);
  EXPECT_EQ(below->id, PhotoAlbum::FindOrCreate(db, 13, "Trip", top->id)->id);

  PhotoAlbum made(13, 7, "Name");
  EXPECT_EQ(METADATA_PHOTO_ALBUM, made.metadataType);
  EXPECT_EQ(7, made.parentId);
  EXPECT_EQ("Name", made.title);
}

// A photo belongs in the album chain its folder names, level by level, and
// nowhere else: the check that finds a photo left in the album of a folder
// it was moved out of. Each case names the folder asked about and what the
// photo filed in 2019/Trip is to it.
TEST_F(PhotoAlbumTest, AnAlbumFilesTheFolderItsChainNames)
{
  MetadataItemPtr trip = photo("2019/Trip/a.jpg");
  MetadataItemPtr loose = photo("loose.jpg");
  MetadataItemPtr empty = photo("A//B/c.jpg");
  const int tripAlbum = trip->parentId;
  const int yearAlbum = std::stoi(column(tripAlbum, "parent_id"));
  const struct
  {
    int album;
    const char* folder;
    bool files;
  } cases[] = {
    {tripAlbum, "2019/Trip", true},
    {tripAlbum, "2021/Trip", false},   // the folder moved to another year
    {tripAlbum, "2019/Trip/Day", false}, // the photo filed above its folder
    {tripAlbum, "Trip", false},        // below its folder
    {tripAlbum, "", false},            // in a root folder, which has no album
    {yearAlbum, "2019", true},
    {yearAlbum, "2019/Trip", false},
    {-1, "", true},                    // a photo of a root folder, filed without one
    {-1, "2019", false},
    {empty->parentId, "A//B", true},   // an empty component is a level of its own
    {empty->parentId, "A/B", false},
    {loose->id, "2019", true},         // not an album: nothing to say
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.files, PhotoAlbum::FilesFolder(db, c.album, c.folder)) << c.album << " for '" << c.folder << "'";

  // A title the user fixed stands for its folder's name; one that is merely
  // different does not.
  run("update metadata_items set title='Kites!' where id=" + std::to_string(tripAlbum));
  EXPECT_FALSE(PhotoAlbum::FilesFolder(db, tripAlbum, "2019/Trip"));
  run("update metadata_items set user_fields='lockedFields=1' where id=" + std::to_string(tripAlbum));
  EXPECT_TRUE(PhotoAlbum::FilesFolder(db, tripAlbum, "2019/Trip"));
  EXPECT_FALSE(PhotoAlbum::FilesFolder(db, tripAlbum, "2021/Trip"));
  // An album that is gone files nothing.
  EXPECT_FALSE(PhotoAlbum::FilesFolder(db, 99999, "2019"));

  // The items of a folder's row: one filed elsewhere is enough to say no.
  const int folder = trip->currentMediaItem->mediaParts.front()->directoryId;
  EXPECT_TRUE(PhotoAlbum::FilesFolderItems(db, folder, "2019/Trip"));
  MetadataItemPtr other = photo("2020/Trip/b.jpg");
  run("update media_parts set directory_id=" + std::to_string(folder) + " where id=" +
      std::to_string(other->currentMediaItem->mediaParts.front()->id));
  EXPECT_FALSE(PhotoAlbum::FilesFolderItems(db, folder, "2019/Trip"));
}

TEST(PhotoAlbumUrlTest, ParseUrlToId)
{
  EXPECT_EQ(42, PhotoAlbum::ParseUrlToId("id://42/thumb"));
  EXPECT_EQ(-1, PhotoAlbum::ParseUrlToId("id://42"));
  EXPECT_EQ(-1, PhotoAlbum::ParseUrlToId("id:/"));
  EXPECT_THROW(PhotoAlbum::ParseUrlToId("id://4x/thumb"), std::exception);
}
