// Reading metadata_items rows into items: NULL values, optional joined
// columns, rows that continue an item, and date texts.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
class MetadataItemRowTest : public zarn_test::MediaLibraryTest
{
protected:
  std::vector<MetadataItemPtr> load(const std::string& sql)
  {
    MetadataItem row;
    soci::statement st = (db.get()->prepare << sql, soci::into(row));
    return Database::GetList(st, row);
  }
};

std::string Date(const tm& t)
{
  char buffer[32];
  strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &t);
  return buffer;
}
} // namespace

TEST_F(MetadataItemRowTest, NullColumnsReadAsTheirNullValues)
{
  run("insert into metadata_items (id) values (5)");
  MetadataItemPtr item = MetadataItem::Find(db, 5);
  ASSERT_TRUE(item);
  EXPECT_EQ(5, item->id);
  for (int value : {item->librarySectionId, item->parentId, item->metadataType, item->mediaItemCount,
                    item->ratingCount, item->contentRatingAge, item->index, item->absoluteIndex, item->duration,
                    item->year})
    EXPECT_EQ(-1, value);
  EXPECT_EQ(-1.0, item->rating);
  EXPECT_EQ(-1.0, item->audienceRating);
  EXPECT_EQ(-1, item->changedAt);
  EXPECT_EQ(-1, item->resourcesChangedAt);
  EXPECT_TRUE(Database::TmIsNull(item->addedAt));
  EXPECT_TRUE(Database::TmIsNull(item->deletedAt));
  EXPECT_TRUE(item->extraDataMap.empty());
  EXPECT_EQ("", item->guid);
  EXPECT_EQ(MetadataItem::UNINITIALIZED, item->parameterState());
}

TEST_F(MetadataItemRowTest, ValuesReadIntoTheirMembers)
{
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
  EXPECT_EQ("v&w", item->extraDataMap.get("at", "key"));
  EXPECT_FALSE(MetadataItem::Find(db, 7));
  EXPECT_FALSE(MetadataItem::Find(db, -1));
}

TEST_F(MetadataItemRowTest, JoinedRowsOfOneItemFoldIntoOneWithItsMediaItems)
{
  run("insert into metadata_items (id, title) values (1, 'Film')");
  run("insert into media_items (id, metadata_item_id, width) values (7, 1, 1920), (8, 1, 720)");
  run("insert into media_parts (id, media_item_id, file) values (70, 7, '/a1'), (71, 7, '/a2'), (80, 8, '/b')");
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
  EXPECT_EQ(2u, items[0]->mediaItems[0]->mediaParts.size());
  EXPECT_EQ("Film", items[0]->title);
}

TEST_F(MetadataItemRowTest, OptionalColumnsAreReadOnlyWhenPresent)
{
  run("insert into metadata_items (id, title, parent_id, year, \"index\") values (1, 'Show', null, 2001, 1), "
      "(2, 'Season 1', 1, null, 1), (3, 'Ep', 2, null, 4)");
  auto items = load("select " + MetadataItem::SelectList() + ", " + MetadataItem::GetGrandparentDataFields() +
                    "parents.title as metadata_items_parents_title, parents.`index` as metadata_items_parents_index "
                    "from metadata_items left join metadata_items as parents on parents.id=metadata_items.parent_id "
                    "left join metadata_items as grandparents on grandparents.id=parents.parent_id "
                    "where metadata_items.id=3");
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ("Season 1", items[0]->parentTitle);
  EXPECT_EQ(1, items[0]->parentIndex);
  EXPECT_EQ(1, items[0]->grandparentId);
  EXPECT_EQ("Show", items[0]->grandparentTitle);
  EXPECT_EQ(-1, items[0]->parentYear); // not selected: the default stays

  // A row that lacks an item column is the query's fault.
  EXPECT_THROW(load("select id as metadata_items_id from metadata_items"), soci::soci_error);
}

TEST_F(MetadataItemRowTest, ARowWithoutItemIdOnlyAddsChildren)
{
  MetadataItem row;
  soci::statement st = (db.get()->prepare << "select null as metadata_items_id, 9 as media_items_id",
                        soci::into(row));
  st.execute(true);
  EXPECT_EQ(-1, row.id);
  ASSERT_EQ(1u, row.mediaItems.size());
  EXPECT_EQ(9, row.mediaItems[0]->id);
}

TEST(MetadataItemParseDateTest, Texts)
{
  struct Row
  {
    const char* text;
    bool parseTime;
    const char* expected; // empty for the null time
  };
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
    if (*row.expected)
      EXPECT_EQ(row.expected, Date(parsed)) << row.text;
    else
      EXPECT_TRUE(Database::TmIsNull(parsed)) << row.text;
  }
}

TEST_F(MetadataItemRowTest, CellsAsText)
{
  soci::row row;
  *db.get() << "select m.id, m.title, m.rating, m.added_at, m.changed_at, m.title as t2 from metadata_items m "
               "right join (select 1) on 1",
    soci::into(row);
  // Every cell is NULL: numbers read as -1, the time as the null time's text.
  EXPECT_EQ("-1", sociRowToString(row, 0));
  EXPECT_EQ("", sociRowToString(row, 1));
  EXPECT_EQ("-1", sociRowToString(row, 2));
  EXPECT_EQ("1900-01-01 00:00:00", sociRowToString(row, 3));
  EXPECT_EQ("-1", sociRowToString(row, 4));

  run("insert into metadata_items (id, title, rating, added_at, changed_at) values "
      "(4, 'x', 2.5, '2015-06-01 01:02:03', 12)");
  *db.get() << "select id, title, rating, added_at, changed_at from metadata_items", soci::into(row);
  EXPECT_EQ("4", sociRowToString(row, 0));
  EXPECT_EQ("x", sociRowToString(row, 1));
  EXPECT_EQ("2.5", sociRowToString(row, 2));
  EXPECT_EQ("2015-06-01 01:02:03", sociRowToString(row, 3));
  EXPECT_EQ("12", sociRowToString(row, 4));
}
