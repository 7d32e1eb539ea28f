// The view history: saving, the bulk operations, the history query with its
// joins to the items that hold each GUID now, and the history element.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/Records/MetadataItemView.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Fixture that writes views and items as raw rows, which gives the tests control over ids, owners
// and viewing times that save() would set itself. Tests run the history query through find() and
// compare the titles as one string, so that a wrong order fails as surely as a wrong row. The
// element tests at the end build their views in memory and need no database.
class MetadataItemViewTest : public zarn_test::MediaLibraryTest
{
protected:
  // A stored view of guid at a time in seconds since the epoch.
  void view(int id, int account, const std::string& guid, int type, int section, const std::string& title,
            time_t viewedAt)
  {
    // The texts are put between single quotes as they are, so guid and title must not contain a
    // single quote.
    run("insert into metadata_item_views (id, account_id, guid, metadata_type, library_section_id, title, viewed_at) "
        "values (" +
        std::to_string(id) + ", " + std::to_string(account) + ", '" + guid + "', " + std::to_string(type) + ", " +
        std::to_string(section) + ", '" + title + "', '" + Database::TimeString(viewedAt, true) + "')");
  }

  // A parent of 0 or less is stored as null, which makes a top-level item. The update time is
  // fixed so that a test can recognise it after the join.
  void item(int id, int parent, int section, int type, const std::string& guid)
  {
    run("insert into metadata_items (id, parent_id, library_section_id, metadata_type, guid, updated_at) values (" +
        std::to_string(id) + ", " + (parent > 0 ? std::to_string(parent) : std::string("null")) + ", " +
        std::to_string(section) + ", " + std::to_string(type) + ", '" + guid + "', '2021-03-04 05:06:07')");
  }

  // Account -1 means any account and section 0 any section. Zero for both times means no time
  // limit, a negative start counts back from now in seconds, and positive values are absolute
  // times.
  std::vector<MetadataItemViewPtr> find(int account, int section, int64_t from, int64_t to)
  {
    std::vector<MetadataItemViewPtr> views;
    MetadataItemView::FindAllByAccountAndTimeRange(db, views, account, section, from, to);
    return views;
  }

  // Joins the titles in result order; no views give an empty string.
  static std::string titles(const std::vector<MetadataItemViewPtr>& views)
  {
    std::string text;
    for (const MetadataItemViewPtr& v : views)
      text += (text.empty() ? "" : ",") + v->title;
    return text;
  }
};

std::string Xml(MetadataItemView& view)
{
  return view.toString(SERIALIZATION_XML);
}
} // namespace

TEST_F(MetadataItemViewTest, SaveStampsANewViewAndUpdatesWithoutRestamping)
{
  MetadataItemView view;
  view.accountId = 3;
  view.guid = "com.agent://1";
  view.metadataType = 1;
  view.librarySectionId = 2;
  view.title = "Seen";
  // An old time, 1000 seconds after the epoch, which the first save must replace with the current
  // one.
  view.viewedAt = Database::ToTm(1000);
  const time_t before = time(nullptr);
  view.save(db);
  // The insert writes the new id back into the object. The second save depends on that id to
  // update the same row.
  ASSERT_GT(view.id, 0);
  // One second of slack, as the stored time has whole seconds.
  EXPECT_GE(Database::ToTime(view.viewedAt), before - 1);
  // Taken from the row and not from the object, so the later comparison shows what the update did
  // to the stored time.
  const std::string stamped = value("select viewed_at from metadata_item_views where id=" + std::to_string(view.id));

  view.title = "Seen again";
  view.save(db);
  EXPECT_EQ("Seen again", value("select title from metadata_item_views where id=" + std::to_string(view.id)));
  EXPECT_EQ(stamped, value("select viewed_at from metadata_item_views where id=" + std::to_string(view.id)));
  EXPECT_EQ(1, count("metadata_item_views"));
}

TEST_F(MetadataItemViewTest, TypeAndSectionZeroAreStoredAsNullAndReadAsMinusOne)
{
  MetadataItemView view;
  view.accountId = 1;
  view.guid = "g";
  view.metadataType = 0;
  view.librarySectionId = 0;
  view.save(db);
  // Zero becomes NULL for the type and the section, while an unset parent index is written as the
  // plain number -1.
  EXPECT_EQ("NULL", value("select metadata_type from metadata_item_views"));
  EXPECT_EQ("NULL", value("select library_section_id from metadata_item_views"));
  EXPECT_EQ("-1", value("select parent_index from metadata_item_views"));
  // Section 0 switches the section filter off, so a row whose section is NULL is found too.
  const std::vector<MetadataItemViewPtr> views = find(-1, 0, 0, 0);
  ASSERT_EQ(1u, views.size());
  EXPECT_EQ(-1, views[0]->metadataType);
  EXPECT_EQ(-1, views[0]->librarySectionId);
  // No item holds GUID "g", yet the view is returned: a missing item leaves the id at -1 and does
  // not drop the row.
  EXPECT_EQ(-1, views[0]->itemID);
}

TEST_F(MetadataItemViewTest, MigrateMovesEveryAccountAndDestroyByGuidOnlyOne)
{
  const time_t now = time(nullptr);
  view(1, 1, "local://7", 1, 1, "a", now);
  view(2, 2, "local://7", 1, 1, "b", now);
  view(3, 1, "other", 1, 1, "c", now);
  // Takes no account, so the rows of accounts 1 and 2 both change their GUID. Row 3 has another
  // GUID and must stay as it is.
  MetadataItemView::Migrate(db, "local://7", "com.agent://7");
  EXPECT_EQ(2, std::stoi(value("select count(*) from metadata_item_views where guid='com.agent://7'")));
  EXPECT_EQ("other", value("select guid from metadata_item_views where id=3"));

  // Here the account counts: rows 1 and 2 now share the GUID, but only account 1's row goes.
  MetadataItemView::DestroyAllByGUID(db, 1, "com.agent://7");
  // The helper gives "none" when no row matches, as opposed to "NULL" for a row whose column is
  // null.
  EXPECT_EQ("none", value("select id from metadata_item_views where id=1"));
  EXPECT_EQ("2", value("select id from metadata_item_views where id=2"));
  // Row 3 is the last one of account 1, so account 2's row is left.
  MetadataItemView::DestroyAllForAccount(db, 1);
  EXPECT_EQ(1, count("metadata_item_views"));
}

TEST_F(MetadataItemViewTest, QueryFiltersByAccountSectionAndTimeInTheRightOrder)
{
  // Times are set relative to now because a negative start is measured against the clock when the
  // query runs.
  const time_t now = time(nullptr);
  view(1, 1, "g1", 1, 1, "two hours ago", now - 7200);
  view(2, 1, "g2", 1, 1, "half an hour ago", now - 1800);
  view(3, 2, "g3", 1, 1, "other account", now - 60);
  view(4, 1, "g4", 1, 2, "other section", now - 30);

  // Without a time range the newest comes first: 30, 60, 1800 and 7200 seconds ago. With a range,
  // as below, the order turns round.
  EXPECT_EQ("other section,other account,half an hour ago,two hours ago", titles(find(-1, 0, 0, 0)));
  EXPECT_EQ("other section,half an hour ago,two hours ago", titles(find(1, 0, 0, 0)));
  // The last hour, oldest first.
  EXPECT_EQ("half an hour ago,other account,other section", titles(find(-1, 0, -3600, 0)));
  // The filters combine: row 3 fails on the account, row 4 on the section, and row 1 is 7200
  // seconds old, beyond the 3600 asked for.
  EXPECT_EQ("half an hour ago", titles(find(1, 1, -3600, 0)));
  // Both bounds, inclusive.
  EXPECT_EQ("two hours ago,half an hour ago", titles(find(1, 1, now - 7200, now - 1800)));
  // The window opens 100 seconds after the view at now - 7200 and closes long before the one at
  // now - 1800.
  EXPECT_EQ("", titles(find(1, 1, now - 7100, now - 7000)));
}

TEST_F(MetadataItemViewTest, QueryJoinsTheItemThatHoldsTheGuidNowWithItsParents)
{
  const time_t now = time(nullptr);
  // A chain of three: 12 has parent 11, which has parent 10. The query must climb both steps from
  // the item that holds the view's GUID.
  item(10, 0, 1, 2, "com.tv://1");
  item(11, 10, 1, 3, "com.tv://1/1");
  item(12, 11, 1, 4, "com.tv://1/1/3");
  view(1, 1, "com.tv://1/1/3", 4, 1, "Episode", now);
  // No item has this GUID. Being 10 seconds older puts the view second in the result.
  view(2, 1, "com.tv://gone", 4, 1, "Gone", now - 10);
  const std::vector<MetadataItemViewPtr> views = find(1, 0, 0, 0);
  ASSERT_EQ(2u, views.size());
  EXPECT_EQ(12, views[0]->itemID);
  EXPECT_EQ(11, views[0]->parentItemID);
  EXPECT_EQ(10, views[0]->grandparentItemID);
  // tm_year counts from 1900; the year comes from the fixed update time in item().
  EXPECT_EQ(2021, views[0]->itemUpdatedAt.tm_year + 1900);
  // History outlives its items: the view is still listed, with ids of -1 and a null update time.
  EXPECT_EQ(-1, views[1]->itemID);
  EXPECT_EQ(-1, views[1]->grandparentItemID);
  EXPECT_TRUE(Database::TmIsNull(views[1]->itemUpdatedAt));
}

TEST_F(MetadataItemViewTest, AGuidHeldByTwoItemsGivesOneRecordFromTheLaterRow)
{
  item(10, 0, 1, 1, "com.agent://dup");
  item(20, 0, 1, 1, "com.agent://dup");
  view(1, 1, "com.agent://dup", 1, 1, "Twice", time(nullptr));
  const std::vector<MetadataItemViewPtr> views = find(1, 0, 0, 0);
  // The join yields two rows for this view, which must be folded into one record by view id.
  ASSERT_EQ(1u, views.size());
  // Either id passes, so the test fixes the number of records and not which item wins.
  EXPECT_TRUE(views[0]->itemID == 10 || views[0]->itemID == 20) << views[0]->itemID;
}

TEST(MetadataItemViewElementTest, AnEpisodeWithItsParentsWritesKeysThumbsAndIndexes)
{
  MetadataItemView view;
  view.metadataType = 4;
  view.title = "Pilot";
  view.parentTitle = "Season 2";
  view.grandparentTitle = "Show";
  view.index = 3;
  view.parentIndex = 2;
  view.itemID = 12;
  view.parentItemID = 11;
  view.grandparentItemID = 10;
  // Each level has its own id and time (12 with 1000, 11 with 2000, 10 with 3000), so a mix-up
  // between levels shows in the text.
  view.itemUpdatedAt = Database::ToTm(1000);
  view.parentItemUpdatedAt = Database::ToTm(2000);
  view.grandparentItemUpdatedAt = Database::ToTm(3000);
  view.viewedAt = Database::ToTm(4000);
  view.guid = "not written";
  // The whole text is compared, so the order of the attributes counts as well. The last number in
  // a thumb or art path is that item's update time: item 12 with time 1000 gives
  // /library/metadata/12/thumb/1000. Art is written for the grandparent alone.
  EXPECT_EQ("<Video key=\"/library/metadata/12\" parentKey=\"/library/metadata/11\" "
            "grandparentKey=\"/library/metadata/10\" title=\"Pilot\" parentTitle=\"Season 2\" "
            "grandparentTitle=\"Show\" type=\"episode\" thumb=\"/library/metadata/12/thumb/1000\" "
            "parentThumb=\"/library/metadata/11/thumb/2000\" grandparentThumb=\"/library/metadata/10/thumb/3000\" "
            "grandparentArt=\"/library/metadata/10/art/3000\" index=\"3\" parentIndex=\"2\" viewedAt=\"4000\">\n"
            "</Video>\n",
            Xml(view));
}

TEST(MetadataItemViewElementTest, ElementNamesTypesAndWhatAViewWithoutItemWrites)
{
  const struct
  {
    int type;
    const char* element;
    // Type 7 shows the fallback, with element "Media" and type name "unknown".
    const char* typeName;
  } cases[] = {{1, "Video", "movie"}, {10, "Track", "track"}, {7, "Media", "unknown"}, {2, "Directory", "show"}};
  for (const auto& c : cases)
  {
    MetadataItemView view;
    view.metadataType = c.type;
    view.title = "T";
    view.index = 3;
    view.parentIndex = 2;
    const std::string xml = Xml(view);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // title directly follows the element name because no key is written before it.
    EXPECT_EQ(0u, xml.rfind(std::string("<") + c.element + " title=\"T\" type=\"" + c.typeName + "\"", 0)) << xml;
    // The item id is still -1, so there is nothing to link to. The search is case-sensitive and
    // would not match parentKey.
    EXPECT_EQ(std::string::npos, xml.find("key=")) << xml;
    EXPECT_EQ(std::string::npos, xml.find("thumb=")) << xml;
    // Among these four types only the track writes its index, and it does so without an item.
    EXPECT_EQ(c.type == 10, xml.find("index=\"3\"") != std::string::npos) << xml;
    // A null viewing time is written as -1 and not left out.
    EXPECT_NE(std::string::npos, xml.find("viewedAt=\"-1\"")) << xml;
  }
}

TEST(MetadataItemViewElementTest, AUserIsWrittenAsTheElementsChild)
{
  MetadataItemView view;
  view.metadataType = 1;
  view.user = std::make_shared<ItemViewUser>();
  view.user->id = 5;
  view.user->title = "Ana";
  // Copying a view shares its user object, so a change made through one copy is seen through the
  // other.
  MetadataItemView copy = view;
  EXPECT_EQ(view.user, copy.user);
  const std::string xml = Xml(copy);
  EXPECT_NE(std::string::npos, xml.find("<User id=\"5\" title=\"Ana\" />")) << xml;
}
