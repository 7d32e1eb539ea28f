// Composite images of a section's items: which items each condition asks
// for, the bounds of the request's arguments, the cache, and the image the
// image processor draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "HTTP/HttpRequest.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "PathUtils.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestSupport.h"

namespace
{
class MetadataItemCompositeTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    // Movies 1-3 with posters, movie 4 without; show 10 > season 11 >
    // episode 12; artist 20 > album 21 > track 22; photo 30.
    const std::string poster = image("poster.ppm", 40, 60, 200, 30, 30);
    const std::string art = image("art.ppm", 60, 40, 30, 200, 30);
    run("insert into metadata_items (id, metadata_type, parent_id, title, user_thumb_url, user_art_url) values "
        "(1, 1, null, 'A', '" + poster + "', ''), (2, 1, null, 'B', '" + poster + "', '" + art + "'), "
        "(3, 1, null, 'C', '" + poster + "', ''), (4, 1, null, 'D', '', ''), "
        "(10, 2, null, 'Show', '" + poster + "', ''), (11, 3, 10, '', '', ''), (12, 4, 11, 'Ep', '', ''), "
        "(20, 8, null, 'Artist', '" + poster + "', '" + art + "'), (21, 9, 20, 'Album', '" + poster + "', ''), "
        "(22, 10, 21, 'Track', '', ''), (30, 13, null, 'Photo', '" + poster + "', '')");
  }

  std::string image(const std::string& name, int w, int h, unsigned char r, unsigned char g, unsigned char b)
  {
    return "file://" + m_files.write(name, zarn_test::SolidPpm(w, h, r, g, b));
  }

  std::vector<int> find(const std::string& cond, const std::string& media = "thumb", int type = -1, int count = 50)
  {
    std::vector<int> ids;
    MetadataItem::FindItemsToComposite(db, 1, ids, count, cond, type, media);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static HttpRequest Request(const std::map<std::string, std::string>& args)
  {
    HttpRequest req{UserPtr()};
    req.args = args;
    return req;
  }

  zarn_test::TempDir m_files;
};
} // namespace

TEST_F(MetadataItemCompositeTest, EachConditionAsksForItsKindOfItem)
{
  EXPECT_EQ((std::vector<int>{1, 2, 3}), find("(metadata_items.metadata_type=1)"));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 10, 21, 30}), find(""));
  EXPECT_EQ((std::vector<int>{21}), find("(metadata_items.metadata_type=9)"));
  EXPECT_EQ((std::vector<int>{20}), find("(metadata_items.metadata_type=10)", "thumb", 8));
  EXPECT_EQ((std::vector<int>{20}), find("(metadata_items.metadata_type=10)", "art"));
  EXPECT_EQ((std::vector<int>{2}), find("(metadata_items.metadata_type=1)", "art"));
  EXPECT_EQ(2u, find("(metadata_items.metadata_type=1)", "thumb", -1, 2).size());
  // The media argument never reaches the SQL text.
  EXPECT_EQ((std::vector<int>{2}), find("(metadata_items.metadata_type=1)", "thumb_url) > 0 or 1=1 --"));
  // A condition on the account's settings binds the account.
  EXPECT_EQ((std::vector<int>{1, 2, 3}),
            find("(metadata_items.metadata_type=1) and metadata_item_settings.view_count is null"));
}

TEST_F(MetadataItemCompositeTest, ArgumentsAreBoundedAndTheImageIsCached)
{
  const std::string cond = "(metadata_items.metadata_type=1)";
  const std::string first =
    MetadataItem::BuildComposite(db, Request({{"rows", "600"}, {"cols", "0"}, {"width", "0"}, {"height", "300"},
                                              {"format", "../../../evil"}}),
                                 cond, 7);
  EXPECT_EQ(".jpg", boost::filesystem::path(first).extension().string());
  EXPECT_EQ(0u, first.find(GetZarnCachePath() + "PhotoTranscoder/"));
  const zarn_test::ImageInfo drawn = zarn_test::ReadImageInfo(first);
  ASSERT_TRUE(drawn.loaded);
  EXPECT_EQ(512, drawn.width);

  // The same request again: the cached file, without a query.
  zarn_test::StatementCounter counter(db);
  EXPECT_EQ(first, MetadataItem::BuildComposite(db, Request({{"rows", "600"}, {"cols", "0"}, {"width", "0"},
                                                             {"height", "300"}, {"format", "../../../evil"}}),
                                                cond, 7));
  EXPECT_EQ(0, counter.count());

  // Oversized requests are clamped; another time stamp is another file.
  const std::string big = MetadataItem::BuildComposite(
    db, Request({{"width", "100000"}, {"height", "100"}, {"border", "-5"}, {"format", "png"}}), cond, 8);
  EXPECT_NE(first, big);
  const zarn_test::ImageInfo bigImage = zarn_test::ReadImageInfo(big);
  ASSERT_TRUE(bigImage.loaded);
  EXPECT_EQ(MetadataItem::MaxCompositeSide, bigImage.width);

  // Nothing to compose: the path comes back, no image is written.
  const std::string empty = MetadataItem::BuildComposite(db, Request({}), "(metadata_items.id=4)", 9);
  EXPECT_FALSE(boost::filesystem::exists(empty));
}
