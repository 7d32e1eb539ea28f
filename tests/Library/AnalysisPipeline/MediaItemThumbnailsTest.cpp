// Preview images of media items: placements across parts, positions by size
// and by time, darkness retries, and the thumb and art files and addresses.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <cmath>

#include <boost/filesystem.hpp>

#include "Library/Analysis/MediaInspector.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::MediaLibraryTest;
using zarn_test::ScopedEnv;
using zarn_test::StandInServer;
using zarn_test::TempDir;

namespace
{
typedef std::vector<std::pair<size_t, int>> Placements;

MediaPartPtr Part(int64_t size, int duration)
{
  auto part = std::make_shared<MediaPart>("", "/m/x.mkv");
  part->size = size;
  part->duration = duration;
  return part;
}

// Brightness per call, recording the positions asked for.
class DarkInspector : public MediaInspector
{
public:
  explicit DarkInspector(std::vector<int> results) : m_results(std::move(results)) {}
  bool inspect(MediaAnalysisPart&) override { return true; }
  bool inspectWithHints(MediaAnalysisPart&, std::map<std::string, std::string>&) override { return true; }
  int extractFrame(const std::string&, double seekPercent, int, int, bool, bool, int) override
  {
    percents.push_back(seekPercent);
    return m_results[std::min(percents.size(), m_results.size()) - 1];
  }
  std::vector<double> percents;

private:
  std::vector<int> m_results;
};

class MediaItemThumbnailsTest : public MediaLibraryTest
{
protected:
  MediaItemThumbnailsTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path()) {}

  MediaItemPtr addItem(int type, const std::string& file, const std::string& hash)
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, title) values (1, 1, " +
        std::to_string(type) + ", 'T')");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (1, 1, 1)");
    run("insert into media_parts (id, media_item_id, file, hash, size) values (1, 1, '" + file + "', '" + hash +
        "', 1000)");
    return MediaItem::Find(db, 1);
  }

  TempDir dir;
  ScopedEnv support;
  StandInServer server;
};
} // namespace

TEST(MediaItemPlacementTest, SpreadPlacementsCountWholeParts)
{
  EXPECT_EQ((Placements{{0, 50}}), MediaItem::ComputeThumbnails(1, 1, 0));
  EXPECT_EQ((Placements{{0, 25}, {0, 50}, {0, 75}}), MediaItem::ComputeThumbnails(3, 1, 0));
  EXPECT_EQ((Placements{{1, 0}}), MediaItem::ComputeThumbnails(1, 2, 0));
  EXPECT_EQ((Placements{{0, 50}, {1, 0}, {1, 50}}), MediaItem::ComputeThumbnails(3, 2, 0));
  EXPECT_EQ((Placements{{0, 75}}), MediaItem::ComputeThumbnails(1, 1, 50));
  for (int offset : {100, 150, -500})
    for (const auto& p : MediaItem::ComputeThumbnails(3, 2, offset))
    {
      EXPECT_LT(p.first, 2u);
      EXPECT_LT(p.second, 100);
      EXPECT_GE(p.second, 0);
    }
}

TEST(MediaItemPlacementTest, PositionsBySizeAndByTime)
{
  EXPECT_TRUE(IsValidPercentage(0));
  EXPECT_TRUE(IsValidPercentage(100));
  EXPECT_FALSE(IsValidPercentage(-1));
  EXPECT_FALSE(IsValidPercentage(150));
  EXPECT_FALSE(IsValidPercentage(std::nan("")));

  MediaItem item;
  item.mediaParts = {Part(1000, 60000), Part(3000, 30000)};
  double partPercent = -1, second = -1;
  EXPECT_EQ(item.mediaParts[1], item.getPartForPercentage(50, partPercent));
  EXPECT_NEAR(33.33, partPercent, 0.01);
  EXPECT_EQ(item.mediaParts[0], item.getPartForPercentage(0, partPercent));
  EXPECT_EQ(0, partPercent);
  EXPECT_FALSE(item.getPartForPercentage(100, partPercent));

  EXPECT_EQ(item.mediaParts[1], item.getPartForDuration(70000, partPercent, second));
  EXPECT_NEAR(33.33, partPercent, 0.01);
  EXPECT_NEAR(1000.0 / 90000, second, 1e-9);
  EXPECT_EQ(item.mediaParts[1], item.getPartForDuration(60000, partPercent, second));
  EXPECT_EQ(0, partPercent);
  EXPECT_FALSE(item.getPartForDuration(90000, partPercent, second));
  item.mediaParts[0]->duration = 0;
  EXPECT_FALSE(item.getPartForDuration(10, partPercent, second));
}

TEST(MediaItemPlacementTest, DarkFramesAreTriedAgainOnePercentFurther)
{
  MediaPart part("", "/m/x.mkv");
  auto dark = std::make_shared<DarkInspector>(std::vector<int>{5, 25, 90});
  EXPECT_EQ(25, part.generateThumbnail(dark, "/tmp/none.jpg", 35, 720, 512, false, true, 3, 1.0));
  EXPECT_EQ((std::vector<double>{35, 36}), dark->percents);
  auto night = std::make_shared<DarkInspector>(std::vector<int>{5, 6, 7, 8});
  EXPECT_EQ(7, part.generateThumbnail(night, "/tmp/none.jpg", 35, 720, 512, false, true, 3, 1.0));
  EXPECT_EQ((std::vector<double>{35, 36, 37}), night->percents);
  MediaPart playlist("", "/m/x.strm");
  EXPECT_EQ(-1, playlist.generateThumbnail(1, "/tmp/none.jpg", 35, 720, 512, false, true, 3, 1.0));
}

TEST_F(MediaItemThumbnailsTest, AMovieGetsAThumbAndArtAndTheirAddresses)
{
  MediaItemPtr media = addItem(1, zarn_test::MediaFixtures::Get().path("video.mkv"), "abcdef");
  media->extractThumbnails(db, false, false, -1, -1);
  fs::path contents = media->mediaParts[0]->getMediaPath();
  EXPECT_TRUE(fs::exists(contents / "Thumbnails" / "thumb1.jpg"));
  EXPECT_TRUE(fs::exists(contents / "Art" / "art1.jpg"));
  MetadataItemPtr item = MetadataItem::Find(db, 1);
  EXPECT_EQ("media://a/bcdef.bundle/Contents/Thumbnails/thumb1.jpg", item->userThumbUrl);
  EXPECT_EQ("media://a/bcdef.bundle/Contents/Art/art1.jpg", item->userArtUrl);
}

// An address used to be set although the drawing had failed, pointing the
// item at an image that does not exist.
TEST_F(MediaItemThumbnailsTest, AnAddressIsSetOnlyWhenTheImageWasWritten)
{
  TempDir files;
  MediaItemPtr media = addItem(1, files.write("broken.mkv", std::string(4096, 'x')), "abcdef");
  media->extractThumbnails(db, false, false, -1, -1);
  MetadataItemPtr item = MetadataItem::Find(db, 1);
  EXPECT_EQ("", item->userThumbUrl);
  EXPECT_EQ("", item->userArtUrl);
}

// A failed drawing of art counted as drawn: the item was saved as if it had
// new images (a change stamp taken, its update time moved), although nothing
// was written. Only an image written counts, for thumbnails and art alike.
TEST_F(MediaItemThumbnailsTest, AFailedDrawingSavesNothing)
{
  TempDir files;
  MediaItemPtr media = addItem(1, files.write("broken.mkv", std::string(4096, 'x')), "abcdef");
  run("update metadata_items set user_thumb_url='http://127.0.0.1/poster.jpg', "
      "user_art_url='http://127.0.0.1/art.jpg', updated_at='2020-01-01 00:00:00' where id=1");
  const size_t stamps = server.requestsTo("/library/changestamp").size();
  for (double percent : {-1.0, 50.0})
  {
    SCOPED_TRACE(percent);
    media->extractThumbnails(db, false, false, percent, percent);
    EXPECT_EQ(stamps, server.requestsTo("/library/changestamp").size());
    EXPECT_EQ("2020-01-01 00:00:00", value("select updated_at from metadata_items where id=1"));
  }
}

// A run killed while an image was written in place, or a disk that filled,
// left images cut short that were then never drawn again, and addresses to
// images that were never written. Images are now written whole or not at
// all; a cut one is drawn again, and an address to a bundle image that is
// not there is dropped or pointed at the image drawn now.
TEST_F(MediaItemThumbnailsTest, CutImagesAreDrawnAgainAndAddressesToMissingOnesAreDropped)
{
  MediaItemPtr media = addItem(1, zarn_test::MediaFixtures::Get().path("video.mkv"), "abcdef");
  media->extractThumbnails(db, false, false, -1, -1);
  fs::path contents = media->mediaParts[0]->getMediaPath();
  const std::string thumb = (contents / "Thumbnails" / "thumb1.jpg").string();
  const std::string whole = zarn_test::ReadBinaryFile(thumb);
  ASSERT_GT(whole.size(), 100u);
  for (const auto& entry : fs::directory_iterator(contents / "Thumbnails"))
    EXPECT_EQ("thumb1.jpg", entry.path().filename().string()) << "no temporary file is left";

  zarn_test::WriteBinaryFile(thumb, whole.substr(0, whole.size() / 2));
  media->extractThumbnails(db, false, false, -1, -1);
  const std::string redrawn = zarn_test::ReadBinaryFile(thumb);
  EXPECT_EQ(whole.size(), redrawn.size());
  EXPECT_EQ("\xFF\xD9", redrawn.substr(redrawn.size() - 2));

  // The image is lost and cannot be drawn again (the file became unreadable):
  // the address goes with it.
  fs::remove(thumb);
  TempDir files;
  run("update media_parts set file='" + files.write("broken.mkv", std::string(4096, 'x')) + "'");
  media = MediaItem::Find(db, 1);
  media->extractThumbnails(db, false, false, -1, -1);
  MetadataItemPtr item = MetadataItem::Find(db, 1);
  EXPECT_EQ("", item->userThumbUrl);
  EXPECT_EQ("media://a/bcdef.bundle/Contents/Art/art1.jpg", item->userArtUrl);
}
