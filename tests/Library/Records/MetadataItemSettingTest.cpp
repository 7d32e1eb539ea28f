// Per-account item settings without the server: defaults, row reading and
// writing, the GUID finders, the table-wide operations and the preferences.
// Saving (which takes a change stamp) is in MetadataItemSettingSaveTest.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Records/Account.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/MetadataItemView.h"
#include "Preference.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Fixture for the tests that need the library database. Rows are inserted with raw SQL and read
// back through the finders, so that the row mapping is checked apart from saving. The helper
// flattens a preference list to key and value pairs, which lets one assertion cover keys, values
// and their order.
class MetadataItemSettingTest : public zarn_test::MediaLibraryTest
{
protected:
  std::vector<std::pair<std::string, std::string>> listed(MetadataItemSetting& setting, int type)
  {
    // The request carries an empty user. The braces matter: with parentheses the line would
    // declare a function instead of an object.
    HttpRequest req{UserPtr()};
    std::vector<PreferencePtr> prefs;
    setting.getPreferenceList(req, prefs, type);
    std::vector<std::pair<std::string, std::string>> result;
    for (const PreferencePtr& pref : prefs)
      result.emplace_back(pref->getKey(), pref->value());
    return result;
  }
};
} // namespace

TEST(PerAccountRecordsTest, Defaults)
{
  MetadataItemSetting setting;
  // Ids, the rating and the change stamp start at -1 for "not set", while the offset and the two
  // counters start at 0.
  EXPECT_EQ(-1, setting.id);
  EXPECT_EQ(-1, setting.accountId);
  EXPECT_EQ(-1.0, setting.rating);
  EXPECT_EQ(0, setting.viewOffset);
  EXPECT_EQ(0, setting.viewCount);
  EXPECT_EQ(0, setting.skipCount);
  EXPECT_EQ(-1, setting.changedAt);
  for (const tm& t : {setting.lastViewedAt, setting.lastSkippedAt, setting.createdAt, setting.updatedAt})
    EXPECT_TRUE(Database::TmIsNull(t));

  MetadataItemView view;
  for (int value : {view.id, view.accountId, view.metadataType, view.librarySectionId, view.parentIndex, view.index,
                    view.itemID, view.parentItemID, view.grandparentItemID})
    EXPECT_EQ(-1, value);
  EXPECT_TRUE(Database::TmIsNull(view.viewedAt));
  EXPECT_FALSE(view.user);
  // The class name follows the metadata type, so the type has to be set before asking for it.
  view.metadataType = 4;
  EXPECT_EQ("Video", view.className());

  Account account;
  EXPECT_EQ(-1, account.id);
  EXPECT_FALSE(account.autoSelectAudio);
  EXPECT_EQ(0, account.subtitleMode);
  EXPECT_EQ("Account", account.className());
  // The cache is static and shared by the whole process, so this holds only while nothing run
  // earlier has left an account in it.
  EXPECT_TRUE(Account::g_cachedAccounts.empty());
}

TEST_F(MetadataItemSettingTest, NullColumnsReadAsTheirOwnValues)
{
  run("insert into metadata_item_settings (id, account_id, guid) values (3, 1, 'g')");
  MetadataItemSettingPtr setting = MetadataItemSetting::FindByGuid(db, 1, "g");
  ASSERT_TRUE(setting);
  EXPECT_EQ(3, setting->id);
  EXPECT_EQ(-1.0, setting->rating);
  // A row without an offset or skip count reads as -1, although a new object starts both at 0; the
  // view count is 0 either way. Code that tests for "none" has to allow for both values.
  EXPECT_EQ(-1, setting->viewOffset);
  EXPECT_EQ(0, setting->viewCount);
  EXPECT_EQ(-1, setting->skipCount);
  EXPECT_EQ(-1, setting->changedAt);
  EXPECT_TRUE(Database::TmIsNull(setting->lastViewedAt));
}

TEST_F(MetadataItemSettingTest, GuidFindersAndTableWideOperations)
{
  // Extra data is stored URL-encoded. %3A is a colon, so row 1 holds the key "pr:x" with value 1,
  // which is read below as get("pr", "x").
  run("insert into metadata_item_settings (id, account_id, guid, view_count, extra_data) values "
      "(1, 1, 'a', 2, 'pr%3Ax=1'), (2, 5, 'a', 3, ''), (3, 1, 'b', 0, ''), (4, 5, 'c', 0, '')");
  // Account and GUID must both match: GUID 'a' has two rows, but neither belongs to account 7.
  EXPECT_FALSE(MetadataItemSetting::FindByGuid(db, 7, "a"));
  EXPECT_EQ(2, MetadataItemSetting::FindByGuid(db, 5, "a")->id);
  EXPECT_EQ("1", MetadataItemSetting::FindByGuid(db, 1, "a")->extraDataMap.get("pr", "x"));

  // Starts with one empty entry; the two rows for 'a' make it 3. A finder that cleared the list
  // first would give 2.
  std::vector<MetadataItemSettingPtr> list(1);
  MetadataItemSetting::FindAllByGuid(db, list, "a");
  EXPECT_EQ(3u, list.size()); // appended after what it held
  MetadataItemSetting::FindAllByGuid(db, list, "none");
  EXPECT_EQ(3u, list.size());

  std::vector<int> accounts = {42};
  MetadataItemSetting::FindAllAccounts(db, accounts);
  // Sorting begins after the 42, so the order of the found accounts does not matter while the old
  // entry must still be in front. Accounts 1 and 5 have two rows each but are listed once.
  std::sort(accounts.begin() + 1, accounts.end());
  EXPECT_EQ((std::vector<int>{42, 1, 5}), accounts);

  // Row 3 goes by its id, then rows 2 and 4 with account 5, so the count runs from 4 to 3 to 1 and
  // row 1 remains.
  MetadataItemSetting::Destroy(db, 3);
  EXPECT_EQ(3, count("metadata_item_settings"));
  MetadataItemSetting::DestroyAllForAccount(db, 5);
  EXPECT_EQ(1, count("metadata_item_settings"));

  // Found settings need no write: nothing is created, so no stamp is asked for.
  bool created = true;
  EXPECT_EQ(1, MetadataItemSetting::FindOrCreateByGuid(db, 1, "a", &created)->id);
  EXPECT_FALSE(created);
}

TEST_F(MetadataItemSettingTest, PreferencesOfShowsPodcastsAndArtists)
{
  MetadataItemSetting setting;
  typedef std::vector<std::pair<std::string, std::string>> List;
  EXPECT_EQ((List{{"autoDeletionItemPolicyUnwatchedLibrary", "0"},
                  {"autoDeletionItemPolicyWatchedLibrary", "0"},
                  {"flattenSeasons", "-1"},
                  {"episodeSort", "-1"},
                  {"showOrdering", "aired"}}),
            listed(setting, 2));
  EXPECT_EQ("3", listed(setting, 17)[0].second);
  EXPECT_EQ((List{{"albumSort", "-1"}}), listed(setting, 8));
  for (int type : {1, 4, 9})
    EXPECT_TRUE(listed(setting, type).empty()) << type;

  setting.setPreference("flattenSeasons", "many", 2);
  setting.setPreference("episodeSort", "whatever", 2);
  List show = listed(setting, 2);
  EXPECT_EQ("-1", show[2].second); // not a number: the default
  EXPECT_EQ("whatever", show[3].second);
  // The text is stored as given. Falling back to the default happens when the list is built, not
  // when the preference is set.
  EXPECT_EQ("many", setting.extraDataMap.get("pr", "flattenSeasons"));

  HttpRequest req{UserPtr()};
  std::map<std::string, std::string> titles, descrs;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> values;
  // Called twice on the same containers: titles are keyed, so there are still 6, while the value
  // lists grow from 7 to 14 entries.
  setting.getPreferenceStrings(req, titles, descrs, values);
  setting.getPreferenceStrings(req, titles, descrs, values);
  EXPECT_EQ(6u, titles.size());
  EXPECT_EQ("Keep", titles["autoDeletionItemPolicyUnwatchedLibrary"]);
  EXPECT_EQ("How to sort the albums for an artist.", descrs["albumSort"]);
  EXPECT_EQ(14u, values["autoDeletionItemPolicyUnwatchedLibrary"].size()); // appended twice
  // Index 6 is the last of the 7 entries added by the first call.
  EXPECT_EQ(std::make_pair(std::string("-30"), std::string("Episodes from the past 30 days")),
            values["autoDeletionItemPolicyUnwatchedLibrary"][6]);
}
