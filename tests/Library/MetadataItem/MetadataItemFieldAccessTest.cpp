// Fields by number: reading as text, writing from text under locks, ordering
// two items, and the entries of the common-field list.
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <memory>
#include <string>

#include "HTTP/HttpRequest.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/CommonFieldInfo.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// Reads, writes and orders the fields of a MetadataItem by field number instead of by member.
// Item() supplies a fresh movie with known values, and tests call it again to get rid of locks and
// a dirty state. getField turns a value into text, setField parses text and respects locks unless
// forced, and compare tells whether one item sorts before another. The remaining tests look up the
// names, columns and titles that belong to the numbers.
typedef MetadataItem M;

// The members are assigned directly and not through setField, so the item starts out CLEAN and a
// later DIRTY comes from the call under test.
MetadataItemPtr Item()
{
  auto item = std::make_shared<MetadataItem>(1, METADATA_MOVIE);
  item->title = "Title";
  item->titleSort = "title";
  item->rating = 0.1;
  item->audienceRating = 8;
  item->year = 1999;
  item->originallyAvailableAt = MetadataItem::ParseDate("2001-02-03 04:05:06", true);
  return item;
}
} // namespace

TEST(MetadataItemFieldAccessTest, GetFieldAsText)
{
  MetadataItemPtr item = Item();
  // Floating-point values are written with 17 significant digits so that they read back unchanged:
  // 0.1 becomes 0.10000000000000001, while 8 needs no decimals.
  const struct
  {
    M::MetadataField field;
    const char* text;
  } cases[] = {
    {M::TITLE, "Title"},
    {M::TITLE_SORT, "title"},
    {M::RATING, "0.10000000000000001"},
    {M::AUDIENCE_RATING, "8"},
    {M::YEAR, "1999"},
    {M::ORIGINALLY_AVAILABLE_AT, "2001-02-03 04:05:06"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, item->getField(c.field)) << c.field;

  // An unset date still gives text, the first day of 1900, so callers cannot recognise it by an
  // empty string.
  item->originallyAvailableAt = Database::NullTm();
  EXPECT_EQ("1900-01-01 00:00:00", item->getField(M::ORIGINALLY_AVAILABLE_AT));
  EXPECT_EQ("", item->getField(M::INDEX));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Trying to get unknown field 25."));
}

TEST(MetadataItemFieldAccessTest, SetFieldFromTextUnderLocks)
{
  MetadataItemPtr item = Item();
  item->setField(M::INDEX, "3", false);
  EXPECT_EQ(3, item->index);
  EXPECT_EQ(M::DIRTY, item->parameterState());

  item = Item();
  // The text is parsed before anything is assigned, so a failure leaves both the year and the
  // state as they were. The whole text must be a number, which also rules out the leading blank
  // below.
  EXPECT_THROW(item->setField(M::YEAR, "19x9", false), boost::bad_lexical_cast);
  EXPECT_EQ(1999, item->year);
  EXPECT_EQ(M::CLEAN, item->parameterState());
  EXPECT_THROW(item->setField(M::RATING, " 7", false), boost::bad_lexical_cast);

  // A date without a time is accepted and gets midnight.
  item->setField(M::ORIGINALLY_AVAILABLE_AT, "2010-05-06", false);
  EXPECT_EQ("2010-05-06 00:00:00", item->getField(M::ORIGINALLY_AVAILABLE_AT));

  item->setFieldLocked(M::TITLE, true);
  item->setField(M::TITLE, "Changed", false);
  EXPECT_EQ("Title", item->title);
  // The lock on the title is still in place; the last argument overrides it.
  item->setField(M::TITLE, "Forced", true);
  EXPECT_EQ("Forced", item->title);

  item = Item();
  // An unknown field is logged and leaves guid alone, but the item counts as dirty all the same.
  item->setField(M::GUID, "x", false);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Trying to set unknown field 32."));
  EXPECT_EQ("", item->guid);
  EXPECT_EQ(M::DIRTY, item->parameterState());
}

TEST(MetadataItemFieldAccessTest, CompareByField)
{
  MetadataItemPtr upper = Item(), lower = Item();
  upper->title = "Zebra";
  lower->title = "apple";
  // Titles are compared by character code and not alphabetically: the capital Z is 90 and the
  // small a is 97, so Zebra sorts before apple.
  EXPECT_TRUE(upper->compare(lower, M::TITLE));
  EXPECT_FALSE(lower->compare(upper, M::TITLE));

  MetadataItemPtr early = Item(), late = Item(), unset = Item();
  early->addedAt = MetadataItem::ParseDate("1960-01-01 00:00:00", true);
  late->addedAt = MetadataItem::ParseDate("2020-01-01 00:00:00", true);
  unset->addedAt = Database::NullTm();
  // An unset time sorts after 1960 and before 2020, not at the very start as its text from 1900
  // would suggest.
  EXPECT_TRUE(early->compare(unset, M::ADDED_AT));
  EXPECT_TRUE(unset->compare(late, M::ADDED_AT));

  // Without settings there is nothing to compare, and false in both directions makes the two items
  // equal in a sort.
  EXPECT_FALSE(early->compare(late, M::SETTING_LAST_VIEWED_AT));
  EXPECT_FALSE(late->compare(early, M::SETTING_LAST_VIEWED_AT));
  early->metadataItemSetting = std::make_shared<MetadataItemSetting>();
  late->metadataItemSetting = std::make_shared<MetadataItemSetting>();
  early->metadataItemSetting->lastViewedAt = early->addedAt;
  late->metadataItemSetting->lastViewedAt = late->addedAt;
  EXPECT_TRUE(early->compare(late, M::SETTING_LAST_VIEWED_AT));

  // The time is taken from the media items, so the answer stays false until both sides have one.
  EXPECT_FALSE(early->compare(late, M::MEDIA_BEGINS_AT));
  early->mediaItems.push_back(std::make_shared<MediaItem>());
  late->mediaItems.push_back(std::make_shared<MediaItem>());
  early->mediaItems[0]->beginsAt = early->addedAt;
  late->mediaItems[0]->beginsAt = late->addedAt;
  EXPECT_TRUE(early->compare(late, M::MEDIA_BEGINS_AT));

  EXPECT_FALSE(early->compare(late, M::GUID));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Trying to compare unknown field 32."));
}

TEST(MetadataItemFieldAccessTest, CommonFieldInfoDefaults)
{
  // Empty strings are filled in from the field: the name and column become title, and the table
  // defaults to metadata_items.
  const CommonFieldInfo title(M::TITLE, "", "", "", true);
  EXPECT_EQ("title", title.serializationName);
  EXPECT_EQ("metadata_items", title.databaseTable);
  EXPECT_EQ("title", title.databaseColumn);
  EXPECT_TRUE(title.isCommon);

  // INVALID has no name or column of its own to fall back on, so all three texts are given.
  const CommonFieldInfo parent(M::INVALID, "parentTitle", "parents", "title", false);
  EXPECT_EQ("parentTitle", parent.serializationName);
  EXPECT_EQ("parents", parent.databaseTable);
  EXPECT_FALSE(parent.isCommon);

  // A given name replaces just the default name; the column still follows the field, so
  // absolute_index is sent out as parentIndex.
  const CommonFieldInfo index(M::ABSOLUTE_INDEX, M::LookupField(M::PARENT_INDEX), "", "", true);
  EXPECT_EQ("parentIndex", index.serializationName);
  EXPECT_EQ("absolute_index", index.databaseColumn);
}

TEST(MetadataItemFieldAccessTest, FieldTitlesByType)
{
  HttpRequest request{UserPtr()};
  // The title depends on the item type as well as on the field, here STUDIO for an album. A pair
  // without a title gives an empty string, as the checks below show.
  EXPECT_EQ("Record Label", M::LookupFieldTitle(METADATA_ALBUM, request, M::STUDIO));
  EXPECT_EQ("Genre", M::LookupFieldTitle(METADATA_SHOW, request, M::TAG_GENRES));
  EXPECT_EQ("ISO", M::LookupFieldTitle(METADATA_PHOTO, request, static_cast<M::MetadataField>(204)));
  for (int type : {METADATA_SEASON, METADATA_CLIP, METADATA_PHOTO_ALBUM})
    EXPECT_EQ("", M::LookupFieldTitle(type, request, M::TITLE)) << type;
  EXPECT_EQ("", M::LookupFieldTitle(METADATA_ARTIST, request, M::YEAR));
}
