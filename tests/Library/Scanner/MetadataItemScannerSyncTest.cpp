// Filing scanned media under metadata items: the linked path, new items,
// items seeded from the media's previous item, and movies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Crypto/CryptoHash.h"
#include "Library/MetadataTypes/Movie.h"
#include "Library/Records/TagTagging.h"
#include "tests/Library/ScannedMediaFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLineContaining;
using zarn_test::Hints;

namespace
{
std::string Sha1(const std::string& text)
{
  return CryptoHash::GetText(ALG_SHA1, text);
}

// The cases put metadata rows in by SQL, file a media item with file(), and compare the rows, the
// media object and the notices sent. file() returns the new metadata item, or null when the media
// stays with the one it is linked to.
class MetadataItemScannerSyncTest : public zarn_test::ScannedMediaTest
{
protected:
  // A stored movie 5 titled "Heat" (1995) with the guid given, and a media
  // item linked to it.
  MediaItemPtr linkedTo(const std::string& guid)
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, year) values (5, 1, 1, '" +
        guid + "', 'Heat', 1995)");
    MediaItemPtr media = Media(1, "Heat (1995)/Heat.mkv");
    media->metadataItemId = 5;
    return media;
  }

  // Reads the row afresh as text, SQL null being "NULL", so it shows what was stored and not what
  // an object holds.
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from metadata_items where id=" + std::to_string(id));
  }
};
} // namespace

TEST_F(MetadataItemScannerSyncTest, LinkedToAnAgentMatchWritesNothingWhateverTheHints)
{
  MediaItemPtr media = linkedTo("com.agent.movies://949?lang=en");
  // Started after linkedTo(), so the insert made there is not counted.
  zarn_test::StatementCounter statements(db);
  EXPECT_FALSE(file(1, media, {{"name", "Other"}, {"year", "2001"}}));
  EXPECT_EQ(1, statements.count()); // the read of the linked row
  EXPECT_EQ("Heat", column(5, "title"));
  EXPECT_TRUE(notices().empty());
}

TEST_F(MetadataItemScannerSyncTest, LinkedProvisionalItemTakesAChangedNameOrYearOnce)
{
  MediaItemPtr media = linkedTo("local://5");
  {
    zarn_test::StatementCounter statements(db);
    // The hints equal the stored title and year, so the read is all that happens: no update and no
    // notice.
    EXPECT_FALSE(file(1, media, {{"name", "Heat"}, {"year", "1995"}}));
    EXPECT_EQ(1, statements.count());
    EXPECT_TRUE(notices().empty());
  }

  // Each step changes one field against the row the step before left: first the title from "Heat"
  // to "Heat 2", then the year from 1995 to 1996.
  const Hints changes[] = {{{"name", "Heat 2"}, {"year", "1995"}}, {{"name", "Heat 2"}, {"year", "1996"}}};
  for (const Hints& hints : changes)
  {
    // A new counter for each step, checked before column() is called, because the reads done by
    // column() would count too.
    zarn_test::StatementCounter statements(db);
    EXPECT_FALSE(file(1, media, hints));
    EXPECT_EQ(2, statements.count()); // the read and one update
    EXPECT_EQ(hints.at("name"), column(5, "title"));
    EXPECT_EQ(hints.at("year"), column(5, "year"));
    EXPECT_EQ(std::vector<std::string>{"/:/metadata/notify/changeItemState?librarySectionID=1&metadataItemID=5&"
                                       "metadataType=1&state=1"},
              notices());
  }

  // An absent year, or one that is no number, is written as -1.
  EXPECT_FALSE(file(1, media, {{"name", "Heat 2"}, {"year", "abc"}}));
  // The row held 1996, so going to -1 is a real change and sends one notice.
  EXPECT_EQ("-1", column(5, "year"));
  EXPECT_EQ(1u, notices().size());
  // A missing year also becomes -1, which the row already holds, so this filing changes nothing
  // and stays silent.
  EXPECT_FALSE(file(1, media, {{"name", "Heat 2"}}));
  EXPECT_TRUE(notices().empty());
}

TEST_F(MetadataItemScannerSyncTest, NewItemGetsItsProvisionalGuidAndItsHash)
{
  MediaItemPtr media = Media(1, "Heat (1995)/Heat.mkv");
  MetadataItemPtr item = file(1, media, {{"name", "Heat"}, {"year", "1995"}, {"summary", "A heist."}});
  ASSERT_TRUE(item);
  ASSERT_TRUE(std::dynamic_pointer_cast<Movie>(item));
  const std::string id = std::to_string(item->id);
  EXPECT_EQ("local://" + id, item->guid);
  EXPECT_EQ(Sha1("local://" + id), item->hash);
  EXPECT_EQ("local://" + id, column(item->id, "guid"));
  EXPECT_EQ(Sha1("local://" + id), column(item->id, "hash"));
  EXPECT_EQ("NULL", column(item->id, "updated_at"));
  EXPECT_EQ("Heat", column(item->id, "title"));
  EXPECT_EQ("1995", column(item->id, "year"));
  EXPECT_EQ("1", column(item->id, "media_item_count"));
  EXPECT_EQ("2010-01-01 00:00:00", column(item->id, "created_at")); // the media's, without a hint

  // The media item is stored, linked, with its part in its folder's row.
  ASSERT_GT(media->id, 0);
  // The link is checked twice, on the media object the caller keeps and in the stored row.
  EXPECT_EQ(item->id, media->metadataItemId);
  EXPECT_EQ(id, value("select metadata_item_id from media_items where id=" + std::to_string(media->id)));
  EXPECT_EQ("Heat (1995)", value("select directories.path from media_parts join directories on "
                                 "directories.id=media_parts.directory_id"));
  EXPECT_EQ(std::vector<std::string>{"/:/metadata/notify/create?librarySectionID=1&ids=" + id + "&types=1"}, notices());
}

TEST_F(MetadataItemScannerSyncTest, NewItemWithAnAgentGuidKeepsIt)
{
  // There is no previous item here, and the last argument is the time the file was added.
  MetadataItemPtr item = file(1, Media(1, "a.mkv"), {{"name", "Heat"}, {"guid", "com.agent.movies://949?lang=en"}},
                              nullptr, MetadataItem::ParseDate("2015-06-01 10:00:00", true));
  ASSERT_TRUE(item);
  EXPECT_EQ("com.agent.movies://949?lang=en", column(item->id, "guid"));
  EXPECT_EQ(Sha1("com.agent.movies://949?lang=en"), column(item->id, "hash"));
  EXPECT_EQ("NULL", column(item->id, "updated_at"));
  // The first scan of a section remembers when the file was added.
  long long added = Database::ToTime(MetadataItem::ParseDate("2015-06-01 10:00:00", true));
  // The time is kept as a number in text form in the item's extra data. An item seeded from a
  // previous one gets no such entry, as the next test shows.
  EXPECT_EQ(std::to_string(added), item->extraDataMap.get("pv", "firstScanAddedAt"));
}

TEST_F(MetadataItemScannerSyncTest, PreviousItemSeedsTheNewOne)
{
  // Lock 1 holds the title and lock 2 the sort title, so both should win over the hints. The year
  // is not locked.
  run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, title_sort, year, "
      "added_at, updated_at, user_fields) values (5, 1, 1, 'local://5', 'My Title', 'Sort Me', 1995, "
      "'2001-02-03 04:05:06', '2002-02-02 02:02:02', 'lockedFields=1|2')");
  // These three rows and the tag below refer to item 5, and have to point at the new item after
  // the filing.
  run("insert into play_queue_items (metadata_item_id) values (5)");
  run("insert into play_queue_generators (metadata_item_id) values (5)");
  run("insert into metadata_relations (metadata_item_id, related_metadata_item_id) values (5, 9)");
  // Setting tags needs just the id here, so a bare object serves instead of loading the row.
  MetadataItem tagged;
  tagged.id = 5;
  ASSERT_TRUE(tagged.setTags(db, 1, {TagTagging("Crime")}));

  MetadataItemPtr muse = MetadataItem::Find(db, 5);
  // The hints disagree with the previous item on both title and year: the locked "My Title" must
  // stay, while 1996 must replace the unlocked 1995.
  MetadataItemPtr item = file(1, Media(1, "Heat (1995)/Heat.mkv"), {{"name", "Heat"}, {"year", "1996"}}, muse);
  ASSERT_TRUE(item);
  // Seeding makes a second row and does not reuse the old one; the checks below would prove
  // nothing if the ids were equal.
  ASSERT_NE(5, item->id);
  EXPECT_EQ("My Title", column(item->id, "title"));
  EXPECT_EQ("Sort Me", column(item->id, "title_sort"));
  EXPECT_EQ("1996", column(item->id, "year"));
  EXPECT_EQ("2001-02-03 04:05:06", column(item->id, "added_at"));
  // A seeded movie keeps the identity the copy gave it.
  EXPECT_EQ("local://5", column(item->id, "guid"));
  EXPECT_EQ("2002-02-02 02:02:02", column(item->id, "updated_at"));
  EXPECT_EQ("", item->extraDataMap.get("pv", "firstScanAddedAt"));

  const std::string newId = std::to_string(item->id);
  // Each of these tables was given a single row, so no where clause is needed to see that it moved
  // to the new item.
  EXPECT_EQ(newId, value("select metadata_item_id from play_queue_items"));
  EXPECT_EQ(newId, value("select metadata_item_id from play_queue_generators"));
  EXPECT_EQ(newId, value("select metadata_item_id from metadata_relations"));
  EXPECT_EQ("Crime", value("select tags.tag from taggings join tags on tags.id=taggings.tag_id where "
                           "taggings.metadata_item_id=" +
                           newId));
}

// Only what the user locked on the previous item outlives the hints.
TEST_F(MetadataItemScannerSyncTest, PreviousItemsLocksDecideWhichTitlesSurvive)
{
  // Each case names the locks on the previous item and the titles expected on the new one. With
  // only lock 2, for example, the title comes from the hint as "Heat" while "Sort Me" stays; with
  // no lock, both follow the hint.
  const struct
  {
    std::string locks, title, titleSort;
  } cases[] = {{"lockedFields=1|2", "My Title", "Sort Me"},
               {"lockedFields=1", "My Title", "My Title"}, // the sort form follows the kept title
               {"lockedFields=2", "Heat", "Sort Me"},
               {"", "Heat", "Heat"}};
  int id = 5;
  for (const auto& c : cases)
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, title_sort, user_fields) "
        "values (" +
        std::to_string(id) + ", 1, 1, 'local://" + std::to_string(id) + "', 'My Title', 'Sort Me', '" + c.locks +
        "')");
    MetadataItemPtr muse = MetadataItem::Find(db, id);
    // Each case has a folder of its own, so that no media file is filed twice.
    MetadataItemPtr item =
      file(1, Media(1, "Heat " + std::to_string(id) + "/Heat.mkv"), {{"name", "Heat"}, {"year", "1995"}}, muse);
    ASSERT_TRUE(item) << c.locks;
    EXPECT_EQ(c.title, column(item->id, "title")) << c.locks;
    EXPECT_EQ(c.titleSort, column(item->id, "title_sort")) << c.locks;
    // The previous items get ids 5, 105, 205 and 305. The gap leaves room for the row each filing
    // adds, which would otherwise take the id the next insert asks for.
    id += 100;
  }
}

TEST_F(MetadataItemScannerSyncTest, SeededEpisodeGetsAGuidOfItsOwn)
{
  // The old row has a guid and an update time, the two values a seeded movie keeps, so that an
  // episode is seen to drop both.
  run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, updated_at) values "
      "(5, 2, 4, 'local://5', 'Old', '2002-02-02 02:02:02')");
  MetadataItemPtr muse = MetadataItem::Find(db, 5);
  MetadataItemPtr item =
    file(4, Media(2, "Lost/Season 1/Lost.S01E01.mkv"), {{"show", "Lost"}, {"season", "1"}, {"episode", "1"}}, muse);
  ASSERT_TRUE(item);
  EXPECT_EQ("local://" + std::to_string(item->id), column(item->id, "guid"));
  EXPECT_EQ("NULL", column(item->id, "updated_at"));
}

TEST_F(MetadataItemScannerSyncTest, HintsOntoAnItem)
{
  Movie movie;
  // Old values that tell the outcomes apart: the sort title has to be replaced, while the year has
  // to survive a hint that is no number.
  movie.titleSort = "Old Sort";
  movie.year = 1990;
  movie.syncWithHints({{"name", "The Matrix"},
                       {"year", "abc"},
                       {"released_at", "1999-03-31"},
                       {"created_at", "2000-01-02 03:04:05"},
                       {"created_at_tz_offset", "3600"},
                       {"created_at_accuracy", "day"}});
  EXPECT_EQ(METADATA_MOVIE, movie.metadataType);
  EXPECT_EQ("The Matrix", movie.title);
  // The sort title is made anew from the new title, without its leading article.
  EXPECT_EQ("Matrix", movie.titleSort);
  // "abc" leaves the year alone here, whereas filing media already linked to a provisional item
  // writes -1 for it.
  EXPECT_EQ(1990, movie.year);
  EXPECT_EQ("1999-03-31", Database::TimeString(movie.availableAt, false));
  EXPECT_EQ("2000-01-02 03:04:05", Database::TimeString(movie.createdAt, true));
  // Without its own hint the air date copies the release date, not the creation.
  EXPECT_EQ("1999-03-31", Database::TimeString(movie.originallyAvailableAt, false));
  EXPECT_EQ("3600", movie.extraDataMap.get("at", "createdAtTZOffset"));
  EXPECT_EQ("day", movie.extraDataMap.get("at", "createdAtAccuracy"));
  EXPECT_EQ("", movie.summary);

  // A movie has no type until hints are applied, so the METADATA_MOVIE seen above was set by
  // syncWithHints().
  Movie never;
  EXPECT_EQ(-1, never.metadataType);
}

TEST(MetadataItemCriticalHintsTest, ByType)
{
  const std::pair<int, std::vector<std::string>> cases[] = {{1, {"name", "year"}},
                                                            {2, {"show", "episode", "season", "year", "released_at"}},
                                                            {13, {"name", "year", "released_at"}},
                                                            {8, {}},
                                                            {4, {}}};
  for (const auto& c : cases)
  {
    // An entry that is there beforehand shows that the names are added to the list and do not
    // replace it. Types 8 and 4 add none, so the list must come back as it was.
    std::vector<std::string> hints{"kept"};
    MetadataItem::GetCriticalHints(c.first, hints);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.second.begin(), c.second.end());
    EXPECT_EQ(expected, hints) << c.first;
  }
}

// A media item whose row of the metadata item is gone would never be seen.
TEST_F(MetadataItemScannerSyncTest, MediaLinkedToAMissingItemIsFiledAgain)
{
  MediaItemPtr media = Media(1, "a.mkv");
  // No row has id 77. A link to an existing item makes file() return null, so the item returned
  // here shows that the dead link was noticed and replaced.
  media->metadataItemId = 77;
  MetadataItemPtr item = file(1, media, {{"name", "Heat"}});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, media->metadataItemId);
}

// Without a change stamp nothing is written, and the media item must not be
// left pointing at a row that was rolled back.
TEST_F(MetadataItemScannerSyncTest, RegressionFailedFilingLeavesTheMediaItemUnlinked)
{
  // With the server stopped no change stamp can be had, which makes the filing throw partway
  // through.
  server.stop();
  MediaItemPtr media = Media(1, "Heat (1995)/Heat.mkv");
  EXPECT_THROW(file(1, media, {{"name", "Heat"}}), std::exception);
  // The database undoes its own rows, but the ids already put into the media item, its part and
  // its link have to be set back to -1 separately.
  EXPECT_EQ(-1, media->metadataItemId);
  EXPECT_EQ(-1, media->id);
  EXPECT_EQ(-1, media->mediaParts[0]->directoryId);
  EXPECT_EQ(0, count("metadata_items"));
  EXPECT_EQ(0, count("media_items"));
  EXPECT_EQ(0, count("directories"));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Unable to allocate a changestamp from the server"));

  // The same media object is filed again. Had it kept an id from the failed attempt, it would
  // refer to a row that does not exist; with the ids reset it is stored like a new one.
  server.start();
  MetadataItemPtr item = file(1, media, {{"name", "Heat"}});
  ASSERT_TRUE(item);
  EXPECT_EQ(1, count("media_items"));
  EXPECT_EQ(item->id, media->metadataItemId);
}

TEST_F(MetadataItemScannerSyncTest, UnknownTypeIsRefused)
{
  // The type is turned down with an exception, and the count below confirms that no metadata row
  // was left behind.
  EXPECT_THROW(file(2, Media(2, "x.mkv"), {}), std::invalid_argument);
  EXPECT_EQ(0, count("metadata_items"));
}
