#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "ElasticThreadPool.h"
#include "Library/FrontEnd/ActionDispatch.h"
#include "Library/FrontEnd/ProgramOptions.h"
#include "Library/Records/LibrarySection.h"
#include "RunProblems.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

TEST(AnalysisPoolSizeTest, FollowsTheSectionTypeAndProcessors)
{
  const struct
  {
    int sectionType;
    int cpus;
    std::size_t threads;
  } cases[] = {
    {-1, 8, 1},  // no section
    {1, 8, 1},   // movies
    {2, 8, 1},   // shows
    {13, 8, 8},  // photos: one per processor
    {13, 1, 2},  // ... but at least two
    {13, 0, 2},  // a machine that cannot tell its processors
    {8, 8, 4},   // music: one per two processors
    {8, 5, 2},
    {8, 1, 2},
    {8, 0, 2},
    {8, 64, 32},
    {13, -3, 2}, // a nonsensical count is no count
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.threads, AnalysisPoolSize(c.sectionType, c.cpus)) << c.sectionType << " on " << c.cpus;
}

TEST(ParseSectionIdTest, WholeIntegersOnly)
{
  const struct
  {
    const char* text;
    bool ok;
    int id;
  } cases[] = {
    {"1", true, 1},          {"+12", true, 12},       {"-3", true, -3},       {"007", true, 7},
    {"2147483647", true, 2147483647},                 {"2147483648", false, 0}, {"12a", false, 0},
    {"", false, 0},          {" 1", false, 0},        {"1 ", false, 0},       {"+", false, 0},
    {"1e3", false, 0},       {"0x1", false, 0},       {"1,2", false, 0},
  };
  for (const auto& c : cases)
  {
    int id = 0;
    EXPECT_EQ(c.ok, ParseSectionId(c.text, id)) << c.text;
    if (c.ok)
    {
      EXPECT_EQ(c.id, id) << c.text;
    }
  }
}

namespace
{
int CountLines(const std::string& prefix)
{
  const std::vector<std::string> lines = zarn_test::QueuedLogLines();
  return static_cast<int>(
    std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The library actions against a library in a sandbox, with the option
// globals set as the command line would set them.
class LibraryActionsTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    zarn_test::MediaLibraryTest::SetUp();
    RunProblems::Clear();
  }
  void TearDown() override
  {
    ResetProgramOptions();
    RunProblems::Clear();
  }

  // Section 1 "Films" (agent.films, fr) holds provisional movie 1 with media
  // item 10 (part 100) and media item 11 (part 110); section 2 "Shows"
  // (agent.shows, de) holds provisional show 2 > season 3 > episode 4 with
  // media item 40 (part 400).
  void fillLibrary()
  {
    run("insert into library_sections (id, name, name_sort, section_type, agent, language) values "
        "(1, 'Films', 'Films', 1, 'agent.films', 'fr'), (2, 'Shows', 'Shows', 2, 'agent.shows', 'de')");
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, `index`) values "
        "(1, 1, 1, null, '', 'Dispatch film', 1), (2, 2, 2, null, 'local://2', 'Dispatch show', 1), "
        "(3, 2, 3, 2, 'local://3', '', 1), (4, 2, 4, 3, 'local://4', 'Dispatch episode', 1)");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (10, 1, 1), (11, 1, 1), "
        "(40, 4, 2)");
    run("insert into media_parts (id, media_item_id, file) values (100, 10, '/nowhere/a.mkv'), "
        "(110, 11, '/nowhere/b.mkv'), (400, 40, '/nowhere/e.mkv')");
  }

  // Files behind the parts, for the actions that draw from them (a part
  // whose file is not there gets no image, and no "Generated" line), and the
  // server whose change stamps the images' addresses are saved with.
  void giveThePartsFiles()
  {
    m_server = std::make_unique<zarn_test::StandInServer>();
    for (const auto& part : {std::make_pair(100, "video.mkv"), std::make_pair(110, "undated.mkv"),
                             std::make_pair(400, "sar43.mkv")})
    {
      const std::string file = m_files.file(std::to_string(part.first) + ".mkv");
      boost::filesystem::copy_file(zarn_test::MediaFixtures::Get().path(part.second), file);
      run("update media_parts set file='" + file + "' where id=" + std::to_string(part.first));
    }
  }

  std::string printed(const std::function<void()>& action) { return zarn_test::Printed(action); }

  zarn_test::TempDir m_files;
  std::unique_ptr<zarn_test::StandInServer> m_server;

  // Analysis tells the server of its progress; nothing may still be on its
  // way when the process ends.
  zarn_test::CapturedNotifications m_notifications;
};
} // namespace

TEST_F(LibraryActionsTest, RefreshOfItemsWithoutSectionTakesEachItemsOwnSectionDefaults)
{
  fillLibrary();
  theAction = CMD_REFRESH;
  theObject = OBJ_ITEM;
  theItems = {4, 1, 2, 999};
  RefreshAction(db, nullptr);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Matching 'Dispatch film' (ID 1) with agent agent.films"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Matching 'Dispatch show' (ID 2) with agent agent.shows"));
  // Episodes are refreshed through their show only.
  EXPECT_EQ(0, CountLines("DEBUG Matching 'Dispatch episode'"));

  // With -c the section's defaults hold for every item.
  theItems = {2};
  RefreshAction(db, LibrarySection::Find(db, 1));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Matching 'Dispatch show' (ID 2) with agent agent.films"));
}

TEST_F(LibraryActionsTest, GenerateOfItemsRegeneratesLeavesOnlyOneLinePerMediaItem)
{
  fillLibrary();
  giveThePartsFiles();
  theAction = CMD_REGENERATE;
  theObject = OBJ_ITEM;
  theItems = {2, 4, 1, 999};
  EXPECT_EQ("Generated new media for Dispatch episode.\n"
            "Generated new media for Dispatch film.\n"
            "Generated new media for Dispatch film.\n",
            printed([&] { GenerateAction(db, nullptr); }));

  // The episode has no chapters: none are claimed.
  chapterThumbsOnly = true;
  theItems = {4};
  EXPECT_EQ("Dispatch episode has no chapters: there is no chapter thumbnail to generate.\n",
            printed([&] { GenerateAction(db, nullptr); }));
}

TEST_F(LibraryActionsTest, GenerateOfAShowSectionRegeneratesEveryEpisode)
{
  fillLibrary();
  giveThePartsFiles();
  theAction = CMD_REGENERATE;
  theObject = OBJ_SECTION;
  EXPECT_EQ("Generated new media for Dispatch episode.\n",
            printed([&] { GenerateAction(db, LibrarySection::Find(db, 2)); }));
}

TEST_F(LibraryActionsTest, GenerateErrorSkipsTheItemsRestAndTheRunGoesOn)
{
  fillLibrary();
  giveThePartsFiles();
  // The first media item's part cannot be written back.
  run("create trigger refuse_part before update on media_parts when old.id=100 "
      "begin select raise(abort, 'part is read-only'); end");
  theAction = CMD_REGENERATE;
  theObject = OBJ_ITEM;
  theItems = {1, 4};
  const std::string out = printed([&] { GenerateAction(db, nullptr); });
  // The failure is no result: it is told at the end, on standard error.
  const std::string summary = RunProblems::Summary();
  EXPECT_EQ(0u, summary.rfind("Error: the thumbnails of 'Dispatch film' were not regenerated: ", 0)) << summary;
  EXPECT_NE(std::string::npos, summary.find("part is read-only")) << summary;
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Error generating thumbnail: "));
  // No line for the film's second media item; the next item is still done.
  EXPECT_EQ("Generated new media for Dispatch episode.\n", out);
}

TEST_F(LibraryActionsTest, GenerateReportsErrorsOfTheSelectionInsteadOfThrowing)
{
  fillLibrary();
  run("drop table media_streams");
  theAction = CMD_REGENERATE;
  theObject = OBJ_ITEM;
  theItems = {1};
  std::string out;
  EXPECT_NO_THROW(out = printed([&] { GenerateAction(db, nullptr); }));
  EXPECT_EQ("", out);
  EXPECT_EQ(0u, RunProblems::Summary().rfind("Error: the regeneration failed: ", 0)) << RunProblems::Summary();
  EXPECT_TRUE(RunProblems::Failed());
}

TEST_F(LibraryActionsTest, SectionAnalysisGoesThroughTheLeavesAndIndexAloneSkipsOtherTypes)
{
  fillLibrary();
  run("insert into library_sections (id, name, name_sort, section_type) values (3, 'Music', 'Music', 8)");
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title) values "
      "(5, 3, 8, null, 'local://5', 'Dispatch artist'), (6, 3, 9, 5, 'local://6', 'Dispatch album'), "
      "(7, 3, 10, 6, 'local://7', 'Dispatch track')");
  auto progress = [&](int sectionID, int action) {
    theAction = action;
    theObject = OBJ_SECTION;
    LibrarySectionPtr section = LibrarySection::Find(db, sectionID);
    ElasticThreadPool pool(0, AnalysisPoolSize(section->sectionType, 4));
    testing::internal::CaptureStderr();
    AnalyzeAndIndexAction(db, section, pool);
    pool.stopAndWait();
    return testing::internal::GetCapturedStderr();
  };

  const std::string shows = progress(2, CMD_ANALYZE);
  EXPECT_NE(std::string::npos, shows.find("GUI: Media analysis on ")) << shows;
  EXPECT_NE(std::string::npos, shows.find("GUI: Media analysis on Dispatch show S01 E01\n")) << shows;
  EXPECT_EQ(std::string::npos, shows.find("Dispatch show\n")) << shows;

  const std::string music = progress(3, CMD_ANALYZE);
  EXPECT_NE(std::string::npos, music.find("Dispatch track")) << music;
  // Index files are made for movies and episodes only: nothing is done, and
  // the user hears why.
  EXPECT_EQ("Note: nothing to index in section 3 (Music): index files are made for movies and episodes.\n",
            progress(3, CMD_MAKE_INDEX));
}

TEST_F(LibraryActionsTest, DeepAnalysisRunsOnEveryPartOfTheItemsOnly)
{
  fillLibrary();
  run("update media_parts set file='" + zarn_test::MediaFixtures::Get().path("video.mkv") +
      "', updated_at='2020-01-01 00:00:00' where id in (100, 400)");
  auto deepVersion = [&](int partID) {
    return value("select extra_data from media_parts where id=" + std::to_string(partID)).find("deepAnalysisVersion") !=
           std::string::npos;
  };
  theAction = CMD_DEEP_ANALYZE;

  // A section is no target of deep analysis.
  theObject = OBJ_SECTION;
  DeepAnalyzeAction(db);
  EXPECT_FALSE(deepVersion(100));

  theObject = OBJ_ITEM;
  theItems = {999, 1};
  DeepAnalyzeAction(db);
  EXPECT_TRUE(deepVersion(100));
  // The second media item's file is missing: nothing to record, no error out.
  EXPECT_FALSE(deepVersion(110));
  EXPECT_FALSE(deepVersion(400));
}
