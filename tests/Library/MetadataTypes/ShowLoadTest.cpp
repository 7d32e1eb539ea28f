// A show takes in its metadata bundle: its own fields and lists, and its
// stored seasons and episodes reconciled with the bundle's (moved, given
// guids below the show's, loaded, emptied seasons removed, duplicates merged).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MetadataTypes/BundleFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLineContaining;

namespace
{
const std::string kShow = "com.tv://71201?lang=en";

std::string Guid(const std::string& segments)
{
  return "com.tv://71201/" + segments + "?lang=en";
}

class ShowLoadTest : public zarn_test::BundleTest
{
protected:
  void SetUp() override
  {
    BundleTest::SetUp();
    item(10, 2, kShow, "copper valley");
  }

  void episode(int id, int season, int index, const std::string& aired = "")
  {
    item(id, 4, "local://" + std::to_string(id), "", season, index);
    if (!aired.empty())
      run("update metadata_items set originally_available_at='" + aired + " 00:00:00' where id=" + std::to_string(id));
  }

  void showInfo(const std::string& title = "Copper Valley")
  {
    put(10, "Info.xml", "<TVShow><title>" + title +
                          "</title><summary>A mining town.</summary><studio>North TV</studio>"
                          "<originally_available_at>2015-09-01</originally_available_at>"
                          "<genres><item>Drama</item></genres><collections><item>Towns</item></collections>"
                          "<roles><item><name>Ana Ruiz</name><role>Mayor</role></item></roles>"
                          "<posters><item media=\"p.png\"/></posters><banners><item media=\"b.png\"/></banners>"
                          "<art><item media=\"a.png\"/></art></TVShow>");
    put(10, "posters/p.png", "p");
    put(10, "banners/b.png", "b");
    put(10, "art/a.png", "a");
  }

  // A season document listing its episodes (key, air date).
  void seasonDoc(int season, const std::vector<std::pair<std::string, std::string>>& episodes)
  {
    std::string items;
    for (const auto& e : episodes)
      items += "<item key=\"" + e.first + "\"" +
               (e.second.empty() ? "" : " originally_available_at=\"" + e.second + "\"") + "/>";
    put(10, "seasons/" + std::to_string(season) + ".xml",
        "<Season><posters><item media=\"s.png\"/></posters><episodes>" + items + "</episodes></Season>");
    put(10, "seasons/" + std::to_string(season) + "/posters/s.png", "s");
  }

  void episodeDoc(int season, const std::string& key, const std::string& title)
  {
    const std::string folder = "seasons/" + std::to_string(season) + "/episodes/";
    put(10, folder + key + ".xml",
        "<Episode><title>" + title + "</title><summary>About " + title +
          "</summary><rating>8.1</rating><writers><item>Wu Lan</item></writers>"
          "<thumbs><item media=\"t.png\"/></thumbs></Episode>");
    put(10, folder + key + "/thumbs/t.png", "t");
  }
};
} // namespace

TEST_F(ShowLoadTest, EpisodesMoveToTheBundlesPlacesAndLoad)
{
  // Season 1: episode 3 (aired 2016-02-01, which the bundle lists as season 2
  // episode 1) and episode 5. Season 3 is empty. Season 4 holds a copy of
  // season 1 episode 5 under another number, found by its air date.
  item(11, 3, "local://11", "", 10, 1);
  item(13, 3, "local://13", "", 10, 3);
  item(14, 3, "local://14", "", 10, 4);
  episode(20, 11, 3, "2016-02-01");
  episode(21, 11, 5);
  episode(22, 14, 9, "2016-01-05");
  run("insert into metadata_item_settings (account_id, guid, view_count) values (1, 'local://21', 4)");
  showInfo();
  seasonDoc(1, {{"5", "2016-01-05"}});
  seasonDoc(2, {{"1", "2016-02-01"}});
  episodeDoc(1, "5", "The Long Night");
  episodeDoc(2, "1", "Thaw");

  load(10);

  EXPECT_EQ("Copper Valley", column(10, "title"));
  EXPECT_EQ("A mining town.", column(10, "summary"));
  EXPECT_EQ("2015", column(10, "year"));
  EXPECT_EQ("metadata://posters/p.png", column(10, "user_thumb_url"));
  EXPECT_EQ("metadata://banners/b.png", column(10, "user_banner_url"));
  EXPECT_EQ("metadata://art/a.png", column(10, "user_art_url"));
  EXPECT_EQ("Drama", tags(10, 1));
  EXPECT_EQ("Towns", tags(10, 2));
  EXPECT_EQ("Ana Ruiz=Mayor", tags(10, 6));

  // Season 1, episode 5 stays, with the show's guid and its own segments;
  // the per-season index copy keeps episode 3's move from shifting it.
  EXPECT_EQ("11", column(21, "parent_id"));
  EXPECT_EQ(Guid("1/5"), column(21, "guid"));
  EXPECT_EQ(Guid("1"), column(11, "guid"));
  EXPECT_EQ("1", column(11, "\"index\""));
  EXPECT_EQ("The Long Night", column(21, "title"));
  EXPECT_EQ("About The Long Night", column(21, "summary"));
  EXPECT_EQ("Wu Lan", tags(21, 5));
  EXPECT_EQ("metadata://seasons/1/episodes/5/thumbs/t.png", column(21, "user_thumb_url"));
  // Its viewing settings moved with the guid.
  EXPECT_EQ("4", value("select view_count from metadata_item_settings where guid='" + Guid("1/5") + "'"));

  // Episode 3 went to season 2 (created) as its episode 1.
  const std::string season2 = value("select id from metadata_items where parent_id=10 and \"index\"=2");
  EXPECT_EQ(season2, column(20, "parent_id"));
  EXPECT_EQ("1", column(20, "\"index\""));
  EXPECT_EQ(Guid("2/1"), column(20, "guid"));
  EXPECT_EQ("Thaw", column(20, "title"));
  EXPECT_EQ(Guid("2"), value("select guid from metadata_items where id=" + season2));
  EXPECT_EQ("metadata://seasons/2/posters/s.png",
            value("select user_thumb_url from metadata_items where id=" + season2));

  // The copy found by its air date merged into the stored episode 5; the
  // empty seasons 3 and 4 are gone.
  EXPECT_EQ("none", column(22, "id"));
  EXPECT_EQ("none", column(13, "id"));
  EXPECT_EQ("none", column(14, "id"));
  EXPECT_EQ(2, count("metadata_items where metadata_type=3"));
  EXPECT_EQ(2, count("metadata_items where metadata_type=4"));
}

TEST_F(ShowLoadTest, ADailyShowsEpisodesGoToTheirYearSeasons)
{
  item(11, 3, "local://11", "", 10, 1);
  episode(20, 11, -1, "2010-01-05");
  episode(21, 11, -1, "2011-03-09");
  showInfo();
  seasonDoc(2010, {{"12", "2010-01-05"}});
  seasonDoc(2011, {{"1", "2011-01-02"}});
  episodeDoc(2010, "12", "January");

  load(10);
  const std::string season2010 = value("select id from metadata_items where parent_id=10 and \"index\"=2010");
  const std::string season2011 = value("select id from metadata_items where parent_id=10 and \"index\"=2011");
  EXPECT_EQ(season2010, column(20, "parent_id"));
  EXPECT_EQ("12", column(20, "\"index\""));
  EXPECT_EQ("January", column(20, "title"));
  // Not listed: the latest season with dates of its year; it keeps its date.
  EXPECT_EQ(season2011, column(21, "parent_id"));
  EXPECT_EQ("-1", column(21, "\"index\""));
  EXPECT_EQ(Guid("2011/2011-03-09"), column(21, "guid"));
  EXPECT_EQ("2011-03-09", column(21, "title")) << "a missing title comes from the air date";
  EXPECT_EQ("2011", column(21, "year"));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "Unable to load episode file ["));
  EXPECT_EQ("none", column(11, "id"));
}

TEST_F(ShowLoadTest, WithoutSeasonsFolderEpisodesStayAndGetGuids)
{
  item(11, 3, "local://11", "", 10, 1);
  episode(20, 11, 2);
  showInfo();
  load(10);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error building date/episode map: "));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, " * Error loading season 1"));
  EXPECT_EQ("11", column(20, "parent_id"));
  EXPECT_EQ(Guid("1/2"), column(20, "guid"));
  EXPECT_EQ(Guid("1"), column(11, "guid"));
}

TEST_F(ShowLoadTest, AnUntitledShowDocumentOnlyReplacesTheLists)
{
  item(11, 3, "local://11", "", 10, 1);
  episode(20, 11, 2);
  put(10, "Info.xml", "<TVShow><title></title><summary>Ignored</summary><genres><item>Western</item></genres>"
                      "</TVShow>");
  load(10);
  EXPECT_EQ("copper valley", column(10, "title"));
  EXPECT_NE("Ignored", column(10, "summary"));
  EXPECT_EQ("Western", tags(10, 1));
  EXPECT_EQ("local://20", column(20, "guid"));
}

// A failed save leaves the guid, the settings and the views where they were.
TEST_F(ShowLoadTest, AnEpisodesGuidMovesInOneTransactionWithItsSave)
{
  item(11, 3, Guid("1"), "", 10, 1);
  episode(21, 11, 5);
  run("insert into metadata_item_settings (account_id, guid, view_count) values (1, 'local://21', 4)");
  run("create trigger refuse_episode before update on metadata_items when new.id=21 "
      "begin select raise(abort, 'disk full'); end");
  showInfo();
  seasonDoc(1, {{"5", ""}});
  episodeDoc(1, "5", "The Long Night");

  load(10);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, " * Error loading episode."));
  EXPECT_EQ("local://21", column(21, "guid"));
  EXPECT_EQ("4", value("select view_count from metadata_item_settings where guid='local://21'"));
  EXPECT_EQ("0", value("select count(*) from metadata_item_settings where guid='" + Guid("1/5") + "'"));
  // The season keeps the episode it could not hand over.
  EXPECT_EQ("11", column(21, "parent_id"));
  EXPECT_EQ("11", column(11, "id"));
}

// An episode loaded on its own reads its document from its show's bundle,
// whatever lies in the working folder.
TEST_F(ShowLoadTest, AnEpisodesDocumentIsFoundFromItsShowsBundle)
{
  item(11, 3, Guid("1"), "", 10, 1);
  item(21, 4, Guid("1/5"), "", 11, 5);
  episodeDoc(1, "5", "From The Bundle");

  zarn_test::TempDir cwd;
  cwd.write("seasons/1/episodes/5.xml", "<Episode><title>From The Working Folder</title></Episode>");
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof(previous)));
  ASSERT_EQ(0, chdir(cwd.path().c_str()));
  MetadataItemPtr loaded = find(21);
  loaded->load(db, loaded->getMetadataBundleFolder(db));
  ASSERT_EQ(0, chdir(previous));

  EXPECT_EQ("From The Bundle", column(21, "title"));
  EXPECT_EQ("metadata://seasons/1/episodes/5/thumbs/t.png", column(21, "user_thumb_url"));
}
