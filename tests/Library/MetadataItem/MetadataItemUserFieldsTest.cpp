// User fields and locked fields.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// Checks the text in which an item keeps its user fields, above all the list of locked field
// numbers in it. An item gets raw text through this helper, decodes it when a lock is first asked
// for, and writes it back with encodeUserFields, so most tests compare both the answers and the
// text written. ParseLockedFields reads the same list without an item. The last tests need a
// database, because there an item takes preferences over from a stored account setting.
MetadataItem WithUserFields(const std::string& text)
{
  MetadataItem item;
  item.userFields = text;
  return item;
}
} // namespace

TEST(MetadataItemUserFieldsTest, LockingAndUnlockingEncodes)
{
  MetadataItem item;
  // Asking is what decodes the text and sets the state to CLEAN; a change of a lock then sets it
  // to DIRTY.
  EXPECT_FALSE(item.isFieldLocked(MetadataItem::TITLE));
  EXPECT_EQ(MetadataItem::CLEAN, item.parameterState());
  item.setFieldLocked(MetadataItem::GRAPHIC_THUMB, true);
  item.setFieldLocked(MetadataItem::TITLE, true);
  EXPECT_EQ(MetadataItem::DIRTY, item.parameterState());
  // Numbers are written in ascending order, whatever the order of locking: 9 was locked first, yet
  // 1 leads.
  EXPECT_EQ("lockedFields=1|9", item.encodeUserFields());

  item.setFieldLocked(MetadataItem::TITLE, false);
  item.setFieldLocked(MetadataItem::GRAPHIC_THUMB, false);
  // The key stays in the text with an empty list after the last lock is gone.
  EXPECT_EQ("lockedFields=", item.encodeUserFields());
}

TEST(MetadataItemUserFieldsTest, DecodingTable)
{
  struct Row
  {
    const char* text;
    const char* encoded; // after decoding and encoding again
    std::set<int> locked;
  };
  // Encoding sorts entries by key and always writes lockedFields, even when the input lacks it. An
  // entry with two equals signs is dropped, an empty name or value is kept, and the later of two
  // equal keys wins. Locks sort as numbers, not as text, so "10|9|1" becomes "1|9|10".
  const Row rows[] = {
    {"", "lockedFields=", {}},
    {"b=2&lockedFields=4&a=1", "a=1&b=2&lockedFields=4", {4}},
    {"zeta=z&&lockedFields=3", "lockedFields=3&zeta=z", {3}},
    {"x=1=2&lockedFields=1", "lockedFields=1", {1}},
    {"empty=&=noname&lockedFields=", "=noname&empty=&lockedFields=", {}},
    {"a=1&a=2", "a=2&lockedFields=", {}},
    {"lockedFields=2||5", "lockedFields=2|5", {2, 5}},
    {"lockedFields=10|9|1", "lockedFields=1|9|10", {1, 9, 10}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.text);
    MetadataItem item = WithUserFields(row.text);
    // These are all the numbers that occur in the rows, so each row also proves that the other
    // rows' fields are unlocked.
    for (int field : {1, 2, 3, 4, 5, 9, 10})
      EXPECT_EQ(row.locked.count(field) > 0, item.isFieldLocked(static_cast<MetadataItem::MetadataField>(field)))
        << field;
    EXPECT_EQ(row.encoded, item.encodeUserFields());
  }
}

// A damaged entry used to make every lock query (and so every load and save
// of the item) throw; now it is skipped and the other locks still hold.
TEST(MetadataItemUserFieldsTest, NonIntegerLockedFieldIsSkippedWithAWarning)
{
  MetadataItem item = WithUserFields("lockedFields=1|x7|9&a=b");
  // The id is set only because the warning names it.
  item.id = 12;
  EXPECT_TRUE(item.isFieldLocked(MetadataItem::TITLE));
  EXPECT_TRUE(item.isFieldLocked(MetadataItem::GRAPHIC_THUMB));
  EXPECT_FALSE(item.isFieldLocked(MetadataItem::TITLE_SORT));
  // Skipping the entry does not count as a change, so reading alone gives no reason to save. The
  // entry disappears from the text at the next encoding.
  EXPECT_EQ(MetadataItem::CLEAN, item.parameterState());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Skipping locked field 'x7' of metadata item 12: not a field number."));
  EXPECT_EQ("a=b&lockedFields=1|9", item.encodeUserFields());

  EXPECT_EQ((std::set<int>{1, 9}), ParseLockedFields("lockedFields=1|x7|9&a=b"));
}

TEST(MetadataItemUserFieldsTest, LockQueryByName)
{
  MetadataItem item = WithUserFields("lockedFields=1");
  EXPECT_TRUE(item.isFieldLocked(std::string("title")));
  EXPECT_FALSE(item.isFieldLocked(std::string("summary")));
  // Names must match in case. An unknown name answers false and logs a warning instead of
  // throwing.
  EXPECT_FALSE(item.isFieldLocked(std::string("Title")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Asking if field is locked for unknown field 'Title'."));
}

TEST(MetadataItemUserFieldsTest, UnlockingAnUnlockedFieldStillMarksDirty)
{
  MetadataItem item = WithUserFields("a=1");
  // The state follows the call, not a comparison of values, so a caller who wants to avoid a
  // needless save must query the lock first.
  item.setFieldLocked(MetadataItem::TITLE, false);
  EXPECT_EQ(MetadataItem::DIRTY, item.parameterState());
  EXPECT_EQ("a=1&lockedFields=", item.encodeUserFields());
}

TEST(MetadataItemUserFieldsTest, ParseLockedFieldsWithoutAnItem)
{
  EXPECT_TRUE(ParseLockedFields("").empty());
  EXPECT_TRUE(ParseLockedFields("a=1&b=2").empty());
  EXPECT_EQ((std::set<int>{3, 4}), ParseLockedFields("xlockedFields=3|4&a=1"));
  // The first list wins here, so the result is {2} and not {2, 7}.
  EXPECT_EQ((std::set<int>{2}), ParseLockedFields("a=1&lockedFields=2&lockedFields=7"));
  EXPECT_EQ((std::set<int>{}), ParseLockedFields("lockedFields="));
}

class ReconnectPreferencesTest : public zarn_test::MediaLibraryTest
{
};

TEST_F(ReconnectPreferencesTest, ShowsAndArtistsTakeAccountOnesPreferences)
{
  // "%3A" is an encoded colon, so the first row reads "pr:episodeSort=1&pv:secret=1", with the
  // group before the colon and the name after it.
  run("insert into metadata_item_settings (account_id, guid, extra_data) values "
      "(1, 'com.agent://show', 'pr%3AepisodeSort=1&pv%3Asecret=1'), (2, 'com.agent://other', 'pr%3Ax=2')");
  // Movies, seasons, episodes, albums and tracks are left alone even though their GUID has a
  // matching setting.
  for (int type : {1, 3, 4, 9, 10})
  {
    MetadataItem item(1, type);
    item.guid = "com.agent://show";
    item.reconnectPreferences(db);
    EXPECT_TRUE(item.extraDataMap.empty()) << type;
  }

  MetadataItem artist(1, METADATA_ARTIST);
  artist.guid = "com.agent://show";
  // The "pr" group is replaced as a whole, so "old" must vanish rather than be merged. Other
  // groups of the item stay, and other groups of the setting, such as "pv", are not taken over.
  artist.extraDataMap.set("pr", "old", "gone");
  artist.extraDataMap.set("at", "keep", "kept");
  artist.reconnectPreferences(db);
  EXPECT_EQ("1", artist.extraDataMap.get("pr", "episodeSort"));
  EXPECT_FALSE(artist.extraDataMap.has("pr", "old"));
  EXPECT_EQ("kept", artist.extraDataMap.get("at", "keep"));
  EXPECT_FALSE(artist.extraDataMap.has("pv", "secret"));

  // Only account 1's setting counts.
  MetadataItem show(1, METADATA_SHOW);
  // Only account 2 has a row for this GUID. Finding none for account 1 must keep the present
  // preferences, not clear them.
  show.guid = "com.agent://other";
  show.extraDataMap.set("pr", "mine", "1");
  show.reconnectPreferences(db);
  EXPECT_EQ("1", show.extraDataMap.get("pr", "mine"));
}
