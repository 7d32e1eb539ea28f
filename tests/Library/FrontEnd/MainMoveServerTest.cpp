// Files that move or have two names, scanned by the built program: a photo
// folder moved to another year lands in the albums of its new place, also
// from what a scan killed while filing the move left behind, and a file with
// two names (hard links) keeps what the first scan filed for each name.
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "tests/Library/ProgramFaultFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;
using std::chrono::seconds;

namespace
{
class MoveTest : public ProgramFaultTest
{
protected:
  void scan(const std::string& what)
  {
    ProgramRun run({"--scan"});
    runWithin(run, seconds(120), what);
    EXPECT_EQ(0, run.status()) << what << ": " << run.errors();
  }

  // Every part with its item's type, title, the titles of two parents and
  // the item's id, in one text: what a scan must leave as it was.
  std::string filed()
  {
    return libraryValue(
      "select group_concat(row, '|') from (select media_parts.id || ' ' || media_parts.file || ' ' || "
      "item.metadata_type || ' ' || coalesce(item.title, '') || ' ' || coalesce(parent.title, '') || ' ' || "
      "coalesce(grandparent.title, '') || ' ' || item.id as row from media_parts join media_items on "
      "media_items.id = media_parts.media_item_id join metadata_items item on item.id = media_items.metadata_item_id "
      "left join metadata_items parent on parent.id = item.parent_id left join metadata_items grandparent on "
      "grandparent.id = parent.parent_id order by media_parts.id)");
  }

  // The album path ("2021/Kite Day") a photo's file is filed in, "" for none.
  std::string albumOf(const std::string& file)
  {
    return libraryValue("select coalesce(grandparent.title || '/', '') || coalesce(parent.title, '') from "
                        "media_parts join media_items on media_items.id = media_parts.media_item_id join "
                        "metadata_items item on item.id = media_items.metadata_item_id left join metadata_items "
                        "parent on parent.id = item.parent_id left join metadata_items grandparent on "
                        "grandparent.id = parent.parent_id where media_parts.file = '" + file + "'");
  }

  // Every album of the section as its path, in order.
  std::string albums(int section)
  {
    return libraryValue("select group_concat(path, ', ') from (select coalesce(parent.title || '/', '') || "
                        "album.title as path from metadata_items album left join metadata_items parent on "
                        "parent.id = album.parent_id where album.metadata_type = 14 and album.library_section_id = " +
                        std::to_string(section) + " order by path)");
  }

  // What a run of an earlier build left when it was killed right after it
  // found the photo renamed: the part at its new path, in the row of its new
  // folder (made as that run made it), and the item still in the album of
  // the folder it came from.
  void leaveMovedPartInOldAlbum(int section, const std::string& before, const std::string& after)
  {
    const std::string id = std::to_string(section);
    const std::string made = "', datetime('now'), datetime('now') from directories where library_section_id = " + id;
    prepareLibrary("insert into directories (library_section_id, parent_directory_id, path, created_at, updated_at) "
                   "select " + id + ", id, '2021" + made + " and path = '' and not exists (select 1 from "
                   "directories where library_section_id = " + id + " and path = '2021');"
                   "insert into directories (library_section_id, parent_directory_id, path, created_at, updated_at) "
                   "select " + id + ", id, '2021/Kite Day" + made + " and path = '2021' and not exists (select 1 "
                   "from directories where library_section_id = " + id + " and path = '2021/Kite Day');"
                   "update media_parts set file = '" + after + "', directory_id = (select id from directories "
                   "where library_section_id = " + id + " and path = '2021/Kite Day') where file = '" + before +
                   "';");
  }
};
} // namespace

// Regression: a scan killed right after it found a photo of a moved folder
// renamed had written the part's new path and not the photo's move to the
// album of its new folder; every later scan found the part at its path and
// left the photo in "2019 › Kite Day", an album of a folder that no longer
// exists. From that state, with the folder's other photos still to be moved
// or already filed at their new place (so that the folder looks unchanged),
// one scan puts the photo in "2021 › Kite Day" and removes the emptied
// albums, as the uninterrupted move does; a second scan changes nothing.
TEST_F(MoveTest, APhotoLeftInTheAlbumOfTheFolderItWasMovedOutOfIsPutRight)
{
  enum class Before
  {
    Uninterrupted,          // the folder moved, nothing left behind
    KilledAfterFirstRename, // the other photo still at its old path
    KilledAfterLastRename   // the other photo filed at its new place before
  };
  const struct
  {
    Before before;
    const char* name;
  } cases[] = {
    {Before::Uninterrupted, "the move scanned whole"},
    {Before::KilledAfterFirstRename, "a scan killed after the first photo's rename"},
    {Before::KilledAfterLastRename, "a scan killed after the last photo's rename"},
  };
  // A section of its own for each case.
  struct Section
  {
    int id;
    std::string root, oldA, oldB, newA, newB;
  };
  std::vector<Section> sections;
  for (std::size_t i = 0; i < std::size(cases); ++i)
  {
    const std::string root = "Photos " + std::to_string(i + 1);
    Section s{static_cast<int>(i + 1), m_media.file(root), photo(root + "/2019/Kite Day/a.jpg"),
              photo(root + "/2019/Kite Day/b.jpg"), m_media.file(root + "/2021/Kite Day/a.jpg"),
              m_media.file(root + "/2021/Kite Day/b.jpg")};
    photo(root + "/2020/Beach/c.jpg");
    addSection(s.id, 13, "Zarn Photo Scanner", "vud.udozadi.dorevu.reve", s.root);
    sections.push_back(s);
  }
  StandInServer server;
  scan("first scan");

  for (std::size_t i = 0; i < std::size(cases); ++i)
  {
    const Section& s = sections[i];
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ("2019/Kite Day", albumOf(s.oldA));
    if (cases[i].before == Before::KilledAfterLastRename)
    {
      fs::create_directories(s.root + "/2021/Kite Day");
      fs::rename(s.oldB, s.newB);
      scan("the scan that files b.jpg at its new place");
      ASSERT_EQ("2021/Kite Day", albumOf(s.newB));
      fs::rename(s.oldA, s.newA);
    }
    else
    {
      fs::create_directories(s.root + "/2021");
      fs::rename(s.root + "/2019/Kite Day", s.root + "/2021/Kite Day");
    }
    fs::remove_all(s.root + "/2019");
    if (cases[i].before != Before::Uninterrupted)
    {
      leaveMovedPartInOldAlbum(s.id, s.oldA, s.newA);
      ASSERT_EQ("2019/Kite Day", albumOf(s.newA));
    }

    scan("the scan after the move");
    EXPECT_EQ("2021/Kite Day", albumOf(s.newA));
    EXPECT_EQ("2021/Kite Day", albumOf(s.newB));
    EXPECT_EQ("2020, 2020/Beach, 2021, 2021/Kite Day", albums(s.id));
    EXPECT_EQ(3, count("metadata_items where metadata_type = 13 and library_section_id = " + std::to_string(s.id)));
    expectLibraryWhole("after the move");
    if (cases[i].before != Before::Uninterrupted)
    {
      EXPECT_TRUE(logHas("[" + s.newA + "] is filed in the album of another folder; filing it in its own."));
    }
  }

  const std::string settled = filed();
  scan("a scan of the unchanged library");
  EXPECT_EQ(settled, filed()) << "the scan of the unchanged library changed what was filed";
  EXPECT_TRUE(logHas("Skipping over directory '2021/Kite Day', as nothing has changed"));
  EXPECT_FALSE(logHas("Part rename detected ["));
}

// Regression: of a file with two names (hard links), a movie's and a photo's,
// one scan filed one name and the next moved the part to the other (a photo's
// could flip on every scan). The stored name is still there, so the other
// is never taken for its rename: the first scan files both names, and the
// two scans after it change nothing.
TEST_F(MoveTest, AFileWithTwoNamesKeepsWhatTheFirstScanFiled)
{
  const std::string movie = video("Movies/Oak Run (2011)/Oak Run (2011).mkv");
  fs::create_directories(m_media.file("Movies/Shared"));
  fs::create_hard_link(movie, m_media.file("Movies/Shared/Oak Run (2011).mkv"));
  const std::string picture = photo("Photos/2024/Kites/a.jpg");
  fs::create_directories(m_media.file("Photos/2024/Shared"));
  fs::create_hard_link(picture, m_media.file("Photos/2024/Shared/a.jpg"));
  fs::create_hard_link(picture, m_media.file("Photos/2024/Kites/a second name.jpg"));
  addSection(1, 1, "Zarn Movie Scanner", "agent.films", m_media.file("Movies"));
  addSection(2, 13, "Zarn Photo Scanner", "vud.udozadi.dorevu.reve", m_media.file("Photos"));
  StandInServer server;

  std::string first;
  for (const char* pass : {"first scan", "second scan", "third scan"})
  {
    scan(pass);
    for (const std::string& name :
         {movie, m_media.file("Movies/Shared/Oak Run (2011).mkv"), picture, m_media.file("Photos/2024/Shared/a.jpg"),
          m_media.file("Photos/2024/Kites/a second name.jpg")})
      EXPECT_EQ(1, count("media_parts where file = '" + name + "'")) << pass << ": " << name;
    EXPECT_EQ("2024/Kites", albumOf(picture)) << pass;
    EXPECT_EQ("2024/Shared", albumOf(m_media.file("Photos/2024/Shared/a.jpg"))) << pass;
    expectLibraryWhole(pass);
    if (first.empty())
      first = filed();
    else
      EXPECT_EQ(first, filed()) << pass << " changed what was filed";
    EXPECT_FALSE(logHas("Part rename detected [")) << pass;
  }
}
