// What a run tells the user about causes that struck many of its writes:
// each cause logged once when first noted, counted after, and summed up in
// one line per cause.
#include "RunProblems.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

TEST(RunProblemsTest, EachCauseIsLoggedOnceAndSummedUpInOneLine)
{
  RunProblems::Clear();
  EXPECT_EQ("", RunProblems::Summary());
  for (int i = 0; i < 3; ++i)
    RunProblems::Note(RunProblem::ServerUnanswered, "http://127.0.0.1:31900");
  RunProblems::Note(RunProblem::LibraryReadOnly, "/lib/library.db");
  EXPECT_TRUE(RunProblems::NoteIfDiskFull(ENOSPC, "/support/Media/thumb1.jpg"));
  EXPECT_TRUE(RunProblems::NoteIfDiskFull(EDQUOT, "/support/Logs/log"));
  EXPECT_FALSE(RunProblems::NoteIfDiskFull(EACCES, "/elsewhere"));

  EXPECT_EQ(3u, RunProblems::Count(RunProblem::ServerUnanswered));
  EXPECT_EQ(2u, RunProblems::Count(RunProblem::DiskFull));
  EXPECT_EQ("Error: the media server did not answer at http://127.0.0.1:31900: 3 changes could not be saved; scan "
            "again once it runs.\n"
            "Error: the library database is read-only (/lib/library.db): nothing could be saved.\n"
            "Error: the disk is full: /support/Media/thumb1.jpg could not be written (2 writes failed).\n",
            RunProblems::Summary());

  int logged = 0;
  for (const std::string& line : zarn_test::QueuedLogLines())
    logged += line.find("did not answer: changes that need it are not saved.") != std::string::npos;
  EXPECT_EQ(1, logged);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No space left on the disk to write /support/Media/thumb1.jpg."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR,
                         "The library database /lib/library.db is read-only: nothing can be saved to it."));
  RunProblems::Clear();
  EXPECT_EQ("", RunProblems::Summary());
}
