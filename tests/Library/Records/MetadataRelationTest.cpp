// Metadata relations: the row mapping, the finders, and removing related
// items with their media when their relater or its section goes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <soci/soci.h>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Records/LibrarySection.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"

namespace
{
// Fixture with a small graph of items: a film in section 1 with three related items, one of which
// has media down to its streams, and an unrelated item in section 2. The finder tests read this
// graph; the deletion tests remove from one end of it and count what is left in each table. The
// expected numbers rest on these rows, so a row added here shifts results in several tests.
class MetadataRelationTest : public zarn_test::MediaLibraryTest
{
protected:
  // Movie 1 (section 1) relates 2 (type 1, index 2), 3 (type 4, index 1)
  // and 4 (type NULL); 2 has a media item, 3 has none.
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 1), (2, 1)");
    // Items 2, 3 and 4 have no section, so a section's own item list does not lead to them; their
    // relation to item 1 does.
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, \"index\") values "
        "(1, 1, 1, 'g1', 'Film', 1), (2, null, 1, 'g2', 'Trailer', 2), (3, null, 1, 'g3', 'Scene', 1), "
        "(4, null, 1, 'g4', 'Other', 3), (9, 2, 1, 'g9', 'Elsewhere', 1)");
    // Ids 1 to 3 are taken here, which is why a newly saved relation is expected to have a greater
    // one.
    run("insert into metadata_relations (id, metadata_item_id, related_metadata_item_id, relation_type) values "
        "(1, 1, 2, 1), (2, 1, 3, 4), (3, 1, 4, null)");
    run("insert into media_items (id, metadata_item_id) values (20, 2)");
    run("insert into media_parts (id, media_item_id) values (200, 20)");
    run("insert into media_streams (media_part_id, media_item_id) values (200, 20)");
  }

  bool exists(int id) { return value("select count(*) from metadata_items where id=" + std::to_string(id)) == "1"; }

  // As a member it is in place before SetUp runs and stays until the test ends.
  zarn_test::CapturedNotifications captured;
};

std::vector<int> Ids(const std::vector<MetadataItemPtr>& items)
{
  std::vector<int> ids;
  for (const MetadataItemPtr& item : items)
    ids.push_back(item->id);
  return ids;
}
} // namespace

TEST_F(MetadataRelationTest, SaveInsertsThenUpdatesAndReadsBack)
{
  MetadataRelation relation;
  relation.metadataItemId = 9;
  relation.relatedMetadataItemId = 3;
  relation.relationType = 6;
  relation.save(db);
  ASSERT_GT(relation.id, 3);
  // An insert gives both times the same value.
  EXPECT_EQ(Database::ToTime(relation.createdAt), Database::ToTime(relation.updatedAt));

  relation.relationType = 7;
  relation.save(db);
  // The row mapping finds its columns by prefixed names, so the query has to rename each one: id
  // is read as metadata_relations_id.
  MetadataRelation read;
  int relationId = relation.id;
  *db.get() << "select id as metadata_relations_id, metadata_item_id as metadata_relations_metadata_item_id, "
               "related_metadata_item_id as metadata_relations_related_metadata_item_id, relation_type as "
               "metadata_relations_relation_type, created_at as metadata_relations_created_at, updated_at as "
               "metadata_relations_updated_at from metadata_relations where id=?",
    soci::into(read), soci::use(relationId);
  EXPECT_EQ(relation.id, read.id);
  EXPECT_EQ(9, read.metadataItemId);
  EXPECT_EQ(3, read.relatedMetadataItemId);
  EXPECT_EQ(7, read.relationType);
  // The update must leave the creation time of the first save alone.
  EXPECT_EQ(Database::ToTime(relation.createdAt), Database::ToTime(read.createdAt));
}

// A relation type of 0 is stored as NULL; reading it back must not throw.
TEST_F(MetadataRelationTest, RelationTypeZeroStoredAsNullReadsBackWithoutThrowing)
{
  MetadataRelation relation;
  relation.metadataItemId = 9;
  // No item 12 exists. The relation can be saved all the same, and the finder below looks it up by
  // this id.
  relation.relatedMetadataItemId = 12;
  relation.relationType = 0;
  relation.save(db);
  EXPECT_EQ("NULL", value("select relation_type from metadata_relations where related_metadata_item_id=12"));
  // Starts at 0, the type that was saved, so that a result of -1 must have come from the finder.
  int type = 0;
  EXPECT_NO_THROW(type = MetadataRelation::FindRelationType(db, 12));
  EXPECT_EQ(-1, type);
  // Item 4's relation got its NULL from plain SQL and not through save(); it reads the same.
  EXPECT_NO_THROW(type = MetadataRelation::FindRelationType(db, 4));
  EXPECT_EQ(-1, type);
}

TEST_F(MetadataRelationTest, Finders)
{
  EXPECT_EQ(1, MetadataRelation::FindRelationType(db, 2));
  EXPECT_EQ(4, MetadataRelation::FindRelationType(db, 3));
  // Item 1 is on the relating side only. The answer -1 thus covers both "not related to anything"
  // and "related without a type", and a caller cannot tell them apart by it.
  EXPECT_EQ(-1, MetadataRelation::FindRelationType(db, 1));
  EXPECT_EQ(1, MetadataRelation::FindRelater(db, 2)->id);
  // Without a relater the result is an empty pointer.
  EXPECT_FALSE(MetadataRelation::FindRelater(db, 1));

  // Item 9 is put in first to show that the finder appends and keeps what the list held.
  std::vector<MetadataItemPtr> related = {MetadataItem::Find(db, 9)};
  MetadataRelation::FindAllRelated(db, 1, related, -1);
  EXPECT_EQ(std::vector<int>({9, 3, 2}), Ids(related)); // by index; the NULL type is left out
  // The items come with their media loaded: item 2 sits at position 2 and has media item 20.
  EXPECT_EQ(1u, related[2]->mediaItems.size());
  related.clear();
  // The last argument is a type to leave out, not one to select: 4 drops item 3 and leaves item 2,
  // which has type 1.
  MetadataRelation::FindAllRelated(db, 1, related, 4);
  EXPECT_EQ(std::vector<int>({2}), Ids(related));
  related.clear();
  MetadataRelation::FindAllRelated(db, 9, related, -1);
  EXPECT_TRUE(related.empty());
}

TEST_F(MetadataRelationTest, DeletingByItemRemovesRelatedItemsWithMedia)
{
  MetadataRelation::DeleteAllByItemID(db, 9); // nothing related: runs and commits
  MetadataRelation::DeleteAllByItemID(db, 1);
  EXPECT_FALSE(exists(2));
  // Item 3 has no media, and its row stays although its relation is gone. Removal by section,
  // tested further down, does take such items.
  EXPECT_TRUE(exists(3));
  EXPECT_TRUE(exists(1)); // the relater's own row is its destroyer's
  // All three relations go, including the one without a type that FindAllRelated passes over.
  EXPECT_EQ(0, count("metadata_relations"));
  EXPECT_EQ(0, count("media_items"));
  EXPECT_EQ(0, count("media_parts"));
  EXPECT_EQ(0, count("media_streams"));
}

// The media of related items go the way of all media: their per-account
// settings go with them instead of staying behind, unreachable.
TEST_F(MetadataRelationTest, RelatedMediaGoWithTheirSettings)
{
  // The settings refer to part 200 and media item 20 by id, so they have to be removed along with
  // those rows.
  run("insert into media_part_settings (account_id, media_part_id) values (1, 200)");
  run("insert into media_item_settings (account_id, media_item_id) values (1, 20)");
  MetadataRelation::DeleteAllByItemID(db, 1);
  EXPECT_EQ(0, count("media_part_settings"));
  EXPECT_EQ(0, count("media_item_settings"));
}

TEST_F(MetadataRelationTest, DeletingOneRelatedItemKeepsItUntilItsLastMediaGoes)
{
  run("insert into media_items (id, metadata_item_id) values (21, 2)");
  MetadataItemPtr trailer = MetadataItem::FindWithFullData(db, 2, 1);
  ASSERT_EQ(2u, trailer->mediaItems.size());
  // Deletion works on the media listed in the object it is given. Dropping one of the two from the
  // list means that one stays in the database and keeps the item alive.
  trailer->mediaItems.pop_back();
  MetadataRelation::DeleteRelatedItem(db, trailer);
  EXPECT_TRUE(exists(2));
  // The stored count follows the deletion: two media less one.
  EXPECT_EQ("1", value("select media_item_count from metadata_items where id=2"));
  // The relation goes with the first call, even though the item itself remains.
  EXPECT_EQ("0", value("select count(*) from metadata_relations where related_metadata_item_id=2"));

  // Loaded again so that the list holds the one media item still stored. Deleting that takes the
  // item as well.
  trailer = MetadataItem::FindWithFullData(db, 2, 1);
  MetadataRelation::DeleteRelatedItem(db, trailer);
  EXPECT_FALSE(exists(2));
}

TEST_F(MetadataRelationTest, DeletingBySectionRunsWithoutRelations)
{
  // Section 2 holds only item 9, which relates nothing, so the 3 relations and 5 items of SetUp
  // are untouched.
  MetadataRelation::DeleteAllByLibrarySection(db, 2);
  EXPECT_EQ(3, count("metadata_relations"));
  EXPECT_EQ(5, count("metadata_items"));
}

// An extra of an extra has no section and no other way in: removing the
// section's relations must not leave it behind, unreachable.
TEST_F(MetadataRelationTest, DeletingASectionsRelationsLeavesNoRelatedItemUnreachable)
{
  run("insert into metadata_items (id, metadata_type, guid, title) values (5, 1, 'g5', 'Extra of trailer')");
  // Item 5 can be reached only through item 2, and 5 points back to 2. A walk along the relations
  // that did not note where it had been would circle between them for ever.
  run("insert into metadata_relations (metadata_item_id, related_metadata_item_id, relation_type) values (2, 5, 1), "
      "(5, 2, 1)"); // a loop, too
  // The second-level extra has its own media, part and setting, so the clean-up has to reach as
  // deep there as it does for the direct extras.
  run("insert into media_items (id, metadata_item_id) values (50, 5)");
  run("insert into media_parts (id, media_item_id) values (500, 50)");
  run("insert into media_part_settings (account_id, media_part_id) values (1, 500)");

  // The way sections reach it when they are removed.
  db.runTransaction(__FILE__, __LINE__, [&] { MetadataRelation::DeleteAllByLibrarySection(db, 1); });

  // Items 3 and 4 have no media and 4 has no relation type; neither may keep an item from being
  // removed.
  for (int id : {2, 3, 4, 5})
    EXPECT_FALSE(exists(id)) << id;
  EXPECT_TRUE(exists(1)); // the section's own items are the section's to delete
  EXPECT_TRUE(exists(9));
  // Three relations from SetUp and two from this test, including the one that closes the loop.
  EXPECT_EQ(0, count("metadata_relations"));
  EXPECT_EQ(0, count("media_items"));
  EXPECT_EQ(0, count("media_parts"));
  EXPECT_EQ(0, count("media_part_settings"));
  EXPECT_EQ(0, count("media_streams"));
  // Every relation row left names items that exist on both sides.
  EXPECT_EQ("0", value("select count(*) from metadata_relations where metadata_item_id not in (select id from "
                       "metadata_items) or related_metadata_item_id not in (select id from metadata_items)"));
}

TEST_F(MetadataRelationTest, RemovingASectionTakesItsItemsExtrasAlong)
{
  run("insert into metadata_items (id, metadata_type, guid, title) values (5, 1, 'g5', 'Extra of trailer')");
  run("insert into metadata_relations (metadata_item_id, related_metadata_item_id, relation_type) values (2, 5, 1)");
  // Unlike removing the relations alone, this also deletes the section's own item 1. Items 2, 3
  // and 4 follow as its extras, and 5 as an extra of 2.
  LibrarySection::Destroy(db, 1);
  EXPECT_EQ("9", value("select group_concat(id) from metadata_items")); // only the other section's item
  EXPECT_EQ(0, count("metadata_relations"));
  EXPECT_EQ(0, count("media_items"));
}

TEST(MetadataRelationTextTest, DeletionQueryHead)
{
  // Just the head of a statement: the subquery is still open and the text ends in a space, so the
  // caller adds its joins and conditions and the closing bracket.
  EXPECT_EQ("delete from media_parts where media_parts.id in (select media_parts.id from media_parts ",
            MetadataRelation::BuildDeletionQuery("media_parts"));
}

TEST(MetadataRelationTextTest, ParsePreroll)
{
  // The id is the part after the last slash, where %2F counts as a slash too:
  // "library/metadata%2Fabc/7" gives 7, and "123" without any slash gives -1.
  const struct
  {
    const char* value;
    // -1 stands for no id. The last part must be a whole number and nothing else, so an empty
    // part, a leading space or a trailing letter is refused, and so is 99999999999, which is too
    // large for a 32-bit int.
    int id;
  } cases[] = {{"/library/metadata/123", 123},
               {"server://x/com.app.library/library%2Fmetadata%2F45", 45},
               {"metadata%2F45", 45},
               {"library/metadata%2Fabc/7", 7},
               {"123", -1},
               {"/library/metadata/", -1},
               {"/library/metadata/ 12", -1},
               {"/library/metadata/12x", -1},
               {"/library/metadata/99999999999", -1},
               {"", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.id, MetadataRelation::ParsePreroll(c.value)) << c.value;
}

TEST(ContentRatingMapTest, AllowableRatingsByRating)
{
  using Set = std::set<std::string>;
  struct Case
  {
    std::string rating;
    Set allowable;
  };
  // G, PG and PG-13 each allow themselves and the ones before. R and NC-17 share one set of five,
  // which has neither G nor PG in it. NR and the empty rating allow the three up to PG-13 but not
  // themselves. A rating the map does not know gets those three plus itself; case counts, so
  // "pg-13" is such a rating.
  const std::vector<Case> cases = {
    {"G", {"G"}},
    {"PG", {"G", "PG"}},
    {"PG-13", {"G", "PG", "PG-13"}},
    {"R", {"", "NC-17", "NR", "PG-13", "R"}},
    {"NC-17", {"", "NC-17", "NR", "PG-13", "R"}},
    {"NR", {"G", "PG", "PG-13"}},
    {"", {"G", "PG", "PG-13"}},
    {"pg-13", {"G", "PG", "PG-13", "pg-13"}},
    {"TV-MA", {"G", "PG", "PG-13", "TV-MA"}},
  };
  // The rating is quoted in the message so that the empty one can be seen.
  for (const Case& c : cases)
    EXPECT_EQ(c.allowable, MetadataRelation::GetAllowableContentRatings(c.rating)) << "'" << c.rating << "'";

  // The lookups above have already used the map, so this call must not add its entries a second
  // time.
  MetadataRelation::InitializeContentRatingMap();
  std::size_t entries = 0;
  for (const auto& entry : MetadataRelation::g_contentRatingMap)
    entries += entry.second.size();
  // Seven known ratings; looking up "pg-13" and "TV-MA" has added no key.
  EXPECT_EQ(7u, MetadataRelation::g_contentRatingMap.size());
  // The sizes of the seven sets: 1 + 2 + 3 for G, PG and PG-13, 5 + 5 for R and NC-17, 3 + 3 for
  // NR and the empty rating.
  EXPECT_EQ(22u, entries);
}

TEST(ContentRatingMapTest, ConcurrentFirstReadersSeeTheWholeMap)
{
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes its own slot, so the results need no
  // lock.
  std::vector<std::size_t> sizes(8);
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (std::size_t i = 0; i < sizes.size(); ++i)
    threads.emplace_back([&sizes, i] { sizes[i] = MetadataRelation::GetAllowableContentRatings("R").size(); });
  for (std::thread& thread : threads)
    thread.join();
  // R allows five ratings; a thread that met a half-filled map would report another number.
  for (std::size_t size : sizes)
    EXPECT_EQ(5u, size);
}
