// Replacing the tags a tag field stands for, and refusing fields that stand
// for none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/TagTagging.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
class MetadataItemTagFieldTest : public zarn_test::MediaLibraryTest
{
protected:
  // Movie 1 carries the genre Drama (tag type 1) and the actor Alice (6).
  void SetUp() override
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, user_fields) values "
        "(1, 1, 1, 'g1', 'Film', '')");
    run("insert into tags (id, tag, tag_type) values (10, 'Drama', 1), (11, 'Alice', 6)");
    run("insert into taggings (metadata_item_id, tag_id, \"index\") values (1, 10, 0), (1, 11, 0)");
  }

  // The item's tag names of one type, as stored.
  std::string stored(int tagType)
  {
    return value("select group_concat(tags.tag, '|') from taggings join tags on tags.id=taggings.tag_id where "
                 "taggings.metadata_item_id=1 and tags.tag_type=" +
                 std::to_string(tagType));
  }
};
} // namespace

// A field that is no tag field names some tag type by its number (the title's
// 1 is the genres'): it must be refused, not written over that type.
TEST_F(MetadataItemTagFieldTest, SetFieldRefusesAFieldThatIsNoTagField)
{
  const MetadataItem::MetadataField refused[] = {MetadataItem::TITLE, MetadataItem::STUDIO,
                                                 MetadataItem::TAG_REVIEWS, MetadataItem::YEAR,
                                                 static_cast<MetadataItem::MetadataField>(306)};
  for (MetadataItem::MetadataField field : refused)
  {
    MetadataItemPtr item = MetadataItem::Find(db, 1);
    std::vector<TagTagging> tags = {TagTagging("Comedy")};
    item->setField(db, field, tags, true);
    EXPECT_EQ("Drama", stored(1)) << field;
    EXPECT_EQ("Alice", stored(6)) << field;
    EXPECT_NE(MetadataItem::DIRTY, item->parameterState()) << field;
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Trying to set tags of field " + std::to_string(static_cast<int>(field)) +
                                              ", which stands for no tags."))
      << field;
  }
}

TEST_F(MetadataItemTagFieldTest, SetFieldReplacesTheTagsOfATagFieldUnlessLocked)
{
  MetadataItemPtr item = MetadataItem::Find(db, 1);
  std::vector<TagTagging> genres = {TagTagging("Comedy"), TagTagging("Crime")};
  item->setField(db, MetadataItem::TAG_GENRES, genres, false);
  EXPECT_EQ("Comedy|Crime", stored(1));
  EXPECT_EQ("Alice", stored(6));
  EXPECT_EQ(MetadataItem::DIRTY, item->parameterState());

  item->setFieldLocked(MetadataItem::TAG_ACTORS, true);
  std::vector<TagTagging> actors = {TagTagging("Bob")};
  item->setField(db, MetadataItem::TAG_ACTORS, actors, false);
  EXPECT_EQ("Alice", stored(6));
  item->setField(db, MetadataItem::TAG_ACTORS, actors, true);
  EXPECT_EQ("Bob", stored(6));
}
