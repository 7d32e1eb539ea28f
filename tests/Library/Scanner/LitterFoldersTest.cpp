// The folders no scan enters: the litter of systems and tools in a section
// of any kind, and the folders of a release's samples, subtitles and artwork
// beside video only.
#include "Library/Scanner/LitterFolders.h"

#include <gtest/gtest.h>

TEST(LitterFoldersTest, LitterEverywhereAndBesideVideo)
{
  const struct
  {
    const char* name;
    bool beside;   // in a movie or TV section
    bool anywhere; // in a music or photo section
  } cases[] = {
    {"@Recycle", true, true},
    {"@RECYCLE", true, true},
    {"#recycle", true, true},
    {"@eaDir", true, true},
    {"$RECYCLE.BIN", true, true},
    {"System Volume Information", true, true},
    {"Temporary Items", true, true},
    {"Network Trash Folder", true, true},
    {"_UNPACK_Lowmoor.2013.1080p", true, true},
    {"_FAILED_Lowmoor.2013.1080p", true, true},
    {"lost+found", true, true},
    {".Trashes", true, true},
    {".git", true, true},
    {"Holidays.photoslibrary", true, true},
    {"Music.itlp", true, true},
    {"Sample", true, false},
    {"SUBS", true, false},
    {"Scans", true, false},
    {"Covers", true, false},
    {"Artwork", true, false},
    {"Proof", true, false},
    {"Screens", true, false},
    {"Lowmoor (2013)", false, false},
    {"Recycle", false, false},
    {"Unpack", false, false},
    {"Samples of 2019", false, false},
    {"notes.itlp.bak", false, false},
    {"", false, false},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.beside, LitterFolders::IsLitter(c.name, true)) << c.name;
    EXPECT_EQ(c.anywhere, LitterFolders::IsLitter(c.name, false)) << c.name;
  }
}
