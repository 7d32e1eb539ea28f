// Changing a stored item's guid: the accounts' settings and viewing history
// keyed by the old guid move with it, both or neither.
#include <gtest/gtest.h>

#include <string>

#include "Crypto/CryptoHash.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
class MetadataItemGuidTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into library_sections (id, name, name_sort, section_type, agent, language) values "
        "(1, 'Films', 'Films', 1, 'com.films', 'en')");
  }

  // A stored movie with a settings row and a view under its guid, and one of
  // each under the empty guid.
  MetadataItemPtr movie(const std::string& guid)
  {
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title) values (1, 1, 1, '" + guid +
        "', 'Copper Skies')");
    for (const std::string& key : {guid, std::string()})
    {
      run("insert into metadata_item_settings (account_id, guid, view_count) values (1, '" + key + "', 3)");
      run("insert into metadata_item_views (account_id, guid, title) values (1, '" + key + "', 'seen')");
    }
    return MetadataItem::Find(db, 1);
  }

  // The guids of the settings and the views, sorted.
  std::string keys()
  {
    return value("select group_concat(guid, '|') from (select guid from metadata_item_settings order by guid)") +
           " / " +
           value("select group_concat(guid, '|') from (select guid from metadata_item_views order by guid)");
  }

  // The moved settings take new change stamps.
  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemGuidTest, TheSettingsAndViewsFollowTheGuidAndTheHashIsItsOwn)
{
  MetadataItemPtr item = movie("local://1");
  EXPECT_TRUE(item->setGuid(db, "com.films://copper-skies?lang=en"));
  EXPECT_EQ("com.films://copper-skies?lang=en", item->guid);
  EXPECT_EQ(CryptoHash::GetText(ALG_SHA1, "com.films://copper-skies?lang=en"), item->hash);
  EXPECT_EQ("|com.films://copper-skies?lang=en / |com.films://copper-skies?lang=en", keys());

  // The same guid again changes nothing and moves nothing.
  EXPECT_FALSE(item->setGuid(db, "com.films://copper-skies?lang=en"));
  EXPECT_EQ("|com.films://copper-skies?lang=en / |com.films://copper-skies?lang=en", keys());
}

// Regression: the settings moved, then the views failed to, and the settings
// stayed under the new guid while the item kept the old one.
TEST_F(MetadataItemGuidTest, AMoveThatFailsHalfwayMovesNothing)
{
  MetadataItemPtr item = movie("local://1");
  const std::string hash = item->hash;
  run("create trigger refuse_views before update of guid on metadata_item_views "
      "begin select raise(abort, 'views refused'); end");

  EXPECT_THROW(item->setGuid(db, "com.films://copper-skies?lang=en"), std::exception);

  EXPECT_EQ("|local://1 / |local://1", keys());
  EXPECT_EQ("local://1", item->guid);
  EXPECT_EQ(hash, item->hash);
}

TEST_F(MetadataItemGuidTest, AnItemWithoutAGuidTakesNoOnesSettingsWithItsFirst)
{
  MetadataItemPtr item = movie("");
  EXPECT_TRUE(item->setGuid(db, "com.films://copper-skies?lang=en"));
  EXPECT_EQ("com.films://copper-skies?lang=en", item->guid);
  EXPECT_EQ("| / |", keys());
}
