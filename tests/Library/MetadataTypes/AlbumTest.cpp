// Album name keys and the rule of whether a track may join an album.
#include <gtest/gtest.h>

#include <string>

#include "Library/MetadataTypes/Album.h"
#include "tests/Library/MediaLibraryFixture.h"

TEST(AlbumNameTest, CleanupAlbumName)
{
  const std::pair<std::string, std::string> cases[] = {
    {"Greatest Hits - Vol. 2: Live", "greatest hits vol. 2 live"},
    {"greatest hits vol. 2 live", "greatest hits vol. 2 live"},
    {"Let It Be [Disc 2]", "let it be"},
    {"Abbey Road [Remastered]", "abbey road [remastered]"}, // 12 bracket characters against 11
    {"X   Y", "x  y"},                                      // one pass over pairs of blanks
    {"The Wall", "wall"},
    {"  Spaced Out ", "spaced out"},
    {"[Disc 1]", "disc 1]"}, // leading brackets go with the sort form
    {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(c.second, Album::CleanupAlbumName(c.first)) << c.first;
}

namespace
{
// Album 10 holds track 11 (disc 1, track 1) with a file in folder 100.
class AlbumMergeTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, absolute_index, "
        "\"index\") values (10, 8, 9, 1, null, 1), (11, 8, 10, 10, 1, 1)");
    run("insert into media_items (id, metadata_item_id) values (20, 11)");
    run("insert into media_parts (id, media_item_id, directory_id) values (30, 20, 100)");
  }
};
} // namespace

TEST_F(AlbumMergeTest, ShouldMerge)
{
  const struct
  {
    int album, folder, disc, index;
    bool expected;
  } cases[] = {
    {10, 100, 1, 1, true},  // a track of the album has a file in the folder
    {10, 200, 1, 1, false}, // another folder repeats disc 1, track 1
    {10, 200, 1, 2, true},  // a track number the album lacks
    {10, 200, 2, 1, true},  // a disc the album lacks
    {10, -1, 1, 1, true},   // unknown folder
    {10, 200, -1, 1, true}, // unknown disc
    {-1, 200, 1, 1, true},  // no album
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Album::ShouldMerge(db, c.album, c.folder, c.disc, c.index))
      << c.album << " " << c.folder << " " << c.disc << " " << c.index;
}
