// The common item of a selection: shared values, the names of the mixed
// ones, shared locked fields and tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "tests/Library/BrowseLibraryFixture.h"

namespace
{
// Calls MetadataItem::FindCommon with SQL conditions that select several rows, one row or none,
// and checks the single item that comes back. SetUp adds the items first and then writes taggings
// and locks straight to the database, so the results are derived from stored rows. A value that
// agrees across the selection is kept; one that differs goes back to its unset value and its name
// joins mixedFields, while tags and locks are intersected. A single selected row comes back as
// itself, and an empty selection gives a blank common item.
class MetadataItemCommonTest : public zarn_test::BrowseLibraryTest
{
protected:
  // Two movies alike in everything but their year, both tagged Sci-Fi, one
  // also Drama; both lock the title, one the year too.
  void SetUp() override
  {
    BrowseLibraryTest::SetUp();
    for (int id : {100, 101})
    {
      addItem({id, 1, 1, -1, "Twin", "Twin", id == 100 ? 1990 : 1991, -1, "Studio", "PG"});
      run("insert into taggings (metadata_item_id, tag_id) values (" + std::to_string(id) + ", 1)");
    }
    run("insert into taggings (metadata_item_id, tag_id) values (100, 2)");
    // Number 1 stands in both lists and 14 in just one, so the common item keeps TITLE locked and
    // leaves YEAR open.
    run("update metadata_items set user_fields='lockedFields=1|14' where id=100");
    run("update metadata_items set user_fields='lockedFields=1' where id=101");
  }

  std::vector<std::string> tagNames(const MetadataItemPtr& item)
  {
    std::vector<std::string> names;
    for (const auto& [type, tags] : item->tags)
      for (const TagPtr& tag : tags)
        names.push_back(std::to_string(type) + ":" + tag->tag);
    // Sorting frees the checks from the order in which the tags were loaded: 1:Drama comes before
    // 1:Sci-Fi although Sci-Fi was attached first.
    std::sort(names.begin(), names.end());
    return names;
  }
};
} // namespace

TEST_F(MetadataItemCommonTest, TwoItemsThatDifferInTheirYear)
{
  MetadataItemPtr common = MetadataItem::FindCommon(db, "metadata_items.id in (100, 101)", METADATA_MOVIE, 1);
  EXPECT_EQ(METADATA_COMMON, common->metadataType);
  EXPECT_EQ(-1, common->id);
  EXPECT_EQ("Twin", common->title);
  EXPECT_EQ("Studio", common->studio);
  EXPECT_EQ("PG", common->contentRating);
  EXPECT_EQ(-1, common->year);
  // The names are compared as one string, so their order counts. ratingKey is mixed as soon as two
  // items are selected, since their ids differ.
  EXPECT_EQ("ratingKey,year", common->getAttribute("mixedFields"));
  EXPECT_FALSE(common->hasAttribute("ratingKey"));
  EXPECT_FALSE(common->hasAttribute("parentTitle")); // no parents: no rows, not mixed
  EXPECT_FALSE(common->hasAttribute("userRating"));
  EXPECT_EQ((std::vector<std::string>{"1:Sci-Fi"}), tagNames(common));
  EXPECT_TRUE(common->isFieldLocked(MetadataItem::TITLE));
  EXPECT_FALSE(common->isFieldLocked(MetadataItem::YEAR));
  EXPECT_EQ(MetadataItem::CLEAN, common->parameterState());
}

TEST_F(MetadataItemCommonTest, OneItemNoItemAndItemsWithoutSharedTags)
{
  MetadataItemPtr one = MetadataItem::FindCommon(db, "metadata_items.id=100", METADATA_MOVIE, 1);
  EXPECT_EQ(100, one->id);
  EXPECT_EQ(1990, one->year);
  EXPECT_EQ("100", one->getAttribute("ratingKey"));
  EXPECT_EQ("", one->getAttribute("mixedFields"));
  EXPECT_EQ((std::vector<std::string>{"1:Drama", "1:Sci-Fi"}), tagNames(one));
  EXPECT_TRUE(one->isFieldLocked(MetadataItem::YEAR));

  MetadataItemPtr none = MetadataItem::FindCommon(db, "metadata_items.id=9999", METADATA_MOVIE, 1);
  EXPECT_EQ(-1, none->id);
  EXPECT_EQ(METADATA_COMMON, none->metadataType);
  EXPECT_EQ("", none->title);
  EXPECT_TRUE(none->tags.empty());
  EXPECT_EQ("", none->getAttribute("mixedFields"));

  // Movie 4 carries no tag at all.
  MetadataItemPtr untagged = MetadataItem::FindCommon(db, "metadata_items.id in (4, 100)", METADATA_MOVIE, 1);
  // Nothing intersected with Drama and Sci-Fi leaves nothing.
  EXPECT_TRUE(tagNames(untagged).empty());
}

TEST_F(MetadataItemCommonTest, EpisodesOfOneSeasonShareTheirAncestors)
{
  // Neither row gives a rating, so the userRating check below meets NULL ratings rather than a
  // lack of rows.
  run("insert into metadata_item_settings (account_id, guid) values (1, 'guid://29'), (1, 'guid://30')");
  MetadataItemPtr common = MetadataItem::FindCommon(db, "metadata_items.parent_id=27", METADATA_EPISODE, 1);
  EXPECT_EQ("Season 2", common->getAttribute("parentTitle"));
  EXPECT_EQ("Alpha", common->getAttribute("grandparentTitle"));
  EXPECT_EQ("27", common->getAttribute("parentRatingKey"));
  EXPECT_EQ("20", common->getAttribute("grandparentRatingKey"));
  // Every setting there has no rating: NULL reads as -1 and sets nothing.
  EXPECT_FALSE(common->hasAttribute("userRating"));
  EXPECT_EQ("title,ratingKey,titleSort,index,originallyAvailableAt", common->getAttribute("mixedFields"));
}
