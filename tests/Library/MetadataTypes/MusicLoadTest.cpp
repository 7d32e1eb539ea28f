// Artists and albums take in their metadata bundles; an album's tracks are
// matched to its document's entries by number (or by guid) and loaded.
#include <gtest/gtest.h>

#include <string>

#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MetadataTypes/BundleFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// Loads bundles for an artist and an album and checks the stored fields, images and tags. Loading
// the album also drives its tracks: entries of the album's document are paired with the track rows
// beneath it, by number or, once an entry has a guid, by guid. The fixture stores the artist,
// album and tracks before each test, so a test only writes Info.xml and its images before it calls
// load.
const std::string kArtist = "com.music://anna-berg?lang=en";
// A track's guid is formed from this one by putting a slash and the track number before the
// question mark.
const std::string kAlbum = "com.music://anna-berg/paper-lanterns?lang=en";

class MusicLoadTest : public zarn_test::BundleTest
{
protected:
  void SetUp() override
  {
    BundleTest::SetUp();
    item(30, 8, kArtist, "Anna Berg");
    item(31, 9, kAlbum, "Paper Lanterns", 30);
    // The tracks have the numbers 1, 2 and 7. No document here has an entry for 7, so that track
    // shows what happens to one without a match.
    item(32, 10, "local://32", "morning tide", 31, 1);
    item(33, 10, "local://33", "second", 31, 2);
    item(34, 10, "local://34", "hidden", 31, 7);
  }
};
} // namespace

TEST_F(MusicLoadTest, AnArtistTakesItsFieldsImagesAndLists)
{
  // The bad rating costs only that field; the rest is still applied. Of the three concerts, the
  // last has no title and is not stored.
  put(30, "Info.xml", "<Artist><title_sort>Berg, Anna</title_sort><summary>Folk singer.</summary>"
                      "<rating>abc</rating><genres><item>Folk</item></genres><countries><item>Norway</item>"
                      "</countries><similar><item>Marco Rossi</item></similar><concerts>"
                      "<item><title>Harbor Hall</title><date>2019-06-01</date><venue>Hall</venue><city>Oslo</city></item>"
                      "<item><title>Harbor Hall</title><date>2020-06-01</date><venue>Hall</venue></item>"
                      "<item><venue>No title</venue></item></concerts>"
                      "<posters><item media=\"p.png\"/></posters><themes><item media=\"t.mp3\"/></themes></Artist>");
  put(30, "posters/p.png", "p");
  put(30, "themes/t.mp3", "t");
  load(30);
  EXPECT_EQ("Berg, Anna", column(30, "title_sort"));
  EXPECT_NE(std::string::npos, column(30, "extra_data").find("titleSortSaved"));
  EXPECT_EQ("Folk singer.", column(30, "summary"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Exception thrown setting float attribute 'rating' from value 'abc'"));
  EXPECT_EQ("Folk", tags(30, 1));
  EXPECT_EQ("Norway", tags(30, 8));
  EXPECT_EQ("Marco Rossi", tags(30, 305));
  // Two concerts of one venue on different dates both stay.
  EXPECT_EQ("Harbor Hall=Hall|Harbor Hall=Hall", tags(30, 306));
  // A concert's date is kept in the created_at column of its tagging, which is how two concerts
  // with equal title and venue remain distinct.
  EXPECT_EQ("2019-06-01,2020-06-01",
            value("select group_concat(d) from (select date(taggings.created_at) as d from taggings join tags on "
                  "tags.id=tag_id where tag_type=306 order by taggings.\"index\")"));
  EXPECT_EQ("metadata://posters/p.png", column(30, "user_thumb_url"));
  EXPECT_EQ("metadata://themes/t.mp3", column(30, "user_music_url"));
}

TEST_F(MusicLoadTest, AnAlbumLoadsItsTracksByNumberAndGivesThemGuids)
{
  put(31, "Info.xml", "<Album><summary>Quiet songs.</summary><originally_available_at>2012-04-20"
                      "</originally_available_at><genres><item>Folk</item></genres><tracks>"
                      "<item key=\"1\"><name>Morning Tide</name><rating_count>12</rating_count>"
                      "<moods><item>Calm</item><item>Warm</item></moods></item>"
                      "<item key=\"2\" path=\"../../../../../../etc\"><name>Second Light</name>"
                      "<moods><item>Bright</item></moods></item></tracks>"
                      "<posters><item media=\"c.png\"/></posters></Album>");
  put(31, "posters/c.png", "c");
  load(31);

  EXPECT_EQ("Quiet songs.", column(31, "summary"));
  // The document has no year element; 2012 is taken from the release date 2012-04-20.
  EXPECT_EQ("2012", column(31, "year"));
  EXPECT_EQ("Folk", tags(31, 1));
  EXPECT_EQ("metadata://posters/c.png", column(31, "user_thumb_url"));
  // An entry's key is compared with the track's index: key 1 reaches row 32 and key 2 reaches row
  // 33.
  EXPECT_EQ("Morning Tide", column(32, "title"));
  EXPECT_EQ("12", column(32, "rating_count"));
  EXPECT_EQ("Calm|Warm", tags(32, 300));
  EXPECT_EQ("Second Light", column(33, "title"));
  EXPECT_EQ("Bright", tags(33, 300)) << "each track reads only the moods of its own entry";
  // Only the folder named by the second entry is refused. Its name and moods are in the album's
  // document and were loaded all the same.
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "names a folder outside its bundle (../../../../"));
  // Every track takes the album's guid with its number, entry or not.
  EXPECT_EQ("com.music://anna-berg/paper-lanterns/1?lang=en", column(32, "guid"));
  EXPECT_EQ("com.music://anna-berg/paper-lanterns/2?lang=en", column(33, "guid"));
  EXPECT_EQ("com.music://anna-berg/paper-lanterns/7?lang=en", column(34, "guid"));
  EXPECT_EQ("hidden", column(34, "title"));
  EXPECT_NE("NULL", column(34, "refreshed_at"));

  // Again: nothing changes.
  const std::string updated = value("select group_concat(updated_at) from metadata_items where id in (31,32,33)");
  // The tracks now have new guids, but the entries still have none, so they pair by number again
  // and find equal values.
  load(31);
  EXPECT_EQ(updated, value("select group_concat(updated_at) from metadata_items where id in (31,32,33)"));
}

TEST_F(MusicLoadTest, WithOneGuidEntryTracksAreMatchedByGuidOnly)
{
  // Gives one track the guid that the first entry names. That single entry switches the whole
  // document to guid matching, so track 33 ignores the entry with its number and keeps both its
  // title and its local guid, though it is still marked as refreshed.
  run("update metadata_items set guid='com.music://t/1?lang=en' where id=32");
  put(31, "Info.xml", "<Album><tracks><item key=\"1\" guid=\"com.music://t/1?lang=en\"><name>By Guid</name></item>"
                      "<item key=\"2\"><name>By Key</name></item></tracks></Album>");
  load(31);
  EXPECT_EQ("By Guid", column(32, "title"));
  EXPECT_EQ("second", column(33, "title"));
  EXPECT_EQ("local://33", column(33, "guid"));
  EXPECT_NE("NULL", column(33, "refreshed_at"));
}

TEST_F(MusicLoadTest, ATrackEntryWithABadNumberStopsTheAlbumBeforeAnySave)
{
  // The key 'one' is no number. The summary stands before the tracks in the document, yet it must
  // not be stored either: the failure has to come before the album or a track is saved.
  put(31, "Info.xml", "<Album><summary>New.</summary><tracks><item key=\"one\"><name>X</name></item></tracks></Album>");
  load(31);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Exception loading item 'Paper Lanterns' from bundle: "));
  EXPECT_NE("New.", column(31, "summary"));
  EXPECT_EQ("morning tide", column(32, "title"));
}
