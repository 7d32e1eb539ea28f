// Display titles, full titles, plural type names, keys and image addresses.
#include <gtest/gtest.h>

#include <string>

#include "HTTP/HttpRequest.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Checks the texts and addresses an item shows to a client: titles, plural type names, keys and
// image paths. Display titles need only the item itself, so those tests fill one in by hand
// through this helper, where an index of -1 means no number and an empty air date means none is
// known. Full titles also need the names of the parents, which the fixture stores as rows and the
// item reaches through parentId. The key and image tests compare whole strings, since clients use
// them as addresses.
MetadataItem Untitled(int type, int index, const char* airDate = "")
{
  MetadataItem item(1, type);
  item.index = index;
  item.originallyAvailableAt = MetadataItem::ParseDate(airDate, false);
  return item;
}

class MetadataItemTitlesTest : public zarn_test::MediaLibraryTest
{
protected:
  // Harbor Lights (show 1) > season 1 (2) > episodes; Grey Finch (8) > North Road (9).
  void SetUp() override
  {
    // Season 2 has an empty title, so a full title has to build "S01" from its index and take the
    // show's name from one level further up.
    run("insert into metadata_items (id, metadata_type, title, parent_id, \"index\") values "
        "(1, 2, 'Harbor Lights', null, 1), (2, 3, '', 1, 1), (8, 8, 'Grey Finch', null, 1), "
        "(9, 9, 'North Road', 8, 1)");
  }

  // The item itself is not stored; only its parents are looked up in the database. A parent of -1
  // means it has none.
  std::string fullTitle(int type, int parent, int index, const std::string& title, const char* airDate = "")
  {
    MetadataItem item = Untitled(type, index, airDate);
    item.parentId = parent;
    item.title = title;
    return item.getFullTitle(db);
  }
};
} // namespace

TEST(MetadataItemDisplayTitleTest, GeneratedTitles)
{
  struct Row
  {
    MetadataItem item;
    const char* expected;
  };
  MetadataItem pilot = Untitled(4, 3);
  pilot.title = "Pilot";
  // Index 0 is a real number ("Episode 0", "Specials"), and only -1 makes an episode fall back to
  // the month and day of its air date, then to the bare word. Seasons have no such fallback and
  // print "Season -1". Shows, artists and movies get no generated title.
  const Row rows[] = {
    {pilot, "Pilot"},
    {Untitled(4, 0), "Episode 0"},
    {Untitled(4, 12), "Episode 12"},
    {Untitled(4, -1, "2011-03-07"), "Episode 03-07"},
    {Untitled(4, -1), "Episode"},
    {Untitled(3, 0), "Specials"},
    {Untitled(3, 3), "Season 3"},
    {Untitled(3, -1), "Season -1"},
    {Untitled(2, 1), ""},
    {Untitled(8, 1), ""},
    {Untitled(1, 1), ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.expected, row.item.getTitle()) << row.expected;
}

TEST(MetadataItemDisplayTitleTest, PluralTypes)
{
  // The request has no user, so the names must come out without one.
  HttpRequest req{UserPtr()};
  EXPECT_EQ("Movies", MetadataItem::GetLocalizedPluralType(req, 1));
  EXPECT_EQ("TV Shows", MetadataItem::GetLocalizedPluralType(req, 2));
  EXPECT_EQ("Photo Albums", MetadataItem::GetLocalizedPluralType(req, 14));
  // A clip has no plural name and gives empty text.
  EXPECT_EQ("", MetadataItem::GetLocalizedPluralType(req, 12));
  EXPECT_EQ("Specials", MetadataItem::GetSeasonTitle(req, 0));
}

TEST_F(MetadataItemTitlesTest, FullTitles)
{
  EXPECT_EQ("Harbor Lights S01 E12", fullTitle(4, 2, 12, ""));
  // Numbers are padded to two digits but never cut, so 104 stays whole. With a number known, the
  // episode's own title is left out.
  EXPECT_EQ("Harbor Lights S01 E104", fullTitle(4, 2, 104, "Named"));
  EXPECT_EQ("Harbor Lights 2011-03-07", fullTitle(4, 2, -1, "", "2011-03-07"));
  // With neither number nor air date the show is left out too, and the plain display title is
  // returned.
  EXPECT_EQ("Episode", fullTitle(4, 2, -1, ""));
  EXPECT_EQ("Episode 5", fullTitle(4, 77, 5, "")); // the season row is gone
  // For tracks the number decides the form: with it come artist, album and number, and without it
  // artist and title, or artist and album if there is no title either.
  EXPECT_EQ("Grey Finch / North Road (track 7)", fullTitle(10, 9, 7, "Low Tide"));
  EXPECT_EQ("Grey Finch / Low Tide", fullTitle(10, 9, -1, "Low Tide"));
  EXPECT_EQ("Grey Finch / North Road", fullTitle(10, 9, -1, ""));
  EXPECT_EQ("", fullTitle(1, -1, 1, ""));
  EXPECT_EQ("Harbor Lights", fullTitle(2, -1, 1, "Harbor Lights"));
  EXPECT_EQ("Specials", fullTitle(3, 1, 0, ""));
}

TEST_F(MetadataItemTitlesTest, Keys)
{
  struct Row
  {
    int type;
    int id;
    const char* args;
    const char* expected;
  };
  // Containers such as shows, seasons and photo albums point to their children, while a movie or
  // photo points to itself. Both playlist types share one path, and a directory becomes a parent
  // filter. Extra arguments follow a "?", which is left out when there are none.
  const Row rows[] = {{1, 42, "", "/library/metadata/42"},
                      {2, 7, "", "/library/metadata/7/children"},
                      {3, 7, "", "/library/metadata/7/children"},
                      {14, 7, "", "/library/metadata/7/children"},
                      {13, 5, "", "/library/metadata/5"},
                      {15, 9, "", "/playlists/9/items"},
                      {42, 9, "", "/playlists/9/items"},
                      {16, 3, "", "/playlists?parent=3"},
                      {1, 42, "a=b", "/library/metadata/42?a=b"}};
  for (const Row& row : rows)
  {
    MetadataItem item(1, row.type);
    item.id = row.id;
    item.keyArgs = row.args;
    EXPECT_EQ(row.expected, item.getKey());
  }
}

TEST_F(MetadataItemTitlesTest, ImageAddresses)
{
  tm added = MetadataItem::ParseDate("2015-06-01 12:00:00", true);
  tm updated = MetadataItem::ParseDate("2015-06-02 12:00:00", true);
  // The expected stamps go through the same conversion as the code, so the test does not depend on
  // the machine's time zone.
  const std::string addedTime = std::to_string(Database::ToTime(added));
  const std::string updatedTime = std::to_string(Database::ToTime(updated));
  // Without a stored image there is no address at all.
  EXPECT_EQ("", MetadataItem::MediaUrl(7, "thumb", "", added, updated, ""));
  EXPECT_EQ("/library/metadata/7/thumb/" + updatedTime, MetadataItem::MediaUrl(7, "thumb", "x", added, updated, ""));
  // The update time is preferred, then the added time, then -1. The stamp changes the address when
  // the item changes.
  EXPECT_EQ("/library/metadata/7/art/" + addedTime,
            MetadataItem::MediaUrl(7, "art", "x", added, Database::NullTm(), ""));
  EXPECT_EQ("/library/metadata/7/art/-1",
            MetadataItem::MediaUrl(7, "art", "x", Database::NullTm(), Database::NullTm(), ""));
  // A given prefix takes the place of "/library/metadata/".
  EXPECT_EQ("/p/7/banner/" + updatedTime, MetadataItem::MediaUrl(7, "banner", "x", added, updated, "/p/"));
}
