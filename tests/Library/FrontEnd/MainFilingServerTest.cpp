// What a scan files and what it leaves out, through the built program on the
// layouts people use: a show's specials and episodes whose titles read like
// extras or lie in its folders of extras, a movie reached through a link into
// a hidden folder, a trailer beside its movie, a movie's folders of extras,
// extras of other films, and a file named like a movie that holds no media.
// What is filed stays filed, and what a scan leaves out, or cannot read, it
// says on standard error.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "tests/Library/ProgramFaultFixture.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;
using std::chrono::seconds;

namespace
{
class FilingTest : public ProgramFaultTest
{
protected:
  // Scans once for each pass, each run to its end within a minute and
  // successful, and hands the run to the check of what it filed and told.
  void scanEach(std::initializer_list<const char*> passes,
                const std::function<void(ProgramRun& run, const std::string& pass)>& check)
  {
    for (const char* pass : passes)
    {
      ProgramRun run({"--scan"});
      runWithin(run, seconds(60), pass);
      EXPECT_EQ(0, run.status()) << pass << ": " << run.errors();
      check(run, pass);
    }
  }

  // Every part with its item's type, title and parent's title, in one text:
  // what a second scan must leave as it was.
  std::string filed()
  {
    return libraryValue(
      "select group_concat(row, '|') from (select media_parts.id || ' ' || media_parts.file || ' ' || "
      "item.metadata_type || ' ' || coalesce(item.title, '') || ' ' || coalesce(parent.title, '') || ' ' || "
      "item.id as row from media_parts join media_items on media_items.id = media_parts.media_item_id "
      "join metadata_items item on item.id = media_items.metadata_item_id "
      "left join metadata_items parent on parent.id = item.parent_id order by media_parts.id)");
  }

  // "season|episode|title" of the episode filed from the file ("" for none),
  // the episode's number -1 when it has none; aired: and "|YYYY-MM-DD" of
  // the day it aired, "|" for none.
  std::string episodeOf(const std::string& file, bool aired = false)
  {
    const std::vector<std::string> rows = SqliteRows(
      m_sandbox.databasePath(),
      "select season.`index` || '|' || coalesce(episode.`index`, -1) || '|' || coalesce(episode.title, '') " +
        std::string(aired ? "|| '|' || coalesce(date(episode.originally_available_at), '') " : "") +
        "from media_parts join media_items on media_items.id = media_parts.media_item_id "
        "join metadata_items episode on episode.id = media_items.metadata_item_id "
        "join metadata_items season on season.id = episode.parent_id "
        "where episode.metadata_type = 4 and media_parts.file = '" + file + "'");
    return rows.size() == 1 ? rows[0] : "";
  }

  // An episode's file below the TV folder, and what it must be filed as
  // (episodeOf).
  struct FiledEpisode
  {
    std::string file;
    std::string filed;
  };

  // Each episode's file filed as its row says; aired as for episodeOf.
  void expectEpisodesFiled(const std::vector<FiledEpisode>& episodes, bool aired, const std::string& when)
  {
    for (const FiledEpisode& episode : episodes)
      EXPECT_EQ(episode.filed, episodeOf(m_media.file("TV/" + episode.file), aired)) << when << ": " << episode.file;
    EXPECT_EQ(static_cast<int>(episodes.size()), count("metadata_items where metadata_type=4")) << when;
  }

  // The first scan's library kept in first; a later scan must leave it as it
  // was, and skip every folder below the roots.
  void expectFiledAsFirst(std::string& first, const std::vector<std::string>& roots)
  {
    if (first.empty())
    {
      first = filed();
      return;
    }
    EXPECT_EQ(first, filed()) << "the second scan changed what was filed";
    expectEveryFolderSkipped(roots);
  }

  // The folders of the section below root, root included, as the walk names
  // them ("" for the root).
  static std::vector<std::string> foldersBelow(const std::string& root)
  {
    std::vector<std::string> folders = {""};
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
      if (fs::is_directory(it->status()))
        folders.push_back(it->path().string().substr(root.size() + 1));
    return folders;
  }

  // The folders the run's log says it skipped as unchanged.
  std::set<std::string> skippedFolders()
  {
    const std::string skipping = "Skipping over directory '";
    std::set<std::string> skipped;
    for (const std::string& message : LogMessages(logFile()))
      if (message.rfind(skipping, 0) == 0)
        skipped.insert(message.substr(skipping.size(), message.find('\'', skipping.size()) - skipping.size()));
    return skipped;
  }

  // Section 1, of movies, on "Movies" and section 2, of shows, on "TV".
  void addMovieAndTvSections()
  {
    addSection(1, 1, "Zarn Movie Scanner", "agent.films", m_media.file("Movies"));
    addSection(2, 2, "Zarn Series Scanner", "agent.none", m_media.file("TV"));
  }

  // The last run skipped every folder below the roots as unchanged, the
  // roots too, but the folders it passes by and what they hold.
  void expectEveryFolderSkipped(const std::vector<std::string>& roots,
                                const std::vector<std::string>& passedBy = {})
  {
    const std::set<std::string> skipped = skippedFolders();
    for (const std::string& root : roots)
      for (const std::string& folder : foldersBelow(root))
      {
        const std::string path = root + "/" + folder;
        const bool entered = std::none_of(passedBy.begin(), passedBy.end(), [&path](const std::string& by) {
          return path.rfind(by + "/", 0) == 0 || path == by;
        });
        EXPECT_EQ(entered ? 1u : 0u, skipped.count(folder)) << "'" << folder << "'";
      }
  }

  // The line of standard error that counts what was left out for one reason:
  // the count, and the first path one of those expected.
  static void expectToldLine(const std::string& errors, const std::string& one, const std::string& many,
                             const std::vector<std::string>& paths, const std::string& when)
  {
    const std::string start = paths.size() == 1 ? one + "(" : many + "(the first: ";
    const std::string::size_type at = errors.find(start);
    ASSERT_NE(std::string::npos, at) << when << ": no line " << start << " in\n" << errors;
    const std::string::size_type end = errors.find(").\n", at);
    ASSERT_NE(std::string::npos, end) << when << ": " << errors;
    const std::string first = errors.substr(at + start.size(), end - at - start.size());
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), first)) << when << ": " << first;
  }
};
} // namespace

// Regression: episodes whose titles read like extras were left out of a TV
// section, a movie linked into a hidden folder was left out as filed under
// another path, and a file that is no media was filed without a word; each
// went in silence, and the next scan of a library filed by the build before
// deleted the first two. Every episode and the linked movie are filed, the
// trailer beside its movie is left out and named on standard error, so is
// the file that holds no media, the run succeeds, and a second scan changes
// nothing.
TEST_F(FilingTest, WhatIsFiledStaysFiledAndWhatIsLeftOutIsTold)
{
  const std::vector<std::string> episodes = {
    "Copper Valley/Season 00/Copper Valley - S00E01 - Behind the Scenes.mkv",
    "Copper Valley/Season 00/Copper.Valley.S00E03.Deleted.Scenes.720p.mkv",
    "Copper Valley/Season 01/Copper Valley - S01E02 - Teaser.mkv",
    "Copper Valley/Season 01/Copper Valley - S01E05 - Featurette.mkv",
  };
  for (const std::string& episode : episodes)
    video("TV/" + episode);
  const std::string movies = m_media.file("Movies");
  video("Movies/.stash/Real.Film.2019.1080p.mkv");
  fs::create_directories(movies + "/Film (2019)");
  fs::create_symlink("../.stash/Real.Film.2019.1080p.mkv", movies + "/Film (2019)/Film (2019).mkv");
  video("Movies/Heat (1995)/Heat (1995).mkv");
  const std::string trailer = video("Movies/Heat (1995)/Heat (1995)-trailer.mkv");
  std::mt19937 random(1998);
  std::string rubble(64 * 1024, '\0');
  for (char& c : rubble)
    c = static_cast<char>(random());
  const std::string notMedia = m_media.write("Movies/Rubble (1998)/Rubble (1998).mp4", rubble);
  addMovieAndTvSections();
  StandInServer server;

  std::string first;
  scanEach({"first scan", "second scan"}, [&](ProgramRun& run, const std::string& pass) {
    for (const std::string& episode : episodes)
      EXPECT_EQ(1, count("media_parts where file='" + m_media.file("TV/" + episode) + "'")) << pass << episode;
    EXPECT_EQ(4, count("metadata_items where metadata_type=4")) << pass;
    EXPECT_EQ(1, count("media_parts where file='" + movies + "/Film (2019)/Film (2019).mkv'")) << pass;
    EXPECT_EQ(0, count("media_parts where file like '%/.stash/%' or file='" + trailer + "'")) << pass;
    EXPECT_EQ(3, count("metadata_items where metadata_type=1")) << pass;
    expectLibraryWhole(pass);
    if (first.empty())
    {
      first = filed();
      EXPECT_NE(std::string::npos, run.errors().find("Warning: a file holds no media that analysis can read (" +
                                                     notMedia + ")"))
        << run.errors();
    }
    else
    {
      EXPECT_EQ(first, filed()) << "the second scan changed what was filed";
    }
    // Every scan tells what it leaves out, an unchanged folder's too.
    EXPECT_NE(std::string::npos,
              run.errors().find("Note: an extra beside its movie was left out (" + trailer + ").\n"))
      << pass << ": " << run.errors();
    EXPECT_EQ(std::string::npos, run.errors().find("Error")) << pass << ": " << run.errors();
  });
  EXPECT_TRUE(logHas("Leaving out " + trailer + ": an extra beside its movie."));
}

// Regression: an episode in a show's folder of extras ("Show/Extras/Show -
// S00E01 - Title.mkv", "Show/Other/Show S02E04.mkv") and one titled
// "Sample" were not filed, and nothing was said; an unnumbered special lost
// its title; a movie's folders of extras were left out in silence; a bare
// extra's name beside its movie ("Making Of.mkv") was filed as a movie; and
// the extras of other films (another title, another year, a collection's
// folder) were left out. Each episode is filed with its season, number and
// title, each extra is left out and named on standard error, once per reason
// with its count and first path, each extra of another film is filed, the
// run succeeds, and a second scan changes nothing and skips every folder.
TEST_F(FilingTest, ExtrasFoldersAreToldAndTheirEpisodesFiled)
{
  const std::vector<FiledEpisode> episodes = {
    {"Marsh Lights/Season 01/Marsh Lights - S01E01 - Pilot.mkv", "1|1|Pilot"},
    {"Marsh Lights/Season 01/Marsh Lights - S01E03 - Sample.mkv", "1|3|Sample"},
    {"Marsh Lights/Extras/Marsh Lights - S00E01 - Winter Special.mkv", "0|1|Winter Special"},
    {"Marsh Lights/Other/Marsh Lights S02E04.mkv", "2|4|"},
    {"Marsh Lights/Specials/Marsh Lights - Harvest Special.mkv", "0|-1|Harvest Special"},
  };
  for (const FiledEpisode& episode : episodes)
    video("TV/" + episode.file);
  const std::string tvExtra = video("TV/Marsh Lights/Featurettes/On set.mkv");
  const std::string sample = video("TV/Marsh Lights/Season 01/Marsh.Lights.S01E03.sample.mkv");

  video("Movies/Dune Road (2014)/Dune Road (2014).mkv");
  std::vector<std::string> extras;
  for (const char* name : {"Making Of.mkv", "Trailer.mkv", "Deleted Scenes.mkv"})
    extras.push_back(video(std::string("Movies/Dune Road (2014)/") + name));
  std::vector<std::string> inExtrasFolders = {tvExtra};
  for (const char* name : {"Featurettes/Stunt reel.mkv", "Trailers/Teaser.mkv", "Behind The Scenes/Night shoot.mkv"})
    inExtrasFolders.push_back(video(std::string("Movies/Dune Road (2014)/") + name));
  // Extras of other films: each a film of its own.
  std::vector<std::string> films;
  for (const char* name : {"Gull Point Returns (2013).mkv", "Gull Point - Trailer.mkv", "Cinder Hill (1972).mkv",
                           "Cinder Hill (2019) - Teaser.mkv", "Larkspur Bay (2001).mkv", "Larkspur-Other.mkv",
                           "Fjord Fest 2012/Harbour Lights (2012).mkv", "Fjord Fest 2012/Salt Wind (2011).mkv",
                           "Fjord Fest 2012/Fjord Fest 2012 - Trailer.mkv"})
    films.push_back(video(std::string("Movies/") + name));
  const std::string movies = m_media.file("Movies");
  const std::string tv = m_media.file("TV");
  addMovieAndTvSections();
  StandInServer server;

  std::string first;
  scanEach({"first scan", "second scan"}, [&](ProgramRun& run, const std::string& pass) {
    expectEpisodesFiled(episodes, false, pass);
    for (const std::string& film : films)
      EXPECT_EQ(1, count("media_parts where file='" + film + "'")) << pass << ": " << film;
    EXPECT_EQ(1, count("media_parts where file like '%/Dune Road (2014)/%'")) << pass;
    EXPECT_EQ(0, count("media_parts where file like '%/Featurettes/%' or file like '%.sample.mkv'")) << pass;
    expectLibraryWhole(pass);

    const std::string errors = run.errors();
    expectToldLine(errors, "Note: an extra beside its movie was left out ",
                   "Note: 3 extras beside their movies were left out ", extras, pass);
    expectToldLine(errors, "Note: a file in a folder of extras was left out ",
                   "Note: 4 files in folders of extras were left out ", inExtrasFolders, pass);
    expectToldLine(errors, "Note: a sample was left out ", "", {sample}, pass);
    EXPECT_EQ(std::string::npos, errors.find("Error")) << pass << ": " << errors;
    expectFiledAsFirst(first, {movies, tv});
  });
  for (const std::string& file : inExtrasFolders)
    EXPECT_TRUE(logHas("Leaving out " + file + ": in a folder of extras.")) << file;
}

// Regression: a show's folder of extras kept only the episodes its own two
// patterns saw ("S02E04", an air date in figures) and left out those the
// series scanner reads in other words ("Temporada 2 Capitulo 5", "第2季
// 第07集", "Cap.208") without their episode; a deleted scene named as a
// regular episode was filed as a second version of it (and titled the
// episode on a new library); a dated show's "Part1" glued to its word lost
// its date, so two days' files became one episode S01E01; and a number
// beside an air date dropped the date. Each episode is filed with its
// season, number, title and air date, each extra is left out and told, and
// a second scan changes nothing and skips every folder.
TEST_F(FilingTest, EpisodesAreFiledByEveryMarkAndTheirExtrasToldApart)
{
  const std::vector<FiledEpisode> episodes = {
    {"Salt Meadow/Season 1/Salt Meadow S01E05 Flood.mkv", "1|5|Flood|"},
    {"Salt Meadow/Extras/Salt Meadow S02E04.mkv", "2|4||"},
    {"Salt Meadow/Extras/Salt Meadow Temporada 2 Capitulo 5.mkv", "2|5||"},
    {"Salt Meadow/Extras/Salt Meadow Staffel 2 Folge 6.mkv", "2|6||"},
    {"Salt Meadow/Extras/Salt Meadow \u7b2c2\u5b63 \u7b2c07\u96c6.mkv", "2|7||"},
    {"Salt Meadow/Extras/Salt Meadow Cap.208.mkv", "2|8||"},
    {"Salt Meadow/Extras/Salt Meadow - S00E03 - Deleted Scenes.mkv", "0|3|Deleted Scenes|"},
    {"Harrow Fields/Harrow.Fields.2014.07.22.Part1.720p.WEBRip.AAC2.0.H.264-GRP.mkv", "2014|-1|Part1|2014-07-22"},
    {"Harrow Fields/Harrow.Fields.2014.07.23.Part1.720p.WEBRip.AAC2.0.H.264-GRP.mkv", "2014|-1|Part1|2014-07-23"},
    {"Copper Valley/Copper Valley 42. B\u00f6l\u00fcm (14.03.2023) 1080p WebDL.mkv", "1|42||2023-03-14"},
    {"Copper Valley/Copper Valley 20230315 Ep43 [720p WebRip (x264)] [SUBS].mkv", "1|43||2023-03-15"},
  };
  for (const FiledEpisode& episode : episodes)
    video("TV/" + episode.file);
  const std::vector<std::string> extras = {video("TV/Salt Meadow/Deleted Scenes/Salt Meadow S01E05 Deleted Scene.mkv"),
                                           video("TV/Salt Meadow/Featurettes/On set.mkv")};
  const std::string tv = m_media.file("TV");
  addSection(2, 2, "Zarn Series Scanner", "agent.none", tv);
  StandInServer server;

  std::string first;
  scanEach({"first scan", "second scan"}, [&](ProgramRun& run, const std::string& pass) {
    expectEpisodesFiled(episodes, true, pass);
    // One media item each: the deleted scene is no second version of S01E05.
    EXPECT_EQ(static_cast<int>(episodes.size()), count("media_items")) << pass;
    for (const std::string& extra : extras)
      EXPECT_EQ(0, count("media_parts where file='" + extra + "'")) << pass << ": " << extra;
    expectLibraryWhole(pass);
    expectToldLine(run.errors(), "", "Note: 2 files in folders of extras were left out ", extras, pass);
    EXPECT_EQ(std::string::npos, run.errors().find("Error")) << pass << ": " << run.errors();
    expectFiledAsFirst(first, {tv});
  });
  for (const std::string& extra : extras)
    EXPECT_TRUE(logHas("Leaving out " + extra + ": in a folder of extras.")) << extra;
}

// Regression: a movie or TV section walked into a file server's recycle bin
// ("@Recycle"), a downloader's unfinished and failed folders ("_UNPACK_…",
// "_FAILED_…") and a Mac's litter on a share ("Temporary Items", "Network
// Trash Folder"), and filed the deleted and half-downloaded media there; a
// movie's sample named after a spaced dash was filed as a second version of
// the movie; a title written as words lost its last word to a region's tag.
// No section of any kind files what lies in a folder never scanned, each such
// folder is told on standard error, the sample is left out and told, a photo
// section files its "Scans", and a second scan changes nothing and skips
// every folder.
TEST_F(FilingTest, FoldersNeverScannedAreFiledInNoSectionAndTold)
{
  const std::vector<std::string> litter = {"@Recycle", "#recycle", "_UNPACK_Lowmoor.2013.1080p",
                                           "_FAILED_Lowmoor.2013.1080p", "Temporary Items", "Network Trash Folder",
                                           "$RECYCLE.BIN"};
  std::vector<std::string> litterFolders;
  for (const std::string& folder : litter)
  {
    video("Movies/" + folder + "/Lowmoor.2013.1080p.mkv");
    video("TV/" + folder + "/Marsh Lights - S01E09.mkv");
    photo("Photos/" + folder + "/IMG_0001.jpg");
    for (const char* root : {"Movies/", "TV/", "Photos/"})
      litterFolders.push_back(m_media.file(root + folder));
  }
  video("Movies/Lowmoor (2013)/@Recycle/Lowmoor (2013) - Old Cut.mkv");
  litterFolders.push_back(m_media.file("Movies/Lowmoor (2013)/@Recycle"));
  const std::string movie = video("Movies/Lowmoor (2013)/Lowmoor (2013).mkv");
  const std::string sample = video("Movies/Lowmoor (2013)/Lowmoor (2013) - Sample.mkv");
  const std::string patient = video("Movies/The Patient German (2006) [PAL].mkv");
  const std::string episode = video("TV/Marsh Lights/Season 01/Marsh Lights - S01E03 - Sample.mkv");
  const std::string scanned = photo("Photos/Scans/Grandmother 1961.jpg");
  const std::string holiday = photo("Photos/Holiday/IMG_0002.jpg");
  const std::string photos = m_media.file("Photos");
  addMovieAndTvSections();
  addSection(3, 13, "Zarn Photo Scanner", "vud.udozadi.dorevu.reve", photos);
  StandInServer server;

  std::string first;
  scanEach({"first scan", "second scan"}, [&](ProgramRun& run, const std::string& pass) {
    for (const std::string& folder : litterFolders)
      EXPECT_EQ(0, count("media_parts where file like '" + folder + "/%'")) << pass << ": " << folder;
    for (const std::string& file : {movie, patient, episode, scanned, holiday})
      EXPECT_EQ(1, count("media_parts where file='" + file + "'")) << pass << ": " << file;
    EXPECT_EQ(0, count("media_parts where file='" + sample + "'")) << pass;
    EXPECT_EQ("1|3|Sample", episodeOf(episode)) << pass;
    EXPECT_EQ("The Patient German",
              libraryValue("select item.title from media_parts join media_items on media_items.id = "
                           "media_parts.media_item_id join metadata_items item on item.id = "
                           "media_items.metadata_item_id where media_parts.file = '" + patient + "'"))
      << pass;
    expectLibraryWhole(pass);

    // Every scan tells what it passes by, an unchanged folder's too.
    const std::string errors = run.errors();
    expectToldLine(errors, "Note: a folder that is never scanned was left out ",
                   "Note: " + std::to_string(litterFolders.size()) + " folders that are never scanned were left out ",
                   litterFolders, pass);
    expectToldLine(errors, "Note: a sample was left out ", "", {sample}, pass);
    EXPECT_EQ(std::string::npos, errors.find("Error")) << pass << ": " << errors;
    if (first.empty())
    {
      first = filed();
      return;
    }
    EXPECT_EQ(first, filed()) << "the second scan changed what was filed";
    expectEveryFolderSkipped({m_media.file("Movies"), m_media.file("TV"), photos}, litterFolders);
  });
  for (const std::string& folder : litterFolders)
    EXPECT_TRUE(logHas("Leaving out " + folder + ": a folder never scanned (litter of the system or of a tool)."))
      << folder;
}

// A bare extra's name that an earlier scan filed as a movie, while no movie
// lay beside it, is left out and told once its movie comes; what the library
// holds of it stays, as its file is still there, and the folder is skipped
// again when nothing changes.
TEST_F(FilingTest, AnExtraFiledBeforeItsMovieCameStaysFiled)
{
  const std::string making = video("Movies/Dune Road (2014)/Making Of.mkv");
  addSection(1, 1, "Zarn Movie Scanner", "agent.films", m_media.file("Movies"));
  StandInServer server;
  {
    ProgramRun run({"--scan"});
    runWithin(run, seconds(60), "the scan before the movie came");
    EXPECT_EQ(0, run.status()) << run.errors();
  }
  ASSERT_EQ(1, count("media_parts where file='" + making + "'"));
  const std::string movie = video("Movies/Dune Road (2014)/Dune Road (2014).mkv");
  std::string filedOnce;
  scanEach({"the scan after the movie came", "the scan of the unchanged folder"}, [&](ProgramRun& run, const std::string& pass) {
    EXPECT_EQ(1, count("media_parts where file='" + making + "' and deleted_at is null")) << pass;
    EXPECT_EQ(1, count("media_parts where file='" + movie + "'")) << pass;
    EXPECT_NE(std::string::npos,
              run.errors().find("Note: an extra beside its movie was left out (" + making + ").\n"))
      << pass << ": " << run.errors();
    expectLibraryWhole(pass);
    if (filedOnce.empty())
      filedOnce = filed();
    else
      EXPECT_EQ(filedOnce, filed()) << pass;
  });
  EXPECT_EQ(1u, skippedFolders().count("Dune Road (2014)"));
}

namespace
{
// How often the text stands in the run's messages.
int Occurrences(const std::string& text, const std::string& messages)
{
  int n = 0;
  for (std::string::size_type at = messages.find(text); at != std::string::npos; at = messages.find(text, at + 1))
    ++n;
  return n;
}
} // namespace

// Regression: an empty media file kept its folder from ever being skipped
// (its part holds no size, which the skip test took for a change), so every
// scan walked, filtered, compared and queued it for analysis again. While
// nothing in it changes the folder is skipped, and every scan still tells of
// the empty file, once; the file that gets its content is analysed.
TEST_F(FilingTest, AFolderHoldingAnEmptyMediaFileIsSkippedWhileNothingInItChanges)
{
  const std::string movies = m_media.file("Movies");
  video("Movies/Heat (1995)/Heat (1995).mkv");
  const std::string empty = m_media.write("Movies/Dune (2021)/Dune (2021).mkv", "");
  addSection(1, 1, "Zarn Movie Scanner", "agent.films", movies);
  StandInServer server;
  const std::string warning = "Warning: a media file is empty (" + empty + "); it is filed all the same.\n";
  const std::string part = "media_parts where file='" + empty + "'";

  std::string first;
  scanEach({"first scan", "second scan", "third scan"}, [&](ProgramRun& run, const std::string& pass) {
    EXPECT_EQ(1, Occurrences(warning, run.errors())) << pass << ": " << run.errors();
    EXPECT_EQ(1, count(part)) << pass;
    expectLibraryWhole(pass);
    if (first.empty())
    {
      first = filed();
      return;
    }
    EXPECT_TRUE(logHas("Skipping over directory 'Dune (2021)', as nothing has changed")) << pass;
    EXPECT_FALSE(logHas("Turbo analysis on modified item")) << pass;
    EXPECT_EQ(first, filed()) << pass;
  });

  // A second version beside it: the folder is scanned, and tells of the
  // empty file once.
  video("Movies/Dune (2021)/Dune (2021) - 1080p.mkv");
  {
    ProgramRun run({"--scan"});
    runWithin(run, seconds(60), "scan after a version was added");
    EXPECT_EQ(0, run.status()) << run.errors();
    EXPECT_EQ(1, Occurrences(warning, run.errors())) << run.errors();
    EXPECT_FALSE(logHas("Skipping over directory 'Dune (2021)'"));
    EXPECT_EQ(1, count(part));
    EXPECT_EQ(3, count("media_parts"));
    first = filed();
  }

  // The file gets its content: its folder is scanned, and the file analysed.
  m_media.write("Movies/Dune (2021)/Dune (2021).mkv",
                ReadBinaryFile(MediaFixtures::Get().path("video.mkv")) + "Dune (2021)");
  ProgramRun run({"--scan"});
  runWithin(run, seconds(60), "scan after the file got its content");
  EXPECT_EQ(0, run.status()) << run.errors();
  EXPECT_EQ(std::string::npos, run.errors().find("is empty")) << run.errors();
  EXPECT_FALSE(logHas("Skipping over directory 'Dune (2021)'"));
  EXPECT_EQ(1, count(part + " and size=" + std::to_string(fs::file_size(empty))));
  EXPECT_LT(0, count("media_streams where media_part_id=(select id from " + part + ")"));
  EXPECT_EQ(first, filed());
}
