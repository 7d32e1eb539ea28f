// Tags: comparison, row mapping, saving, finders and the sort order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
TagPtr MakeTag(const std::string& name, int type = 1, int value = -1)
{
  auto tag = std::make_shared<Tag>(name);
  tag->tagType = type;
  tag->tagValue = value;
  return tag;
}

class TagTest : public zarn_test::MediaLibraryTest
{
};
} // namespace

TEST(TagRecordTest, EqualityIgnoresIdsTimesAndCounts)
{
  Tag a("Drama"), b("drama");
  EXPECT_TRUE(a.equals(b, false));
  EXPECT_FALSE(a.equals(b, true));
  b.tag = "Drama";
  b.id = 5;
  b.count = 9;
  b.key = "k";
  b.createdAt.tm_year = 100;
  EXPECT_TRUE(a.equals(b, true));
  b.userThumbUrl = "x";
  EXPECT_FALSE(a.equals(b, true));
  b.userThumbUrl.clear();
  b.extraDataMap.set("at", "n", "v");
  EXPECT_FALSE(a.equals(b, true));
  EXPECT_EQ("Directory", a.className());
  a.tagType = 42;
  EXPECT_EQ("Tag", a.className());
}

// The order used to compare by value only when both tags had one and by name
// otherwise, which is no ordering at all when the two kinds mix: std::sort
// could loop, crash or leave the list unsorted.
TEST(TagRecordTest, SortByTagIsAStrictWeakOrdering)
{
  std::vector<TagPtr> tags = {MakeTag("z", 1, 1), MakeTag("m"), MakeTag("a", 1, 2), MakeTag("B"),
                              MakeTag("c", 1, 1), MakeTag("b"), MakeTag("A", 1, 2)};
  for (const TagPtr& x : tags)
  {
    EXPECT_FALSE(SortByTag(x, x)) << x->tag;
    for (const TagPtr& y : tags)
    {
      if (SortByTag(x, y))
      {
        EXPECT_FALSE(SortByTag(y, x)) << x->tag << " " << y->tag;
      }
      for (const TagPtr& z : tags)
        if (SortByTag(x, y) && SortByTag(y, z))
        {
          EXPECT_TRUE(SortByTag(x, z)) << x->tag << " " << y->tag << " " << z->tag;
        }
    }
  }

  std::mt19937 random(7);
  std::shuffle(tags.begin(), tags.end(), random);
  std::sort(tags.begin(), tags.end(), SortByTag);
  std::string order;
  for (const TagPtr& tag : tags)
    order += tag->tag + std::to_string(tag->tagValue) + " ";
  // Valued tags first by value (then name), then the rest by name ignoring case.
  EXPECT_TRUE(order == "c1 z1 a2 A2 b-1 B-1 m-1 " || order == "c1 z1 A2 a2 B-1 b-1 m-1 " ||
              order == "c1 z1 a2 A2 B-1 b-1 m-1 " || order == "c1 z1 A2 a2 b-1 B-1 m-1 ")
    << order;
  EXPECT_TRUE(SortByTag(MakeTag("x", 1, 1), MakeTag("a", 1, 3)));
  EXPECT_TRUE(SortByTag(MakeTag("z", 1, 5), MakeTag("a")));
}

TEST_F(TagTest, SaveAndFind)
{
  auto tag = MakeTag("Drama", 0, 0);
  tag->createdAt = MetadataItem::ParseDate("2001-01-01", false);
  tag->key = "/k";
  tag->save(db);
  ASSERT_GT(tag->id, 0);
  EXPECT_EQ(Database::ToTime(tag->updatedAt), Database::ToTime(tag->createdAt));
  EXPECT_EQ("NULL", value("select tag_value from tags"));
  EXPECT_EQ("0", value("select tag_type from tags"));
  EXPECT_EQ("/k", value("select key from tags"));

  TagPtr found = Tag::Find(db, tag->id);
  ASSERT_TRUE(found);
  EXPECT_EQ("Drama", found->tag);
  EXPECT_EQ(-1, found->tagValue);
  EXPECT_EQ(0, found->tagType);
  EXPECT_EQ("", found->key); // never read back
  EXPECT_FALSE(Tag::Find(db, 999));
  run("insert into tags (id, tag, tag_type) values (0, 'zero', 0)");
  EXPECT_FALSE(Tag::Find(db, 0));
  EXPECT_FALSE(Tag::FindByTypeAndName(db, 0, "zero"));

  EXPECT_EQ(tag->id, Tag::FindByTypeAndName(db, 0, "drama")->id); // the column ignores case
  EXPECT_FALSE(Tag::FindByTypeAndName(db, 1, "Drama"));
}

// Saves bind the row conversion's values to statements of the session's
// cache; SQLite must get what SOCI gives it, NULLs and times included.
TEST_F(TagTest, TheCachedWriteBindsWhatSociBinds)
{
  const std::vector<std::string> columns = {"id", "metadata_item_id", "tag", "key", "tag_type", "tag_value",
                                            "user_thumb_url", "user_art_url", "user_music_url", "created_at",
                                            "updated_at", "extra_data"};
  Tag bare("Drama");
  zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(bare), "tags_", columns);

  auto full = MakeTag("Al Pacino", 6, 3);
  full->metadataItemId = 4;
  full->key = "/people/1";
  full->userThumbUrl = "http://photos.example/1.jpg";
  full->extraDataMap.set("at", "role", "lead");
  full->save(db);
  zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(*full), "tags_", columns);
}

TEST_F(TagTest, FindOrCreateStoresOnce)
{
  TagPtr first = Tag::FindOrCreate(db, 4, "Jane Doe");
  TagPtr second = Tag::FindOrCreate(db, 4, "Jane Doe");
  EXPECT_EQ(first->id, second->id);
  EXPECT_EQ(4, second->tagType);
  EXPECT_EQ(1, count("tags"));
}

// Overwriting a stored tag used to write the caller's null creation time
// (NULL) and its empty item and key over the row's.
TEST_F(TagTest, FindAndOverwriteOrCreateKeepsCreatedAtAndIdentity)
{
  run("insert into tags (id, metadata_item_id, tag, tag_type, created_at, key) values "
      "(7, 12, 'Jane Doe', 6, '2001-02-03 04:05:06', '/people/7')");

  TagPtr equal = MakeTag("jane doe", 6);
  TagPtr result = Tag::FindAndOverwriteOrCreate(db, equal, false);
  EXPECT_EQ(7, result->id);
  EXPECT_NE(equal, result);
  EXPECT_EQ(-1, equal->id);

  TagPtr withPhoto = MakeTag("Jane Doe", 6);
  withPhoto->userThumbUrl = "http://photo";
  result = Tag::FindAndOverwriteOrCreate(db, withPhoto, true);
  EXPECT_EQ(withPhoto, result);
  EXPECT_EQ(7, result->id);
  EXPECT_EQ(1, count("tags"));
  EXPECT_EQ("http://photo", value("select user_thumb_url from tags where id=7"));
  EXPECT_EQ("2001-02-03 04:05:06", value("select created_at from tags where id=7"));
  EXPECT_EQ("12", value("select metadata_item_id from tags where id=7"));
  EXPECT_EQ("/people/7", value("select key from tags where id=7"));

  TagPtr fresh = MakeTag("New Person", 6);
  result = Tag::FindAndOverwriteOrCreate(db, fresh, true);
  EXPECT_EQ(fresh, result);
  EXPECT_GT(fresh->id, 7);
}

TEST_F(TagTest, ListFinders)
{
  run("insert into metadata_items (id, library_section_id, metadata_type) values (1, 1, 1), (2, 1, 1), (3, 1, 4), "
      "(4, 2, 1)");
  run("insert into tags (id, tag, tag_type, tag_value) values (10, 'Science Fiction', 1, null), "
      "(11, 'Fiction', 1, null), (12, 'Nonfiction', 1, null), (13, '50%_off', 1, null), (14, 'Action', 1, 3), "
      "(15, 'Drama', 1, 1)");
  run("insert into taggings (metadata_item_id, tag_id, \"index\") values (1, 10, 0), (1, 11, 0), (2, 11, 0), "
      "(2, 12, 5), (1, 13, 0), (3, 14, 0), (4, 15, 0), (2, 15, 0), (1, 14, 0)");

  std::vector<TagPtr> tags;
  Tag::FindAllByType(db, 1, tags);
  EXPECT_EQ(6u, tags.size());

  tags.clear();
  Tag::FindAllByTypeAndLikeName(db, 1, tags, "fic", "", 10);
  ASSERT_EQ(2u, tags.size()); // "Fiction", and "Science Fiction" by its second word; not "Nonfiction"
  EXPECT_EQ("Fiction", tags[0]->tag);
  EXPECT_EQ("Science Fiction", tags[1]->tag);
  tags.clear();
  Tag::FindAllByTypeAndLikeName(db, 1, tags, "50%_", "", 10);
  ASSERT_EQ(1u, tags.size());
  tags.clear();
  Tag::FindAllByTypeAndLikeName(db, 1, tags, "5_%", "", 10);
  EXPECT_TRUE(tags.empty());
  // A quote is only a character of the name, never the end of a literal.
  Tag::FindAllByTypeAndLikeName(db, 1, tags, "x' or tag like '%", "", 10);
  EXPECT_TRUE(tags.empty());

  tags.clear();
  Tag::FindAllByTypeAndSection(db, 1, 1, 1, tags, -1, "");
  std::vector<std::string> names;
  for (const TagPtr& tag : tags)
    names.push_back(tag->tag);
  // Valued tags first; the episode's tagging does not count without a condition.
  EXPECT_EQ((std::vector<std::string>{"Drama", "Action", "50%_off", "Fiction", "Nonfiction", "Science Fiction"}),
            names);
  tags.clear();
  Tag::FindAllByTypeAndSection(db, 1, 1, 1, tags, 2, "");
  EXPECT_EQ(5u, tags.size()); // Nonfiction only through index 5

  tags.clear();
  Tag::FindTopByTypeAndSection(db, 1, 1, tags, false, 2);
  ASSERT_EQ(2u, tags.size());
  EXPECT_EQ(2, tags[0]->count);
}

TEST_F(TagTest, DestroyRemovesTheTaggingsInOneTransaction)
{
  run("insert into tags (id, tag) values (5, 'x')");
  run("insert into taggings (tag_id, metadata_item_id) values (5, 1), (5, 2), (6, 3)");
  Tag::Destroy(db, 5);
  EXPECT_EQ(0, count("tags"));
  EXPECT_EQ(1, count("taggings"));

  run("insert into tags (id, tag) values (8, 'y')");
  run("insert into taggings (tag_id, metadata_item_id) values (8, 1)");
  run("create trigger refuse before delete on taggings begin select raise(abort, 'refused'); end");
  EXPECT_THROW(Tag::Destroy(db, 8), std::exception);
  EXPECT_EQ(1, count("tags"));
}
