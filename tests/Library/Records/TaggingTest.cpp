// Taggings: comparison, setters, row mapping, saving and finders; and the
// reading of an item's tags through them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Preferences.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Cases declared with TEST_F run against the fixture's database: they seed rows through SQL, call
// the record code with the same db, then check both the objects and the stored columns. The plain
// TEST cases work on objects in memory only.
class TaggingTest : public zarn_test::MediaLibraryTest
{
};

// Test access to the cached-tag readers.
class CachedTags : public MetadataItem
{
public:
  using MetadataItem::ParseCachedTags;
  using MetadataItem::RenormalizeTags;
};

// Keeps the order of the tags, so comparing the result with a list also checks their order. Each
// pointer must be set, as it is read without a check.
std::vector<std::string> Names(const std::vector<TagPtr>& tags)
{
  std::vector<std::string> names;
  for (const TagPtr& tag : tags)
    names.push_back(tag->tag);
  return names;
}
} // namespace

TEST(TaggingRecordTest, EqualityAndSetters)
{
  Tagging a, b;
  b.id = 3;
  b.tagId = 9;
  b.metadataItemId = 4;
  b.count = 2;
  // The ids and the count differ here, yet the two are equal: equality leaves those four fields
  // out, while the index takes part, as the next check shows.
  EXPECT_TRUE(a.equals(b));
  b.set("index", "2");
  EXPECT_EQ(2, b.index);
  EXPECT_FALSE(a.equals(b));
  // Back to -1, so that the failed "two" further down can be seen to leave the index untouched.
  b.set("index", "-1");
  b.set("text", "Hero");
  b.set("thumb", "t.jpg");
  // A name the setter does not know is passed over without an exception.
  b.set("unknown", "x");
  EXPECT_EQ("Hero", b.text);
  EXPECT_EQ("t.jpg", b.thumbUrl);
  EXPECT_THROW(b.set("index", "two"), std::exception);
  EXPECT_EQ(-1, b.index);
  EXPECT_EQ("Tagging", a.className());
}

TEST_F(TaggingTest, SaveRoundTripsTheNullRules)
{
  Tagging tagging;
  // An item id of 0 and a negative index or time offset each stand for "none" and are stored as
  // NULL.
  tagging.metadataItemId = 0;
  tagging.tagId = 5;
  tagging.index = -1;
  tagging.timeOffset = -5;
  tagging.save(db);
  ASSERT_GT(tagging.id, 0);
  EXPECT_FALSE(Database::TmIsNull(tagging.createdAt));
  EXPECT_EQ("NULL", value("select \"index\" from taggings"));
  EXPECT_EQ("NULL", value("select metadata_item_id from taggings"));
  EXPECT_EQ("NULL", value("select time_offset from taggings"));

  Tagging concert;
  concert.tagId = 5;
  concert.metadataItemId = 8;
  // 0 is a real index: it is stored as 0, where -1 became NULL.
  concert.index = 0;
  concert.createdAt = MetadataItem::ParseDate("1999-12-31", false);
  concert.save(db);
  EXPECT_EQ("1999-12-31 00:00:00", value("select created_at from taggings where id=" + std::to_string(concert.id)));
  EXPECT_EQ("0", value("select \"index\" from taggings where id=" + std::to_string(concert.id)));

  concert.text = "Venue";
  // The first save gave the object its id, so this one updates that row and the table still holds
  // two.
  concert.save(db); // an update keeps every time
  EXPECT_EQ("1999-12-31 00:00:00", value("select created_at from taggings where id=" + std::to_string(concert.id)));
  EXPECT_EQ(2, count("taggings"));

  TaggingPtr found = Tagging::FindByTagAndMetadataItemId(db, 5, 8);
  ASSERT_TRUE(found);
  EXPECT_EQ("Venue", found->text);
  EXPECT_FALSE(found->tag);
  EXPECT_FALSE(Tagging::FindByTagAndMetadataItemId(db, 5, 9));
}

TEST_F(TaggingTest, TheCachedWriteBindsWhatSociBinds)
{
  const std::vector<std::string> columns = {"id", "metadata_item_id", "tag_id", "index", "text", "time_offset",
                                            "end_time_offset", "thumb_url", "created_at", "extra_data"};
  Tagging bare;
  // The bare record covers the defaults, the saved chapter below the filled columns, with 0 as a
  // real index and offset.
  zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(bare), "taggings_", columns);

  Tagging chapter;
  chapter.metadataItemId = 3;
  chapter.tagId = 7;
  chapter.index = 0;
  chapter.text = "Intro";
  chapter.timeOffset = 0;
  chapter.endTimeOffset = 9000;
  chapter.thumbUrl = "media://chapter/1.jpg";
  chapter.extraDataMap.set("at", "source", "media");
  chapter.save(db);
  zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(chapter), "taggings_", columns);
}

TEST_F(TaggingTest, FindByTagTypeForAnItem)
{
  run("insert into tags (id, tag, tag_type) values (1, 'Chapter 1', 9), (2, 'Drama', 1)");
  // Only the first row passes both filters: the second has a tag of type 1, the third belongs to
  // item 4.
  run("insert into taggings (metadata_item_id, tag_id, \"index\") values (3, 1, 1), (3, 2, 0), (4, 1, 1)");
  auto chapters = Tagging::FindByTagTypeMetadataItemId(db, 9, 3);
  ASSERT_EQ(1u, chapters.size());
  EXPECT_EQ(1, chapters[0]->tagId);
  EXPECT_FALSE(chapters[0]->tag);
}

TEST_F(TaggingTest, ReadTaggingsFiltersAutoTagsAndCountsWithinTheSection)
{
  run("insert into metadata_items (id, library_section_id, metadata_type) values (1, 1, 1), (2, 1, 1), (3, 1, 1), "
      "(4, 2, 1)");
  run("insert into tags (id, tag, tag_type) values (10, 'Drama', 1), (11, 'dog', 207), (12, '', 1), (13, 'Al', 6)");
  // Rows 104 to 107 stand on both sides of the limits for auto tags: 1000 and 8000 are kept, 999
  // and 8001 dropped. Drama has four taggings, but item 4 is in section 2, so its count is 3.
  run("insert into taggings (id, metadata_item_id, tag_id, \"index\", text) values "
      "(100, 1, 10, 0, ''), (101, 2, 10, 0, ''), (102, 3, 10, 0, ''), (103, 4, 10, 0, ''), "
      "(104, 1, 11, 999, ''), (105, 1, 11, 1000, ''), (106, 1, 11, 8000, ''), (107, 1, 11, 8001, ''), "
      "(108, 1, 12, 0, ''), (109, 1, 13, 1, 'Hero')");

  auto item = std::make_shared<MetadataItem>(1, 1);
  item->id = 1;
  MetadataItem::ReadTaggings(db, item, true);
  ASSERT_EQ(2u, item->tags[1].size());
  EXPECT_EQ(3, item->tags[1][0]->tagging->count); // three items of section 1, itself included
  EXPECT_EQ(-1, item->tags[1][1]->tagging->count); // an empty name is not counted
  std::vector<int> autoTagIndexes;
  for (const TagPtr& tag : item->tags[207])
    autoTagIndexes.push_back(tag->tagging->index);
  EXPECT_EQ((std::vector<int>{1000, 8000}), autoTagIndexes);
  ASSERT_EQ(1u, item->tags[6].size());
  EXPECT_EQ("Hero", item->tags[6][0]->tagging->text);
  EXPECT_FALSE(item->tags[6][0]->tagging->tag); // tag and tagging do not hold each other

  MetadataItem::ReadTaggings(db, item, false);
  EXPECT_EQ(4u, item->tags[1].size()); // every read appends

  // The setting is the upper limit. With 999 it falls below the lower limit of 1000, so no auto
  // tag passes, not even the one at index 999.
  Preferences::Get().setValue("AutoTagIndexThreshold", "999");
  auto again = std::make_shared<MetadataItem>(1, 1);
  again->id = 1;
  MetadataItem::ReadTaggings(db, again, false);
  // Asks with count(), since reading tags[207] would itself create the key.
  EXPECT_EQ(0u, again->tags.count(207));

  auto unsaved = std::make_shared<MetadataItem>(1, 1);
  unsaved->id = 77;
  run("insert into taggings (metadata_item_id, tag_id) values (77, 10)");
  MetadataItem::ReadTaggings(db, unsaved, false);
  EXPECT_TRUE(unsaved->tags.empty()); // no row of its own: nothing joins
}

TEST(CachedTagsTest, NamesFromTheCachedColumns)
{
  std::vector<TagPtr> tags;
  CachedTags::ParseCachedTags("", tags);
  EXPECT_TRUE(tags.empty());
  // Empty pieces are dropped, but the space before B is kept: names are not trimmed.
  CachedTags::ParseCachedTags("A|| B|", tags);
  EXPECT_EQ((std::vector<std::string>{"A", " B"}), Names(tags));
  // Tags parsed from text have no row behind them, hence the id of -1 and the type 0.
  EXPECT_EQ(-1, tags[0]->id);
  EXPECT_EQ(0, tags[0]->tagType);

  auto item = std::make_shared<MetadataItem>();
  item->tagsGenre = "Drama|Comedy";
  item->tagsStar = "Al";
  // The second item has no cached names, yet it must come out with the same six keys, each present
  // even without tags.
  std::vector<MetadataItemPtr> items = {item, std::make_shared<MetadataItem>()};
  CachedTags::RenormalizeTags(items);
  EXPECT_EQ((std::vector<std::string>{"Drama", "Comedy"}), Names(item->tags[1]));
  EXPECT_EQ((std::vector<std::string>{"Al"}), Names(item->tags[6]));
  for (int key : {1, 2, 4, 5, 6, 8})
    EXPECT_EQ(1u, items[1]->tags.count(key)) << key;
  EXPECT_EQ(6u, items[1]->tags.size());
}
