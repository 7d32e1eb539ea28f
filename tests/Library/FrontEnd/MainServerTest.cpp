// The built program's library actions as a user runs them, with and without
// the running server (the stand-in) that hands out change stamps.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Analysis/BogoHash.h"
#include "tests/Library/ProgramFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using namespace zarn_test;

namespace
{
// Section 1 "Films" (movies, agent.films) with movie 1 and its media item 10;
// section 2 "Shows" (agent.shows) with provisional show 2 > season 3 >
// episode 4 and its media item 40.
const char* const kLibrary =
  "insert into library_sections (id, name, name_sort, section_type, agent, language, scanned_at) values "
  "(1, 'Films', 'Films', 1, 'agent.films', 'fr', '2020-01-01 00:00:00'), "
  "(2, 'Shows', 'Shows', 2, 'agent.shows', 'de', '2020-01-01 00:00:00');"
  "insert into section_locations (id, library_section_id, root_path) values (1, 1, '/films'), (2, 2, '/shows');"
  "insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, `index`) values "
  "(1, 1, 1, null, 'local://1', 'Program film', 1), (2, 2, 2, null, 'local://2', 'Program show', 1), "
  "(3, 2, 3, 2, 'local://3', '', 1), (4, 2, 4, 3, 'local://4', 'Program episode', 1);"
  "insert into media_items (id, metadata_item_id, library_section_id) values (10, 1, 1), (40, 4, 2);"
  "insert into media_parts (id, media_item_id, file) values (100, 10, '/films/a.mkv'), (400, 40, '/shows/e.mkv');";

class ProgramActionsTest : public ProgramTest
{
protected:
  void SetUp() override
  {
    ProgramTest::SetUp();
    prepareLibrary(kLibrary);
  }

  std::string counts()
  {
    return libraryValue("select count(*) from metadata_items") + " " + libraryValue("select count(*) from media_items") +
           " " + libraryValue("select count(*) from media_parts");
  }

  // Section 3 "New films" on the folder, scanned by the movie scanner module
  // as the build installs it.
  void addMovieSection(const std::string& folder)
  {
    boost::filesystem::create_directory_symlink(std::string(ZARN_BINARY_DIR) + "/Resources/Plug-ins",
                                                m_sandbox.resourcesDir() + "/Plug-ins");
    prepareLibrary("insert into library_sections (id, name, name_sort, section_type, agent, language, scanner) "
                   "values (3, 'New films', 'New films', 1, 'agent.new', 'en', 'Zarn Movie Scanner');"
                   "insert into section_locations (id, library_section_id, root_path) values (3, 3, '" +
                   folder + "');");
  }
};
} // namespace

TEST_F(ProgramActionsTest, ResetWithTheServerDownDestroysNothingAndFails)
{
  const Outcome outcome = RunProgram({"-w", "-c", "2"});
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ("", outcome.out);
  EXPECT_EQ(0u, outcome.err.rfind("Error: the media server did not answer at http://127.0.0.1:31900: the reset of "
                                  "section 2 did not finish; run the same command again once it answers.\n",
                                  0))
    << outcome.err;
  EXPECT_EQ("4 2 2", counts());
  EXPECT_EQ("2020-01-01 00:00:00", libraryValue("select scanned_at from library_sections where id=2"));
}

TEST_F(ProgramActionsTest, ResetWithTheServerRemovesTheSectionsItemsOnly)
{
  StandInServer server;
  const Outcome outcome = RunProgram({"-w", "-c", "2"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("Deleting 3 items.\n", outcome.out);
  EXPECT_EQ("1 1 1", counts());
}

TEST_F(ProgramActionsTest, RefreshOfItemsWithoutSectionUsesEachItemsSection)
{
  StandInServer server;
  const Outcome outcome = RunProgram({"-r", "-o", "4,2,1"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("", outcome.out);
  EXPECT_TRUE(logHas("Matching 'Program film' (ID 1) with agent agent.films"));
  EXPECT_TRUE(logHas("Matching 'Program show' (ID 2) with agent agent.shows"));
  EXPECT_FALSE(logHas("Matching 'Program episode'"));
}

TEST_F(ProgramActionsTest, RefreshOfAShowSectionMatchesItsUnrefreshedShows)
{
  StandInServer server;
  const Outcome outcome = RunProgram({"-r", "-c", "2"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_TRUE(logHas("Matching 'Program show' (ID 2) with agent agent.shows"));
  // A movie section without force only waits for what a scan scheduled, and
  // says so: it once left a user believing the refresh had matched them.
  const Outcome waited = RunProgram({"-r", "-c", "1"});
  EXPECT_EQ(0, waited.status);
  EXPECT_EQ("Note: 1 item of section 1 (Films) has no match; --refresh --force -c 1 searches for it.\n", waited.err);
  EXPECT_FALSE(logHas("Matching 'Program film'"));
  EXPECT_EQ(0, RunProgram({"-r", "-x", "-c", "1"}).status);
  EXPECT_TRUE(logHas("Matching 'Program film' (ID 1) with agent agent.films"));
}

TEST_F(ProgramActionsTest, GenerateReportsEachMediaItem)
{
  // Files to draw from: a file that cannot be read gets no image, and no
  // "Generated" line.
  TempDir files;
  for (const auto& part : {std::make_pair("100", "video.mkv"), std::make_pair("400", "undated.mkv")})
  {
    const std::string file = files.file(std::string(part.first) + ".mkv");
    boost::filesystem::copy_file(MediaFixtures::Get().path(part.second), file);
    prepareLibrary("update media_parts set file='" + file + "' where id=" + part.first + ";");
  }
  StandInServer server;
  // The media are opened, so FFmpeg is loaded: on this first call into it.
  TempDir trace;
  Outcome outcome;
  const std::string libraries = RunProgramTracingLibraries({"-g", "-o", "2,4,1"}, trace.path(), outcome);
  EXPECT_NE(std::string::npos, libraries.find("libavformat.so")) << "FFmpeg was never opened";
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("Generated new media for Program episode.\nGenerated new media for Program film.\n", outcome.out);

  outcome = RunProgram({"-g", "--chapter-thumbs-only", "-c", "2"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("Program episode has no chapters: there is no chapter thumbnail to generate.\n", outcome.out);
}

TEST_F(ProgramActionsTest, ScanWithRefreshHandsTheNewMovieToTheAgents)
{
  TempDir media;
  media.write("Heat (1995)/Heat (1995).mkv", std::string(4096, 'x'));
  addMovieSection(media.path());
  StandInServer server;
  const Outcome outcome = RunProgram({"-s", "-r", "-c", "3"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("1", libraryValue("select count(*) from metadata_items where library_section_id=3 and title='Heat'"));
  EXPECT_TRUE(logHas("Matching 'Heat' (ID ")) << outcome.out;
  EXPECT_FALSE(logHas("Exception thrown while scanning"));
  EXPECT_FALSE(logHas("Exception thrown while refreshing"));
}

TEST_F(ProgramActionsTest, AScanLeavesItsWritesInTheLibraryFileAndAnEmptyLog)
{
  TempDir media;
  for (const char* name : {"Heat (1995)/Heat (1995).mkv", "Ronin (1998)/Ronin (1998).mkv"})
    media.write(name, std::string(4096, 'x'));
  addMovieSection(media.path());
  StandInServer server;
  ASSERT_EQ(0, RunProgram({"-s", "-c", "3"}).status);
  // Read before anything opens the library again: opening would fold a log
  // left behind into the file and hide it.
  const std::string log = m_sandbox.databasePath() + "-wal";
  EXPECT_TRUE(!boost::filesystem::exists(log) || boost::filesystem::file_size(log) == 0);
  EXPECT_EQ("2", libraryValue("select count(*) from media_parts join media_items on media_items.id=media_item_id "
                              "where media_items.library_section_id=3"));
}

// A first scan reads new files' hashes ahead of their parts, from each new
// folder's listing on: every part still gets its own file's hashes, small
// files and large alike, and the folder's other files make no part.
TEST_F(ProgramActionsTest, AFirstScanStoresEachNewPartsOwnHashes)
{
  TempDir media;
  const std::vector<std::pair<std::string, size_t>> movies = {
    {"Alien (1979)/Alien (1979).mkv", 300},
    {"Heat (1995)/Heat (1995).mkv", 200000},
    {"Ronin (1998)/Ronin (1998) - part1.mkv", 70000},
    {"Ronin (1998)/Ronin (1998) - part2.mkv", 150001},
  };
  std::vector<std::string> files;
  for (size_t i = 0; i < movies.size(); ++i)
  {
    std::string bytes(movies[i].second, '\0');
    for (size_t b = 0; b < bytes.size(); ++b)
      bytes[b] = static_cast<char>((b * 131 + i * 7919 + b / 4096) & 0xff);
    files.push_back(media.write(movies[i].first, bytes));
  }
  media.write("Alien (1979)/about.nfo", "<movie/>");
  media.write("Ronin (1998)/cover.txt", std::string(90000, 'c'));
  addMovieSection(media.path());
  StandInServer server;
  ASSERT_EQ(0, RunProgram({"-s", "-c", "3"}).status);

  EXPECT_EQ("4", libraryValue("select count(*) from media_parts join media_items on media_items.id=media_item_id "
                              "where media_items.library_section_id=3"));
  for (const std::string& file : files)
  {
    SCOPED_TRACE(file);
    std::string hash, openSubtitleHash;
    BogoHash::ComputeHashes(file, hash, openSubtitleHash);
    ASSERT_FALSE(hash.empty());
    EXPECT_EQ(hash + " " + openSubtitleHash,
              libraryValue("select hash || ' ' || ifnull(open_subtitle_hash, '') from media_parts where file='" +
                           file + "'"));
  }
}

// Filing new folders asks for each save's stamp ahead, the next folder's
// first one while the last folder's last item is still filed: still one
// stamp per save, none left unused, and each item's its own.
TEST_F(ProgramActionsTest, AFirstScanAsksTheServerForOneStampPerSave)
{
  TempDir media;
  for (const char* name : {"Alien (1979)/Alien (1979).mkv", "Heat (1995)/Heat (1995).mkv",
                           "Ronin (1998)/Ronin (1998) - part1.mkv", "Ronin (1998)/Ronin (1998) - part2.mkv",
                           "Tron (1982)/Tron (1982).mkv", "Tron (1982)/Tron (1982) - trailer.mkv",
                           "Up (2009)/Up (2009).mkv"})
    media.write(name, std::string(4096, name[0]));
  media.write("Heat (1995)/about.nfo", "<movie/>");
  addMovieSection(media.path());
  StandInServer server;
  // Each save of an item (filing, then analysis) names it in the log.
  auto savesLogged = [&] {
    size_t saves = 0;
    for (const std::string& message : LogMessages(logFile()))
      if (message.rfind("Added new metadata item", 0) == 0 || message.rfind("Updating metadata item (save)", 0) == 0)
        ++saves;
    return saves;
  };
  ASSERT_EQ(0, RunProgram({"-s", "-c", "3"}).status);
  const size_t saves = savesLogged();
  EXPECT_LE(5u, saves);
  EXPECT_EQ(saves, server.requestsTo("/library/changestamp").size());
  // Five movies: the trailer beside Tron is no movie of its own.
  EXPECT_EQ("5 5", libraryValue("select count(*) || ' ' || count(distinct changed_at) from metadata_items "
                                "where library_section_id=3"));

  // A new folder among stored ones: the folders after it are not new, and
  // nothing is asked for them.
  media.write("Jaws (1975)/Jaws (1975).mkv", std::string(4096, 'J'));
  ASSERT_EQ(0, RunProgram({"-s", "-c", "3"}).status);
  EXPECT_EQ(3u, savesLogged()); // the log begins anew with each run
  EXPECT_EQ(saves + 3, server.requestsTo("/library/changestamp").size());
}

// SQLite moves a statement journal that outgrows its own memory into a file
// of the temporary folder: the folder is watched for any file made in it
// while movies are filed, which change a little more than that each.
TEST_F(ProgramActionsTest, FilingItemsMakesNoTemporaryFiles)
{
  TempDir media;
  for (const char* name : {"Heat (1995)/Heat (1995).mkv", "Ronin (1998)/Ronin (1998).mkv",
                           "Alien (1979)/Alien (1979).mkv"})
    media.write(name, std::string(4096, 'x'));
  addMovieSection(media.path());
  StandInServer server;

  TempDir temporary;
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, temporary.path().c_str(), IN_CREATE), 0);
  setenv("SQLITE_TMPDIR", temporary.path().c_str(), 1);
  const Outcome outcome = RunProgram({"-s", "-c", "3"});
  unsetenv("SQLITE_TMPDIR");
  char events[4096];
  const ssize_t read = ::read(watch, events, sizeof events);
  close(watch);

  ASSERT_EQ(0, outcome.status);
  EXPECT_EQ("3", libraryValue("select count(*) from metadata_items where library_section_id=3 and metadata_type=1"));
  EXPECT_LE(read, 0) << "the scan made a file in the temporary folder";
}

// Deleting a large section removes its items in one statement, whose journal
// (the rows as they were, should the statement fail) is larger than SQLite
// keeps in memory by itself: the deletion must not fail on the way as if the
// disk were full.
TEST_F(ProgramActionsTest, DeletingASectionOfThousandsOfItemsRemovesThemAll)
{
  prepareLibrary("insert into metadata_items (library_section_id, metadata_type, parent_id, guid, title, `index`) "
                 "select 2, 4, 3, 'local://e' || n, 'Episode number ' || n || ' of a long-running show', n from "
                 "(with recursive k(n) as (select 1 union all select n + 1 from k where n < 6000) select n from k);");
  StandInServer server;
  const Outcome outcome = RunProgram({"-D", "-c", "2"});
  EXPECT_EQ(0, outcome.status);
  // Said as add-section says what it created: a deletion once printed nothing.
  EXPECT_EQ("Deleted section 'Shows' with ID 2.\n", outcome.out);
  EXPECT_FALSE(logHas("Exception thrown while deleting section"));
  EXPECT_EQ("0", libraryValue("select count(*) from metadata_items where library_section_id=2"));
  EXPECT_EQ("1", libraryValue("select count(*) from metadata_items"));
  EXPECT_EQ("0", libraryValue("select count(*) from library_sections where id=2"));
}

TEST_F(ProgramActionsTest, ScanWithRefreshMatchesTheNewMovieThroughTheAgentsAndTheTreeShowsIt)
{
  TempDir media;
  media.write("Heat (1995)/Heat (1995).mkv", std::string(4096, 'x'));
  TempDir agents;
  const std::string catalogue = agents.write(
    "catalogue.json", "[{\"type\": 1, \"guid\": \"agent.new://heat?lang=en\", \"name\": \"Heat\", \"year\": 1995, "
                         "\"thumb\": \"https://images.invalid/heat.jpg\"}]");
  addMovieSection(media.path());
  StandInServer server("", 0, catalogue);
  EXPECT_EQ(0, RunProgram({"-s", "-r", "-c", "3"}).status);
  EXPECT_EQ("agent.new://heat?lang=en",
            libraryValue("select guid from metadata_items where library_section_id=3 and title='Heat'"));
  EXPECT_EQ(1u, server.requestsTo("/system/agents/search").size());
  ASSERT_EQ(1u, server.requestsTo("/system/agents/update").size());
  EXPECT_EQ("agent.new://heat?lang=en", server.requestsTo("/system/agents/update")[0].arg("guid"));

  const Outcome tree = RunProgram({"--tree", "-c", "3"});
  EXPECT_EQ(0u, tree.out.find("* Heat\n    * Poster: https://images.invalid/heat.jpg\n")) << tree.out;
}

TEST_F(ProgramActionsTest, IndexAsksTheServerAndStartsNoTranscoder)
{
  StandInServer server;
  TempDir traces;
  ScopedEnv trace("ZARN_STANDIN_TRANSCODER_TRACE", traces.file("runs.jsonl"));
  const Outcome outcome = RunProgram({"-b", "-o", "1"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_TRUE(server.waitForRequests("/library/metadata/1/index", 1));
  // The server builds index files; the program never runs the transcoder itself.
  EXPECT_FALSE(boost::filesystem::exists(traces.file("runs.jsonl")));
}

// Every item a forced refresh leaves without a match is counted: one whose
// best candidate scored below the score needed was once left out, and the
// line told of fewer items than kept no match.
TEST_F(ProgramActionsTest, AForcedRefreshCountsEveryItemItLeavesWithoutAMatch)
{
  TempDir media;
  const std::vector<std::string> movies = {"Heat (1995)", "Ronin (1998)", "Alien (1979)", "Tron (1982)",
                                           "Up (2009)"};
  for (const std::string& name : movies)
    media.write(name + "/" + name + ".mkv", std::string(4096, name[0]));
  TempDir agents;
  // The agents' Heat is ten years off (a score of 70); their Ronin is the film.
  const std::string catalogue = agents.write(
    "catalogue.json", "[{\"type\": 1, \"guid\": \"agent.new://heat?lang=en\", \"name\": \"Heat\", \"year\": 1985}, "
                      "{\"type\": 1, \"guid\": \"agent.new://ronin?lang=en\", \"name\": \"Ronin\", \"year\": 1998}]");
  addMovieSection(media.path());
  StandInServer server("", 0, catalogue);
  ASSERT_EQ(0, RunProgram({"-s", "-c", "3"}).status);

  const Outcome outcome = RunProgram({"-r", "-x", "-c", "3"});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("", outcome.out);
  EXPECT_EQ("agent.new://ronin?lang=en", libraryValue("select guid from metadata_items where title='Ronin'"));
  EXPECT_EQ("Alien,Heat,Tron,Up",
            libraryValue("select group_concat(title, ',') from (select title from metadata_items where "
                         "library_section_id=3 and guid like 'local://%' order by title)"));
  // The first item named is whichever the refresh's threads reached first.
  const std::regex line("Warning: the agents found no match for 4 items \\(the first: '(Heat|Alien|Tron|Up)'\\); "
                        "1 had a candidate below the score needed\\.\n");
  std::smatch found;
  EXPECT_TRUE(std::regex_search(outcome.err, found, line)) << outcome.err;
  EXPECT_EQ(std::string::npos, outcome.err.find("found no match", found.position(0) + found.length(0)))
    << "told once";
}

// An agent that neither the program nor a section of the library knows (a
// typing error) was stored without a word, and the section's items then
// found no match: one warning names it, and the section takes it all the
// same, as the server may host it.
TEST_F(ProgramActionsTest, AddSectionWarnsOfAnAgentNothingKnows)
{
  TempDir media;
  StandInServer server;
  const struct
  {
    const char* agent; // nullptr: no --agent
    bool warned;
    const char* stored;
  } cases[] = {
    {"no.such.agent", true, "no.such.agent"},
    {"agent.films", false, "agent.films"}, // the agent of section 1
    {"zav.ivezavo.vivido.imdb", false, "zav.ivezavo.vivido.imdb"},
    {"zav.ivezavo.vivido.localmedia", false, "zav.ivezavo.vivido.localmedia"},
    {nullptr, false, "zav.ivezavo.vivido.imdb"},
  };
  int id = 2;
  for (const auto& c : cases)
  {
    const std::string name = "Films " + std::to_string(++id);
    SCOPED_TRACE(c.agent ? c.agent : "no agent");
    std::vector<std::string> args = {"-n", name, "-T", "1", "-q", media.file(name)};
    boost::filesystem::create_directories(media.file(name));
    if (c.agent)
      args.insert(args.end(), {"--agent", c.agent});
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("Created new section '" + name + "' with ID " + std::to_string(id) + ".\n", outcome.out);
    EXPECT_EQ(c.warned ? "Warning: no agent is known as 'no.such.agent' (--agent), neither to this program nor to a "
                         "section of the library; the section takes it all the same (without --agent it takes "
                         "zav.ivezavo.vivido.imdb).\n"
                       : "",
              outcome.err);
    EXPECT_EQ(c.stored, libraryValue("select agent from library_sections where id=" + std::to_string(id)));
  }
}

// A folder inside another section's folder, or holding one, was added
// without a word, as its files would be filed by both sections; only the
// same folder twice was warned of. Each is warned of alike, and the section
// is added all the same. A folder whose name only begins like the other's is
// no part of it.
TEST_F(ProgramActionsTest, AddSectionWarnsOfAFolderThatSharesFilesWithAnotherSection)
{
  TempDir media;
  const std::string movies = media.file("Movies");
  addMovieSection(movies);
  StandInServer server;
  const std::string tail = ", a location of section 3 (New films) already: its files will be in both sections.\n";
  const struct
  {
    const char* what;
    std::string location;
    std::string warning;
  } cases[] = {
    {"the same folder", movies,
     "Warning: " + movies + " is a location of section 3 (New films) already: its files will be in both sections.\n"},
    {"a folder inside it", media.file("Movies/Up (2009)"),
     "Warning: " + media.file("Movies/Up (2009)") + " is inside " + movies + tail},
    {"a folder deeper inside it", media.file("Movies/Pixar/Up (2009)"),
     "Warning: " + media.file("Movies/Pixar/Up (2009)") + " is inside " + movies + tail},
    {"the folder holding it", media.path(), "Warning: " + media.path() + " holds " + movies + tail},
    {"a folder named like it", media.file("Movies 2"), ""},
    {"a folder beside it", media.file("Shows"), ""},
  };
  int id = 3;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string added = std::to_string(++id);
    boost::filesystem::create_directories(c.location);
    const Outcome outcome = RunProgram({"-n", "Animation", "-T", "1", "-q", c.location});
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("Created new section 'Animation' with ID " + added + ".\n", outcome.out);
    EXPECT_EQ(c.warning, outcome.err);
    EXPECT_EQ(c.location, libraryValue("select root_path from section_locations where library_section_id=" + added));
    // The next case meets the movie section alone.
    prepareLibrary("delete from section_locations where library_section_id=" + added +
                   "; delete from library_sections where id=" + added + ";");
  }
}

// The log is the program's diary, not its work: a log folder or a name that
// cannot be written is told once, and the run does its work and ends with
// the status it would have had. A folder that was a file once stopped the
// run, an impossible name did not.
TEST_F(ProgramActionsTest, ALogThatCannotBeWrittenIsToldOnceAndTheRunGoesOn)
{
  TempDir media, elsewhere;
  addMovieSection(media.path());
  const std::string file = elsewhere.write("a-file", "not a folder");
  const std::string locked = elsewhere.file("Locked");
  boost::filesystem::create_directories(locked);
  chmod(locked.c_str(), 0555);
  const std::string longSuffix(300, 's');
  // Real films, each of its own content: a run adds one.
  const std::vector<std::string> films = {"video.mkv", "undated.mkv", "dated.mp4", "faststart.mp4", "video.avi",
                                          "sar43.mkv"};
  const struct
  {
    const char* what;
    std::string logDir; // "": the default folder
    std::vector<std::string> args;
    std::string where;
  } cases[] = {
    {"a log folder that is a file", file, {}, file + " (it is a file, not a folder)"},
    {"a log folder below a file", file + "/Logs", {}, file + "/Logs (Not a directory)"},
    {"a log folder that cannot be written", locked, {}, locked + "/Zarn Media Scanner.log (Permission denied)"},
    {"a suffix that names a folder", "", {"--log-file-suffix", "/x"},
     logDir() + "/Zarn Media Scanner/x.log (No such file or directory)"},
    {"a suffix too long for a name", "", {"--log-file-suffix", longSuffix},
     logDir() + "/Zarn Media Scanner" + longSuffix + ".log (File name too long)"},
  };
  StandInServer server;
  int movies = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScopedEnv> env;
    if (!c.logDir.empty())
      env = std::make_unique<ScopedEnv>("ZARN_MEDIA_SERVER_LOG_DIR", c.logDir);
    // Each run has a new movie to file.
    const std::string fixture = films[movies++];
    const std::string name = "Film " + std::to_string(movies) + " (" + std::to_string(1990 + movies) + ")";
    boost::filesystem::create_directories(media.file(name));
    boost::filesystem::copy_file(MediaFixtures::Get().path(fixture),
                                 media.file(name + "/" + name + boost::filesystem::path(fixture).extension().string()));
    std::vector<std::string> args = {"-s", "-c", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Bound by permissions, as a user is: root writes any folder.
    ProgramRun run(args, true);
    ASSERT_TRUE(run.wait(std::chrono::seconds(120)));
    EXPECT_EQ(0, run.status());
    EXPECT_EQ("", run.out());
    EXPECT_EQ("Warning: the log cannot be written to " + c.where + "; this run keeps no log.\n", run.errors());
    EXPECT_EQ(std::to_string(movies), libraryValue("select count(*) from media_parts join media_items on "
                                                   "media_items.id=media_item_id where library_section_id=3"));
  }
  EXPECT_TRUE(boost::filesystem::is_empty(locked));
  EXPECT_EQ("not a folder", ReadFile(file));

  // A run that fails keeps its status, and points at no log it does not have.
  server.stop();
  ScopedEnv env("ZARN_MEDIA_SERVER_LOG_DIR", file);
  boost::filesystem::create_directories(media.file("Jaws (1975)"));
  boost::filesystem::copy_file(MediaFixtures::Get().path(films.back()), media.file("Jaws (1975)/Jaws (1975).mkv"));
  const Outcome failed = RunProgram({"-s", "-c", "3"});
  EXPECT_EQ(1, failed.status);
  EXPECT_EQ(0u, failed.err.find("Warning: the log cannot be written to " + file +
                                " (it is a file, not a folder); this run keeps no log.\nError: the media server "
                                "did not answer"))
    << failed.err;
  EXPECT_EQ(std::string::npos, failed.err.find("The log has the details")) << failed.err;
}
