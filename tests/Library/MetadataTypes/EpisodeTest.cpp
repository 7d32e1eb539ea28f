// Scanned episodes find or create their show and season and join an episode
// stored at the same place.
#include <gtest/gtest.h>

#include <string>

#include "Library/MetadataTypes/Episode.h"
#include "Library/MetadataTypes/Season.h"
#include "Library/Scanner/Scanner.h"
#include "tests/Library/ScannedMediaFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::Hints;

namespace
{
// Files episodes through the scanned-media fixture and then reads the rows back by SQL to see
// which season and show they landed under. An episode's parent_id names a season row and the
// season's parent_id names the show, with metadata_type 2 for shows, 3 for seasons and 4 for
// episodes. The helpers build the scan hints, climb those two steps and read single columns. Rows
// pile up within a test, so the order of filing matters: an earlier file creates what a later one
// is expected to join or to stay apart from.
class EpisodeTest : public zarn_test::ScannedMediaTest
{
protected:
  MetadataItemPtr episode(const std::string& path, const std::string& show, int season, int number, Hints more = {})
  {
    // The map is taken by value, so these writes stay inside the call. A show, season or episode
    // entry passed in through the extra hints is overwritten by the arguments.
    more["show"] = show;
    more["season"] = std::to_string(season);
    more["episode"] = std::to_string(number);
    return file(METADATA_EPISODE, Media(2, path), more);
  }

  // The show above a stored episode.
  int showOf(const MetadataItemPtr& item)
  {
    // The join starts at the episode, steps to its season and returns that row's parent_id.
    // std::stoi throws when the text is no number, so an item without a show ends the test instead
    // of comparing equal to something by chance.
    return std::stoi(value("select seasons.parent_id from metadata_items join metadata_items as seasons on "
                           "seasons.id=metadata_items.parent_id where metadata_items.id=" +
                           std::to_string(item->id)));
  }

  std::string column(int id, const std::string& name)
  {
    // The name is pasted into the SQL as an expression, so a column called index must arrive with
    // its own double quotes, because the bare word is an SQL keyword.
    return value("select " + name + " from metadata_items where id=" + std::to_string(id));
  }
};
} // namespace

TEST_F(EpisodeTest, FirstEpisodeCreatesShowAndSeason)
{
  MetadataItemPtr pilot = episode("Lost/Season 1/Lost.S01E01.mkv", "Lost", 1, 1, {{"name", "Pilot"}});
  ASSERT_TRUE(pilot);
  EXPECT_EQ(METADATA_EPISODE, pilot->metadataType);
  EXPECT_EQ(1, pilot->index);
  const int show = showOf(pilot);
  EXPECT_EQ("Lost", column(show, "title"));
  EXPECT_EQ("2", column(show, "metadata_type"));
  // The guid of a show or season made from a scan contains the row's own id, so the expected text
  // can only be built after the row is known.
  EXPECT_EQ("local://" + std::to_string(show), column(show, "guid"));

  const std::string season = std::to_string(pilot->parentId);
  EXPECT_EQ("3", column(pilot->parentId, "metadata_type"));
  EXPECT_EQ("1", column(pilot->parentId, "\"index\""));
  // A created season has no title; its number lives in the index column alone.
  EXPECT_EQ("", column(pilot->parentId, "title"));
  EXPECT_EQ("local://" + season, column(pilot->parentId, "guid"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Creating show 'Lost'"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Creating season 1 for show 'Lost'"));

  // A missing season of a known show is created; an existing one is reused.
  MetadataItemPtr second = episode("Lost/Season 2/Lost.S02E01.mkv", "Lost", 2, 1);
  // The file before this one created season 2, so this one has to reuse it. Three episodes
  // therefore leave one show and two seasons, which the counts at the end confirm.
  MetadataItemPtr third = episode("Lost/Season 2/Lost.S02E02.mkv", "Lost", 2, 2);
  EXPECT_EQ(show, showOf(second));
  EXPECT_NE(pilot->parentId, second->parentId);
  EXPECT_EQ(second->parentId, third->parentId);
  EXPECT_EQ("", column(second->parentId, "title"));
  EXPECT_EQ("2", column(second->parentId, "\"index\""));
  EXPECT_EQ("local://" + std::to_string(second->parentId), column(second->parentId, "guid"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Creating season 2 for show 'Lost'"));
  EXPECT_EQ(1, count("metadata_items where metadata_type=2"));
  EXPECT_EQ(2, count("metadata_items where metadata_type=3"));
}

// The folder outlives a misspelt name in one file.
TEST_F(EpisodeTest, MisspeltShowInTheSameTopLevelFolderJoinsTheFirstOnesShow)
{
  MetadataItemPtr first = episode("Lost/Season 1/Lost.S01E01.mkv", "Lost", 1, 1);
  // No stored show is called 'Lsot', so a lookup by name would find nothing. The shared top folder
  // 'Lost' is the link that leads to the first show and, with season number 1, to the same season.
  MetadataItemPtr second = episode("Lost/Season 1/Lsot.S01E02.mkv", "Lsot", 1, 2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(showOf(first), showOf(second));
  EXPECT_EQ(first->parentId, second->parentId);
  EXPECT_EQ(1, count("metadata_items where metadata_type=2"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Found existing show " + std::to_string(showOf(first))));
}

// A folder that gathers several shows holds episodes of each: the show
// already there is another show's, and it neither takes nor renames them.
TEST_F(EpisodeTest, RegressionShowsOfOneGatheringFolderStayApart)
{
  MetadataItemPtr glass = episode("Downloads/Glass.Houses.S01E01.mkv", "Glass Houses", 1, 1);
  MetadataItemPtr copper = episode("Downloads/Copper.Mountain.S02E03.mkv", "Copper Mountain", 2, 3);
  // By now the folder holds episodes of two shows. The third file must still reach the first show,
  // so neither the latest show of the folder nor a new one will do.
  MetadataItemPtr glassAgain = episode("Downloads/Glass.Houses.S01E02.mkv", "Glass Houses", 1, 2);
  ASSERT_TRUE(glass && copper && glassAgain);
  EXPECT_NE(showOf(glass), showOf(copper));
  EXPECT_EQ(showOf(glass), showOf(glassAgain));
  EXPECT_EQ("Copper Mountain", column(showOf(copper), "title"));
  EXPECT_EQ(2, count("metadata_items where metadata_type=2"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Show " + std::to_string(showOf(glass)) +
                                            " in the same folder is not 'Copper Mountain'"));
}

// A show that an agent gave another title still takes the episodes of its
// folder: the show name its files were scanned with agrees.
TEST_F(EpisodeTest, ShowRenamedByAnAgentKeepsTheEpisodesOfItsFolder)
{
  // The media items carry their hints as the scanner bridge stores them.
  auto scanned = [this](const std::string& path, int number) {
    // The same hints go in twice: as a query string on the media item, where a later scan can read
    // the show name back, and as the map that files this episode.
    const Hints hints{{"show", "DW"}, {"season", "1"}, {"episode", std::to_string(number)}};
    MediaItemPtr media = Media(2, path);
    media->hints = Scanner::HintsToQueryString(hints);
    return file(METADATA_EPISODE, media, hints);
  };
  MetadataItemPtr first = scanned("DW/Season 1/DW.S01E01.mkv", 1);
  ASSERT_TRUE(first);
  // After this update no show is titled 'DW', so the name lookup cannot help the second file. It
  // can join only through the folder, where the stored hints of the first file still say 'DW'.
  run("update metadata_items set title='Doctor Who', guid='agent://42' where id=" + std::to_string(showOf(first)));
  MetadataItemPtr second = scanned("DW/Season 1/DW.S01E02.mkv", 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(showOf(first), showOf(second));
  EXPECT_EQ(1, count("metadata_items where metadata_type=2"));
}

TEST_F(EpisodeTest, ShowIsFoundByItsNameInAnotherFolder)
{
  // The two top folders differ, 'Greys' and 'Grey's Anatomy', so the folder cannot connect the
  // files and the name has to. The apostrophe passes through the lookup as well.
  MetadataItemPtr first = episode("Greys/S01E01.mkv", "Grey's Anatomy", 1, 1);
  MetadataItemPtr second = episode("Grey's Anatomy/S01E02.mkv", "Grey's Anatomy", 1, 2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(showOf(first), showOf(second));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Found existing show by name " + std::to_string(showOf(first))));
}

// A show name is a bound value, never part of the SQL text: a quote in it
// can neither break the lookup nor widen it.
TEST_F(EpisodeTest, RegressionShowNameIsBoundNotSpliced)
{
  MetadataItemPtr first = episode("A/S01E01.mkv", "Lost", 1, 1);
  // Pasted between quotes, this name would turn the condition into title='x' or '1'='1', which is
  // true for any row and would return the show 'Lost'. The files sit in separate folders so that
  // the name lookup decides.
  MetadataItemPtr other = episode("B/S01E01.mkv", "x' or '1'='1", 1, 1);
  ASSERT_TRUE(first && other);
  EXPECT_NE(showOf(first), showOf(other));
  EXPECT_EQ("x' or '1'='1", column(showOf(other), "title"));
  MetadataItemPtr again = episode("C/S01E02.mkv", "x' or '1'='1", 1, 2);
  EXPECT_EQ(showOf(other), showOf(again));
}

TEST_F(EpisodeTest, YearNarrowsTheShowByName)
{
  MetadataItemPtr old = episode("A/S01E01.mkv", "Doctor Who", 1, 1, {{"year", "1963"}});
  // Without a year hint the name alone is enough, and this file joins the 1963 show. It is filed
  // before the 2005 one, while a single 'Doctor Who' exists, so the expected match is unambiguous.
  MetadataItemPtr any = episode("B/S01E02.mkv", "Doctor Who", 1, 2);
  MetadataItemPtr fresh = episode("C/S01E01.mkv", "Doctor Who", 1, 1, {{"year", "2005"}});
  EXPECT_EQ(showOf(old), showOf(any));
  EXPECT_NE(showOf(old), showOf(fresh));
  EXPECT_EQ("2005", column(showOf(fresh), "year"));
}

TEST_F(EpisodeTest, SecondFileOfAStoredEpisodeJoinsIt)
{
  MetadataItemPtr first =
    episode("Lost/Season 1/Lost.S01E01.mkv", "Lost", 1, 1, {{"name", "Pilot"}, {"summary", "A plane crashes."}});
  // Show, season and number agree with the first file, but the name hint differs on purpose: if
  // the joining file wrote its hints over the stored item, the title would become 'Other'.
  MetadataItemPtr second = episode("Lost/Season 1/Lost.S01E01.1080p.mkv", "Lost", 1, 1, {{"name", "Other"}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, second->id);
  // The count is checked on the returned object and in its row, since the two could drift apart.
  EXPECT_EQ(2, second->mediaItemCount);
  EXPECT_EQ("2", column(first->id, "media_item_count"));
  EXPECT_EQ("Pilot", column(first->id, "title"));
  EXPECT_EQ("A plane crashes.", column(first->id, "summary"));
  EXPECT_EQ(1, count("metadata_items where metadata_type=4"));
  EXPECT_EQ(2, count("media_items where metadata_item_id=" + std::to_string(first->id)));
}

TEST_F(EpisodeTest, EpisodeWithoutNumberJoinsByAirDate)
{
  // These files skip the episode() helper because it sets an episode number every time. With no
  // number the index is -1, and the air date has to tell the episodes of a season apart.
  MetadataItemPtr first = file(METADATA_EPISODE, Media(2, "News/2010-05-03.mkv"),
                               {{"show", "News"}, {"season", "2010"}, {"originally_available_at", "2010-05-03"}});
  MetadataItemPtr again = file(METADATA_EPISODE, Media(2, "News/2010-05-03 (repeat).mkv"),
                               {{"show", "News"}, {"season", "2010"}, {"originally_available_at", "2010-05-03"}});
  MetadataItemPtr other = file(METADATA_EPISODE, Media(2, "News/2010-05-04.mkv"),
                               {{"show", "News"}, {"season", "2010"}, {"originally_available_at", "2010-05-04"}});
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ(-1, first->index);
  EXPECT_EQ(first->id, again->id);
  EXPECT_NE(first->id, other->id);
}

TEST_F(EpisodeTest, HintsAndAParentSetAlready)
{
  Episode item;
  EXPECT_EQ(-1, item.index);
  item.season = 3;
  // 'x' does not parse as a number, so the season keeps the 3 set above, while the '7' reaches
  // both the episode number and the index.
  item.syncWithHints({{"season", "x"}, {"episode", "7"}, {"show", "Lost"}});
  EXPECT_EQ(METADATA_EPISODE, item.metadataType);
  EXPECT_EQ(3, item.season); // kept when no number
  EXPECT_EQ(7, item.episode);
  EXPECT_EQ(7, item.index);
  // Missing hints are not treated alike: the show name is emptied, while the episode number falls
  // back on the index.
  item.syncWithHints({});
  EXPECT_EQ(7, item.episode); // the current index
  EXPECT_EQ("", item.show);

  // Row 40 is a season without a show. Saving an episode whose parentId is already set must keep
  // that parent, so no show row may appear.
  run("insert into metadata_items (id, library_section_id, metadata_type) values (40, 2, 3)");
  item.librarySectionId = 2;
  item.parentId = 40;
  item.title = "Written as it is";
  item.save(db);
  EXPECT_EQ("40", column(item.id, "parent_id"));
  EXPECT_EQ(0, count("metadata_items where metadata_type=2"));
}

TEST_F(EpisodeTest, SeasonFindOrCreateReusesTheShowsChild)
{
  run("insert into metadata_items (id, library_section_id, metadata_type, title) values (1, 2, 2, 'Lost')");
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, \"index\") values "
      "(2, 2, 3, 1, 1)");
  MetadataItemPtr show = MetadataItem::Find(db, 1);
  EXPECT_EQ(2, Season::FindOrCreate(db, show, 1)->id);
  // Season 0 is a real number, not a sign for a missing one. The first call creates it beneath the
  // show, in the show's section, and the last call below must find that same row.
  MetadataItemPtr created = Season::FindOrCreate(db, show, 0);
  EXPECT_NE(2, created->id);
  EXPECT_EQ(1, created->parentId);
  EXPECT_EQ(2, created->librarySectionId);
  EXPECT_EQ(created->id, Season::FindOrCreate(db, show, 0)->id);
}

// Filing an episode costs the same statements whatever else the section holds:
// nothing is looked up by walking the section's shows, seasons or folders.
TEST_F(EpisodeTest, StatementsPerEpisodeDoNotGrowWithTheSection)
{
  auto statementsToFile = [&](const std::string& show, int number) {
    // The counter lives only inside this lambda, so each result covers the filing of one episode.
    zarn_test::StatementCounter statements(db);
    EXPECT_TRUE(episode(show + "/Season 1/" + std::to_string(number) + ".mkv", show, 1, number));
    return statements.count();
  };
  // Creates the show and season beforehand, so that the baseline measures an episode joining
  // existing rows, as the later measurements do.
  episode("Show 0/Season 1/1.mkv", "Show 0", 1, 1);
  const int alone = statementsToFile("Show 0", 2);
  // Adds 20 shows, 20 seasons and 40 episodes. A lookup that ran a statement per show, season or
  // folder would push the later counts above the baseline, for the oldest show or for the newest.
  for (int show = 1; show <= 20; ++show)
    for (int number = 1; number <= 2; ++number)
      episode("Show " + std::to_string(show) + "/Season 1/" + std::to_string(number) + ".mkv",
              "Show " + std::to_string(show), 1, number);
  EXPECT_EQ(alone, statementsToFile("Show 0", 3));
  EXPECT_EQ(alone, statementsToFile("Show 20", 3));
}
