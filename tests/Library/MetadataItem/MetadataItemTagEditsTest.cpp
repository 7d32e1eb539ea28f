// Single-tag edits: they rewrite the item's links of the tag's type, lock
// the field when asked (a removal always), and save the item.
#include <gtest/gtest.h>

#include <string>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
// Each test edits one genre at a time on a loaded copy of an item stored with Crime and Drama. The
// outcome is checked by the return value, by the links and the cached genre text read back with
// SQL, and by the lock, which is asked of a newly loaded item where it has to be seen as saved.
// Edits add up within a test, so the order of its steps matters.
class MetadataItemTagEditsTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, title) values (1, 1, 1, 'Heat')");
    MetadataItem seed;
    seed.id = 1;
    // An object holding just the id is enough to write the links; the tests then load their own
    // copy.
    seed.setTags(db, 1, {TagTagging("Crime"), TagTagging("Drama")});
  }

  MetadataItemPtr load() { return MetadataItem::FindWithCompleteData(db, 1, 1); }

  std::string genres()
  {
    std::string all;
    // There is no filter by item, because SetUp gives genres to item 1 alone.
    soci::rowset<std::string> rows = db.get()->prepare << "select tags.tag from taggings join tags on "
                                                          "tags.id=taggings.tag_id where tags.tag_type=1 order by "
                                                          "taggings.\"index\"";
    for (const std::string& name : rows)
      all += (all.empty() ? "" : ",") + name;
    return all;
  }

  // addTag and removeTag take no type argument, so the tag has to carry it: 1 is the genres' type,
  // and -1 becomes its tagValue.
  static TagTagging Genre(const std::string& name) { return TagTagging(name, 1, -1); }

  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemTagEditsTest, AddAppendsSavesAndLocksWhenAsked)
{
  MetadataItemPtr item = load();
  TagTagging again = Genre("crime");
  EXPECT_FALSE(item->addTag(db, again, true)); // held already, ignoring case
  TagTagging nameless = Genre("");
  EXPECT_FALSE(item->addTag(db, nameless, true));

  TagTagging thriller = Genre("Thriller");
  EXPECT_TRUE(item->addTag(db, thriller, false));
  EXPECT_EQ("Crime,Drama,Thriller", genres());
  EXPECT_FALSE(item->isFieldLocked(MetadataItem::TAG_GENRES));
  // The cached text reached the row with the save.
  EXPECT_EQ("Crime|Drama|Thriller", value("select tags_genre from metadata_items where id=1"));

  item = load();
  TagTagging heist = Genre("Heist");
  EXPECT_TRUE(item->addTag(db, heist, true));
  EXPECT_TRUE(load()->isFieldLocked(MetadataItem::TAG_GENRES));
}

TEST_F(MetadataItemTagEditsTest, RemoveAlwaysLocksTheField)
{
  MetadataItemPtr item = load();
  TagTagging absent = Genre("Western");
  EXPECT_FALSE(item->removeTag(db, absent));
  TagTagging drama = Genre("DRAMA");
  // DRAMA finds the stored Drama, so a removal ignores case as an addition does.
  EXPECT_TRUE(item->removeTag(db, drama));
  EXPECT_EQ("Crime", genres());
  EXPECT_EQ("Crime", value("select tags_genre from metadata_items where id=1"));
  EXPECT_TRUE(load()->isFieldLocked(MetadataItem::TAG_GENRES));
}
