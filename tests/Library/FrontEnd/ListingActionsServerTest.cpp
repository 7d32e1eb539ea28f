// Section administration against the stand-in server, which gives the change
// stamps that saving a section needs: add-section, del-section and reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Library/FrontEnd/ListingActions.h"
#include "Library/Records/LibrarySection.h"
#include "RunProblems.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::StandInServer;

namespace
{
// Runs section creation, reset and deletion on a sandbox library and compares printed text, log
// lines and remaining rows. A test decides whether the server answers by holding a StandInServer
// or not: the object must exist before the action, and the tests without one exercise the failure
// path. Most start from fillLibrary, whose rows countsOfSection1 condenses into one string, so a
// single comparison shows that everything went or that nothing changed. Failures meant for the
// user are read from RunProblems, which is shared by the whole process and so is cleared around
// the tests that inspect it.
class ListingActionsServerTest : public zarn_test::MediaLibraryTest
{
protected:
  // Section 1 (scanned, one location, two directories) holds movie 1 with
  // media item 10 and part 100, and show 2 > season 3; section 2 is empty
  // but has a directory row.
  void fillLibrary()
  {
    // Both sections start with a scan time, so a NULL found after a reset can only come from the
    // reset.
    run("insert into library_sections (id, name, name_sort, section_type, scanned_at) values "
        "(1, 'Films', 'Films', 1, '2020-01-01 00:00:00'), (2, 'Empty', 'Empty', 1, '2020-01-01 00:00:00')");
    run("insert into section_locations (id, library_section_id, root_path) values (1, 1, '/films'), "
        "(2, 2, '/empty')");
    run("insert into directories (id, library_section_id, parent_directory_id, path, created_at, updated_at) "
        "values (1, 1, null, '', '2020-01-01 00:00:00', '2020-01-01 00:00:00'), "
        "(2, 1, 1, 'A', '2020-01-01 00:00:00', '2020-01-01 00:00:00'), "
        "(3, 2, null, '', '2020-01-01 00:00:00', '2020-01-01 00:00:00')");
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title) values "
        "(1, 1, 1, null, 'g1', 'Film'), (2, 1, 2, null, 'g2', 'Show'), (3, 1, 3, 2, 'g3', '')");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (10, 1, 1)");
    run("insert into media_parts (id, media_item_id, directory_id, file) values (100, 10, 2, '/films/A/a.mkv')");
  }

  // Items, media items, parts and directories, in that order: "3 1 1 2" right after fillLibrary.
  // Parts are counted over the whole table, which works only while section 1 is the one section
  // with media.
  std::string countsOfSection1()
  {
    return value("select count(*) from metadata_items where library_section_id=1") + " " +
           value("select count(*) from media_items where library_section_id=1") + " " +
           value("select count(*) from media_parts") + " " +
           value("select count(*) from directories where library_section_id=1");
  }

  zarn_test::CapturedNotifications captured;
};
} // namespace

TEST_F(ListingActionsServerTest, AddSectionTakesTheTypeDefaultsAndOneLocation)
{
  StandInServer server;
  // Starts at the value CreateSection returns on failure, so the check for 1 cannot pass by
  // accident.
  int id = -1;
  EXPECT_EQ("Created new section 'Films' with ID 1.\n", zarn_test::Printed([&] {
              id = ListingActions::CreateSection(db, "Films", 1, "/media/films", "", "");
            }));
  ASSERT_EQ(1, id);
  // The empty language and agent passed above come back as the defaults for type 1.
  EXPECT_EQ("Films|Films|1|en|zav.ivezavo.vivido.imdb|Zarn Movie Scanner",
            value("select name||'|'||name_sort||'|'||section_type||'|'||language||'|'||agent||'|'||scanner "
                  "from library_sections where id=1"));
  EXPECT_EQ("1|/media/films", value("select library_section_id||'|'||root_path from section_locations"));

  // A given language and agent are taken as they are.
  zarn_test::Printed([&] { ListingActions::CreateSection(db, "Songs", 8, "/m", "de", "my.agent"); });
  // The scanner still follows from the type, 8 here, even when language and agent are given.
  EXPECT_EQ("de|my.agent|Zarn Music Scanner",
            value("select language||'|'||agent||'|'||scanner from library_sections where name='Songs'"));
}

// Told once, with what was not saved and advice that works (it once said
// "scan again", which never creates a section).
TEST_F(ListingActionsServerTest, AddSectionWithoutTheServerCreatesNothingAndSaysSo)
{
  RunProblems::Clear();
  // No StandInServer is in scope, so the save gets no change stamp. The inner check runs while
  // output is captured: the call must return -1 and also print nothing.
  EXPECT_EQ("", zarn_test::Printed([&] { EXPECT_EQ(-1, ListingActions::CreateSection(db, "Films", 1, "/f", "", "")); }));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR,
                         "Exception thrown while creating section: Unable to allocate a changestamp from the server"));
  EXPECT_EQ(0, count("library_sections"));
  EXPECT_EQ(0, count("section_locations"));
  // Compared whole rather than by prefix, so a second report of the same failure would break the
  // test.
  EXPECT_EQ("Error: the media server did not answer at http://127.0.0.1:31900: the section 'Films' was not created; "
            "run the same command again once it answers.\n",
            RunProblems::Summary());
  RunProblems::Clear();
}

TEST_F(ListingActionsServerTest, ResetRemovesItemsMediaAndDirectoriesAndKeepsTheSection)
{
  fillLibrary();
  StandInServer server;
  // The three are the film, the show and its season; media items, parts and directories are
  // removed too but not counted in the message.
  EXPECT_EQ("Deleting 3 items.\n", zarn_test::Printed([&] { ListingActions::ResetSection(db, 1); }));
  EXPECT_EQ("0 0 0 0", countsOfSection1());
  EXPECT_EQ("NULL", value("select scanned_at from library_sections where id=1"));
  // The root path has to survive, or the kept section would have no folder left to scan.
  EXPECT_EQ(1, std::stoi(value("select count(*) from section_locations where library_section_id=1")));
  EXPECT_EQ("1", value("select count(*) from directories where library_section_id=2"));
}

TEST_F(ListingActionsServerTest, ResetOfAnEmptySectionKeepsItsDirectoriesAndClearsTheScanTime)
{
  fillLibrary();
  StandInServer server;
  EXPECT_EQ("Deleting 0 items.\n", zarn_test::Printed([&] { ListingActions::ResetSection(db, 2); }));
  // With no items to delete the directory row stays, whereas the reset of section 1 removes both
  // of its rows.
  EXPECT_EQ("1", value("select count(*) from directories where library_section_id=2"));
  EXPECT_EQ("NULL", value("select scanned_at from library_sections where id=2"));
  EXPECT_EQ("3 1 1 2", countsOfSection1());
}

TEST_F(ListingActionsServerTest, ResetWithTheServerDownDestroysNothing)
{
  fillLibrary();
  RunProblems::Clear();
  // ReportErrors turns the exception into a summary entry that contains the phrase given here, so
  // the test goes on to check the data.
  std::string out = zarn_test::Printed(
    [&] { ListingActions::ReportErrors("the reset failed", [&] { ListingActions::ResetSection(db, 1); }); });
  // Nothing is announced that does not happen.
  EXPECT_EQ("", out);
  EXPECT_EQ("Error: the media server did not answer at http://127.0.0.1:31900: the reset failed; run the same "
            "command again once it answers.\n",
            RunProblems::Summary());
  RunProblems::Clear();
  EXPECT_EQ("3 1 1 2", countsOfSection1());
  EXPECT_EQ("2020-01-01 00:00:00", value("select scanned_at from library_sections where id=1"));
}

TEST_F(ListingActionsServerTest, DeleteSectionRemovesItAndLogsItsErrors)
{
  fillLibrary();
  {
    StandInServer server;
    ListingActions::DeleteSection(db, LibrarySection::Find(db, 2));
  }
  // The value helper gives "none" when no row matches, as distinct from "NULL" for a row whose
  // column is null.
  EXPECT_EQ("none", value("select id from library_sections where id=2"));
  EXPECT_EQ("1", value("select count(*) from library_sections"));

  run("drop table library_sections");
  // Built by hand, since the table that Find would read has just been dropped.
  LibrarySectionPtr gone = std::make_shared<LibrarySection>(std::string("Films"));
  gone->id = 1;
  // Called without ReportErrors: an exception that escaped DeleteSection would fail the test, so
  // it must catch and log its own.
  ListingActions::DeleteSection(db, gone);
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Exception thrown while deleting section: "));
}
