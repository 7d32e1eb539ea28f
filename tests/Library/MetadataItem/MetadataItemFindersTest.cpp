// Loading items: by id with and without media, settings, ancestors and tags,
// by lists of ids, by GUID and type, the one-column lookups and the orderings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MediaItemSetting.h"
#include "Library/Records/MediaPartSetting.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Loads items from a small library written in plain SQL and checks how much each way of loading
// fills in. Find gives the row alone, FindWithFullData adds media with the account's media
// settings, and FindWithCompleteData adds the item's setting, ancestors, tags and decoded fields.
// The rows have fixed ids, so results are compared by id, and -1 as an argument mostly means no
// restriction. StatementCounter guards the cost of the list load. The ordering test at the end
// works on vectors alone.
class MetadataItemFindersTest : public zarn_test::MediaLibraryTest
{
protected:
  // Show 1 > season 2 > episodes 3 and 4; movie 5 with two media items of
  // widths 720 (id 50) and 1920 (id 51), the wider with two parts of three
  // streams each. Episodes 3 and movie 5 share a GUID.
  void SetUp() override
  {
    // Ids and types are crossed, section 1 having type 2 and section 2 type 1, so a lookup that
    // returned the id in place of the type would fail.
    run("insert into library_sections (id, section_type) values (1, 2), (2, 1)");
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, \"index\", "
        "user_fields) values (1, 1, 2, null, 'show://1', 'Harbor Lights', 1, ''), "
        "(2, 1, 3, 1, 'show://1/1', '', 1, ''), (3, 1, 4, 2, 'shared://x', 'Pilot', 1, 'lockedFields=1'), "
        "(4, 1, 4, 2, 'show://1/1/2', 'Second', 2, ''), (5, 2, 1, null, 'shared://x', 'Film', 1, '')");
    // Movie 5's narrower media has the lower id, so an order by id would not pass for an order by
    // width.
    run("insert into media_items (id, metadata_item_id, width) values (50, 5, 720), (51, 5, 1920), (30, 3, 640)");
    run("insert into media_parts (id, media_item_id, file) values (510, 51, '/f/a'), (511, 51, '/f/b'), "
        "(500, 50, '/f/c')");
    // Part 500 of the narrow media gets no streams.
    for (int part : {510, 511})
      for (int s = 0; s < 3; ++s)
        run("insert into media_streams (media_part_id, stream_type_id, codec) values (" + std::to_string(part) +
            ", 1, 'c" + std::to_string(s) + "')");
    // Item settings hang on the account and the GUID, not on an item id, so this one row serves
    // both episode 3 and movie 5.
    run("insert into metadata_item_settings (id, account_id, guid, view_count) values (70, 1, 'shared://x', 4)");
    // Media settings, unlike the item's, name their row by id: only media 51 and part 510 have
    // one, and only for account 1.
    run("insert into media_item_settings (id, account_id, media_item_id, settings) values (80, 1, 51, 's')");
    run("insert into media_part_settings (id, account_id, media_part_id) values (90, 1, 510)");
    // The tag types 1 and 6 are the keys under which a loaded item holds these tags.
    run("insert into tags (id, tag, tag_type) values (100, 'Drama', 1), (101, 'Alice', 6)");
    run("insert into taggings (metadata_item_id, tag_id, \"index\", text) values (5, 100, 0, ''), "
        "(5, 101, 0, 'Hero'), (3, 100, 0, '')");
  }
};
} // namespace

TEST_F(MetadataItemFindersTest, FindGivesTheBareRow)
{
  MetadataItemPtr movie = MetadataItem::Find(db, 5);
  ASSERT_TRUE(movie);
  EXPECT_EQ("Film", movie->title);
  EXPECT_TRUE(movie->mediaItems.empty());
  EXPECT_TRUE(movie->tags.empty());
  EXPECT_FALSE(movie->metadataItemSetting);
  // A base-class object, whatever the type.
  EXPECT_EQ(typeid(MetadataItem), typeid(*movie));
}

TEST_F(MetadataItemFindersTest, FullDataHasMediaWidestFirstWithTheAccountsMediaSettings)
{
  MetadataItemPtr movie = MetadataItem::FindWithFullData(db, 5, 1);
  ASSERT_TRUE(movie);
  ASSERT_EQ(2u, movie->mediaItems.size());
  const MediaItemPtr& wide = movie->mediaItems[0];
  EXPECT_EQ(51, wide->id);
  ASSERT_EQ(2u, wide->mediaParts.size());
  // Media 51 has six streams over two parts. Sizes of 2, 3 and 3 show that no part or stream is
  // repeated or lost while the rows are put together.
  EXPECT_EQ(3u, wide->mediaParts[0]->mediaStreams.size());
  EXPECT_EQ(3u, wide->mediaParts[1]->mediaStreams.size());
  ASSERT_TRUE(wide->mediaItemSetting);
  EXPECT_EQ(80, wide->mediaItemSetting->id);
  ASSERT_TRUE(wide->mediaParts[0]->mediaPartSetting);
  EXPECT_FALSE(wide->mediaParts[1]->mediaPartSetting);
  EXPECT_FALSE(movie->metadataItemSetting); // no item setting here
  EXPECT_TRUE(movie->tags.empty());

  // Account 5 has no settings at all. The media must still load, with an empty setting pointer, so
  // the account may restrict the settings but not the media.
  MetadataItemPtr other = MetadataItem::FindWithFullData(db, 5, 5);
  EXPECT_FALSE(other->mediaItems[0]->mediaItemSetting);

  // An item without media is still found; only an id without a row gives a null pointer.
  MetadataItemPtr show = MetadataItem::FindWithFullData(db, 1, 1);
  ASSERT_TRUE(show);
  EXPECT_TRUE(show->mediaItems.empty());
  EXPECT_FALSE(MetadataItem::FindWithFullData(db, -1, 1));
}

TEST_F(MetadataItemFindersTest, CompleteDataAddsSettingAncestorsTagsAndDecodedFields)
{
  MetadataItemPtr episode = MetadataItem::FindWithCompleteData(db, 3, 1);
  ASSERT_TRUE(episode);
  // The ancestors come from two steps up: episode 3 to season 2, which gives parentIndex, then to
  // show 1, which gives the grandparent's title, id and GUID.
  EXPECT_EQ("Harbor Lights", episode->grandparentTitle);
  EXPECT_EQ(1, episode->grandparentId);
  EXPECT_EQ("show://1", episode->grandparentGuid);
  EXPECT_EQ(1, episode->parentIndex);
  ASSERT_TRUE(episode->metadataItemSetting);
  EXPECT_EQ(4, episode->metadataItemSetting->viewCount);
  // Filling in the extra fields is no change to the item, so it must leave the load CLEAN.
  EXPECT_EQ(MetadataItem::CLEAN, episode->parameterState());
  // The row's user_fields text is lockedFields=1, and 1 decodes to TITLE.
  EXPECT_TRUE(episode->isFieldLocked(MetadataItem::TITLE));
  ASSERT_EQ(1u, episode->tags[1].size());
  EXPECT_EQ(-1, episode->tags[1][0]->tagging->count); // counts only for movies

  // The movie shares the episode's GUID, and with it the setting row.
  MetadataItemPtr movie = MetadataItem::FindWithCompleteData(db, 5, 1);
  ASSERT_TRUE(movie->metadataItemSetting);
  EXPECT_EQ(70, movie->metadataItemSetting->id);
  ASSERT_EQ(1u, movie->tags[6].size());
  EXPECT_EQ("Alice", movie->tags[6][0]->tag);
  EXPECT_EQ("Hero", movie->tags[6][0]->tagging->text);
  // Episode 3 carries Drama too, but it lies in section 1 and is left out of the count.
  EXPECT_EQ(1, movie->tags[1][0]->tagging->count); // Drama: one item of section 2

  // The first line reads through the result, so a missing setting must not make the item itself
  // missing. Only the unknown id 99 gives null.
  EXPECT_FALSE(MetadataItem::FindWithCompleteData(db, 5, 5)->metadataItemSetting);
  EXPECT_FALSE(MetadataItem::FindWithCompleteData(db, 99, 1));
}

TEST_F(MetadataItemFindersTest, CompleteDataListFollowsTheGivenOrder)
{
  std::vector<MetadataItemPtr> items;
  // An id given twice gives two entries and an unknown id gives none, so {5, 3, 5, 99} becomes 5,
  // 3, 5.
  MetadataItem::FindWithCompleteData(db, {5, 3, 5, 99}, items, 1);
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(5, items[0]->id);
  EXPECT_EQ(3, items[1]->id);
  EXPECT_EQ(5, items[2]->id);
  // The repeated item is a separate object with media and tags of its own, so changing one copy
  // leaves the other alone.
  EXPECT_NE(items[0], items[2]);
  EXPECT_EQ(2u, items[2]->mediaItems.size());
  EXPECT_EQ(2u, items[0]->tags.size());
  // The list load does not count tag use even for a movie; the single load gave 1 for this same
  // tag.
  EXPECT_EQ(-1, items[0]->tags[1][0]->tagging->count);
  EXPECT_EQ(1u, items[1]->tags[1].size());
  EXPECT_EQ(MetadataItem::CLEAN, items[1]->parameterState());

  // When none of the ids exists, the caller's vector stays as it was, with its earlier item still
  // in it.
  std::vector<MetadataItemPtr> kept = {std::make_shared<MetadataItem>()};
  MetadataItem::FindWithCompleteData(db, {98, 99}, kept, 1);
  EXPECT_EQ(1u, kept.size());
}

// One statement for the items and one for their tags, however many items.
TEST_F(MetadataItemFindersTest, ListLoadRunsABoundedNumberOfStatements)
{
  const int kItems = 10000;
  // The recursion stops at 999 + 10000, so the new ids run from 1000 to 10999, clear of the
  // fixture's rows. Each new item gets one media, one part and one tagging below, so a loader that
  // fetched any of them item by item would show in the count.
  run("with recursive n(i) as (select 1000 union all select i+1 from n where i<" + std::to_string(999 + kItems) +
      ") insert into metadata_items (id, metadata_type, guid, title) select i, 1, 'g'||i, 't' from n");
  run("insert into media_items (metadata_item_id, width) select id, 720 from metadata_items where id>=1000");
  run("insert into media_parts (media_item_id, file) select id, '/m/'||id from media_items where metadata_item_id>=1000");
  run("insert into taggings (metadata_item_id, tag_id, \"index\") select id, 100, 0 from metadata_items "
      "where id>=1000");
  std::vector<int> ids;
  for (int i = 0; i < kItems; ++i)
    ids.push_back(1000 + i);

  std::vector<MetadataItemPtr> items;
  // Created after the inserts, so that only the load itself is counted.
  zarn_test::StatementCounter statements(db);
  MetadataItem::FindWithCompleteData(db, ids, items, 1);
  EXPECT_EQ(2, statements.count());
  ASSERT_EQ(static_cast<std::size_t>(kItems), items.size());
  // The low count must not come from loading less: the media, part and tag have to be there for
  // all the items.
  for (const MetadataItemPtr& item : items)
  {
    ASSERT_EQ(1u, item->mediaItems.size());
    EXPECT_EQ(1u, item->mediaItems[0]->mediaParts.size());
    EXPECT_EQ(1u, item->tags[1].size());
  }
}

// A damaged "lockedFields" entry used to make the decoding of a complete
// load throw, so the item could not be loaded at all.
TEST_F(MetadataItemFindersTest, ItemWithANonIntegerLockedFieldStillLoads)
{
  // The entries are split at the bar. The x is passed over and the 9 behind it still read, which
  // is what locks GRAPHIC_THUMB.
  run("update metadata_items set user_fields='lockedFields=1|x|9' where id=4");
  MetadataItemPtr item = MetadataItem::FindWithCompleteData(db, 4, 1);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isFieldLocked(MetadataItem::GRAPHIC_THUMB));
  std::vector<MetadataItemPtr> items;
  // In a list, the odd entry must not cost the neighbouring item either.
  MetadataItem::FindWithCompleteData(db, {4, 3}, items, 1);
  EXPECT_EQ(2u, items.size());
}

TEST_F(MetadataItemFindersTest, FindInPagesInTheSubquerysOrder)
{
  std::vector<MetadataItemPtr> items = {std::make_shared<MetadataItem>()};
  int total = 0;
  // With -1 for both start and size the whole result is loaded.
  MetadataItem::FindIn(db, "select id from metadata_items where metadata_type=4 order by id desc", -1, -1, items,
                       total);
  EXPECT_EQ(2, total);
  ASSERT_EQ(2u, items.size()); // the item held before has no id of the subquery
  EXPECT_EQ(4, items[0]->id);
  EXPECT_EQ(3, items[1]->id);
  EXPECT_EQ("Harbor Lights", items[1]->grandparentTitle);

  items.clear();
  MetadataItem::FindIn(db, "select id from metadata_items order by id desc", 0, 2, items, total);
  // The total counts all the subquery's rows, not the page: five match and two are loaded.
  EXPECT_EQ(5, total);
  EXPECT_EQ(2u, items.size());
}

TEST_F(MetadataItemFindersTest, ByGuidAndByType)
{
  // Without restrictions the lower id, 3, wins. Section 2 leaves only movie 5. With 3 as the next
  // argument item 3 no longer matches, so 5 is found, and in section 1 nothing remains. The 7 in
  // last place fits neither item.
  EXPECT_EQ(3, MetadataItem::FindByGuid(db, "shared://x", -1, -1, -1)->id);
  EXPECT_EQ(5, MetadataItem::FindByGuid(db, "shared://x", 2, -1, -1)->id);
  EXPECT_EQ(5, MetadataItem::FindByGuid(db, "shared://x", -1, 3, -1)->id);
  EXPECT_FALSE(MetadataItem::FindByGuid(db, "shared://x", 1, 3, -1));
  EXPECT_FALSE(MetadataItem::FindByGuid(db, "shared://x", -1, -1, 7));
  EXPECT_EQ(2u, MetadataItem::FindAllByGuidInSection(db, -1, "shared://x").size());
  EXPECT_EQ(1u, MetadataItem::FindAllByGuidInSection(db, 1, "shared://x").size());

  // The last argument is an SQL condition added to the type; an empty one leaves the type alone to
  // decide.
  EXPECT_EQ(1, MetadataItem::FindFirst(db, 2, "title='Harbor Lights'")->id);
  EXPECT_FALSE(MetadataItem::FindFirst(db, 2, "title='Other'"));
  EXPECT_EQ(5, MetadataItem::FindFirst(db, 1, "")->id);
}

TEST_F(MetadataItemFindersTest, OneColumnLookups)
{
  EXPECT_EQ(4, MetadataItem::GetMetadataType(db, 3));
  EXPECT_EQ(-1, MetadataItem::GetMetadataType(db, 99));
  EXPECT_EQ(std::make_pair(1, 1), MetadataItem::GetMetadataAndSectionTypePair(db, 5));
  EXPECT_EQ(std::make_pair(4, 2), MetadataItem::GetMetadataAndSectionTypePair(db, 3));
  EXPECT_EQ(std::make_pair(-1, -1), MetadataItem::GetMetadataAndSectionTypePair(db, 99));
  EXPECT_EQ(1, MetadataItem::GetLibrarySectionID(db, 3));
  EXPECT_EQ(2, MetadataItem::GetParentID(db, 3));
  // The show's parent is null in the table and comes back as -1, the same answer other lookups
  // give for an unknown id.
  EXPECT_EQ(-1, MetadataItem::GetParentID(db, 1));
  EXPECT_EQ(1, MetadataItem::GetGrandparentID(db, 3));
  EXPECT_EQ(-1, MetadataItem::GetGrandparentID(db, 2));
  int parent = 0, section = 0;
  MetadataItem::GetParentAndLibrarySection(db, 4, parent, section);
  EXPECT_EQ(2, parent);
  EXPECT_EQ(1, section);
  // Both outputs still hold 2 and 1 from the call before, so this shows that an unknown id
  // overwrites them.
  MetadataItem::GetParentAndLibrarySection(db, 99, parent, section);
  EXPECT_EQ(-1, parent);
  EXPECT_EQ(-1, section);

  MetadataItem item(2, 1);
  EXPECT_EQ(1, item.getSectionType(db));
  // A negative section id is answered with -1 before any query, as the count of 0 shows.
  item.librarySectionId = -2;
  zarn_test::StatementCounter statements(db);
  EXPECT_EQ(-1, item.getSectionType(db));
  EXPECT_EQ(0, statements.count());
}

TEST(MetadataItemSortTest, IdsAndItems)
{
  std::vector<int> ids = {3, 1, 2};
  // With false, the second list gives the order and the first says what may appear: 1 is dropped,
  // 9 is skipped and 2 comes twice.
  MetadataItem::Sort(ids, {2, 9, 3, 2}, false);
  EXPECT_EQ((std::vector<int>{2, 3, 2}), ids);
  ids = {1, 2};
  // With true, the second list is taken whole, even though neither 7 nor 8 was in the first.
  MetadataItem::Sort(ids, {7, 8}, true);
  EXPECT_EQ((std::vector<int>{7, 8}), ids);

  std::vector<MetadataItemPtr> items;
  for (int id : {1, 2, 3})
  {
    items.push_back(std::make_shared<MetadataItem>());
    items.back()->id = id;
  }
  // Items follow the rule for ids with false: 2 is dropped and 4 has no item to show. The second 3
  // is a copy, not the same pointer again.
  MetadataItem::Sort(items, {3, 1, 3, 4});
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(3, items[0]->id);
  EXPECT_EQ(1, items[1]->id);
  EXPECT_EQ(3, items[2]->id);
  EXPECT_NE(items[0], items[2]);
}
