// What a scan files and what it leaves out, through the built program on the
// layouts people use: a show's specials and episodes whose titles read like
// extras, a movie reached through a link into a hidden folder, a trailer
// beside its movie, and a file named like a movie that holds no media. What
// is filed stays filed, and what a scan leaves out, or cannot read, it says
// on standard error.
#include <random>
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
class FilingTest : public ProgramFaultTest
{
protected:
  // A real video under the name, with bytes of its own after the video's
  // end: files of one content would be copies of one file to the library.
  std::string video(const std::string& relative)
  {
    return m_media.write(relative, ReadBinaryFile(MediaFixtures::Get().path("video.mkv")) + relative);
  }

  // Every part with its item's type, title and parent's title, in one text:
  // what a second scan must leave as it was.
  std::string filed()
  {
    return libraryValue(
      "select group_concat(row, '|') from (select media_parts.id || ' ' || media_parts.file || ' ' || "
      "item.metadata_type || ' ' || coalesce(item.title, '') || ' ' || coalesce(parent.title, '') || ' ' || "
      "item.id as row from media_parts join media_items on media_items.id = media_parts.media_item_id "
      "join metadata_items item on item.id = media_items.metadata_item_id "
      "left join metadata_items parent on parent.id = item.parent_id order by media_parts.id)");
  }
};
} // namespace

// Regression: episodes whose titles read like extras were left out of a TV
// section, a movie linked into a hidden folder was left out as filed under
// another path, and a file that is no media was filed without a word; each
// went in silence, and the next scan of a library filed by the build before
// deleted the first two. Every episode and the linked movie are filed, the
// trailer beside its movie is left out and named on standard error, so is
// the file that holds no media, the run succeeds, and a second scan changes
// nothing.
TEST_F(FilingTest, WhatIsFiledStaysFiledAndWhatIsLeftOutIsTold)
{
  const std::vector<std::string> episodes = {
    "Copper Valley/Season 00/Copper Valley - S00E01 - Behind the Scenes.mkv",
    "Copper Valley/Season 00/Copper.Valley.S00E03.Deleted.Scenes.720p.mkv",
    "Copper Valley/Season 01/Copper Valley - S01E02 - Teaser.mkv",
    "Copper Valley/Season 01/Copper Valley - S01E05 - Featurette.mkv",
  };
  for (const std::string& episode : episodes)
    video("TV/" + episode);
  const std::string movies = m_media.file("Movies");
  video("Movies/.stash/Real.Film.2019.1080p.mkv");
  fs::create_directories(movies + "/Film (2019)");
  fs::create_symlink("../.stash/Real.Film.2019.1080p.mkv", movies + "/Film (2019)/Film (2019).mkv");
  video("Movies/Heat (1995)/Heat (1995).mkv");
  const std::string trailer = video("Movies/Heat (1995)/Heat (1995)-trailer.mkv");
  std::mt19937 random(1998);
  std::string rubble(64 * 1024, '\0');
  for (char& c : rubble)
    c = static_cast<char>(random());
  const std::string notMedia = m_media.write("Movies/Rubble (1998)/Rubble (1998).mp4", rubble);
  addSection(1, 1, "Zarn Movie Scanner", "agent.films", movies);
  addSection(2, 2, "Zarn Series Scanner", "agent.none", m_media.file("TV"));
  StandInServer server;

  std::string first;
  for (const char* pass : {"first scan", "second scan"})
  {
    ProgramRun run({"--scan"});
    runWithin(run, seconds(60), pass);
    EXPECT_EQ(0, run.status()) << pass << ": " << run.errors();
    for (const std::string& episode : episodes)
      EXPECT_EQ(1, count("media_parts where file='" + m_media.file("TV/" + episode) + "'")) << pass << episode;
    EXPECT_EQ(4, count("metadata_items where metadata_type=4")) << pass;
    EXPECT_EQ(1, count("media_parts where file='" + movies + "/Film (2019)/Film (2019).mkv'")) << pass;
    EXPECT_EQ(0, count("media_parts where file like '%/.stash/%' or file='" + trailer + "'")) << pass;
    EXPECT_EQ(3, count("metadata_items where metadata_type=1")) << pass;
    expectLibraryWhole(pass);
    if (first.empty())
    {
      first = filed();
      EXPECT_NE(std::string::npos, run.errors().find("Warning: a file holds no media that analysis can read (" +
                                                     notMedia + ")"))
        << run.errors();
    }
    else
    {
      EXPECT_EQ(first, filed()) << "the second scan changed what was filed";
    }
    // Every scan tells what it leaves out, an unchanged folder's too.
    EXPECT_NE(std::string::npos,
              run.errors().find("Note: an extra beside its movie was left out (" + trailer + ").\n"))
      << pass << ": " << run.errors();
    EXPECT_EQ(std::string::npos, run.errors().find("Error")) << pass << ": " << run.errors();
  }
  EXPECT_TRUE(logHas("Leaving out " + trailer + ": an extra beside its movie."));
}
