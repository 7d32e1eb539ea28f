// The built program scans trees laid out as people lay out their media (flat
// show folders, season folders, files at the section's root, release folders,
// a download folder of several shows) with the project's own scanner modules,
// and the library holds the shows, seasons, episodes and movies the names say.
#include <map>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Analysis/BogoHash.h"
#include "tests/Library/ProgramFixture.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using namespace zarn_test;

namespace
{
void Write(const TempDir& dir, const std::vector<std::string>& names)
{
  for (const std::string& name : names)
    dir.write(name, std::string(4096, 'x'));
}

// A file whose bytes are its own (its name, repeated): no two are taken for
// copies of one another.
void WriteOwnBytes(const TempDir& dir, const std::string& name)
{
  std::string bytes;
  while (bytes.size() < 4096)
    bytes += name;
  dir.write(name, bytes);
}

class ScanNamesTest : public ProgramTest
{
protected:
  void SetUp() override
  {
    ProgramTest::SetUp();
    // The scanner modules as the build installs them.
    boost::filesystem::create_directory_symlink(std::string(ZARN_BINARY_DIR) + "/Resources/Plug-ins",
                                                m_sandbox.resourcesDir() + "/Plug-ins");
  }

  void addSection(int id, int type, const std::string& scanner, const std::string& root)
  {
    const std::string n = std::to_string(id);
    prepareLibrary("insert into library_sections (id, name, name_sort, section_type, agent, language, scanner) "
                   "values (" + n + ", 'S" + n + "', 'S" + n + "', " + std::to_string(type) + ", 'agent.none', 'en', '" +
                   scanner + "');"
                   "insert into section_locations (id, library_section_id, root_path) values (" + n + ", " + n +
                   ", '" + root + "');");
  }

  void scan(int section)
  {
    const Outcome outcome = RunProgram({"-s", "-c", std::to_string(section)});
    ASSERT_EQ(0, outcome.status) << outcome.out;
    EXPECT_FALSE(logHas("Exception thrown while scanning"));
    EXPECT_FALSE(logHas("Exception assimilating media item"));
  }

  // Every row of the query, its columns joined by "|".
  std::vector<std::string> rows(const std::string& sql) { return SqliteRows(m_sandbox.databasePath(), sql); }

  // "Show (year): season[episodes or air dates] ..." for each show of the section.
  std::map<std::string, std::string> shows(int section)
  {
    std::map<std::string, std::string> tree;
    for (const std::string& row :
         rows("select show.title, coalesce(show.year, -1), season.`index`, "
              "group_concat(case when episode.`index` >= 0 then episode.`index` "
              "else date(episode.originally_available_at) end, ',') "
              "from metadata_items show join metadata_items season on season.parent_id = show.id "
              "join (select * from metadata_items order by `index`, originally_available_at) episode "
              "on episode.parent_id = season.id "
              "where show.metadata_type = 2 and show.library_section_id = " + std::to_string(section) +
              " group by show.id, season.id order by show.title, season.`index`"))
    {
      const std::string::size_type a = row.find('|'), b = row.find('|', a + 1), c = row.find('|', b + 1);
      std::string key = row.substr(0, a) + (row.substr(a + 1, b - a - 1) == "-1" ? "" : " (" +
                                                                                            row.substr(a + 1, b - a - 1) + ")");
      std::string& text = tree[key];
      text += (text.empty() ? "" : " ") + row.substr(b + 1, c - b - 1) + "[" + row.substr(c + 1) + "]";
    }
    return tree;
  }

  // The files laid out in the media folder and scanned as a TV section: its
  // shows, which a second scan of the unchanged folders must leave as they are.
  std::map<std::string, std::string> scannedShows(const std::vector<std::string>& files)
  {
    Write(m_media, files);
    addSection(3, 2, "Zarn Series Scanner", m_media.path());
    StandInServer server;
    scan(3);
    const std::map<std::string, std::string> filed = shows(3);
    scan(3);
    EXPECT_EQ(filed, shows(3)) << "a second scan moved what the first filed";
    return filed;
  }

  // The files scanned as a movie section: "title|year" of each movie.
  std::vector<std::string> scannedMovies(const std::vector<std::string>& files)
  {
    Write(m_media, files);
    addSection(4, 1, "Zarn Movie Scanner", m_media.path());
    StandInServer server;
    scan(4);
    return rows("select title, year from metadata_items where library_section_id = 4 and metadata_type = 1 "
                "order by title");
  }

  TempDir m_media;
};

} // namespace

TEST_F(ScanNamesTest, ShowsSeasonsAndEpisodesAreFiledAsTheNamesSay)
{
  const std::vector<std::string> files = {
    // A flat show folder whose files spell the show in several ways, some badly.
    "Agents of S.H.I.E.L.D./Agents.of.S.H.I.E.L.D.S07E03.720p.HDTV.x264-GRP.mkv",
    "Agents of S.H.I.E.L.D./Marvels.Agents.of.S.H.I.E.L.D.S01E01.mkv",
    "Agents of S.H.I.E.L.D./AoS.S02E04.mkv", "Agents of S.H.I.E.L.D./S03E01.mkv",
    // Season folders below a show folder with its year.
    "Silver Harbor (2015)/Season 1/Silver Harbor - S01E01 - Pilot.mkv",
    "Silver Harbor (2015)/Season 1/02 - Homecoming.mkv",
    "Silver Harbor (2015)/Season 2/Silver.Harbor.S02E01E02.720p.mkv",
    "Silver Harbor (2015)/Specials/Silver Harbor - S00E01 - Behind the Harbor.mkv",
    // A season's release folder.
    "Northern.Station.S01.1080p.WEB-DL.x264-GRP/Northern.Station.S01E01.1080p.WEB-DL.x264-GRP.mkv",
    "Northern.Station.S01.1080p.WEB-DL.x264-GRP/S01E02.mkv",
    // Files at the section's root.
    "[SubGroup] Paper Lanterns - 07 [1080p][ABCD1234].mkv", "Paper Lanterns - 1043 (1080p).mkv",
    "Late.Show.2014.07.22.Guest.Name.mkv", "Late Show - 23 July 2014.mkv",
    "Crimson Valley Temporada 2 Capitulo 5.mkv", "Crimson Valley [HDTV][Cap.206].avi",
    "Ice.Age.Harbor.S01E01.mkv", "show_title_03_19.avi", "Show Title 3x20.avi",
    // A download folder that gathers several shows.
    "Downloads/Glass.Houses.S01E01.720p.mkv", "Downloads/Copper.Mountain.S02E03.720p.mkv",
  };
  const std::map<std::string, std::string> expected = {
    {"Agents of S.H.I.E.L.D.", "1[1] 2[4] 3[1] 7[3]"},
    {"Copper Mountain", "2[3]"},
    {"Crimson Valley", "2[5,6]"},
    {"Glass Houses", "1[1]"},
    {"Ice Age Harbor", "1[1]"},
    {"Late Show", "2014[2014-07-22,2014-07-23]"},
    {"Northern Station", "1[1,2]"},
    {"Paper Lanterns", "1[7,1043]"},
    {"Show Title", "3[19,20]"},
    {"Silver Harbor (2015)", "0[1] 1[1,2] 2[1,2]"},
  };
  EXPECT_EQ(expected, scannedShows(files));
}

TEST_F(ScanNamesTest, MoviesAreFiledAsTheNamesSay)
{
  EXPECT_EQ((std::vector<std::string>{"Another Movie|2001", "Ice Age Collision Course|2016", "Movie Title|2010",
                                      "Some Film|2012", "The Internal Affair|2011", "The Meg|2018"}),
            scannedMovies({"Movie.Title.2010.1080p.BluRay.x264-GRP/grp-mt-1080p.mkv",
                           "Ice.Age.Collision.Course.2016.mkv", "The Meg (2018)/The.Meg.2018.1080p.mkv",
                           "www.Site.org - Another Movie (2001).mkv", "Some.Film.Extended.Cut.2012.720p.BluRay.mkv",
                           "The.Internal.Affair.2011.PROPER.720p.mkv"}));
}

// Shows numbered from their first episode, batch and release folders, files
// that leave the show and season to their folders, daily shows, years and
// numbers beside the episode's, and episode words of other scripts.
TEST_F(ScanNamesTest, ShowsNamedByTheirFoldersNumberedAbsolutelyOrByDateAreFiledAsTheNamesSay)
{
  const std::vector<std::string> files = {
    // An absolutely numbered show: a batch folder, and files at the root with versions.
    "Harbor Wanderers 921-928 [Dub]/925.mkv", "Harbor Wanderers 921-928 [Dub]/926.mkv",
    "[Kitsune] Harbor Wanderers - 1071 [1080p].mkv", "[Kitsune] Harbor Wanderers - 1072v2 [1080p].mkv",
    "Harbor.Wanderers.E1073.1080p.WEB.x264-ZRN.mkv",
    "Paper Lanterns (1017-1088) (WEB)/Paper Lanterns - 1017.mkv", "Paper Lanterns (1017-1088) (WEB)/1018.mkv",
    // A daily show in its folder: the date is the episode, what follows it the title.
    "Late Night Talk/2023-03-15 - Jane Doe.mkv", "Late Night Talk/2023-03-16 - John Smith.mkv",
    "Late Night Talk/Late.Night.Talk.2023.03.17.720p.WEB.mkv",
    // Files that carry no show's name.
    "Glass Houses/S01E04.mkv", "Glass Houses/1x05.mkv", "Glass Houses/1011 - Homecoming.avi",
    "Glass Houses/Season 2/E05 - The Visitor.mkv",
    "Copper.Mountain.S02E05.1080p.WEB-DL-ZRN/zrn-cm-1080p.mkv", "1907/S01E01.mkv", "1907/S01E02.mkv",
    // The show's year before a compact marker; other scripts' episode words.
    "Crimson.Valley.2009.416.hdtv-lol.avi",
    "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c/\u0421\u0435\u0437\u043e\u043d 2/"
    "05 \u0441\u0435\u0440\u0438\u044f.mkv",
    "\u661f\u4e4b\u65c5\u4eba \u7b2c\u4e8c\u5b63 \u7b2c05\u96c6.mp4",
  };
  const std::map<std::string, std::string> expected = {
    {"1907", "1[1,2]"},
    {"Copper Mountain", "2[5]"},
    {"Crimson Valley (2009)", "4[16]"},
    {"Glass Houses", "1[4,5] 2[5] 10[11]"},
    {"Harbor Wanderers", "1[925,926,1071,1072,1073]"},
    {"Late Night Talk", "2023[2023-03-15,2023-03-16,2023-03-17]"},
    {"Paper Lanterns", "1[1017,1018]"},
    {"\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", "2[5]"},
    {"\u661f\u4e4b\u65c5\u4eba", "2[5]"},
  };
  EXPECT_EQ(expected, scannedShows(files));
  // A dated episode has no number (-1): its air date names it, and what
  // followed the date in the file's name is its title.
  EXPECT_EQ((std::vector<std::string>{"-1|2023-03-15|Jane Doe", "-1|2023-03-16|John Smith"}),
            rows("select episode.`index`, date(episode.originally_available_at), episode.title "
                 "from metadata_items episode where episode.metadata_type = 4 and episode.title like 'J%' "
                 "order by episode.originally_available_at"));
}

// A batch's file holds every episode of its run, each its own item of the
// file told apart by where it starts in it, up to the hundred a file can hold;
// a longer run is its first episode. A zero-padded four-digit number after a
// dash counts from the first episode.
TEST_F(ScanNamesTest, BatchRunsAndLongAbsoluteNumbersAreFiledAsTheNamesSay)
{
  const std::map<std::string, std::string> filed =
    scannedShows({"[SubGroup] Harbor Wanderers (01-26) [BD 720p][Batch].mkv",
                  "[SubGroup] Glass Houses (001-100) [BD].mkv", "[SubGroup] Copper Mountain (001-101) [BD].mkv",
                  "[Kitsune] Paper Lanterns - 0998 [1080p].mkv", "Paper Lanterns - 0305.mkv"});
  const auto run = [](int first, int last) {
    std::string text;
    for (int episode = first; episode <= last; ++episode)
      text += (text.empty() ? "" : ",") + std::to_string(episode);
    return "1[" + text + "]";
  };
  const std::map<std::string, std::string> expected = {
    {"Copper Mountain", "1[1]"},
    {"Glass Houses", run(1, 100)},
    {"Harbor Wanderers", run(1, 26)},
    {"Paper Lanterns", "1[305,998]"},
  };
  EXPECT_EQ(expected, filed);
  EXPECT_EQ((std::vector<std::string>{"100|100"}),
            rows("select count(*), count(distinct display_offset) from media_items join media_parts on "
                 "media_parts.media_item_id = media_items.id where file like '%Glass Houses%'"));
}

// Another title, an edition, a language, a download site or the year first
// around a movie's title and year.
TEST_F(ScanNamesTest, MoviesWithWordsAroundTheirTitlesAreFiledAsTheNamesSay)
{
  EXPECT_EQ((std::vector<std::string>{"Copper Mountain|2015", "Harbor Lights|2020", "Night Shift|2003",
                                      "Paper Trail|2004", "Quiet Orchard|2011", "Salt and Pepper|1995",
                                      "Shark Tide 3D|2012", "The Quiet German|2011"}),
            scannedMovies({"Harbor Lights a.k.a. Port Lamps 2020.mkv", "Shark Tide 3D (2012).mkv",
                           "The.Quiet.German.2011.720p.BluRay.x264-ZRN.mkv",
                           "Quiet.Orchard.International.Cut.2011.1080p.mkv",
                           "Copper.Mountain.2015.German.1080p.BluRay.mkv", "Night Shift (2003) Dual Audio 1080p.mkv",
                           "www.MovieBay.tc - Paper Trail (2004) 1080p.mkv", "(1995) Salt and Pepper.mkv"}));
}

// A language word before a movie's year, a tag on a dubbed release or the
// disc of one region and a word of the title elsewhere, is read alike at a
// movie section's root and in a folder named like the file.
TEST_F(ScanNamesTest, LanguageWordsBeforeTheYearAreFiledAlikeAtTheRootAndInTheMoviesFolders)
{
  const std::vector<std::string> names = {
    "Die.Stille.Stadt.German.2012.PAL.DVDR-ZRN.mkv", "Le Petit Matin French (2011) [PAL] [DVDR].mkv",
    "Copper.Mountain.Dutch.2015.DL.1080p.BluRay.x264-ZRN.mkv", "The.Quiet.German.2009.720p.BluRay.x264-ZRN.mkv",
    "The Reluctant Dutch (2010).mkv", "Kings.of.the.Road.Swedish.2013.German.DL.PAL.DVDR-ZRN.mkv"};
  for (const std::string& name : names)
  {
    WriteOwnBytes(m_media, "Root/" + name);
    WriteOwnBytes(m_media, "Folders/" + name.substr(0, name.rfind('.')) + "/" + name);
  }
  addSection(4, 1, "Zarn Movie Scanner", m_media.file("Root"));
  addSection(5, 1, "Zarn Movie Scanner", m_media.file("Folders"));
  StandInServer server;
  scan(4);
  scan(5);
  const std::vector<std::string> expected = {"Copper Mountain|2015", "Die Stille Stadt|2012",
                                             "Kings of the Road Swedish|2013", "Le Petit Matin|2011",
                                             "The Quiet German|2009", "The Reluctant Dutch|2010"};
  for (int section : {4, 5})
    EXPECT_EQ(expected, rows("select title, year from metadata_items where metadata_type = 1 and "
                             "library_section_id = " + std::to_string(section) + " order by title"))
      << "section " << section;
}

// The same names laid out three ways, each its own TV section: all at the
// section's root, in their shows' folders, and in season folders below them.
// A name that starts with its marker keeps its season and episodes at the
// root, where nothing names its show, and takes the show from its folders.
TEST_F(ScanNamesTest, NamesOfEveryKindAreFiledAlikeAtTheRootInShowFoldersAndInSeasonFolders)
{
  struct Name
  {
    std::string show, season, file;
  };
  const std::vector<Name> names = {
    {"Glass Houses", "Season 1", "Glass.Houses.S01E01E02.720p.HDTV.x264-ZRN.mkv"},
    {"Glass Houses", "Season 1", "Glass Houses - 1x03 and 1x04.avi"},
    {"Harbor Wanderers", "Season 1", "[Kitsune] Harbor Wanderers - 07 [1080p].mkv"},
    {"Harbor Wanderers", "Season 1", "[Kitsune] Harbor Wanderers - 08-09 [1080p].mkv"},
    {"Copper Mountain", "Season 3", "S03E05 HDTV x264-ZRN.mkv"},
    {"Copper Mountain", "Season 1", "012 - The Long Night - [DVD].avi"},
    {"Late Night Talk", "2023", "Late.Night.Talk.2023.03.17.720p.WEB.mkv"},
    {"\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", "Season 2",
     "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c - 2 \u0441\u0435\u0437\u043e\u043d 5 \u0441\u0435\u0440\u0438\u044f.avi"},
    {"\u661f\u4e4b\u65c5\u4eba", "Season 1", "\u661f\u4e4b\u65c5\u4eba \u7b2c1\u5b63 \u7b2c03\u96c6.mp4"},
  };
  const std::vector<std::string> layouts = {"Root", "Shows", "Seasons"};
  for (const Name& name : names)
  {
    const std::string paths[] = {"Root/" + name.file, "Shows/" + name.show + "/" + name.file,
                                 "Seasons/" + name.show + "/" + name.season + "/" + name.file};
    for (const std::string& path : paths)
      WriteOwnBytes(m_media, path);
  }
  for (size_t i = 0; i < layouts.size(); ++i)
    addSection(static_cast<int>(3 + i), 2, "Zarn Series Scanner", m_media.file(layouts[i]));
  StandInServer server;
  for (int section = 3; section < 6; ++section)
    scan(section);

  std::map<std::string, std::string> inFolders = {
    {"Copper Mountain", "1[12] 3[5]"},
    {"Glass Houses", "1[1,2,3,4]"},
    {"Harbor Wanderers", "1[7,8,9]"},
    {"Late Night Talk", "2023[2023-03-17]"},
    {"\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", "2[5]"},
    {"\u661f\u4e4b\u65c5\u4eba", "1[3]"},
  };
  // At the root nothing names the show of the two that start with their
  // marker: one is filed under its episode's title, the other its own name.
  std::map<std::string, std::string> atRoot = inFolders;
  atRoot.erase("Copper Mountain");
  atRoot["S03E05"] = "3[5]";
  atRoot["The Long Night"] = "1[12]";
  EXPECT_EQ(atRoot, shows(3));
  EXPECT_EQ(inFolders, shows(4));
  EXPECT_EQ(inFolders, shows(5));
}

// A new folder's files are hashed ahead of their items on a helper thread,
// and its row is handed to its files' parts: every part still gets its own
// file's hashes, whatever its size and whichever scanner made it, and the row
// of its own folder.
TEST_F(ScanNamesTest, EveryNewFileIsStoredWithItsOwnHashesAndFolder)
{
  const std::vector<std::pair<std::string, size_t>> files = {
    {"TV/Show A/Season 1/Show A - S01E01 - One.mkv", 1000},
    {"TV/Show A/Season 1/Show A - S01E02 - Two.mkv", 65536},
    {"TV/Show A/Season 1/Show A - S01E03 - Three.mkv", 150001},
    {"TV/Show A/Season 1/Show A - S01E04 - Four.mkv", 300000},
    {"TV/Show B/Season 2/Show B - S02E01 - Copy.mkv", 150001},
    {"Movies/Film One (2001)/Film One (2001).mkv", 90000},
    {"Movies/Film Two (2002)/Film Two (2002).mkv", 65535},
    {"Movies/Film Three (2003)/Film Three (2003) cd1.mkv", 70000},
    {"Movies/Film Three (2003)/Film Three (2003) cd2.mkv", 80000},
  };
  std::map<std::string, std::string> expected;
  for (size_t i = 0; i < files.size(); ++i)
  {
    // The copy in Show B has the bytes of Show A's third episode.
    std::mt19937 random(files[i].first.find("Copy") == std::string::npos ? static_cast<unsigned>(i) : 2u);
    std::string bytes(files[i].second, '\0');
    for (char& c : bytes)
      c = static_cast<char>(random() & 0xff);
    const std::string path = m_media.write(files[i].first, bytes);
    std::string content, openSubtitles;
    BogoHash::ComputeHashes(path, content, openSubtitles);
    const std::string folder = files[i].first.substr(0, files[i].first.rfind('/'));
    expected[path] = content + "|" + openSubtitles + "|" + folder.substr(folder.find('/') + 1);
  }
  addSection(3, 2, "Zarn Series Scanner", m_media.file("TV"));
  addSection(4, 1, "Zarn Movie Scanner", m_media.file("Movies"));
  StandInServer server;
  scan(3);
  scan(4);

  std::map<std::string, std::string> stored;
  for (const std::string& row : rows("select file, hash, coalesce(open_subtitle_hash, ''), directories.path "
                                     "from media_parts join directories on directories.id = directory_id"))
    stored[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
  EXPECT_EQ(expected, stored);
}

// A library laid out as people lay one out, scanned and matched by the agents
// in one run as users run the program: two versions of a movie, a trailer
// beside its movie, a subtitle beside a movie, a release folder and a file at
// the root, show folders flat and with seasons, an untagged album. Scanned
// again it stays as it is, and a version removed leaves the movie its other.
TEST_F(ScanNamesTest, ALibraryLaidOutAsPeopleDoHoldsWhatItsNamesSayAfterAScanWithRefresh)
{
  const std::string avatar = "Movies/Avatar (2009)/Avatar (2009) - ";
  const std::string harbor = "Movies/The Quiet Harbor (1987)/The Quiet Harbor (1987)";
  for (const std::string& name :
       {avatar + "1080p.mkv", avatar + "2160p.mkv", std::string("Movies/The Terminator (1984)/The Terminator (1984).mkv"),
        std::string("Movies/The Terminator (1984)/The Terminator (1984) - trailer.mkv"), harbor + ".mkv",
        std::string("Movies/Copper.Skies.2016.1080p.BluRay.x264-ZARN/Copper.Skies.2016.1080p.BluRay.x264-ZARN.mkv"),
        std::string("Movies/Heat (1995).mkv"), std::string("TV/Glass Houses/Glass.Houses.S01E01.720p.mkv"),
        std::string("TV/Glass Houses/Glass Houses - S01E02.mkv"),
        std::string("TV/Silver Harbor (2015)/Season 1/Silver Harbor - S01E01 - Pilot.mkv"),
        std::string("TV/Silver Harbor (2015)/Season 2/Silver Harbor - S02E01.mkv"),
        std::string("TV/Paper Lanterns - S01E03.mkv"),
        // Names the other program-level cases check in other places: a bare
        // marker in a season folder, a range of episodes in a flat show
        // folder, a group's absolute number in the show's folder, an edition
        // in a release folder, a site's prefix on a download folder.
        std::string("TV/Silver Harbor (2015)/Season 1/S01E04.mkv"),
        std::string("TV/Glass Houses/Glass.Houses.S01E03-E04.720p.mkv"),
        std::string("TV/Harbor Wanderers/[Kitsune] Harbor Wanderers - 1071 [1080p].mkv"),
        std::string("Movies/Salt.Flats.2005.Directors.Cut.1080p.BluRay.x264-ZARN/"
                    "Salt.Flats.2005.Directors.Cut.1080p.BluRay.x264-ZARN.mkv"),
        std::string("Movies/www.MovieBay.tc - Lantern Bay (2004) 1080p/www.MovieBay.tc - Lantern Bay (2004) 1080p.mkv"),
        std::string("Music/Unknown Artist/track05.mp3"),
        std::string("Music/Anna Berg/Paper Lanterns (2012)/01 - Morning Tide.mp3"), std::string("Music/track07.mp3")})
    WriteOwnBytes(m_media, name);
  m_media.write(harbor + ".en.srt", "1\n00:00:00,000 --> 00:00:00,900\nThe boats came home at dusk.\n");
  addSection(3, 2, "Zarn Series Scanner", m_media.file("TV"));
  addSection(4, 1, "Zarn Movie Scanner", m_media.file("Movies"));
  addSection(5, 8, "Zarn Music Scanner", m_media.file("Music"));
  TempDir agents;
  std::string catalogue = "[";
  for (const char* entry :
       {"1, \"guid\": \"com.films://avatar\", \"name\": \"Avatar\", \"year\": 2009",
        "1, \"guid\": \"com.films://terminator\", \"name\": \"The Terminator\", \"year\": 1984",
        "1, \"guid\": \"com.films://harbor\", \"name\": \"The Quiet Harbor\", \"year\": 1987",
        "1, \"guid\": \"com.films://skies\", \"name\": \"Copper Skies\", \"year\": 2016",
        "1, \"guid\": \"com.films://heat\", \"name\": \"Heat\", \"year\": 1995",
        "1, \"guid\": \"com.films://salt\", \"name\": \"Salt Flats\", \"year\": 2005",
        "1, \"guid\": \"com.films://lantern\", \"name\": \"Lantern Bay\", \"year\": 2004",
        "8, \"guid\": \"com.music://anna\", \"name\": \"Anna Berg\""})
    catalogue += std::string(catalogue.size() > 1 ? ", " : "") + "{\"type\": " + entry + "}";
  StandInServer server("", 0, agents.write("catalogue.json", catalogue + "]"));
  const Outcome run = RunProgram({"--scan", "--refresh"});
  ASSERT_EQ(0, run.status) << run.out;
  EXPECT_FALSE(logHas("Exception thrown while scanning"));
  EXPECT_FALSE(logHas("Exception assimilating media item"));

  // One movie of two versions, matched once; the trailer is no movie.
  const std::string movies = "select title, guid, media_item_count, (select count(*) from media_items where "
                             "metadata_item_id=metadata_items.id) from metadata_items where library_section_id=4 "
                             "and metadata_type=1 order by title";
  const std::vector<std::string> expectedMovies = {
    "Avatar|com.films://avatar|2|2",       "Copper Skies|com.films://skies|1|1",
    "Heat|com.films://heat|1|1",           "Lantern Bay|com.films://lantern|1|1",
    "Salt Flats|com.films://salt|1|1",     "The Quiet Harbor|com.films://harbor|1|1",
    "The Terminator|com.films://terminator|1|1"};
  EXPECT_EQ(expectedMovies, rows(movies));
  EXPECT_EQ((std::vector<std::string>{"0"}), rows("select count(*) from media_parts where file like '%trailer%'"));
  // Read through the stand-in: the subtitle lists it has yet to apply go in first.
  size_t avatarUpdates = 0;
  for (const RecordedRequest& request : server.requestsTo("/system/agents/update"))
    avatarUpdates += request.arg("guid") == "com.films://avatar";
  EXPECT_EQ(1u, avatarUpdates);

  // The subtitle beside the movie: listed by the server's local-media agent,
  // applied by the server, shown in the tree under its part.
  EXPECT_EQ((std::vector<std::string>{"srt|eng|file://" + m_media.file(harbor) + ".en.srt"}),
            rows("select codec, language, url from media_streams where stream_type_id=3"));
  const Outcome tree = RunProgram({"--tree", "-c", "4"});
  EXPECT_NE(std::string::npos,
            tree.out.find("* Part: " + m_media.file(harbor) + ".mkv\n        * Subtitles: (srt, eng)\n"))
    << tree.out;

  const std::map<std::string, std::string> expectedShows = {
    {"Glass Houses", "1[1,2,3,4]"},
    {"Harbor Wanderers", "1[1071]"},
    {"Paper Lanterns", "1[3]"},
    {"Silver Harbor (2015)", "1[1,4] 2[1]"}};
  EXPECT_EQ(expectedShows, shows(3));

  // Untagged tracks: the artist from the folder, the number from the name,
  // and never an artist or album without a name.
  const std::string tracks = "select artist.title, album.title, track.title, track.`index` from metadata_items track "
                             "join metadata_items album on album.id=track.parent_id join metadata_items artist on "
                             "artist.id=album.parent_id where track.metadata_type=10 order by track.title";
  const std::vector<std::string> expectedTracks = {"Anna Berg|Paper Lanterns|Morning Tide|1",
                                                   "Unknown Artist|Unknown Album|track05|5",
                                                   "Unknown Artist|Unknown Album|track07|7"};
  EXPECT_EQ(expectedTracks, rows(tracks));
  EXPECT_EQ((std::vector<std::string>{"0"}),
            rows("select count(*) from metadata_items where metadata_type in (8, 9) and ifnull(title, '')=''"));

  // Scanned again unchanged, the library stays as it is.
  const std::string everything = "select id, metadata_type, parent_id, title, media_item_count from metadata_items "
                                 "union all select id, metadata_item_id, -1, hints, -1 from media_items "
                                 "union all select id, media_item_id, -2, file, -2 from media_parts "
                                 "union all select id, media_part_id, -3, url, stream_type_id from media_streams";
  const std::vector<std::string> before = rows(everything);
  ASSERT_EQ(0, RunProgram({"--scan"}).status);
  EXPECT_EQ(before, rows(everything));

  // One version gone: the movie keeps the other.
  const std::vector<std::string> avatarId = rows("select id from metadata_items where title='Avatar'");
  boost::filesystem::remove(m_media.file(avatar + "2160p.mkv"));
  ASSERT_EQ(0, RunProgram({"--scan"}).status);
  EXPECT_EQ(avatarId, rows("select id from metadata_items where title='Avatar'"));
  EXPECT_EQ((std::vector<std::string>{"1|" + m_media.file(avatar + "1080p.mkv")}),
            rows("select media_item_count, file from metadata_items join media_items on "
                 "media_items.metadata_item_id=metadata_items.id join media_parts on "
                 "media_parts.media_item_id=media_items.id where title='Avatar'"));
  EXPECT_EQ(expectedMovies.size(), rows(movies).size());
}

// A file name may hold an escape sequence or any other control character:
// written as it stands it cleared, recoloured or rang the user's terminal, or
// forged a line of output. Every line that shows a name (the progress lines,
// the run's summary, the listing, the tree, the information) shows it
// escaped; the library keeps the name as it is.
TEST_F(ScanNamesTest, NamesWithControlCharactersReachTheTerminalEscaped)
{
  const std::string cleared = "Clear\x1b[2J (1999)/Clear\x1b[2J (1999).mkv";
  // Empty, so that the run's summary warns of it by its name.
  const std::string ringing = "Bell\a\r (2001)/Bell\a\nError: forged (2001).mkv";
  m_media.write(cleared, std::string(4096, 'x'));
  m_media.write(ringing, "");
  addSection(4, 1, "Zarn Movie Scanner", m_media.path());
  StandInServer server;

  auto holdsControlBytes = [](const std::string& text) {
    for (char c : text)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
        return true;
    return false;
  };
  ProgramRun scan({"-s", "-c", "4"});
  ASSERT_TRUE(scan.wait(std::chrono::seconds(120)));
  EXPECT_EQ(0, scan.status()) << scan.err();
  EXPECT_FALSE(holdsControlBytes(scan.out() + scan.err())) << scan.err();
  EXPECT_NE(std::string::npos, scan.err().find("GUI: Scanning Clear\\x1b[2J (1999)")) << scan.err();
  EXPECT_NE(std::string::npos, scan.errors().find("Warning: a media file is empty (" + m_media.file("Bell\\x07\\x0d (2001)/Bell\\x07\\x0aError: forged (2001).mkv") + ")"))
    << scan.errors();
  EXPECT_EQ(std::string::npos, scan.errors().find("\nError: forged")) << scan.errors();

  const std::vector<std::string> item =
    rows("select metadata_item_id from media_items join media_parts on media_parts.media_item_id=media_items.id "
         "where file='" + m_media.file(cleared) + "'");
  ASSERT_EQ(1u, item.size()) << "the library holds the name as it is";
  EXPECT_EQ(1u, rows("select id from media_parts where file='" + m_media.file(ringing) + "'").size());

  const std::vector<std::vector<std::string>> readers = {{"-l", "-c", "4"}, {"-t", "-c", "4"}, {"-i", "-o", item[0]}};
  for (const auto& args : readers)
  {
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(0, outcome.status) << Joined(args);
    EXPECT_FALSE(holdsControlBytes(outcome.out + outcome.err)) << Joined(args) << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find("Clear\\x1b[2J")) << Joined(args) << outcome.out;
  }
}

// Regression: an earlier build filed a lone folder of untagged tracks under
// an artist named after the folder ("Tin Roof" by "Tin Roof"); this build
// files such tracks under "Unknown Artist", so a track added to that folder
// after the upgrade made a second album "Tin Roof" beside the first. A new
// track that only its folders name joins the album its folder's tracks are
// filed under; a new lone folder is still an album of an unknown artist, and
// a further scan changes nothing.
TEST_F(ScanNamesTest, ANewUntaggedTrackJoinsTheAlbumItsFolderWasFiledUnderByAnEarlierBuild)
{
  WriteOwnBytes(m_media, "Tin Roof/01 - Rust.mp3");
  WriteOwnBytes(m_media, "Tin Roof/02 - Rain.mp3");
  addSection(5, 8, "Zarn Music Scanner", m_media.path());
  StandInServer server;
  scan(5);
  // The library as the earlier build left it: the folder named the artist.
  prepareLibrary("update metadata_items set title='Tin Roof', title_sort='Tin Roof' where metadata_type=8 and "
                 "title='Unknown Artist';"
                 "update media_items set hints=replace(hints, 'artist=Unknown%20Artist', 'artist=Tin%20Roof');");
  const std::string albums = "select artist.title, album.title, count(*) from metadata_items track "
                             "join metadata_items album on album.id=track.parent_id "
                             "join metadata_items artist on artist.id=album.parent_id "
                             "where track.metadata_type=10 group by album.id order by album.title";
  ASSERT_EQ((std::vector<std::string>{"Tin Roof|Tin Roof|2"}), rows(albums));

  WriteOwnBytes(m_media, "Tin Roof/03 - Rivets.mp3");
  WriteOwnBytes(m_media, "Loose Ends/01 - Frayed.mp3");
  const Outcome run = RunProgram({"-s", "-c", "5"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("Error")) << run.err;
  EXPECT_FALSE(logHas("Exception assimilating media item"));
  const std::vector<std::string> expected = {"Unknown Artist|Loose Ends|1", "Tin Roof|Tin Roof|3"};
  EXPECT_EQ(expected, rows(albums));
  EXPECT_EQ((std::vector<std::string>{"2"}), rows("select count(*) from metadata_items where metadata_type=9"));
  // What tells the filing that only the folders named a track is not stored.
  EXPECT_EQ((std::vector<std::string>{"0"}),
            rows("select count(*) from media_items where hints like '%named_by_folders%'"));

  const std::string tracks = "select track.id, track.parent_id, media_items.hints from metadata_items track join "
                             "media_items on media_items.metadata_item_id=track.id order by track.id";
  const std::vector<std::string> filed = rows(tracks);
  scan(5);
  EXPECT_EQ(filed, rows(tracks));
  EXPECT_EQ(expected, rows(albums));
}
