// Which items a section refresh hands to the agents, the refreshes a scan
// schedules for new items, and that a refresh always comes back. No server
// answers here: every refresh of a section is forced, so each refreshed item
// asks once for its metadata ("Refreshing metadata for ..."), which is what
// these tests count; photos and clips take the photo road instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Library/Scanner/Library.h"
#include "Library/Records/LibrarySection.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::QueuedLogLines;
using zarn_test::RunWithin;

namespace
{
const char* const kDone = "2020-01-01 00:00:00";

int CountLines(const std::string& prefix)
{
  const std::vector<std::string> lines = QueuedLogLines();
  return static_cast<int>(
    std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// How many times the item was handed to the agents so far in this process
// (titles are unique among the tests that refresh).
int Refreshes(const std::string& title, int)
{
  return CountLines("DEBUG Refreshing metadata for '" + title + "' (agent: ");
}

// How many times the photo was sent to the server's automatic tagging.
int AutoTagRequests(int id)
{
  return CountLines("DEBUG HTTP requesting PUT http://127.0.0.1:31900/services/imagga/process/" + std::to_string(id));
}

class LibrarySectionRefreshTest : public zarn_test::MediaLibraryTest
{
protected:
  LibrarySectionPtr section(int id, const std::string& name, int type)
  {
    run("insert into library_sections (id, name, name_sort, section_type, agent, language) values (" +
        std::to_string(id) + ", '" + name + "', '" + name + "', " + std::to_string(type) +
        ", 'section.agent', 'de')");
    return LibrarySection::Find(db, id);
  }

  // An item with the given guid, updated and refreshed times (null when empty).
  void item(int id, int sectionID, int type, int parent, const std::string& title, const std::string& guid,
            const std::string& updatedAt, const std::string& refreshedAt)
  {
    auto timeOrNull = [](const std::string& t) { return t.empty() ? std::string("null") : "'" + t + "'"; };
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, title, guid, updated_at, "
        "refreshed_at) values (" +
        std::to_string(id) + ", " + std::to_string(sectionID) + ", " + std::to_string(type) + ", " +
        (parent > 0 ? std::to_string(parent) : std::string("null")) + ", '" + title + "', '" + guid + "', " +
        timeOrNull(updatedAt) + ", " + timeOrNull(refreshedAt) + ")");
    // Section listings find movies, episodes and tracks through their media.
    if (type == 1 || type == 4 || type == 10 || type == 12 || type == 13)
    {
      run("insert into media_items (id, metadata_item_id, library_section_id) values (" + std::to_string(id) + ", " +
          std::to_string(id) + ", " + std::to_string(sectionID) + ")");
      run("insert into media_parts (id, media_item_id, file) values (" + std::to_string(id) + ", " +
          std::to_string(id) + ", '/media/" + std::to_string(id) + ".mkv')");
    }
  }

  void refresh(const LibrarySectionPtr& s, bool force)
  {
    RunWithin("section refresh", [&] { s->refreshMetadata(db, force); });
  }

  zarn_test::CapturedNotifications m_notifications;
};
} // namespace

TEST_F(LibrarySectionRefreshTest, MovieSectionWithoutForceRefreshesOnlyUnmatchedOrNeverUpdatedMovies)
{
  LibrarySectionPtr films = section(1, "Films", 1);
  item(1, 1, 1, 0, "Never updated", "com.agent://1?lang=fr", "", kDone);
  item(2, 1, 1, 0, "Local guid", "local://2", kDone, kDone);
  item(3, 1, 1, 0, "Empty guid", "", kDone, kDone);
  item(4, 1, 1, 0, "Matched", "com.agent://4?lang=fr", kDone, kDone);

  refresh(films, false);
  EXPECT_EQ(1, Refreshes("Never updated", 1));
  EXPECT_EQ(1, Refreshes("Local guid", 2));
  EXPECT_EQ(1, Refreshes("Empty guid", 3));
  EXPECT_EQ(0, Refreshes("Matched", 4));
  // The item's own agent wins (its guid names it: no search); a provisional
  // item is searched for with the section's.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Refreshing metadata for 'Never updated' (agent: com.agent)"));
  EXPECT_FALSE(HasLogLine(LOG_LEVEL_DEBUG, "Matching 'Never updated' (ID 1) with agent com.agent"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Matching 'Local guid' (ID 2) with agent section.agent"));

  refresh(films, true);
  EXPECT_EQ(1, Refreshes("Matched", 4));
  EXPECT_EQ(2, Refreshes("Never updated", 1));
}

TEST_F(LibrarySectionRefreshTest, ShowAndMusicSectionsRefreshTopItemsByTheStateOfTheirLeaves)
{
  LibrarySectionPtr shows = section(1, "Shows", 2);
  // Show 10: matched and refreshed, one episode never refreshed.
  item(10, 1, 2, 0, "Show with new episode", "com.tv://10", kDone, kDone);
  item(11, 1, 3, 10, "", "com.tv://10/1", kDone, kDone);
  item(12, 1, 4, 11, "Old episode", "com.tv://10/1/1", kDone, kDone);
  item(13, 1, 4, 11, "New episode", "com.tv://10/1/2", kDone, "");
  // Show 20: everything refreshed, one episode without a real match.
  item(20, 1, 2, 0, "Show with local episode", "com.tv://20", kDone, kDone);
  item(21, 1, 3, 20, "", "com.tv://20/1", kDone, kDone);
  item(22, 1, 4, 21, "Local episode", "local://22", kDone, kDone);
  // Show 30: all done. Show 40: never refreshed.
  item(30, 1, 2, 0, "Finished show", "com.tv://30", kDone, kDone);
  item(31, 1, 3, 30, "", "com.tv://30/1", kDone, kDone);
  item(32, 1, 4, 31, "Finished episode", "com.tv://30/1/1", kDone, kDone);
  item(40, 1, 2, 0, "Unrefreshed show", "com.tv://40", kDone, "");

  LibrarySectionPtr music = section(2, "Music", 8);
  // Artist 50 in show 20's state is not refreshed: music has no such rule.
  item(50, 2, 8, 0, "Artist with local track", "com.music://50", kDone, kDone);
  item(51, 2, 9, 50, "Album", "com.music://51", kDone, kDone);
  item(52, 2, 10, 51, "Local track", "local://52", kDone, kDone);
  item(60, 2, 8, 0, "Provisional artist", "local://60", kDone, kDone);

  refresh(shows, false);
  refresh(music, false);
  EXPECT_EQ(1, Refreshes("Show with new episode", 10));
  EXPECT_EQ(1, Refreshes("Show with local episode", 20));
  EXPECT_EQ(0, Refreshes("Finished show", 30));
  EXPECT_EQ(1, Refreshes("Unrefreshed show", 40));
  EXPECT_EQ(0, Refreshes("Artist with local track", 50));
  EXPECT_EQ(1, Refreshes("Provisional artist", 60));
  // Leaves are never refreshed on their own.
  EXPECT_EQ(0, Refreshes("New episode", 13));
}

TEST_F(LibrarySectionRefreshTest, RefreshCompletesWhenAnItemFailsToLoad)
{
  LibrarySectionPtr films = section(1, "Films", 1);
  item(1, 1, 1, 0, "Before the broken one", "", "", "");
  item(2, 1, 1, 0, "Broken", "", "", "");
  item(3, 1, 1, 0, "After the broken one", "", "", "");
  // A time that cannot be read makes loading this one item fail inside the
  // refresh task.
  run("update metadata_items set added_at='the day after tomorrow' where id=2");

  refresh(films, true);
  EXPECT_EQ(1, Refreshes("Before the broken one", 1));
  EXPECT_EQ(1, Refreshes("After the broken one", 3));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Error refreshing item 2 ("));
}

TEST_F(LibrarySectionRefreshTest, ScanningMusicSchedulesTheNewArtistOnceThenEachNewAlbum)
{
  LibrarySectionPtr music = section(1, "Music", 8);
  item(1, 1, 8, 0, "New artist", "local://1", kDone, "");
  item(2, 1, 9, 1, "First album", "local://2", kDone, "");
  item(3, 1, 10, 2, "Track one", "local://3", kDone, "");
  item(4, 1, 10, 2, "Track two", "local://4", kDone, "");
  item(5, 1, 9, 1, "Second album", "local://5", kDone, "");
  item(6, 1, 10, 5, "Track three", "local://6", kDone, "");
  item(7, 1, 10, 5, "Track four", "local://7", kDone, "");
  LibrarySectionPtr films = section(2, "Films", 1);
  item(8, 2, 1, 0, "New film", "local://8", kDone, "");

  RunWithin("scheduling", [&] {
    music->scheduleRefreshForNewItems({3, 4});
    music->scheduleRefreshForNewItems({6});
    music->scheduleRefreshForNewItems({7, 99});
    music->scheduleRefreshForNewItems({});
    films->scheduleRefreshForNewItems({8});
    LibrarySection::waitForRefreshToFinish();
  });
  EXPECT_EQ(1, Refreshes("New artist", 1));
  // The new artist takes its unmatched albums along (a search each, no forced update).
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, "First album' with agent section.agent"));
  EXPECT_EQ(0, Refreshes("First album", 2));
  EXPECT_EQ(1, Refreshes("Second album", 5));
  EXPECT_EQ(0, Refreshes("Track one", 3));
  EXPECT_EQ(1, Refreshes("New film", 8));
}

TEST_F(LibrarySectionRefreshTest, LibraryRefreshWaitsForScanningSectionsAndRefreshesTheOthers)
{
  section(1, "A films", 1);
  item(1, 1, 1, 0, "Film left to the scan", "", "", "");
  section(2, "B shows", 2);
  item(2, 2, 2, 0, "Show of the library refresh", "", "", "");

  RunWithin("library refresh", [&] { Library::Get()->refreshMetadata(db, false); });
  EXPECT_EQ(0, Refreshes("Film left to the scan", 1));
  // The pool ran tasks again after the wait for the movie section.
  EXPECT_EQ(1, Refreshes("Show of the library refresh", 2));

  RunWithin("forced library refresh", [&] { Library::Get()->refreshMetadata(db, true); });
  EXPECT_EQ(1, Refreshes("Film left to the scan", 1));
  EXPECT_EQ(2, Refreshes("Show of the library refresh", 2));
}

TEST_F(LibrarySectionRefreshTest, PhotoSectionRefreshesLocalClipsAlwaysAndPhotosOnlyWithAutoTagging)
{
  LibrarySectionPtr photos = section(1, "Photos", 13);
  item(1, 1, 14, 0, "Holiday album", "local://1", kDone, kDone);
  item(2, 1, 13, 1, "Beach photo", "com.photo://2", kDone, kDone);
  item(3, 1, 12, 1, "Beach clip", "local://3", kDone, kDone);
  item(4, 1, 12, 1, "Matched clip", "com.photo://4", kDone, kDone);
  run("update metadata_items set `index`=0 where id=2");
  run("update metadata_items set user_thumb_url='', user_art_url='' where id=1");

  // The album has no cover and no photo with a thumbnail to give it one:
  // the cover pass runs and leaves it as it is.
  refresh(photos, false);
  // The local clip takes the photo road: the fixed provisional guid of
  // personal media in the section's language; nothing goes to the agents.
  EXPECT_EQ("vud.udozadi.dorevu.reve://3?lang=de", value("select guid from metadata_items where id=3"));
  EXPECT_EQ("com.photo://4", value("select guid from metadata_items where id=4"));
  EXPECT_EQ(0, Refreshes("Beach clip", 3));
  EXPECT_EQ(0, AutoTagRequests(2));
  EXPECT_EQ("", value("select user_thumb_url from metadata_items where id=1"));

  // The photo road reads the setting from the stored section.
  photos->extraDataMap.set("pr", "enableAutoPhotoTags", "1");
  run("update library_sections set user_fields='" + photos->extraDataMap.save() + "' where id=1");
  refresh(photos, false);
  EXPECT_EQ(1, AutoTagRequests(2));
  EXPECT_EQ(0, AutoTagRequests(3));
  EXPECT_EQ(0, Refreshes("Beach photo", 2));
}
