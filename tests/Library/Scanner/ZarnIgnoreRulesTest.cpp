// ".zarnignore" rules: translation of globs, what a rule excludes, reading
// the file, invalid and runaway rules.
#include "Library/Scanner/ZarnIgnoreRules.h"

#include <gtest/gtest.h>

#include <chrono>

#include <boost/regex.hpp>

#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// Each test gets its own empty rule set and temporary directory. read() adds rules from a file in
// "lib", and file() and folder() then ask about paths as a scan would.
class ZarnIgnoreRulesTest : public ::testing::Test
{
protected:
  // Rules read from one ignore file with this content.
  void read(const std::string& content)
  {
    rules.addRules(dir.write("lib/.zarnignore", content));
  }
  // The argument type picks the overload of ignore(): a string is judged as a file by its full
  // path, a boost path as a folder by its path relative to the root.
  bool file(const std::string& relative) { return rules.ignore(dir.file("lib/" + relative)); }
  bool folder(const std::string& relative) { return rules.ignore(boost::filesystem::path(relative)); }

  zarn_test::TempDir dir;
  ZarnIgnoreRules rules;
};
} // namespace

TEST_F(ZarnIgnoreRulesTest, GlobsBecomeExpressions)
{
  const std::pair<const char*, const char*> cases[] = {
    {"*.txt", ".*\\.txt"},
    {"Backup/*", "Backup"},
    {"*Backup/*", ".*Backup"},
    {"*/Backup/*", ".*/.*/Backup"},
    {"Trip/*.jpg", ".*/Trip/.*\\.jpg"},
    {"IMG_00??.jpg", "IMG_00..\\.jpg"},
    {"2015/Backup/*", ".*/2015/Backup"},
    {"Backup/", ".*/Backup/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, ZarnIgnoreRules::globToRegex(c.first).str()) << c.first;
  // Parentheses are passed on unescaped, so an unbalanced one reaches the regex engine and throws.
  EXPECT_THROW(ZarnIgnoreRules::globToRegex("*.(jpg"), boost::regex_error);
}

TEST_F(ZarnIgnoreRulesTest, FileRulesMatchTheWholeFullPath)
{
  read("*.txt\nnotes.md\n*notes.doc\n*/exact.pdf\nTrip/*.jpg\nBackup/\n");
  const std::pair<const char*, bool> cases[] = {
    {"a/notes.TXT", true},       // any depth, case ignored
    {"notes.md", false},         // a bare name never covers a full path
    {"x/mynotes.doc", true},
    {"notes.doc", true},
    {"y/exact.pdf", true},
    {"y/inexact.pdf", false},
    {"2019/Trip/day1/a.JPG", true},
    {"Trip.jpg", false},
    {"Backup/a.png", false},     // a file path never ends with "/"
    {"photo.jpg", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, file(c.first)) << c.first;
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG,
                         "ZarnIgnore: Ignoring file '" + dir.file("lib/a/notes.TXT") + "' because of rule '*.txt'"));
}

TEST_F(ZarnIgnoreRulesTest, FolderRulesMatchThePathBelowTheRoot)
{
  read("Backup/*\n*Old/*\n2015/Trash/*\n  # a comment\n\\#tmp/*\n");
  const std::pair<const char*, bool> cases[] = {
    {"Backup", true},  {"a/Backup", false}, {"backup", true},   {"Old", true},   {"a/Old", true},
    {"VeryOld", true}, {"2015/Trash", false}, {"x/2015/Trash", true}, {"#tmp", true}, {"# a comment", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, folder(c.first)) << c.first;
  // Folder rules say nothing about files.
  EXPECT_FALSE(file("Backup"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "ZarnIgnore: Ignoring directory 'Backup' because of rule 'Backup/*'"));
}

TEST_F(ZarnIgnoreRulesTest, InvalidRuleIsLoggedAndLaterRulesStillApply)
{
  read("*.(jpg\r\n*.png\r\n");
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "ZarnIgnore: Invalid rule '*.(jpg' ~ "));
  EXPECT_TRUE(file("a.png"));
  EXPECT_FALSE(file("a.(jpg"));
}

TEST_F(ZarnIgnoreRulesTest, LinesAreTrimmedAndTheFileEndsAtANulByte)
{
  // The explicit length carries the text past its embedded NUL, where a plain literal would end.
  // 27 counts the 26 written characters and the literal's terminator, so recount it when the text
  // changes.
  read(std::string("  *.gif\t\r\n\n\v\f\n*.bmp\0*.tif\n", 27));
  EXPECT_TRUE(file("a.gif"));
  EXPECT_TRUE(file("a.bmp"));
  EXPECT_FALSE(file("a.tif"));
}

TEST_F(ZarnIgnoreRulesTest, FirstMatchingRuleDecidesAndIsNamed)
{
  read("*.jpg\nIMG*\n");
  EXPECT_TRUE(file("IMG_1.jpg"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG,
                         "ZarnIgnore: Ignoring file '" + dir.file("lib/IMG_1.jpg") + "' because of rule '*.jpg'"));
}

TEST_F(ZarnIgnoreRulesTest, MissingFileAddsNothingAndReportsNothing)
{
  rules.addRules(dir.file("nowhere/.zarnignore"));
  EXPECT_FALSE(file("a.txt"));
  EXPECT_FALSE(folder("A"));
}

TEST_F(ZarnIgnoreRulesTest, RunawayRuleCannotHangAScan)
{
  // Nested repetition against a long subject that almost matches: without the
  // engine's bound this backtracks for longer than the universe exists.
  read("(x+x+)+y\n*.raw\n");
  // Sixty "x" and no "y": the match can only fail at the very end, after each way of splitting the
  // run has been tried.
  std::string subject = std::string(60, 'x');
  auto start = std::chrono::steady_clock::now();
  // A rule whose match is given up counts as not matching, and the rules after it are still tried,
  // as the "*.raw" check below shows.
  EXPECT_FALSE(rules.ignore(subject));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "ZarnIgnore: Rule '(x+x+)+y' could not be matched"));
  EXPECT_TRUE(file("a.raw"));
}
