// Listings, item information and the item tree, read from a sandbox library.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Library/FrontEnd/ItemTreePrinter.h"
#include "Library/FrontEnd/ListingActions.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "RunProblems.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace
{
class ListingActionsTest : public zarn_test::MediaLibraryTest
{
protected:
  // Sections beta (1, movies), Alpha (2, shows), gamma (12). Movie 1 with two
  // files and movie 2 of 1999 without media; show 3 > season 4 > episodes 5
  // (two files, subtitles, a GUID hint) and 6 (air date, year, poster).
  void SetUp() override
  {
    run("insert into library_sections (id, name, name_sort, section_type) values (1, 'beta', 'beta', 1), "
        "(2, 'Alpha', 'Alpha', 2), (12, 'gamma', 'gamma', 8)");
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, \"index\", "
        "year, originally_available_at, user_thumb_url) values "
        "(1, 1, 1, null, 'g1', 'Film', 1, 0, null, ''), (2, 1, 1, null, 'g2', 'Old Film', 1, 1999, null, ''), "
        "(3, 2, 2, null, 'g3', 'Show', 1, 2010, null, ''), (4, 2, 3, 3, 'g4', '', 1, 0, null, ''), "
        "(5, 2, 4, 4, 'g5', 'Pilot', 1, 0, null, ''), "
        "(6, 2, 4, 4, 'g6', 'Second', 2, 2011, '2011-03-04 00:00:00', 'upload://t6')");
    run("insert into media_items (id, metadata_item_id, library_section_id, hints) values (10, 1, 1, ''), "
        "(50, 5, 2, 'guid=local%3A%2F%2F5&name=Pilot')");
    run("insert into media_parts (id, media_item_id, file) values (100, 10, '/films/a.mkv'), "
        "(101, 10, '/films/b.mkv'), (500, 50, '/tv/e1a.mkv'), (501, 50, '/tv/e1b.mkv')");
    run("insert into media_streams (id, stream_type_id, media_item_id, media_part_id, codec, language) values "
        "(1, 1, 50, 500, 'h264', ''), (2, 3, 50, 500, 'srt', 'eng'), (3, 2, 50, 500, 'aac', 'eng'), "
        "(4, 3, 50, 500, 'ass', '')");
  }
};
} // namespace

TEST_F(ListingActionsTest, ListsSectionsByNameItemsAndChildren)
{
  EXPECT_EQ("  2: Alpha\n  1: beta\n 12: gamma\n", zarn_test::Printed([&] { ListingActions::ListSections(db); }));
  EXPECT_EQ("    1: Film\n    2: Old Film\n", zarn_test::Printed([&] { ListingActions::ListSectionItems(db, 1); }));
  // Children with their display titles; an id without children prints nothing.
  std::string seasonTitle = MetadataItem::Find(db, 4)->getTitle();
  EXPECT_EQ("    4: " + seasonTitle + "\n    5: Pilot\n    6: Second\n",
            zarn_test::Printed([&] { ListingActions::ListItemChildren(db, 2, {3, 1, 4}); }));
}

TEST_F(ListingActionsTest, InfoPrintsTheTitleAndEveryPartAndSkipsUnknownIds)
{
  EXPECT_EQ("Title: Film\n  Part: /films/a.mkv\n  Part: /films/b.mkv\nTitle: Old Film\n",
            zarn_test::Printed([&] { ListingActions::PrintItemInfo(db, {1, 999, 2}); }));
}

TEST_F(ListingActionsTest, TreeIndentsLevelsAndShowsPartsGuidAndSubtitles)
{
  std::string seasonTitle = MetadataItem::Find(db, 4)->getTitle();
  EXPECT_EQ("* Show [2010]\n"
            "    * " + seasonTitle + "\n"
            "        * Episode 1\n"
            "              * Part: /tv/e1a.mkv [local://5]\n"
            "                * Subtitles: (srt, eng)(ass)\n"
            "              * Part: /tv/e1b.mkv [local://5]\n"
            "      * Poster: upload://t6\n"
            "        * Episode 2 (2011-03-04) [2011]\n",
            zarn_test::Printed([&] { ListingActions::PrintTree(db, 2); }));
  // A movie is the bottom of its hierarchy: its files follow its title line.
  EXPECT_EQ("* Film\n      * Part: /films/a.mkv\n      * Part: /films/b.mkv\n* Old Film [1999]\n",
            zarn_test::Printed([&] { ListingActions::PrintTree(db, 1); }));
}

// Faults of the tree as users met them: an episode's poster printed twice
// (above its title line and again below it), "Episode -1 (2023-03-15)" for an
// episode known by its air date, and an album's tracks in the order of their
// titles where two discs share track numbers.
TEST_F(ListingActionsTest, TreeShowsEachImageOnceDatedEpisodesAndTracksInPlayingOrder)
{
  run("insert into library_sections (id, name, name_sort, section_type) values (20, 'Daily', 'Daily', 2), "
      "(21, 'Music', 'Music', 8)");
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, \"index\", "
      "absolute_index, title_sort, year, originally_available_at, user_thumb_url) values "
      "(20, 20, 2, null, 'd20', 'Daily News', 1, null, 'Daily News', 0, null, ''), "
      "(21, 20, 3, 20, 'd21', '', 2023, null, '', 0, null, ''), "
      "(22, 20, 4, 21, 'd22', 'March 15', -1, null, 'March 15', 0, '2023-03-15 00:00:00', 'upload://e22'), "
      "(30, 21, 8, null, 'a30', 'Band', 1, null, 'Band', 0, null, ''), "
      "(31, 21, 9, 30, 'a31', 'Double', 1, null, 'Double', 0, null, ''), "
      "(32, 21, 10, 31, 'a32', 'Alpha', 1, 2, 'Alpha', 0, null, ''), "
      "(33, 21, 10, 31, 'a33', 'Zulu', 1, 1, 'Zulu', 0, null, ''), "
      "(34, 21, 10, 31, 'a34', 'Beta', 2, 1, 'Beta', 0, null, '')");
  const std::string daily = zarn_test::Printed([&] { ListingActions::PrintTree(db, 20); });
  EXPECT_NE(std::string::npos, daily.find("      * Poster: upload://e22\n        * Episode (2023-03-15)\n")) << daily;
  EXPECT_EQ(daily.find("Poster:"), daily.rfind("Poster:")) << daily;
  EXPECT_EQ(std::string::npos, daily.find("Episode -1")) << daily;

  const std::string album = zarn_test::Printed([&] { ListingActions::PrintTree(db, 21); });
  const std::string::size_type zulu = album.find("* Zulu"), beta = album.find("* Beta"), alpha = album.find("* Alpha");
  ASSERT_NE(std::string::npos, alpha) << album;
  EXPECT_LT(zulu, beta) << album;  // disc 1, track 1 and 2
  EXPECT_LT(beta, alpha) << album; // then disc 2
}

TEST_F(ListingActionsTest, PrintIfNotEmptyIndentsOrPrintsNothing)
{
  EXPECT_EQ("", zarn_test::Printed([] { ItemTreePrinter::printIfNotEmpty("* Art: %s", "", 4); }));
  EXPECT_EQ("   * Art: x\n", zarn_test::Printed([] { ItemTreePrinter::printIfNotEmpty("* Art: %s", "x", 3); }));
}

// An error is no result: it is noted for the run's summary on standard
// error, and the run goes on.
TEST_F(ListingActionsTest, ListTreeAndInfoErrorsAreNotedNotThrownNorPrinted)
{
  RunProblems::Clear();
  run("drop table metadata_items");
  std::string out = zarn_test::Printed(
    [&] { ListingActions::ReportErrors("the tree failed", [&] { ListingActions::PrintTree(db, 1); }); });
  EXPECT_EQ("", out);
  EXPECT_EQ(0u, RunProblems::Summary().rfind("Error: the tree failed: ", 0)) << RunProblems::Summary();
  RunProblems::Clear();
}
