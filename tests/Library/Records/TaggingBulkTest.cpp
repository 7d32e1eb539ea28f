// The bulk tagging operations against the real template database: the cached
// tag texts they keep, what they leave of existing taggings, and names and id
// lists that are empty or hostile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/Records/Tagging.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Checks what the bulk operations do to rows of taggings and to the cached name columns of
// metadata_items. SetUp stores items and tags but no taggings; each test adds its own, runs an
// operation and reads the rows back as text, with "NULL" for a null. Items 1 and 2 start with
// "stale" in their cached columns, so a column that was rewritten can be told from one that was
// left alone.
class TaggingBulkTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, title, tags_genre, tags_director) "
        "values (1, 1, 1, 'One', 'stale', 'stale'), (2, 1, 1, 'Two', 'stale', 'stale'), (3, 1, 1, 'Three', '', '')");
    // The doubled quotes are SQL escapes: the stored name is O'Brien's; drop table tags; -- and
    // must be matched as plain text.
    run("insert into tags (id, tag, tag_type) values (10, 'Drama', 1), (11, 'Comedy', 1), (12, 'Horror', 1), "
        "(20, 'Ann', 4), (21, 'Bob', 4), (22, 'Cy', 4), (23, 'Di', 4), (30, 'Producer', 7), "
        "(40, 'Chapter 1', 9), (13, 'O''Brien''s; drop table tags; --', 1)");
  }

  std::string column(const std::string& name, int item)
  {
    return value("select " + name + " from metadata_items where id=" + std::to_string(item));
  }
  void tag(int item, int tagId, int index)
  {
    // The column name is quoted because index is an SQL keyword.
    run("insert into taggings (metadata_item_id, tag_id, \"index\", text) values (" + std::to_string(item) + ", " +
        std::to_string(tagId) + ", " + std::to_string(index) + ", '')");
  }
};

TEST_F(TaggingBulkTest, RefreshCachedTaggingsKeepsTheFirstNamesInIndexOrder)
{
  // Rows are inserted out of index order, so the cached order can come only from the index. The
  // directors get 23 at 3 down to 20 at 0.
  tag(1, 12, 2);
  tag(1, 10, 0);
  tag(1, 11, 1);
  for (int director : {23, 22, 21, 20})
    tag(1, director, director - 20);
  tag(1, 30, 0);
  tag(1, 40, 0);

  struct Case
  {
    int tagType;
    std::string column;
    std::string cached;
  };
  // Genres keep two names, so Horror at index 2 is dropped; directors keep three, so Di at 3 is. A
  // type without taggings gives an empty text, not null.
  for (const Case& c : std::vector<Case>{{1, "tags_genre", "Drama|Comedy"},
                                         {4, "tags_director", "Ann|Bob|Cy"},
                                         {6, "tags_star", ""},
                                         {2, "tags_collection", ""}})
  {
    Tagging::RefreshCachedTaggings(db, 1, c.tagType);
    EXPECT_EQ(c.cached, column(c.column, 1)) << "tag type " << c.tagType;
  }

  // Producers and chapters have no cached column: nothing is written.
  const std::string before = value("select group_concat(coalesce(tags_genre, 'N') || tags_director) from metadata_items");
  Tagging::RefreshCachedTaggings(db, 1, 7);
  Tagging::RefreshCachedTaggings(db, 1, 9);
  // The coalesce makes a null genre visible as N, since group_concat skips nulls.
  EXPECT_EQ(before, value("select group_concat(coalesce(tags_genre, 'N') || tags_director) from metadata_items"));
}

TEST_F(TaggingBulkTest, AddTaggingsUpdatesExistingRowsAndAddsMissingOnes)
{
  // The thumb and time offset are not set by the caller below and must survive the update.
  run("insert into taggings (id, metadata_item_id, tag_id, \"index\", text, thumb_url, time_offset) "
      "values (500, 1, 10, 5, 'old', 'thumb.jpg', 42)");
  Tagging drama;
  drama.tagId = 10;
  drama.index = 1;
  drama.text = "new";
  Tagging comedy;
  comedy.tagId = 11;
  comedy.index = 0;
  Tagging::AddTaggings(db, 1, {drama, comedy}, {1, 2});

  EXPECT_EQ("1|new|thumb.jpg|42", value("select \"index\" || '|' || text || '|' || thumb_url || '|' || time_offset "
                                        "from taggings where id=500"));
  // Two taggings on two items make four rows; one existed already, so three were added.
  EXPECT_EQ(4, count("taggings"));
  // Comedy has index 0 and Drama moved from 5 to 1, so Comedy leads.
  EXPECT_EQ("Comedy|Drama", column("tags_genre", 1));
  EXPECT_EQ("Comedy|Drama", column("tags_genre", 2));
  EXPECT_EQ("", column("tags_genre", 3)) << "an item not named is left alone";

  Tagging::AddTaggings(db, 1, {}, {});
  Tagging::AddTaggings(db, 1, {drama}, {});
  EXPECT_EQ(4, count("taggings"));
}

TEST_F(TaggingBulkTest, RemoveTaggingsBindsNamesAndIdsAndRefreshesEveryItem)
{
  for (int item : {1, 2, 3})
  {
    tag(item, 10, 0);
    tag(item, 11, 1);
    tag(item, 13, 2);
  }
  // Item 1 really has Ann, but as type 4, so asking for her under type 1 must not remove this row.
  tag(1, 20, 0);

  // No names, names of no tag, names of another type: nothing goes, yet the
  // cached texts of the items named are refreshed.
  Tagging::RemoveTaggings(db, 1, {}, {1, 2});
  Tagging::RemoveTaggings(db, 1, {"Nobody", "Ann"}, {1, 2});
  EXPECT_EQ(10, count("taggings"));
  EXPECT_EQ("Drama|Comedy", column("tags_genre", 1));
  EXPECT_EQ("Drama|Comedy", column("tags_genre", 2));
  // Item 3 has taggings too, but it was not named, so its text stays empty.
  EXPECT_EQ("", column("tags_genre", 3));

  // A name full of quotes and SQL is a name like any other.
  Tagging::RemoveTaggings(db, 1, {"O'Brien's; drop table tags; --", "Drama"}, {1, 3});
  // Only taggings go; the ten tags remain, including those removed from items.
  EXPECT_EQ(10, count("tags"));
  EXPECT_EQ("11,20", value("select group_concat(tag_id) from (select tag_id from taggings where metadata_item_id=1 "
                           "order by tag_id)"));
  EXPECT_EQ("10,11,13", value("select group_concat(tag_id) from (select tag_id from taggings "
                              "where metadata_item_id=2 order by tag_id)"));
  EXPECT_EQ("Comedy", column("tags_genre", 3));

  Tagging::RemoveTaggings(db, 1, {"Comedy"}, {});
  // Two names on two items took four of the ten rows; an empty item list takes no more.
  EXPECT_EQ(6, count("taggings"));
}

TEST_F(TaggingBulkTest, DeleteTaggingsOfATypeClearsOnlyACachedColumn)
{
  for (int item : {1, 2})
  {
    tag(item, 10, 0);
    tag(item, 40, 0);
  }
  // A snapshot of columns that clearing the genre must not touch.
  const std::string titles = value("select group_concat(title || tags_director) from metadata_items");

  Tagging::DeleteTaggings(db, 9, {1});
  EXPECT_EQ(3, count("taggings"));
  EXPECT_EQ("stale", column("tags_genre", 1)) << "chapters have no cached column";

  Tagging::DeleteTaggings(db, 1, {1, 2});
  // Chapter 40 is left on item 2 alone, since item 1 lost its own above.
  EXPECT_EQ("40", value("select group_concat(tag_id) from taggings"));
  // Deleting a whole type sets the column to null, whereas a refresh that finds no taggings writes
  // an empty text.
  EXPECT_EQ("NULL", column("tags_genre", 1));
  EXPECT_EQ("NULL", column("tags_genre", 2));
  EXPECT_EQ("", column("tags_genre", 3));
  EXPECT_EQ(titles, value("select group_concat(title || tags_director) from metadata_items"));

  Tagging::DeleteTaggings(db, 9, {});
  EXPECT_EQ(1, count("taggings"));
}

TEST_F(TaggingBulkTest, ShiftTagIndexesUpFreesTheFront)
{
  tag(1, 20, 0);
  tag(1, 21, 1);
  run("insert into taggings (metadata_item_id, tag_id, text) values (1, 22, '')"); // no index
  tag(1, 10, 0);
  tag(2, 23, 0);
  Tagging::ShiftTagIndexesUp(db, 4, 2, 1);
  // The indexes 0 and 1 move up by three to 3 and 4; the row without an index ends at 2, as if it
  // had stood at -1.
  EXPECT_EQ("20:3,21:4,22:2", value("select group_concat(tag_id || ':' || \"index\") from (select tag_id, \"index\" from "
                                    "taggings join tags on tags.id=tag_id where taggings.metadata_item_id=1 "
                                    "and tag_type=4 order by tag_id)"));
  // Tag 10 is on the same item but of another type, and tag 23 is of the same type but on another
  // item; neither may move.
  EXPECT_EQ("0", value("select \"index\" from taggings where tag_id=10"));
  EXPECT_EQ("0", value("select \"index\" from taggings where tag_id=23"));
}
} // namespace
