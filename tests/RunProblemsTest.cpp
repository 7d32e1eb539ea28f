// What a run tells the user about causes that struck many of its writes and
// files: each cause logged once when first noted, counted after, and summed
// up in one line with its count and first case; what was lost told with the
// cause that explains it; and whether the run failed.
#include "RunProblems.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "Log.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
class RunProblemsTest : public ::testing::Test
{
protected:
  void SetUp() override { RunProblems::Clear(); }
  void TearDown() override { RunProblems::Clear(); }
};

struct Noting
{
  RunProblem problem;
  const char* where;
};

void NoteAll(const std::vector<Noting>& notes)
{
  for (const Noting& note : notes)
    RunProblems::Note(note.problem, note.where);
}
} // namespace

TEST_F(RunProblemsTest, EachCauseIsLoggedOnceAndSummedUpInOneLine)
{
  EXPECT_EQ("", RunProblems::Summary());
  for (int i = 0; i < 3; ++i)
    RunProblems::Note(RunProblem::ServerUnanswered, "http://127.0.0.1:31900");
  RunProblems::Note(RunProblem::LibraryReadOnly, "/lib/library.db, /lib/library.db-wal");
  EXPECT_TRUE(RunProblems::NoteIfDiskFull(ENOSPC, "/support/Media/thumb1.jpg"));
  EXPECT_TRUE(RunProblems::NoteIfDiskFull(EDQUOT, "/support/Logs/log"));
  EXPECT_FALSE(RunProblems::NoteIfDiskFull(EACCES, "/elsewhere"));

  EXPECT_EQ(3u, RunProblems::Count(RunProblem::ServerUnanswered));
  EXPECT_EQ(2u, RunProblems::Count(RunProblem::DiskFull));
  EXPECT_EQ("Error: the media server did not answer at http://127.0.0.1:31900; run the same command again once it "
            "answers.\n"
            "Error: the library database is read-only; make /lib/library.db, /lib/library.db-wal writable and run "
            "the same command again.\n"
            "Error: the disk is full: /support/Media/thumb1.jpg could not be written (2 writes failed); make room and "
            "run the same command again.\n",
            RunProblems::Summary());

  int logged = 0;
  for (const std::string& line : zarn_test::QueuedLogLines())
    logged += line.find("did not answer: changes that need it are not saved.") != std::string::npos;
  EXPECT_EQ(1, logged);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No space left on the disk to write /support/Media/thumb1.jpg."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR,
                         "The library database is read-only (/lib/library.db, /lib/library.db-wal cannot be "
                         "written): nothing can be saved to it."));
  RunProblems::Clear();
  EXPECT_EQ("", RunProblems::Summary());
  EXPECT_FALSE(RunProblems::Failed());
}

// The count of what was actually lost, with the first cause that explains
// it: 2,000 "changes" were once reported lost when 220 files were.
TEST_F(RunProblemsTest, WhatWasLostIsToldWithTheCauseOrOnItsOwn)
{
  const struct
  {
    const char* what;
    std::vector<Noting> notes;
    const char* summary;
  } cases[] = {
    {"files not filed while the server was silent",
     {{RunProblem::ServerUnanswered, "http://127.0.0.1:31900"},
      {RunProblem::FileNotFiled, "/m/a.mkv"},
      {RunProblem::FileNotFiled, "/m/b.mkv"}},
     "Error: the media server did not answer at http://127.0.0.1:31900: 2 media files were not filed; run the "
     "same command again once it answers.\n"},
    {"files not filed while another program answered on the server's port",
     {{RunProblem::FileNotFiled, "/m/a.mkv"},
      {RunProblem::ServerMisanswered, "http://127.0.0.1:31900 (GET /library/changestamp got status 404)"},
      {RunProblem::FileNotFiled, "/m/b.mkv"}},
     "Error: the server at http://127.0.0.1:31900 (GET /library/changestamp got status 404) did not answer as the "
     "media server does: 2 media files were not filed; run the same command again once the media server is what "
     "answers there.\n"},
    {"one file, items and a section",
     {{RunProblem::FileNotFiled, "/m/a.mkv"},
      {RunProblem::ItemNotMatched, "'Heat'"},
      {RunProblem::ActionFailed, "the section 'Films' was not created"},
      {RunProblem::LibraryLocked, "/lib/library.db"}},
     "Error: the library database /lib/library.db stayed locked by another program: 1 media file was not filed, 1 "
     "item was not matched, the section 'Films' was not created; run the same command again once it is free.\n"},
    {"losses without a cause",
     {{RunProblem::FileNotFiled, "/m/a.mkv"},
      {RunProblem::FileNotFiled, "/m/b.mkv"},
      {RunProblem::ActionFailed, "the scan failed: boom"},
      {RunProblem::ActionFailed, "the scan failed: again"}},
     "Error: 2 media files were not filed (the first: /m/a.mkv).\n"
     "Error: the scan failed: boom (and 1 more).\n"},
    {"matched items whose update was not asked for",
     {{RunProblem::ItemNotRefreshed, "'Heat'"},
      {RunProblem::ServerUnanswered, "http://127.0.0.1:31900"},
      {RunProblem::ItemNotRefreshed, "'Ran'"}},
     "Error: the media server did not answer at http://127.0.0.1:31900: 2 items were not refreshed; run the same "
     "command again once it answers.\n"},
    {"a reason that ends in a full stop of its own",
     {{RunProblem::ActionFailed, "the scan failed: Cannot open the folder."}},
     "Error: the scan failed: Cannot open the folder.\n"},
    {"two causes: the losses go with the first",
     {{RunProblem::DiskFull, "/s/Media/t.jpg"},
      {RunProblem::ServerUnanswered, "http://127.0.0.1:31900"},
      {RunProblem::FileNotFiled, "/m/a.mkv"}},
     "Error: the media server did not answer at http://127.0.0.1:31900: 1 media file was not filed; run the same "
     "command again once it answers.\n"
     "Error: the disk is full: /s/Media/t.jpg could not be written (1 write failed); make room and run the same "
     "command again.\n"},
  };
  for (const auto& c : cases)
  {
    RunProblems::Clear();
    NoteAll(c.notes);
    EXPECT_EQ(c.summary, RunProblems::Summary()) << c.what;
    EXPECT_TRUE(RunProblems::Failed()) << c.what;
  }
}

// What only the log knew is told with its count and first case; warnings
// leave the run a success.
TEST_F(RunProblemsTest, WhatOnlyTheLogKnewIsCountedWithItsFirstCase)
{
  const struct
  {
    Noting note;
    int times;
    const char* line;
    bool fails;
  } cases[] = {
    {{RunProblem::LocationUnavailable, "/mnt/usb/Films"}, 1,
     "Error: the section location /mnt/usb/Films is missing, unreadable or empty: its items are kept; scan again "
     "once it is back.\n",
     true},
    {{RunProblem::FolderUnreadable, "/m/Old: Permission denied"}, 3,
     "Error: 3 folders could not be read (the first: /m/Old: Permission denied): what they hold was not scanned.\n",
     true},
    {{RunProblem::ImageNotDrawn, "/m/Garbage (1998).mkv"}, 1,
     "Error: no image could be drawn from /m/Garbage (1998).mkv; its images were not generated.\n", true},
    {{RunProblem::ImageNotDrawn, "/m/Garbage (1998).mkv"}, 2,
     "Error: no image could be drawn from 2 media files (the first: /m/Garbage (1998).mkv); their images were not "
     "generated.\n",
     true},
    {{RunProblem::ItemMissing, "999"}, 1, "Error: no item has the id 999.\n", true},
    {{RunProblem::ItemMissing, "998"}, 2, "Error: 2 item ids name no item (the first: 998).\n", true},
    {{RunProblem::SectionMissing, "99"}, 1, "Error: Section doesn't exist: 99 (--list shows the sections).\n", true},
    {{RunProblem::LibraryDamaged, "/lib/library.db: file is not a database"}, 1,
     "Error: the library database is damaged (/lib/library.db: file is not a database); restore it from a backup, "
     "or move it aside to start an empty library.\n",
     true},
    {{RunProblem::EmptyLocation, "/m/New"}, 1,
     "Warning: the section location /m/New is empty: there was nothing to scan.\n", false},
    {{RunProblem::EmptyMediaFile, "/m/a.mkv"}, 2,
     "Warning: 2 media files are empty (the first: /m/a.mkv); they are filed all the same.\n", false},
    {{RunProblem::UnreadableMediaFile, "/m/b.mkv"}, 1,
     "Warning: a media file cannot be read (/m/b.mkv); it is filed, but cannot be analysed.\n", false},
    {{RunProblem::NotMediaFile, "/m/Rubble (1998).mp4"}, 1,
     "Warning: a file holds no media that analysis can read (/m/Rubble (1998).mp4); it is filed as its name reads, "
     "without streams.\n",
     false},
    {{RunProblem::NotMediaFile, "/m/a.mp4"}, 2,
     "Warning: 2 files hold no media that analysis can read (the first: /m/a.mp4); they are filed as their names "
     "read, without streams.\n",
     false},
    {{RunProblem::NoMatch, "'Heat'"}, 1, "Warning: the agents found no match for 'Heat'.\n", false},
    {{RunProblem::AgentRefused, "'Heat' (No agent knows the guid local://1)"}, 4,
     "Warning: the agents refused 4 metadata requests (the first: for 'Heat' (No agent knows the guid "
     "local://1)).\n",
     false},
  };
  for (const auto& c : cases)
  {
    RunProblems::Clear();
    for (int i = 0; i < c.times; ++i)
      RunProblems::Note(c.note.problem, c.note.where);
    EXPECT_EQ(c.line, RunProblems::Summary()) << c.note.where;
    EXPECT_EQ(c.fails, RunProblems::Failed()) << c.note.where;
    EXPECT_FALSE(RunProblems::CauseNoted() && !c.fails) << c.note.where;
  }
}

// An item whose best candidate scored too low is left without a match too:
// it is counted with the others, and apart.
TEST_F(RunProblemsTest, ItemsLeftWithoutAMatchAreAllCountedAndThoseBelowTheScoreApart)
{
  const struct
  {
    int found;      // noted with no candidate (or none with a name and guid)
    int belowScore; // noted apart: a candidate, below the score needed
    const char* line;
  } cases[] = {
    {1, 0, "Warning: the agents found no match for 'Heat'.\n"},
    {0, 1, "Warning: the agents found no match for 'Heat'; it had a candidate below the score needed.\n"},
    {3, 0, "Warning: the agents found no match for 3 items (the first: 'Heat').\n"},
    {3, 1,
     "Warning: the agents found no match for 4 items (the first: 'Heat'); 1 had a candidate below the score "
     "needed.\n"},
    {1, 2,
     "Warning: the agents found no match for 3 items (the first: 'Heat'); 2 had candidates below the score "
     "needed.\n"},
    {0, 2,
     "Warning: the agents found no match for 2 items (the first: 'Heat'); 2 had candidates below the score "
     "needed.\n"},
  };
  for (const auto& c : cases)
  {
    RunProblems::Clear();
    for (int i = 0; i < c.found; ++i)
      RunProblems::Note(RunProblem::NoMatch, "'Heat'");
    for (int i = 0; i < c.belowScore; ++i)
      RunProblems::NoteApart(RunProblem::NoMatch, "'Heat'");
    EXPECT_EQ(c.line, RunProblems::Summary()) << c.found << " + " << c.belowScore;
    EXPECT_EQ(static_cast<std::size_t>(c.found + c.belowScore), RunProblems::Count(RunProblem::NoMatch));
    // A warning: the refresh did what was asked.
    EXPECT_FALSE(RunProblems::Failed());
  }
}


// A reason the run counts that the README's list of exit statuses leaves out
// is one the user cannot look up (the folders of extras were counted and not
// listed). Every cause, in the order of RunProblem, with the words that name
// it under the status it gives the run; a cause added without its row fails
// here. The reasons a scan leaves files out for are the scanner modules' (see
// LeftOutTellerTest).
TEST_F(RunProblemsTest, TheReadmeListsEveryReasonUnderTheStatusItGivesTheRun)
{
  const struct
  {
    RunProblem problem;
    int status;
    const char* named;
  } reasons[] = {
    {RunProblem::ServerUnanswered, 1, "the media server did not answer"},
    {RunProblem::ServerMisanswered, 1, "another program on its port did not answer as it does"},
    {RunProblem::LibraryReadOnly, 1, "the library database is read-only"},
    {RunProblem::LibraryLocked, 1, "locked by another program"},
    {RunProblem::LibraryDamaged, 1, "damaged"},
    {RunProblem::DiskFull, 1, "on a full disk"},
    {RunProblem::LocationUnavailable, 1, "a location's root folder is missing, unreadable or empty"},
    {RunProblem::FolderUnreadable, 1, "a folder could not be read"},
    {RunProblem::ImageNotDrawn, 1, "`--generate` could draw no image from an item's file"},
    {RunProblem::FileNotFiled, 1, "media files could not be filed"},
    {RunProblem::AnalysisNotSaved, 1, "the analyses, matches or refreshes of items could not be saved"},
    {RunProblem::ItemNotMatched, 1, "the analyses, matches or refreshes of items could not be saved"},
    {RunProblem::ItemNotRefreshed, 1, "the analyses, matches or refreshes of items could not be saved"},
    {RunProblem::ActionFailed, 1, "an action stopped on an error"},
    {RunProblem::ItemMissing, 1, "an item or section named does not exist"},
    {RunProblem::SectionMissing, 1, "an item or section named does not exist"},
    {RunProblem::EmptyLocation, 0, "the location of a new section that is still empty"},
    {RunProblem::EmptyMediaFile, 0, "empty or unreadable media files"},
    {RunProblem::UnreadableMediaFile, 0, "empty or unreadable media files"},
    {RunProblem::NotMediaFile, 0, "files that analysis cannot read as media"},
    {RunProblem::NoMatch, 0, "items the agents found no match for"},
    {RunProblem::AgentRefused, 0, "metadata requests the agents refused"},
  };
  ASSERT_EQ(kRunProblemCount, std::size(reasons)) << "a cause without its row";
  const std::string readme = zarn_test::ReadFile(std::string(ZARN_SOURCE_DIR) + "/README.md");
  for (std::size_t i = 0; i < std::size(reasons); ++i)
  {
    const auto& reason = reasons[i];
    ASSERT_EQ(i, static_cast<std::size_t>(reason.problem)) << "the rows follow RunProblem: " << reason.named;
    RunProblems::Clear();
    RunProblems::Note(reason.problem, "/somewhere");
    EXPECT_EQ(reason.status == 1, RunProblems::Failed()) << reason.named;
    const std::string bullet = zarn_test::ReadmeExitStatusBullet(readme, reason.status);
    EXPECT_NE(std::string::npos, bullet.find(reason.named))
      << "the README's status " << reason.status << " does not list \"" << reason.named << "\":\n"
      << bullet;
  }
}

// The note at the end of a run points at the log line of the earliest first
// case the log knows more about: a cause's, or a reason's for leaving out,
// each the line its noting thread logged last or the one it names; an id
// that names nothing has nothing more in the log.
TEST_F(RunProblemsTest, TheFirstLogLineIsTheEarliestFirstCaseTheLogKnowsMoreAbout)
{
  const LeftOutReasonWords sample{"sample", "a sample was left out", "samples were left out", 0};
  EXPECT_FALSE(RunProblems::LogKnowsMore());
  EXPECT_EQ(0u, RunProblems::FirstLogLine());

  RunProblems::Note(RunProblem::ItemMissing, "99");
  EXPECT_FALSE(RunProblems::LogKnowsMore()) << "an id that names nothing";

  // Log::Out before the writer runs still numbers its lines.
  Log::Out(LOG_LEVEL_INFO, "Leaving out /m/a-sample.mkv: a sample.");
  const std::uint64_t sampleLine = Log::LastLineOfThisThread();
  Log::Out(LOG_LEVEL_INFO, "later");
  const std::uint64_t later = Log::LastLineOfThisThread();
  RunProblems::NoteLeftOut(sample, "/m/a-sample.mkv", sampleLine);
  EXPECT_TRUE(RunProblems::LogKnowsMore());
  EXPECT_EQ(sampleLine, RunProblems::FirstLogLine());

  // A cause logs its own line when first noted: a later one.
  RunProblems::Note(RunProblem::FolderUnreadable, "/m/locked: Permission denied");
  EXPECT_EQ(sampleLine, RunProblems::FirstLogLine());
  // A second case of a reason keeps the first's line.
  RunProblems::NoteLeftOut(sample, "/m/b-sample.mkv");
  EXPECT_EQ(sampleLine, RunProblems::FirstLogLine());
  EXPECT_LT(sampleLine, later);

  RunProblems::Clear();
  RunProblems::Note(RunProblem::DiskFull, "/m/file");
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No space left on the disk to write /m/file."));
  EXPECT_EQ(Log::LastLineOfThisThread(), RunProblems::FirstLogLine()) << "the line the cause logged itself";
}
