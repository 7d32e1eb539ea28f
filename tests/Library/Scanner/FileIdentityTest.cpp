// What identifies a file on disk, and which of two paths of one file is a
// name of it in its own right.
#include "Library/Scanner/FileIdentity.h"

#include <gtest/gtest.h>

#include <string>

#include <boost/filesystem.hpp>

#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::TempDir;

TEST(FileIdentityTest, TwoPathsOfOneFileShareItsIdentity)
{
  TempDir dir;
  const std::string file = dir.write("a.mkv", "content");
  fs::create_hard_link(file, dir.file("b.mkv"));
  dir.write("c.mkv", "content");
  const FileIdentity a = FileIdentity::Read(file, false);
  EXPECT_TRUE(a.exists);
  EXPECT_EQ(7, a.size);
  EXPECT_TRUE(a.sameFileAs(FileIdentity::Read(dir.file("b.mkv"), false)));
  EXPECT_FALSE(a.sameFileAs(FileIdentity::Read(dir.file("c.mkv"), false)));
  EXPECT_FALSE(FileIdentity::Read(dir.file("gone.mkv"), true).exists);
}

// Each case: the stored path, the scanned path (both leading to one file),
// and whether the stored one is a second name of the file, still there.
TEST(FileIdentityTest, ASecondNameIsAHardLinkListedInItsFolder)
{
  TempDir dir;
  const std::string file = dir.write("Movies/Oak Run (2011)/Oak Run (2011).mkv", "content");
  fs::create_directories(dir.file("Movies/Shared"));
  fs::create_hard_link(file, dir.file("Movies/Shared/Oak Run (2011).mkv"));
  fs::create_hard_link(file, dir.file("Movies/Oak Run (2011)/Oak Run again.mkv"));
  // A file renamed and its old name left as a link to the new one.
  const std::string renamed = dir.write("Movies/New name.mkv", "other");
  fs::create_symlink(renamed, dir.file("Movies/Old name.mkv"));
  // A folder moved and left as a link to its new place.
  const std::string moved = dir.write("Movies/Moved/film.mkv", "moved");
  fs::create_directory_symlink(dir.file("Movies/Moved"), dir.file("Movies/Before"));
  // One file with two names, whose folder is also reached through a link.
  const std::string linked = dir.write("Movies/Twice/x.mkv", "twice");
  fs::create_hard_link(linked, dir.file("Movies/Twice/y.mkv"));
  fs::create_directory_symlink(dir.file("Movies/Twice"), dir.file("Movies/TwiceLink"));

  const struct
  {
    std::string stored;
    std::string scanned;
    bool secondName;
  } cases[] = {
    {file, dir.file("Movies/Shared/Oak Run (2011).mkv"), true},
    {dir.file("Movies/Shared/Oak Run (2011).mkv"), file, true},
    {file, dir.file("Movies/Oak Run (2011)/Oak Run again.mkv"), true},
    {file, file, false},
    {dir.file("Movies/Old name.mkv"), renamed, false},
    {dir.file("Movies/Before/film.mkv"), moved, false},
    {dir.file("Movies/TwiceLink/x.mkv"), linked, false},
    {dir.file("Movies/TwiceLink/y.mkv"), linked, true},
    {dir.file("Movies/gone.mkv"), file, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.secondName, FileIdentity::IsSecondName(c.stored, c.scanned)) << c.stored << " for " << c.scanned;
}
