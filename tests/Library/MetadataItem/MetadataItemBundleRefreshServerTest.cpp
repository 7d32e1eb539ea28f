// End to end: a refresh through the stand-in's agents has them write the
// item's metadata bundle, and the item's load takes it in: fields, real
// images, people with their photos, a show's seasons and episodes, an
// album's tracks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MetadataTypes/BundleFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestSupport.h"

namespace
{
// Drives two refreshes through to the database and compares the resulting rows with this
// catalogue. Each test inserts rows whose titles, guids or summaries differ from the catalogue or
// are missing, refreshes the item, calls load() on it, and only then reads columns and tags back.
// That order matters, because the load reads the bundle that the refresh leaves behind. A changed
// value here needs the same change in the expectations below.
const char* const kCatalogue = R"([
  {"type": 1, "guid": "com.films://tidewater?lang=en", "name": "Tidewater", "year": 2011,
   "thumb": "https://images.invalid/tidewater.jpg", "summary": "The sea takes a town back.", "studio": "Coast",
   "rating": 8.2, "content_rating": "PG-13", "tagline": "Listen.", "originally_available_at": "2011-06-03",
   "genres": ["Documentary", "Drama"], "directors": ["Ada Park"], "writers": ["Ben Lo"],
   "roles": [{"tag": "Ines Morel", "role": "Narrator"}], "countries": ["Portugal"], "collections": ["Coasts"],
   "reviews": [{"author": "Critic One", "text": "Tidal.", "source": "Paper"}],
   "chapters": [{"title": "Low", "start": 0, "end": 4000}, {"title": "High", "start": 4000, "end": 12000}]},
  {"type": 2, "guid": "com.tv://71201?lang=en", "name": "Copper Valley", "year": 2015, "summary": "Winters.",
   "genres": ["Drama"], "roles": [{"name": "Ana Ruiz", "role": "Mayor"}],
   "seasons": [{"index": 1, "episodes": [{"index": 2, "title": "The Long Night", "summary": "Snow.",
                                          "originally_available_at": "2015-10-08"}]}]},
  {"type": 9, "guid": "com.music://anna-berg/paper-lanterns?lang=en", "name": "Paper Lanterns", "year": 2012,
   "parentName": "Anna Berg", "summary": "Quiet songs.", "genres": ["Folk"],
   "tracks": [{"index": 1, "name": "Morning Tide", "moods": ["Calm"]}]}
])";

class MetadataItemBundleRefreshTest : public zarn_test::BundleTest
{
protected:
  // Writes the catalogue to disk and returns what write() gives back. This override uses a member
  // of the derived class, so it can run only once the fixture is fully constructed.
  std::string catalogue() override { return m_files.write("catalogue.json", kCatalogue); }

  MetadataItemPtr findFull(int id)
  {
    // A gtest ASSERT cannot be used in a function that returns a value, so a missing row ends the
    // test by exception instead of a null dereference in the caller.
    MetadataItemPtr item = MetadataItem::FindWithFullData(db, id, 1);
    if (!item)
      throw std::runtime_error("no item " + std::to_string(id));
    return item;
  }

  // The file a "metadata://" reference of the item names.
  std::string fileOf(int id, const std::string& reference)
  {
    return find(id)->getExistingFileFromMediaReference(db, reference);
  }

  zarn_test::TempDir m_files;
};
} // namespace

TEST_F(MetadataItemBundleRefreshTest, ARefreshedMovieLoadsWhatTheAgentsWrote)
{
  // The guid is local and the title in lower case, so the later checks on both can pass only if
  // the refresh and load replaced them.
  run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, year, `index`) values "
      "(1, 1, 1, 'local://1', 'tidewater', 2011, 1)");
  // The hints repeat the name and year of the catalogue's movie, 2011 included.
  run("insert into media_items (id, metadata_item_id, library_section_id, hints) values (10, 1, 1, "
      "'name=tidewater&year=2011')");
  run("insert into media_parts (id, media_item_id, file, hash) values (10, 10, '/films/tidewater.mkv', 'abc10')");

  MetadataItemPtr movie = findFull(1);
  zarn_test::RunWithin("refresh", [&] { EXPECT_TRUE(movie->refreshMetadata(db, "com.films", "en", false, false)); });
  // Read before load(), so the new guid has to be stored by the refresh itself and not by taking
  // in the bundle.
  EXPECT_EQ("com.films://tidewater?lang=en", column(1, "guid"));
  load(1);

  EXPECT_EQ("Tidewater", column(1, "title"));
  EXPECT_EQ("The sea takes a town back.", column(1, "summary"));
  EXPECT_EQ("Coast", column(1, "studio"));
  EXPECT_EQ("PG-13", column(1, "content_rating"));
  EXPECT_EQ("Listen.", column(1, "tagline"));
  EXPECT_EQ("2011-06-03", column(1, "date(originally_available_at)"));
  // The column comes back as text, so it is parsed and compared with a tolerance instead of as an
  // exact string.
  EXPECT_NEAR(8.2, std::stod(column(1, "rating")), 1e-5);
  // The second argument is the tag type. The expected values show 1 for genres, 2 collections, 4
  // directors, 5 writers, 6 roles, 8 countries, 9 chapters and 10 reviews. Several tags are joined
  // by "|", and a tag's text follows "=".
  EXPECT_EQ("Documentary|Drama", tags(1, 1));
  EXPECT_EQ("Ada Park", tags(1, 4));
  EXPECT_EQ("Ben Lo", tags(1, 5));
  EXPECT_EQ("Ines Morel=Narrator", tags(1, 6));
  // The catalogue gives no photo for this role, so the address has to be added on the way to the
  // tags table.
  EXPECT_EQ("https://images.agents.invalid/people/ines-morel.jpg",
            value("select user_thumb_url from tags where tag='Ines Morel'"));
  EXPECT_EQ("Portugal", tags(1, 8));
  EXPECT_EQ("Coasts", tags(1, 2));
  EXPECT_EQ("Critic One=Tidal.", tags(1, 10));
  EXPECT_EQ("Low|High", tags(1, 9));

  // Poster and art are real images inside the bundle.
  for (const char* field : {"user_thumb_url", "user_art_url"})
  {
    SCOPED_TRACE(field);
    const std::string reference = column(1, field);
    // The catalogue's thumb is an https address and it names no art at all, so the prefix shows
    // that both fields now point into the bundle. Any other reference stops the test before it is
    // resolved to a file.
    ASSERT_EQ(0u, reference.find("metadata://"));
    const zarn_test::ImageInfo image = zarn_test::ReadImageInfo(fileOf(1, reference));
    EXPECT_TRUE(image.loaded);
    EXPECT_EQ(12, image.width);
  }
  // The expected text stops after "in " because what follows is not fixed by the test.
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, "Loaded metadata for Tidewater (ID 1) in "));
}

TEST_F(MetadataItemBundleRefreshTest, AShowsUpdateBringsItsEpisodesAndAnAlbumsItsTracks)
{
  // Show 20 holds season 21 and episode 22; artist 30 holds album 31 and track 32. The show and
  // album already carry catalogue guids, while their descendants have local ones and are tied to
  // the catalogue by index.
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, `index`) values "
      "(20, 2, 2, null, 'com.tv://71201?lang=en', 'Copper Valley', 1), (21, 2, 3, 20, 'local://21', '', 1), "
      "(22, 2, 4, 21, 'local://22', '', 2), "
      "(30, 3, 8, null, 'local://30', 'Anna Berg', 1), "
      "(31, 3, 9, 30, 'com.music://anna-berg/paper-lanterns?lang=en', 'Paper Lanterns', 1), "
      "(32, 3, 10, 31, 'local://32', 'morning tide', 1)");
  zarn_test::RunWithin("updates", [&] {
    EXPECT_TRUE(findFull(20)->refreshMetadataWithoutMatch(db, "", true, false, false));
    EXPECT_TRUE(findFull(31)->refreshMetadataWithoutMatch(db, "", true, false, false));
  });
  // Only the show and the album are loaded by id. The checks on 21, 22 and 32 therefore depend on
  // a parent's load reaching down to its children.
  load(20);
  load(31);

  EXPECT_EQ("Winters.", column(20, "summary"));
  EXPECT_EQ("Drama", tags(20, 1));
  EXPECT_EQ("Ana Ruiz=Mayor", tags(20, 6));
  // Child guids are the parent's with the index put in before the query: season 1 adds "/1", and
  // its episode 2 adds "/2" after that.
  EXPECT_EQ("com.tv://71201/1?lang=en", column(21, "guid"));
  EXPECT_EQ("com.tv://71201/1/2?lang=en", column(22, "guid"));
  EXPECT_EQ("The Long Night", column(22, "title"));
  EXPECT_EQ("Snow.", column(22, "summary"));
  // The catalogue's episode has no year of its own, only the date 2015-10-08.
  EXPECT_EQ("2015", column(22, "year"));
  EXPECT_TRUE(zarn_test::ReadImageInfo(fileOf(22, column(22, "user_thumb_url"))).loaded);
  EXPECT_TRUE(zarn_test::ReadImageInfo(fileOf(21, column(21, "user_thumb_url"))).loaded);

  EXPECT_EQ("Quiet songs.", column(31, "summary"));
  EXPECT_EQ("Folk", tags(31, 1));
  EXPECT_TRUE(zarn_test::ReadImageInfo(fileOf(31, column(31, "user_thumb_url"))).loaded);
  EXPECT_EQ("Morning Tide", column(32, "title"));
  EXPECT_EQ("Calm", tags(32, 300));
  EXPECT_EQ("com.music://anna-berg/paper-lanterns/1?lang=en", column(32, "guid"));
}
