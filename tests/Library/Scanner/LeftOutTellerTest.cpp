// What a scan leaves out by design is told once a path, in the words of the
// scanner modules' vocabulary, and a reason the vocabulary does not name is
// counted all the same, under its own words.
#include "Library/Scanner/LeftOutTeller.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "RunProblems.h"
#include "ScannerVocabulary.h"
#include "tests/support/TestSupport.h"

namespace
{
class LeftOutTellerTest : public ::testing::Test
{
protected:
  void SetUp() override { RunProblems::Clear(); }
  void TearDown() override { RunProblems::Clear(); }
};
} // namespace

TEST_F(LeftOutTellerTest, EachReasonIsOneNoteInItsOwnWords)
{
  const struct
  {
    const char* reason;
    std::vector<const char*> paths;
    const char* line;
  } cases[] = {
    {"extra", {"/m/Heat (1995)-trailer.mkv"}, "Note: an extra beside its movie was left out (/m/Heat (1995)-trailer.mkv).\n"},
    {"extra", {"/m/a-trailer.mkv", "/m/b-trailer.mkv", "/m/c-trailer.mkv"},
     "Note: 3 extras beside their movies were left out (the first: /m/a-trailer.mkv).\n"},
    {"extras folder", {"/m/Heat (1995)/Featurettes/Stunts.mkv"},
     "Note: a file in a folder of extras was left out (/m/Heat (1995)/Featurettes/Stunts.mkv).\n"},
    {"extras folder", {"/m/H/Extras/a.mkv", "/m/H/Extras/b.mkv"},
     "Note: 2 files in folders of extras were left out (the first: /m/H/Extras/a.mkv).\n"},
    {"sample", {"/m/heat-sample.mkv", "/m/x-sample.mkv"},
     "Note: 2 samples were left out (the first: /m/heat-sample.mkv).\n"},
    {"link", {"/m/Heat/Heat.mkv"},
     "Note: a link was left out, as the file it leads to is filed under another path (/m/Heat/Heat.mkv).\n"},
    {"folder never scanned", {"/m/@Recycle"}, "Note: a folder that is never scanned was left out (/m/@Recycle).\n"},
    {"folder never scanned", {"/m/@Recycle", "/m/_UNPACK_Heat"},
     "Note: 2 folders that are never scanned were left out (the first: /m/@Recycle).\n"},
    // A reason a module adds that the program's vocabulary lacks, "%" and all.
    {"too short", {"/m/clip.mkv"}, "Note: a file was left out as 'too short' (/m/clip.mkv).\n"},
    {"100% black", {"/m/a.mkv", "/m/b.mkv"}, "Note: 2 files were left out as '100% black' (the first: /m/a.mkv).\n"},
  };
  for (const auto& c : cases)
  {
    RunProblems::Clear();
    LeftOutTeller teller;
    for (const char* path : c.paths)
    {
      EXPECT_TRUE(teller.tell(c.reason, path)) << path;
      // A folder's filter and its scan both say what they leave out.
      EXPECT_FALSE(teller.tell(c.reason, path)) << path;
      EXPECT_TRUE(teller.told(path)) << path;
    }
    EXPECT_EQ(c.line, RunProblems::Summary()) << c.reason;
    EXPECT_EQ(c.paths.size(), RunProblems::LeftOutCount(c.reason)) << c.reason;
    EXPECT_FALSE(RunProblems::Failed()) << c.reason;
  }
}

TEST_F(LeftOutTellerTest, ReasonsAreToldInTheVocabularysOrderAfterTheOtherLines)
{
  LeftOutTeller teller;
  teller.tell("too short", "/m/clip.mkv");
  teller.tell("folder never scanned", "/m/@Recycle");
  teller.tell("sample", "/m/a-sample.mkv");
  teller.tell("all black", "/m/black.mkv");
  teller.tell("sample", "/m/b-sample.mkv");
  RunProblems::Note(RunProblem::EmptyMediaFile, "/m/empty.mkv");
  EXPECT_EQ("Warning: a media file is empty (/m/empty.mkv); it is filed all the same.\n"
            "Note: 2 samples were left out (the first: /m/a-sample.mkv).\n"
            "Note: a folder that is never scanned was left out (/m/@Recycle).\n"
            "Note: a file was left out as 'too short' (/m/clip.mkv).\n"
            "Note: a file was left out as 'all black' (/m/black.mkv).\n",
            RunProblems::Summary());
  // Another scan's teller tells the same path again: each scan tells all it leaves out.
  LeftOutTeller next;
  EXPECT_TRUE(next.tell("sample", "/m/a-sample.mkv"));
  EXPECT_EQ(3u, RunProblems::LeftOutCount("sample"));
}

// A reason a scan leaves files out for that the README's list of exit
// statuses leaves out is one the user cannot look up: every reason of the
// modules' vocabulary, in its order, with the words that name it under status
// 0 (a note leaves the run a success); a reason added without its row fails
// here.
TEST_F(LeftOutTellerTest, TheReadmeListsEveryReasonAmongTheNotes)
{
  const struct
  {
    const char* reason;
    const char* named;
  } reasons[] = {
    {"extra", "extras beside their movies"},
    {"extras folder", "files in folders of extras"},
    {"sample", "samples"},
    {"link", "links to files it files under another path"},
    {"folder never scanned", "folders it never scans"},
  };
  ASSERT_EQ(std::size(ScannerVocabulary::kLeftOutReasons), std::size(reasons)) << "a reason without its row";
  const std::string bullet = zarn_test::ReadmeExitStatusBullet(
    zarn_test::ReadFile(std::string(ZARN_SOURCE_DIR) + "/README.md"), 0);
  for (std::size_t i = 0; i < std::size(reasons); ++i)
  {
    EXPECT_STREQ(ScannerVocabulary::kLeftOutReasons[i].reason, reasons[i].reason) << "the rows follow the vocabulary";
    LeftOutTeller teller;
    teller.tell(reasons[i].reason, "/somewhere");
    EXPECT_FALSE(RunProblems::Failed()) << reasons[i].reason;
    EXPECT_NE(std::string::npos, bullet.find(reasons[i].named))
      << "the README's status 0 does not list \"" << reasons[i].named << "\":\n" << bullet;
  }
}
