// Reading metadata_items rows into items: NULL values, optional joined
// columns, rows that continue an item, and date texts.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Rows are written with plain SQL and read back along two paths: MetadataItem::Find for a single
// id, and load() for a select that goes through SOCI. Because no test here saves an item first,
// the expected values rest on the inserted text alone. The later tests hold the two paths against
// each other, and then the values an item binds to a statement against the ones SOCI would bind.
class MetadataItemRowTest : public zarn_test::MediaLibraryTest
{
protected:
  // Runs a select and collects its items. One MetadataItem is the buffer the rows are read into,
  // and GetList decides when a row starts a new item or continues the last one. The select must
  // name its columns with the metadata_items_ prefix, as SelectList() does.
  std::vector<MetadataItemPtr> load(const std::string& sql)
  {
    MetadataItem row;
    // The statement keeps a reference to row, so row is declared first and outlives it.
    soci::statement st = (db.get()->prepare << sql, soci::into(row));
    return Database::GetList(st, row);
  }
};

// Prints the fields of the tm as they stand, without a time zone conversion, so the expected texts
// hold on a machine in whatever zone.
std::string Date(const tm& t)
{
  char buffer[32];
  strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &t);
  return buffer;
}
} // namespace

TEST_F(MetadataItemRowTest, NullColumnsReadAsTheirNullValues)
{
  // The id alone is given, which leaves the columns checked below NULL.
  run("insert into metadata_items (id) values (5)");
  MetadataItemPtr item = MetadataItem::Find(db, 5);
  ASSERT_TRUE(item);
  EXPECT_EQ(5, item->id);
  // For numbers -1 stands for NULL, so after loading, a stored -1 and a NULL can't be told apart.
  for (int value : {item->librarySectionId, item->parentId, item->metadataType, item->mediaItemCount,
                    item->ratingCount, item->contentRatingAge, item->index, item->absoluteIndex, item->duration,
                    item->year})
    EXPECT_EQ(-1, value);
  EXPECT_EQ(-1.0, item->rating);
  EXPECT_EQ(-1.0, item->audienceRating);
  EXPECT_EQ(-1, item->changedAt);
  EXPECT_EQ(-1, item->resourcesChangedAt);
  // A time has no -1 to fall back on; its null value is a tm that TmIsNull recognizes.
  EXPECT_TRUE(Database::TmIsNull(item->addedAt));
  EXPECT_TRUE(Database::TmIsNull(item->deletedAt));
  EXPECT_TRUE(item->extraDataMap.empty());
  EXPECT_EQ("", item->guid);
  // Loading keeps the user_fields text and does not decode it, hence the state UNINITIALIZED.
  EXPECT_EQ(MetadataItem::UNINITIALIZED, item->parameterState());
}

TEST_F(MetadataItemRowTest, ValuesReadIntoTheirMembers)
{
  // The values sit where a careless read would show. 9007199254740993 is 2^53 + 1, which a double
  // would round to ...992; -2 is negative without being the null value; index 0 must not turn into
  // -1. The column name index is quoted because it is an SQL keyword.
  run("insert into metadata_items (id, library_section_id, parent_id, metadata_type, guid, title, title_sort, "
      "rating, \"index\", changed_at, added_at, user_fields, tags_star, extra_data) values (6, -2, 3, 4, 'g', "
      "'Pilot', 'pilot', 7.5, 0, 9007199254740993, '2015-06-01 12:30:45', 'lockedFields=1', 'A|B', "
      "'at%3Akey=v%26w')");
  MetadataItemPtr item = MetadataItem::Find(db, 6);
  ASSERT_TRUE(item);
  EXPECT_EQ(-2, item->librarySectionId);
  EXPECT_EQ(3, item->parentId);
  EXPECT_EQ(4, item->metadataType);
  EXPECT_EQ("Pilot", item->title);
  EXPECT_EQ(7.5, item->rating);
  EXPECT_EQ(0, item->index);
  EXPECT_EQ(9007199254740993LL, item->changedAt);
  EXPECT_EQ("2015-06-01 12:30:45", Date(item->addedAt));
  EXPECT_EQ("lockedFields=1", item->userFields);
  EXPECT_EQ("A|B", item->tagsStar);
  // The stored text is percent-encoded: 'at%3Akey=v%26w' decodes to the name at:key and the value
  // v&w. The encoded & must not split the pair in two.
  EXPECT_EQ("v&w", item->extraDataMap.get("at", "key"));
  // An id without a row gives an empty pointer and no exception, and so does -1, the id of an
  // unsaved item.
  EXPECT_FALSE(MetadataItem::Find(db, 7));
  EXPECT_FALSE(MetadataItem::Find(db, -1));
}

TEST_F(MetadataItemRowTest, JoinedRowsOfOneItemFoldIntoOneWithItsMediaItems)
{
  run("insert into metadata_items (id, title) values (1, 'Film')");
  run("insert into media_items (id, metadata_item_id, width) values (7, 1, 1920), (8, 1, 720)");
  run("insert into media_parts (id, media_item_id, file) values (70, 7, '/a1'), (71, 7, '/a2'), (80, 8, '/b')");
  // The join gives three rows for item 1: media 7 with part 70, media 7 with part 71, media 8 with
  // part 80. The order by keeps the rows of one media item next to each other, and the repeated
  // item and media ids mark a row as a continuation.
  auto items = load("select " + MetadataItem::SelectList() +
                    ", media_items.id as media_items_id, media_items.width as media_items_width, "
                    "media_parts.id as media_parts_id, media_parts.file as media_parts_file "
                    "from metadata_items left join media_items on media_items.metadata_item_id=metadata_items.id "
                    "left join media_parts on media_parts.media_item_id=media_items.id "
                    "order by media_items.id, media_parts.id");
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(2u, items[0]->mediaItems.size());
  EXPECT_EQ(7, items[0]->mediaItems[0]->id);
  EXPECT_EQ(8, items[0]->mediaItems[1]->id);
  // Parts 70 and 71 came in separate rows and must end up under the same media item.
  EXPECT_EQ(2u, items[0]->mediaItems[0]->mediaParts.size());
  EXPECT_EQ("Film", items[0]->title);
}

TEST_F(MetadataItemRowTest, OptionalColumnsAreReadOnlyWhenPresent)
{
  // Three levels: the episode 3 lies in season 2, which lies in show 1. Only the show has a year.
  run("insert into metadata_items (id, title, parent_id, year, \"index\") values (1, 'Show', null, 2001, 1), "
      "(2, 'Season 1', 1, null, 1), (3, 'Ep', 2, null, 4)");
  // The text from GetGrandparentDataFields() is followed directly by the next column, so it has to
  // end in a comma. The tables are joined under the names parents and grandparents, which the
  // selected columns refer to.
  auto items = load("select " + MetadataItem::SelectList() + ", " + MetadataItem::GetGrandparentDataFields() +
                    "parents.title as metadata_items_parents_title, parents.`index` as metadata_items_parents_index "
                    "from metadata_items left join metadata_items as parents on parents.id=metadata_items.parent_id "
                    "left join metadata_items as grandparents on grandparents.id=parents.parent_id "
                    "where metadata_items.id=3");
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ("Season 1", items[0]->parentTitle);
  EXPECT_EQ(1, items[0]->parentIndex);
  // The grandparent's id is reached through the season's parent_id, 3 to 2 to 1.
  EXPECT_EQ(1, items[0]->grandparentId);
  EXPECT_EQ("Show", items[0]->grandparentTitle);
  EXPECT_EQ(-1, items[0]->parentYear); // not selected: the default stays

  // A row that lacks an item column is the query's fault.
  EXPECT_THROW(load("select id as metadata_items_id from metadata_items"), soci::soci_error);
}

TEST_F(MetadataItemRowTest, ARowWithoutItemIdOnlyAddsChildren)
{
  // This row is read by hand and not through load(), to look at the buffer itself and not at a
  // collected list.
  MetadataItem row;
  soci::statement st = (db.get()->prepare << "select null as metadata_items_id, 9 as media_items_id",
                        soci::into(row));
  // Passing true also fetches the first row into row. The select lacks the other item columns, yet
  // nothing throws: with a NULL id they are not read, unlike in the test before.
  st.execute(true);
  EXPECT_EQ(-1, row.id);
  ASSERT_EQ(1u, row.mediaItems.size());
  EXPECT_EQ(9, row.mediaItems[0]->id);
}

TEST(MetadataItemParseDateTest, Texts)
{
  // One case: the text to parse, whether its time of day counts, and the resulting time.
  struct Row
  {
    const char* text;
    bool parseTime;
    const char* expected; // empty for the null time
  };
  // A time that can't be read, as in "soon", falls back to midnight and keeps the date. A day past
  // the month's end rolls over: February 2010 has 28 days, so the 30th becomes March 2. A text
  // without a leading date gives the null time.
  const Row rows[] = {
    {"2015-06-01 12:30:45", true, "2015-06-01 12:30:45"},
    {"2015-06-01 12:30:45", false, "2015-06-01 00:00:00"},
    {"2015-06-01 soon", true, "2015-06-01 00:00:00"},
    {"2015-06-01", true, "2015-06-01 00:00:00"},
    {"2010-02-30", false, "2010-03-02 00:00:00"},
    {"", true, ""},
    {"June 2015", true, ""},
  };
  for (const Row& row : rows)
  {
    tm parsed = MetadataItem::ParseDate(row.text, row.parseTime);
    // An empty expected text selects the check for the null time, which has no text worth
    // comparing.
    if (*row.expected)
      EXPECT_EQ(row.expected, Date(parsed)) << row.text;
    else
      EXPECT_TRUE(Database::TmIsNull(parsed)) << row.text;
  }
}

TEST_F(MetadataItemRowTest, CellsAsText)
{
  // With metadata_items empty, a plain select would give no row. The right join keeps the one row
  // of (select 1) and fills the cells of m with NULL.
  soci::row row;
  *db.get() << "select m.id, m.title, m.rating, m.added_at, m.changed_at, m.title as t2 from metadata_items m "
               "right join (select 1) on 1",
    soci::into(row);
  // Every cell is NULL: numbers read as -1, the time as the null time's text.
  EXPECT_EQ("-1", sociRowToString(row, 0));
  EXPECT_EQ("", sociRowToString(row, 1));
  EXPECT_EQ("-1", sociRowToString(row, 2));
  // tm_year counts from 1900, so a year field of 0 prints as 1900.
  EXPECT_EQ("1900-01-01 00:00:00", sociRowToString(row, 3));
  EXPECT_EQ("-1", sociRowToString(row, 4));

  run("insert into metadata_items (id, title, rating, added_at, changed_at) values "
      "(4, 'x', 2.5, '2015-06-01 01:02:03', 12)");
  *db.get() << "select id, title, rating, added_at, changed_at from metadata_items", soci::into(row);
  EXPECT_EQ("4", sociRowToString(row, 0));
  EXPECT_EQ("x", sociRowToString(row, 1));
  // The double comes out in its short form, without trailing zeros.
  EXPECT_EQ("2.5", sociRowToString(row, 2));
  EXPECT_EQ("2015-06-01 01:02:03", sociRowToString(row, 3));
  EXPECT_EQ("12", sociRowToString(row, 4));
}

// Find reads its row straight off the statement; every other load goes
// through SOCI's row. Both give the same item, column for column.
TEST_F(MetadataItemRowTest, AnItemFoundByIdIsTheItemTheRowLoadsGive)
{
  // Item 21 is the NULL case; apart from its id no column is given.
  run("insert into metadata_items (id) values (21)");
  // Item 22 collects values at the edges: the largest 32-bit int, empty strings beside filled
  // ones, multi-byte text, a line break, fractions of a second, a T between date and time, a leap
  // day, an all-zero date, and local times that some zones skip or repeat when their clocks
  // change.
  run("insert into metadata_items (id, library_section_id, parent_id, metadata_type, guid, hash, media_item_count, "
      "title, title_sort, original_title, studio, rating, audience_rating, rating_count, tagline, summary, "
      "content_rating, content_rating_age, \"index\", absolute_index, duration, user_thumb_url, user_art_url, "
      "user_banner_url, user_music_url, user_fields, originally_available_at, available_at, expires_at, "
      "refreshed_at, year, added_at, created_at, updated_at, changed_at, resources_changed_at, tags_genre, "
      "tags_collection, tags_director, tags_writer, tags_star, deleted_at, tags_country, extra_data) values "
      "(22, 3, 9, 4, 'com.example://x?lang=en', 'abc', 0, 'Zoë & Co. — “Ünïcode”', '', 'Original', 'S', 0.25, "
      "10.0, 2147483647, 'T', 'line one\nline two', 'PG-13', 13, 0, -3, 5400000, 'thumb://1', 'art://2', "
      "'banner://3', 'music://4', 'lockedFields=1|2', '1999-12-31', '2024-02-29 23:59:58.250', "
      "'2015-06-01 12:30:45', '2021-10-03 02:15:00', 1999, '2021-03-14 02:30:00', '2021-11-07 01:30:00', "
      "'2024-01-02T03:04:05', -1, 0, 'Drama|Comedy', '', 'D', 'W', 'A|B', '0000-00-00 00:00:00', 'FR', "
      "'pv%3Aa=1&at%3Ab=x%26y')");
  // The added_at text 'soon' is what makes row 23 unreadable.
  run("insert into metadata_items (id, title, rating, added_at, extra_data, changed_at) values "
      "(23, '', -2.5, 'soon', '', 9007199254740993)");

  // Flattens an item into one text, so that a single comparison covers the members and a failure
  // prints both sides.
  auto describe = [](const MetadataItem& i) {
    auto time = zarn_test::DescribeLoadedTime;
    std::string text;
    for (int value : {i.id, i.librarySectionId, i.parentId, i.metadataType, i.mediaItemCount, i.ratingCount,
                      i.contentRatingAge, i.index, i.absoluteIndex, i.duration, i.year})
      text += std::to_string(value) + ",";
    for (double value : {i.rating, i.audienceRating})
      text += std::to_string(value) + ",";
    for (long long value : {static_cast<long long>(i.changedAt), static_cast<long long>(i.resourcesChangedAt)})
      text += std::to_string(value) + ",";
    // The brackets keep neighbours apart: "ab" and "" give [ab][], while "a" and "b" give [a][b].
    for (const std::string* value :
         {&i.guid, &i.hash, &i.title, &i.titleSort, &i.originalTitle, &i.studio, &i.tagline, &i.summary,
          &i.contentRating, &i.userThumbUrl, &i.userArtUrl, &i.userBannerUrl, &i.userMusicUrl, &i.userFields,
          &i.tagsGenre, &i.tagsCollection, &i.tagsDirector, &i.tagsWriter, &i.tagsStar, &i.tagsCountry})
      text += "[" + *value + "]";
    for (const tm* value : {&i.originallyAvailableAt, &i.availableAt, &i.expiresAt, &i.refreshedAt, &i.addedAt,
                            &i.createdAt, &i.updatedAt, &i.deletedAt})
      text += time(*value) + ",";
    return text + i.extraDataMap.save();
  };
  for (int id : {21, 22})
  {
    SCOPED_TRACE(id);
    std::vector<MetadataItemPtr> loaded =
      load("select " + MetadataItem::SelectList() + " from metadata_items where id=" + std::to_string(id));
    // Checked with ASSERT because front() on an empty list is undefined.
    ASSERT_EQ(1u, loaded.size());
    MetadataItemPtr found = MetadataItem::Find(db, id);
    ASSERT_TRUE(found);
    EXPECT_EQ(describe(*loaded.front()), describe(*found));
    // Find reads the item's own row and brings neither media items nor the settings with it.
    EXPECT_TRUE(found->mediaItems.empty());
    EXPECT_FALSE(found->metadataItemSetting);
  }
  // A time that is no time makes the item unreadable either way.
  EXPECT_THROW(MetadataItem::Find(db, 23), soci::soci_error);
  EXPECT_THROW(load("select " + MetadataItem::SelectList() + " from metadata_items where id=23"), soci::soci_error);
}

TEST_F(MetadataItemRowTest, AnItemBoundDirectlyGivesTheStatementWhatSociGivesIt)
{
  // Saves bind the item's values to their statements themselves: SQLite must
  // be handed the same values, of the same types, as through SOCI.
  run("insert into metadata_items (id) values (31)");
  // 0.1 has no exact binary form, so a binding that went through shortened text would show up as a
  // different double.
  run("insert into metadata_items (id, library_section_id, parent_id, metadata_type, guid, title, rating, "
      "audience_rating, \"index\", originally_available_at, added_at, updated_at, changed_at, resources_changed_at, "
      "tags_genre, extra_data) values (32, 3, 9, 4, 'com.example://x', 'Zoë — “Ünïcode”', 0.1, 7.25, 0, "
      "'1999-12-31', '2021-03-14 02:30:00', '2024-02-29 23:59:58.250', 9007199254740993, 0, 'Drama|Comedy', "
      "'pv%3Aa=1')");
  // The bare column names; the prefix is handed to the comparison separately.
  const std::vector<std::string> columns = {
    "id", "library_section_id", "parent_id", "metadata_type", "guid", "hash", "media_item_count", "title",
    "title_sort", "original_title", "studio", "rating", "audience_rating", "rating_count", "tagline", "summary",
    "content_rating", "content_rating_age", "index", "absolute_index", "duration", "user_thumb_url", "user_art_url",
    "user_banner_url", "user_music_url", "user_fields", "originally_available_at", "available_at", "expires_at",
    "refreshed_at", "year", "added_at", "created_at", "updated_at", "changed_at", "resources_changed_at",
    "tags_genre", "tags_collection", "tags_director", "tags_writer", "tags_star", "deleted_at", "tags_country",
    "extra_data"};

  MetadataItemPtr edited = MetadataItem::Find(db, 32);
  ASSERT_TRUE(edited);
  // The new id tells the edited item apart from the loaded 32 in the trace of a failure.
  edited->id = 33;
  edited->expiresAt = Database::ToTm(1700000000);
  // tm_year counts from 1900: 1900 - 1899 = 1.
  edited->refreshedAt.tm_year = -1899; // the year 1
  edited->duration = 5400000;
  // The length is given because the text holds a zero byte: 4 + 1 + 3 = 8. Taken as a C string it
  // would end after "with".
  edited->summary = std::string("with\0nul", 8);
  // Three kinds of item: one nearly all NULL, one as loaded, and one changed in memory.
  for (const MetadataItemPtr& item : {MetadataItem::Find(db, 31), MetadataItem::Find(db, 32), edited})
  {
    ASSERT_TRUE(item);
    SCOPED_TRACE(item->id);
    zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(*item), "metadata_items_", columns);
  }
}
