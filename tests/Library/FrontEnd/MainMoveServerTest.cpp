// Files that move or have two names, scanned by the built program: a file
// with two names (hard links) keeps what the first scan filed for each name.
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
  // A photo of its own content at the path below the media folder.
  std::string photo(const std::string& relative)
  {
    return m_media.write(relative, ReadBinaryFile(MediaFixtures::Get().path("photo-plain.jpg")) + relative);
  }

  // A real video of its own content at the path below the media folder.
  std::string video(const std::string& relative)
  {
    return m_media.write(relative, ReadBinaryFile(MediaFixtures::Get().path("video.mkv")) + relative);
  }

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
};
} // namespace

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
