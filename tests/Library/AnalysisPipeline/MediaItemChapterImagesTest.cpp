// Chapter images: drawn at each chapter's start + 2 s into the first part's
// bundle, one file per chapter in index order, and the chapter's address.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Library/Media/MediaPart.h"
#include "Library/Records/Tagging.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;

namespace
{
class MediaItemChapterImagesTest : public zarn_test::MediaLibraryTest
{
protected:
  MediaItemChapterImagesTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path()) {}

  // Movie 5 with media item 7 of one 4 s part; chapters (index, start in
  // ms) stored in the order given.
  MediaItemPtr movie(int type, const std::vector<std::pair<int, int>>& chapters)
  {
    std::string file = zarn_test::MediaFixtures::Get().path("bench-720p.mp4");
    run("insert into metadata_items (id, library_section_id, metadata_type, title) values (5, 1, " +
        std::to_string(type) + ", 'M')");
    run("insert into media_items (id, library_section_id, metadata_item_id) values (7, 1, 5)");
    run("insert into media_parts (id, media_item_id, file, hash, size, duration) values (3, 7, '" + file +
        "', 'abcdef', 1, 4000)");
    run("insert into tags (id, tag, tag_type) values (90, '', 9)");
    for (const auto& c : chapters)
      run("insert into taggings (metadata_item_id, tag_id, \"index\", time_offset) values (5, 90, " +
          std::to_string(c.first) + ", " + std::to_string(c.second) + ")");
    return MediaItem::Find(db, 7);
  }

  std::string thumb(int index)
  {
    return value("select thumb_url from taggings where \"index\"=" + std::to_string(index));
  }

  zarn_test::TempDir dir;
  zarn_test::ScopedEnv support;
};
} // namespace

// Chapters came back in storage order while files were numbered by position
// and addresses by index: an image could be served for the wrong chapter.
TEST_F(MediaItemChapterImagesTest, ChaptersAreLoadedOrderedByTheirIndexSoEachImageMatchesItsAddress)
{
  MediaItemPtr media = movie(1, {{3, 2500}, {2, 1000}, {1, 0}});
  media->extractChapterThumbnails(db, false);

  EXPECT_TRUE(fs::exists(media->computeChapterPath(1)));
  EXPECT_TRUE(fs::exists(media->computeChapterPath(2)));
  EXPECT_FALSE(fs::exists(media->computeChapterPath(3))); // 4.5 s lies past the end
  EXPECT_EQ("/library/media/7/chapterImages/1", thumb(1));
  EXPECT_EQ("/library/media/7/chapterImages/2", thumb(2));
  EXPECT_EQ("", thumb(3));
  EXPECT_NE(std::string::npos, value("select extra_data from taggings where \"index\"=3").find("chapterImageSeekFailure"));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_WARNING, "Could not find the placement within media 7:"));
  // The failed chapter is marked, so nothing more is needed.
  EXPECT_FALSE(media->needsChapterThumbnails(db));

  // Present files are not drawn again; every chapter gets its address again.
  fs::remove(media->computeChapterPath(2));
  run("update taggings set thumb_url='' where \"index\"=1");
  media->updateChapterThumbnailUrls(db);
  EXPECT_EQ("/library/media/7/chapterImages/1", thumb(1));
  EXPECT_EQ("", thumb(2));
  EXPECT_TRUE(media->needsChapterThumbnails(db));
}

TEST_F(MediaItemChapterImagesTest, OnlyMoviesEpisodesAndClipsWithChaptersGetImages)
{
  MediaItemPtr media = movie(10, {{1, 0}});
  media->extractChapterThumbnails(db, true);
  EXPECT_EQ("NULL", thumb(1)); // never touched
  fs::path chapters = media->computeChapterPath(1).parent_path();
  EXPECT_FALSE(fs::exists(chapters));

  run("update metadata_items set metadata_type=1");
  run("delete from taggings");
  media->extractChapterThumbnails(db, true);
  EXPECT_FALSE(fs::exists(chapters));

  // Without a hash there is no bundle: nothing is drawn anywhere.
  MediaItem bare;
  bare.mediaParts.push_back(std::make_shared<MediaPart>("", "/nowhere/a.mkv"));
  EXPECT_TRUE(bare.computeChapterPath(1).empty());
}
