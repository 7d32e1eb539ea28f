// Media items: the row mapping and joined-row collapse, saving with parts,
// the finders and reloading, and the values derived from an item.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/MediaItemSetting.h"
#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;
using zarn_test::MediaLibraryTest;
using zarn_test::StatementCounter;

namespace
{
// Rows are put in with plain SQL and fixed ids instead of through save, so a finder test does not
// lean on save being right and the expectations can name the ids directly.
class MediaItemTest : public MediaLibraryTest
{
protected:
  // Reads a stored column as text, past the field mapping, so a test sees what save really wrote.
  // A NULL column is expected as the text "NULL". Name and id are pasted into the statement, so
  // pass only literals or ids from the test.
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from media_items where id=" + std::to_string(id));
  }

  // Item 7 with parts 11 (streams 21, 22) and 12 (stream 23).
  void insertItemSeven()
  {
    // Section 3, location 30 and directory 100 are the values the list finders are asked for
    // later. Changing them changes which items those finders return.
    run("insert into media_items (id, metadata_item_id, library_section_id, section_location_id, size) "
        "values (7, 70, 3, 30, 5000)");
    // The part sizes add up to the item's own 5000. Both parts share directory 100, so a finder
    // that joins parts by directory meets item 7 twice.
    run("insert into media_parts (id, media_item_id, directory_id, file, size) values "
        "(11, 7, 100, '/m/a1.mkv', 2000), (12, 7, 100, '/m/a2.mkv', 3000)");
    // Joined to the parts these give three rows for the one item: (11, 21), (11, 22) and (12, 23).
    run("insert into media_streams (id, media_part_id, stream_type_id) values (21, 11, 1), (22, 11, 2), "
        "(23, 12, 1)");
  }

  // An item whose columns hold NULLs, times (a '0000-00-00' among them),
  // reals, 64-bit sizes, flags and non-ASCII texts, with two parts and three
  // streams.
  void insertItemEightWithEveryKindOfValue()
  {
    // The values are picked for what a loader could lose: the size is 2^53 + 1, which a double
    // would round to 9007199254740992; two times lie in the hours that the US clock change of 2021
    // skips and repeats; one has a fraction of a second on a leap day, and begins_at is a date
    // without a time. Columns given as '' sit beside others given as NULL.
    run("insert into media_items (id, library_section_id, section_location_id, metadata_item_id, type_id, width, "
        "height, size, duration, bitrate, container, video_codec, audio_codec, display_aspect_ratio, "
        "frames_per_second, audio_channels, interlaced, source, hints, display_offset, settings, created_at, "
        "updated_at, optimized_for_streaming, deleted_at, media_analysis_version, sample_aspect_ratio, proxy_type, "
        "extra_data, channel_id, begins_at, ends_at) values (8, 3, 30, 80, 1, 1920, 1080, 9007199254740993, 5400000, "
        "8000, 'mkv', 'h264', 'aac', 1.7777777777777777, 23.976, 6, 0, 'Zoë “src”', 'name=A%20B&year=2001', 0, '', "
        "'2021-03-14 02:30:00', '2024-02-29 23:59:58.250', 1, NULL, 6, 1.0, 42, 'pv%3Aa=1', NULL, '1999-12-31', "
        "'2021-11-07 01:30:00')");
    // Part 81 is nearly full and part 82 nearly empty, so each optional column is met both set and
    // unset at least once. Its hash is NULL while its subtitle hash is '', two cases that a loader
    // handles separately. The column name "index" is quoted because it is an SQL keyword.
    run("insert into media_parts (id, media_item_id, directory_id, hash, open_subtitle_hash, file, \"index\", size, "
        "duration, created_at, updated_at, deleted_at, extra_data) values "
        "(81, 8, 100, 'abc', 'def', '/m/Zoë/a1.mkv', 1, 2000, 100, '2021-01-01 00:00:00', NULL, NULL, 'x%3Ay=1'), "
        "(82, 8, NULL, NULL, '', '/m/a2.mkv', NULL, NULL, NULL, '0000-00-00 00:00:00', '2022-06-01 12:00:00', "
        "'2023-01-01', '')");
    // Stream 93 belongs to part 82 and has the index -1 with a file url, while 91 has an empty url
    // and 92 a NULL one. The flags come as 1, 0 and NULL.
    run("insert into media_streams (id, stream_type_id, media_item_id, media_part_id, url, \"index\", codec, language, "
        "created_at, updated_at, channels, bitrate, url_index, \"default\", forced, extra_data) values "
        "(91, 1, 8, 81, '', 0, 'h264', 'eng', '2021-01-01 00:00:00', NULL, NULL, 7000, NULL, 1, 0, 'a%3Ab=2'), "
        "(92, 2, 8, 81, NULL, 1, 'aac', NULL, NULL, NULL, 6, NULL, NULL, NULL, 1, NULL), "
        "(93, 3, 8, 82, 'file:///m/a2.srt', -1, 'srt', 'fra', NULL, NULL, NULL, NULL, 0, 0, NULL, '')");
  }

  MediaItemPtr newItem(int metadataItemId)
  {
    // The item is only built in memory and keeps its initial id of -1, so the first save inserts
    // it. Passing -1 as the metadata item gives the item that save refuses.
    auto item = std::make_shared<MediaItem>();
    item->metadataItemId = metadataItemId;
    item->hints = "name=A&year=2001";
    return item;
  }
};

// The ids come in the order of the list with repeats kept, so comparing them checks the order of
// the parts and shows a part that was added twice.
std::vector<int> PartIds(const MediaItem& item)
{
  std::vector<int> ids;
  for (const auto& p : item.mediaParts)
    ids.push_back(p->id);
  return ids;
}

// Like PartIds, this keeps order and repeats: a stream attached twice, or to the wrong part,
// changes the result.
std::vector<int> StreamIds(const MediaPart& part)
{
  std::vector<int> ids;
  for (const auto& s : part.mediaStreams)
    ids.push_back(s->id);
  return ids;
}
} // namespace

TEST_F(MediaItemTest, ConstructionGivesTheInitialValues)
{
  // The comparison below is between shared pointers, so it passes only if the item holds this very
  // part and not a copy of it.
  auto part = std::make_shared<MediaPart>("a.mkv", "/m/a.mkv");
  MediaItem withPart(part);
  ASSERT_EQ(1u, withPart.mediaParts.size());
  EXPECT_EQ(part, withPart.mediaParts[0]);

  // With a null media pointer the numbers 3 and 4 reach none of the fields checked here: the
  // section and location ids are still -1 like the rest.
  MediaItemPtr item = MediaItem::Create(ZarnMediaPtr(), 3, 4);
  EXPECT_TRUE(item->mediaParts.empty());
  for (int field : {item->id, item->librarySectionId, item->sectionLocationId, item->typeId, item->metadataItemId,
                    item->width, item->height, item->duration, item->bitrate, item->audioChannels, item->interlaced,
                    item->optimizedForStreaming, item->channelId})
    EXPECT_EQ(-1, field);
  EXPECT_EQ(ProxyType::Normal, item->proxyType);
  // The size is unsigned and cannot hold -1, so 0 stands for an unknown size here, where the
  // signed fields above use -1.
  EXPECT_EQ(0u, item->size);
  EXPECT_EQ(0, item->displayOffset);
  EXPECT_EQ(0, item->mediaAnalysisVersion);
  EXPECT_EQ(0.0, item->displayAspectRatio);
  EXPECT_TRUE(Database::TmIsNull(item->beginsAt) && Database::TmIsNull(item->deletedAt));
  EXPECT_FALSE(item->emitTitles);
  EXPECT_FALSE(item->mediaItemSetting);
  EXPECT_EQ("Media", item->className());
}

TEST_F(MediaItemTest, ANewItemWithoutMetadataItemIsRefusedAndNothingIsInserted)
{
  MediaItemPtr item = newItem(-1);
  // The part is there to show that the refusal comes before any part is written: media_parts must
  // be empty afterwards as well.
  item->mediaParts.push_back(std::make_shared<MediaPart>("", "/m/x.mkv"));
  // A try block instead of EXPECT_THROW, because the message is compared too. FAIL returns from
  // the test, so the checks below run only after the exception was caught.
  try
  {
    item->save(db);
    FAIL() << "saved without metadata item";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ("Trying to insert a media item without metadata item.", e.what());
  }
  // The log line carries the item's hints, since an item that has neither an id nor a metadata
  // item can be told apart only by them.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Trying to create a media item (name=A&year=2001) without metadata item."));
  EXPECT_EQ(0, count("media_items"));
  EXPECT_EQ(0, count("media_parts"));
  // The id must stay -1 after the refusal, or a later save would take the item for one that is
  // already stored.
  EXPECT_EQ(-1, item->id);
}

TEST_F(MediaItemTest, SavingANewItemSavesItsPartsWithItsId)
{
  MediaItemPtr item = newItem(70);
  // Two parts, so that the check below sees the item's id written to each of them and not just to
  // the first.
  for (const char* file : {"/m/p1.mkv", "/m/p2.mkv"})
  {
    auto part = std::make_shared<MediaPart>("", file);
    part->hash = "preset";
    item->mediaParts.push_back(part);
  }
  item->save(db);
  // The parts can get their item id only after the item's insert has produced one, which fixes the
  // order inside save: first the item, then its parts.
  ASSERT_GT(item->id, 0);
  // Were the item's id 1, the expected text would be "1,1": one entry for each stored part. The
  // loop that follows checks the same id in memory.
  EXPECT_EQ(std::to_string(item->id) + "," + std::to_string(item->id),
            value("select group_concat(media_item_id) from media_parts"));
  for (const auto& part : item->mediaParts)
    EXPECT_EQ(item->id, part->mediaItemId);
  EXPECT_TRUE(Database::TmIsNull(item->createdAt)); // save sets no time

  // The saved parts have no streams, yet the item is found with both of them, so the look-up must
  // keep parts that have no stream row.
  MediaItemPtr back = MediaItem::Find(db, item->id);
  ASSERT_TRUE(back);
  EXPECT_EQ("name=A&year=2001", back->hints);
  EXPECT_EQ(2u, back->mediaParts.size());
}

TEST_F(MediaItemTest, JoinedRowsCollapseIntoOneItemWithTwoPartsAndThreeStreams)
{
  // The look-up meets part 11 on two rows and item 7 on three. Each must appear once, with the
  // streams hung on the part of their own row.
  insertItemSeven();
  MediaItemPtr item = MediaItem::Find(db, 7);
  ASSERT_TRUE(item);
  EXPECT_EQ(70, item->metadataItemId);
  // An ASSERT, because the next lines index into the parts and would read past the end if one were
  // missing.
  ASSERT_EQ((std::vector<int>{11, 12}), PartIds(*item));
  EXPECT_EQ((std::vector<int>{21, 22}), StreamIds(*item->mediaParts[0]));
  EXPECT_EQ((std::vector<int>{23}), StreamIds(*item->mediaParts[1]));

  // The same three rows given literally, with item columns that differ on
  // later rows: only the first row of the item fills it.
  MediaItem row;
  // The column aliases are the table name followed by the column name, which is how the mapping
  // finds its values. Most item columns are not selected at all, so the mapping must also cope
  // with columns that are absent. SOCI writes each fetched row into the bound object, so it has to
  // outlive the statement.
  soci::statement st =
    (db.get()->prepare << "select 7 as media_items_id, 'first' as media_items_container, 11 as media_parts_id, "
                          "21 as media_streams_id union all select 7, 'second', 11, 22 "
                          "union all select 7, 'third', 12, 23",
     soci::into(row));
  // The list gets one entry for three fetched rows: the first starts the item, the second adds
  // stream 22 to part 11 and the third adds part 12 with stream 23.
  std::vector<MediaItemPtr> items = Database::GetList(st, row);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ("first", items[0]->container);
  ASSERT_EQ((std::vector<int>{11, 12}), PartIds(*items[0]));
  EXPECT_EQ((std::vector<int>{21, 22}), StreamIds(*items[0]->mediaParts[0]));
  EXPECT_EQ((std::vector<int>{23}), StreamIds(*items[0]->mediaParts[1]));
}

TEST_F(MediaItemTest, AnUpdateLeavesTheAiringColumnsAlone)
{
  // The item gets no part on purpose, which also lets the test show the difference between Find
  // and the finder without parts.
  run("insert into media_items (id, metadata_item_id, channel_id, begins_at, ends_at) values "
      "(7, 70, 7, '2020-01-01 10:00:00', '2020-01-01 11:00:00')");
  MediaItemPtr item = MediaItem::Find(db, 7);
  EXPECT_FALSE(item); // no part: the join gives no row
  std::vector<MediaItemPtr> items;
  // The condition goes into the where clause as it stands, so the column is written with its table
  // name.
  MediaItem::FindAllWhereWithoutParts(db, items, "media_items.id=7");
  ASSERT_EQ(1u, items.size());
  item = items[0];
  EXPECT_EQ(7, item->channelId);
  // All three airing fields are changed in different ways: another number, a null time and the
  // present time. If an update wrote them, at least one of the columns checked below would differ.
  item->channelId = 99;
  item->beginsAt = Database::NullTm();
  item->endsAt = Database::Now();
  // The width is the counter-check: it must reach the table, which proves that the update ran and
  // that the airing columns did not stay the same merely because nothing was saved.
  item->width = 1920;
  item->save(db);
  EXPECT_EQ("7", column(7, "channel_id"));
  EXPECT_EQ("2020-01-01 10:00:00", column(7, "begins_at"));
  EXPECT_EQ("2020-01-01 11:00:00", column(7, "ends_at"));
  EXPECT_EQ("1920", column(7, "width"));
}

TEST_F(MediaItemTest, FieldsAreStoredAsTheirColumnsWantThem)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One case holds the values set on the item and the column texts expected after the save. A
  // single flag value serves two fields and a single ratio serves three.
  struct Case
  {
    ProxyType::Enum proxy;
    int interlaced, displayOffset;
    double aspect;
    const char* proxyColumn;
    const char* interlacedColumn;
    const char* aspectColumn;
  };
  // Unknown values become NULL: a flag of -1, a ratio of 0.0 and a ratio that is not a number. The
  // display offset is different, as its -1 is a real value and is stored as -1. The normal proxy
  // type is stored as NULL, the version type as 42.
  const Case cases[] = {
    {ProxyType::Normal, 0, -1, 0.0, "NULL", "0", "NULL"},
    {ProxyType::Version, -1, 0, nan, "42", "NULL", "NULL"},
    {ProxyType::Normal, 1, 5, 1.78, "NULL", "1", "1.780000"},
  };
  for (const Case& c : cases)
  {
    // Each case saves an item of its own, so every save is an insert and no column can carry over
    // from the case before.
    MediaItemPtr item = newItem(70);
    item->proxyType = c.proxy;
    item->interlaced = c.interlaced;
    item->optimizedForStreaming = c.interlaced;
    item->displayOffset = c.displayOffset;
    item->displayAspectRatio = c.aspect;
    item->framesPerSecond = c.aspect;
    item->sampleAspectRatio = c.aspect;
    item->extraDataMap.set("ma", "protocol", "dash");
    item->save(db);
    // The trace comes after the save because the id does not exist before it. A failed check then
    // names the row it belongs to.
    SCOPED_TRACE(item->id);
    EXPECT_EQ(c.proxyColumn, column(item->id, "proxy_type"));
    EXPECT_EQ(c.interlacedColumn, column(item->id, "interlaced"));
    EXPECT_EQ(c.interlacedColumn, column(item->id, "optimized_for_streaming"));
    EXPECT_EQ(std::to_string(c.displayOffset), column(item->id, "display_offset"));
    EXPECT_EQ(c.aspectColumn, column(item->id, "display_aspect_ratio"));
    EXPECT_EQ("0", column(item->id, "media_analysis_version"));

    std::vector<MediaItemPtr> back;
    // These items have no parts, so Find would give nothing for them; the finder without parts is
    // needed to read them back.
    MediaItem::FindAllWhereWithoutParts(db, back, "media_items.id=" + std::to_string(item->id));
    ASSERT_EQ(1u, back.size());
    // The proxy type makes the round trip although its normal value is stored as NULL: a NULL must
    // read back as normal.
    EXPECT_EQ(c.proxy, back[0]->proxyType);
    EXPECT_EQ(c.interlaced, back[0]->interlaced);
    EXPECT_EQ(c.displayOffset, back[0]->displayOffset);
    // Both 0.0 and the value that is not a number fail the comparison with 0, so -1.0 is expected
    // for them: a ratio saved as NULL does not come back as the 0.0 it was. 1.78 comes back
    // exactly, though its column text shows six decimals.
    EXPECT_EQ(c.aspect > 0 ? c.aspect : -1.0, back[0]->displayAspectRatio);
    EXPECT_EQ(c.aspect > 0 ? c.aspect : -1.0, back[0]->sampleAspectRatio);
    EXPECT_EQ("dash", back[0]->extraDataMap.get("ma", "protocol"));
  }
  // Saved items hold 0 in this column, so the NULL has to be forced by hand. It must read as 0 and
  // not as the -1 that a NULL flag gives above.
  run("update media_items set media_analysis_version=null");
  std::vector<MediaItemPtr> all;
  // The condition "1" is true for every row, so the items of all the cases are loaded.
  MediaItem::FindAllWhereWithoutParts(db, all, "1");
  for (const auto& item : all)
    EXPECT_EQ(0, item->mediaAnalysisVersion);
}

// A NULL size used to read as -1 into the unsigned field: 2^64-1 bytes.
TEST_F(MediaItemTest, ANullSizeReadsBackAsZero)
{
  MediaItemPtr item = newItem(70);
  item->size = 0;
  item->save(db);
  // Zero means unknown here, so it is stored as NULL. The load below must turn that NULL into 0
  // again.
  EXPECT_EQ("NULL", column(item->id, "size"));
  // The parts serve two ends: Find gives no item without a part, and their sizes are what the
  // total is made of, 100 + 250 = 350.
  run("insert into media_parts (media_item_id, file, size) values (" + std::to_string(item->id) +
      ", '/a', 100), (" + std::to_string(item->id) + ", '/b', 250)");
  MediaItemPtr back = MediaItem::Find(db, item->id);
  ASSERT_TRUE(back);
  EXPECT_EQ(0u, back->size);
  // The item's own size is 0, so getSize adds up its parts, while the field itself stays 0.
  EXPECT_EQ(350u, back->getSize());
  back->size = 1234;
  // Once the item has a size of its own, that one is used and the 350 of its parts no longer
  // counts.
  EXPECT_EQ(1234u, back->getSize());

  // A part of unknown size must not wrap the sum either.
  back->size = 0;
  back->mediaParts.push_back(std::make_shared<MediaPart>("", "/c"));
  // A part size of -1 counts as nothing, so the total stays 100 + 250 = 350; added as a number it
  // would make 349.
  back->mediaParts.back()->size = -1;
  EXPECT_EQ(350u, back->getSize());
}

// Find used to take a database error for "not found", and reload then
// cleared the id, so the next save inserted the item a second time.
TEST_F(MediaItemTest, FindRethrowsDatabaseErrors)
{
  insertItemSeven();
  // Renaming a table that the look-up joins makes the statement itself fail while the item's row
  // is still there, which separates an error from an item that is not found.
  run("alter table media_streams rename to media_streams_gone");
  EXPECT_THROW(MediaItem::Find(db, 7), std::exception);
  // The error is logged with the method's name and then passed on; the text after the dash comes
  // from the database, so only the beginning is compared.
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error in MediaItem::Find - "));
}

TEST_F(MediaItemTest, ReloadNeverClearsTheId)
{
  insertItemSeven();
  MediaItemPtr item = MediaItem::Find(db, 7);
  // Two kinds of stale state are planted: a changed column and an entry in the parsed hints. A
  // reload has to replace the first from the row and empty the second, since parsed hints would
  // otherwise outlive the text they came from.
  item->container = "changed in memory";
  item->m_hintDict["name"] = "stale";
  EXPECT_TRUE(item->reload(db));
  // The container is NULL in the table and reads as an empty text.
  EXPECT_EQ("", item->container);
  EXPECT_TRUE(item->m_hintDict.empty());

  // A database error: the item stays as it is and the error reaches the caller.
  run("alter table media_streams rename to media_streams_gone");
  // The failed reload must leave the id at 7. With the id cleared, the item would look new and a
  // save would add a second row.
  EXPECT_THROW(item->reload(db), std::exception);
  EXPECT_EQ(7, item->id);
  // The table has to come back before the next step, or reload would throw again instead of
  // reporting a missing row.
  run("alter table media_streams_gone rename to media_streams");

  // The row is gone: reload says so and keeps the id, and the next save
  // reports the missing row instead of inserting a duplicate.
  run("delete from media_parts where media_item_id=7");
  EXPECT_FALSE(item->reload(db));
  EXPECT_EQ(7, item->id);
  // Now the item's row goes too. The item still holds the id 7, so save tries an update, finds no
  // row to change and throws, and the count below shows that nothing was inserted in its place.
  run("delete from media_items");
  EXPECT_THROW(item->save(db), std::runtime_error);
  EXPECT_EQ(0, count("media_items"));
}

TEST_F(MediaItemTest, ListFindersLoadTheirItems)
{
  insertItemSeven();
  // Item 8 shares the section with item 7 but has another location and is marked deleted. Item 9
  // shares the location but has another section and no part. Each finder below must therefore pick
  // a different pair.
  run("insert into media_items (id, metadata_item_id, library_section_id, section_location_id, deleted_at) "
      "values (8, 80, 3, 31, '2020-05-05 00:00:00'), (9, 90, 4, 30, null)");
  run("insert into media_parts (id, media_item_id, directory_id, file) values (13, 8, 100, '/m/b.mkv')");

  // The list starts with a foreign entry to show that the finder appends and does not clear what
  // the caller passes.
  std::vector<int> ids = {1};
  MediaItem::FindAllByDirectoryAndSectionLocation(db, ids, 100, 30);
  // Item 7 appears twice because the result has one entry for each matching part, 11 and 12. Item
  // 8 has a part in directory 100 too but is left out for its location 31.
  EXPECT_EQ((std::vector<int>{1, 7, 7}), ids);

  // The deleted item 8 is included, so a caller that wants live items only has to look at
  // deletedAt. The parts come without their streams.
  std::vector<MediaItemPtr> withParts = MediaItem::FindAllBySectionWithMediaParts(db, 3);
  ASSERT_EQ(2u, withParts.size());
  EXPECT_EQ((std::vector<int>{11, 12}), PartIds(*withParts[0]));
  EXPECT_TRUE(withParts[0]->mediaParts[0]->mediaStreams.empty());
  EXPECT_EQ((std::vector<int>{13}), PartIds(*withParts[1]));

  // The list already holds one item, so the deleted item found is at index 1 and the size must be
  // 2.
  std::vector<MediaItemPtr> deleted = {std::make_shared<MediaItem>()};
  MediaItem::FindAllDeletedBySection(db, deleted, 3);
  ASSERT_EQ(2u, deleted.size());
  EXPECT_EQ(8, deleted[1]->id);
  EXPECT_TRUE(deleted[1]->mediaParts.empty());

  // Items 7 and 9 are in location 30. Item 9 has no part and is still found, as this finder does
  // not go through the parts.
  std::vector<MediaItemPtr> inLocation = MediaItem::FindAllBySectionLocation(db, 30);
  ASSERT_EQ(2u, inLocation.size());
  EXPECT_TRUE(inLocation[0]->mediaParts.empty());

  // The path matches only part 12, yet the item comes with both of its parts: the path selects the
  // item and does not filter its parts.
  MediaItemPtr byPath = MediaItem::FindBySectionAndPath(db, 3, "/m/a2.mkv");
  ASSERT_TRUE(byPath);
  EXPECT_EQ(7, byPath->id);
  EXPECT_EQ(2u, byPath->mediaParts.size());
  // The same path in another section gives a null pointer, so section and path must both match.
  EXPECT_FALSE(MediaItem::FindBySectionAndPath(db, 4, "/m/a2.mkv"));
  EXPECT_FALSE(MediaItem::FindBySectionAndPath(db, 3, "/m/none.mkv"));

  // The condition is not valid SQL. The error has to reach the caller, because an empty list would
  // look like a search without results.
  EXPECT_THROW(MediaItem::FindAllWhereWithoutParts(db, withParts, "no such column"), std::exception);
}

TEST_F(MediaItemTest, AnAccountSettingJoinedOnTheRowsBelongsToItsItemOnly)
{
  insertItemSeven();
  // Item 8 has no setting, and its row is read after those of item 7 into the same bound object. A
  // setting kept from the row before would show up on item 8.
  run("insert into media_items (id, metadata_item_id) values (8, 80)");
  run("insert into media_parts (id, media_item_id, file) values (13, 8, '/m/b.mkv')");
  run("insert into media_item_settings (id, account_id, media_item_id, settings) values (4, 1, 7, 'x=1')");
  MediaItem row;
  // The left join keeps item 8 with NULL setting columns. Account 1 is tested in the join
  // condition, since in a where clause it would drop the items that have no setting. No stream
  // columns are selected, and the order keeps the rows of one item together.
  soci::statement st =
    (db.get()->prepare << std::string("select ") + MediaItem::SelectColumns() + ", " + MediaPart::SelectColumns() +
                            ", " + MediaItemSetting::SelectColumns() +
                            " from media_items join media_parts on media_parts.media_item_id=media_items.id "
                            "left join media_item_settings on media_item_settings.media_item_id=media_items.id "
                            "and media_item_settings.account_id=1 order by media_items.id, media_parts.id",
     soci::into(row));
  std::vector<MediaItemPtr> items = Database::GetList(st, row);
  ASSERT_EQ(2u, items.size());
  // An ASSERT, because the next line reads through the pointer.
  ASSERT_TRUE(items[0]->mediaItemSetting);
  EXPECT_EQ("x=1", items[0]->mediaItemSetting->settings);
  EXPECT_FALSE(items[1]->mediaItemSetting);
}

TEST_F(MediaItemTest, LoadingTheMediaOfTenThousandItemsRunsABoundedNumberOfStatements)
{
  const int items = 10000;
  // The recursive query counts from 1 to 10000 and uses each number both as item id and as
  // metadata item id, so ids are known without reading them back. None of these items has a size.
  db.runTransaction(__FILE__, __LINE__, [&] {
    run("with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(items) +
        ") insert into media_items (id, metadata_item_id, library_section_id, section_location_id) "
        "select i, i, 1, 1 from n");
    // The first part of an item takes the item's id as its own. The second insert leaves the id
    // out, so the database picks ids beyond those already used.
    run("insert into media_parts (id, media_item_id, file, size) select id, id, '/m/' || id || '.mkv', 100 "
        "from media_items");
    // Only even items get a second part, 5000 in all, so that the rows of the join do not match
    // the items one to one.
    run("insert into media_parts (media_item_id, file, size) select id, '/m/' || id || '-2.mkv', 200 "
        "from media_items where id % 2 = 0");
  });

  // Created after the inserts, so that it counts only the statements of the finders.
  StatementCounter statements(db);
  std::vector<MediaItemPtr> loaded = MediaItem::FindAllBySectionWithMediaParts(db, 1);
  // One statement for all items and their parts. Loading the parts item by item would take 10001.
  EXPECT_EQ(1, statements.count());
  ASSERT_EQ(static_cast<size_t>(items), loaded.size());
  EXPECT_EQ(1u, loaded[0]->mediaParts.size());
  // Index 1 is item 2, an even one with two parts. It has no size of its own, so getSize adds 100
  // + 200 = 300.
  EXPECT_EQ(2u, loaded[1]->mediaParts.size());
  EXPECT_EQ(300u, loaded[1]->getSize());

  std::vector<MediaItemPtr> inLocation = MediaItem::FindAllBySectionLocation(db, 1);
  // The counter runs on, so 2 means that the second finder also needed a single statement.
  EXPECT_EQ(2, statements.count());
  EXPECT_EQ(static_cast<size_t>(items), inLocation.size());
}

TEST_F(MediaItemTest, GetMediaPartFindsTheFirstPartOfThatId)
{
  MediaItem item;
  for (int id : {3, 4, 4})
  {
    // The file is named after the position in the list: the parts are /m/0, /m/1 and /m/2. This is
    // what tells the two parts with the id 4 apart, and /m/1 is the earlier one.
    auto part = std::make_shared<MediaPart>("", "/m/" + std::to_string(item.mediaParts.size()));
    part->id = id;
    item.mediaParts.push_back(part);
  }
  EXPECT_EQ("/m/1", item.getMediaPart(4)->file);
  EXPECT_FALSE(item.getMediaPart(5));
}

TEST_F(MediaItemTest, TitleFromHintsFollowsTheType)
{
  typedef std::map<std::string, std::string> Hints;
  // The type is compared with its case, so "movie" gives no title, and neither does a missing
  // type. An episode is named by season and number, or else by its release date, or else by the
  // show alone. For a track the album artist goes before the artist. A missing year leaves out the
  // brackets as well.
  const std::pair<Hints, std::string> cases[] = {
    {{{"type", "Movie"}, {"name", "Heat"}, {"year", "1995"}}, "Heat (1995)"},
    {{{"type", "Movie"}, {"name", "Heat"}}, "Heat"},
    {{{"type", "movie"}, {"name", "Heat"}}, ""},
    {{{"type", "Episode"}, {"show", "Lost"}, {"season", "2"}, {"episode", "5"}}, "Lost Season 2 Episode 5"},
    {{{"type", "Episode"}, {"show", "News"}, {"released_at", "2020-01-02"}}, "News Episode 2020-01-02"},
    {{{"type", "Episode"}, {"show", "News"}}, "News"},
    {{{"type", "Track"}, {"artist", "Low"}, {"album", "Things"}}, "Low / Things"},
    {{{"type", "Track"}, {"album_artist", "Various"}, {"artist", "Low"}, {"album", "Mix"}}, "Various / Mix"},
    {{{"type", "Photo"}, {"name", "Beach"}}, "Beach"},
    {{{"name", "No type"}}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, MediaItem::TitleFromHints(c.first)) << c.second;
}

// What an agent's match request is sent with: the first part's hashes and
// name, the duration, and the scanner's "episodic" hint when it gave one.
TEST_F(MediaItemTest, ComputeHintsDescribesTheFirstPart)
{
  MediaItem item;
  item.duration = 5400000;
  item.hints = "name=A&episodic=1";
  // The constructor's first text and the file differ, so the expected file name below shows that
  // the hint is made from the file.
  item.mediaParts.push_back(std::make_shared<MediaPart>("Dir/a b.mkv", "/m/Dir/a b.mkv"));
  item.mediaParts.back()->hash = "first";
  item.mediaParts.back()->openSubtitleHash = "0123";
  // A second part with another hash is there to show that it does not replace the values of the
  // first.
  item.mediaParts.push_back(std::make_shared<MediaPart>("Dir/c.mkv", "/m/Dir/c.mkv"));
  item.mediaParts.back()->hash = "second";
  // The caller's map is added to and not replaced: "other" must survive, and "episodic" gives way
  // because the item's own hints have one.
  std::map<std::string, std::string> hints = {{"episodic", "kept"}, {"other", "x"}};
  item.computeHints(db, hints);

  // The file name is the full path, percent-encoded down to the slash and the dot: "/" becomes
  // %2F, the space %20 and "." becomes %2E. The duration is passed as text.
  const std::map<std::string, std::string> expected = {{"openSubtitlesHash", "0123"}, {"zarnHash", "first"},
                                                       {"duration", "5400000"}, {"filename", "%2Fm%2FDir%2Fa%20b%2Emkv"},
                                                       {"episodic", "1"}, {"other", "x"}};
  EXPECT_EQ(expected, hints);

  // The parsed hints are kept: a later change of the text is not seen.
  item.hints = "episodic=";
  item.computeHints(db, hints);
  EXPECT_EQ("1", hints["episodic"]);
  // Emptying the parsed hints makes the next call read the text again. "episodic=" then counts as
  // given, with an empty value, and replaces the "1" in the request.
  item.m_hintDict.clear();
  item.computeHints(db, hints);
  EXPECT_EQ("", hints["episodic"]);

  // No "episodic" of its own: the request's stays.
  item.hints = "name=A";
  // The parsed hints must be emptied again after the text has changed, or the empty "episodic"
  // from before would still be found and would overwrite the request's value.
  item.m_hintDict.clear();
  hints["episodic"] = "kept";
  item.computeHints(db, hints);
  EXPECT_EQ("kept", hints["episodic"]);
}

TEST_F(MediaItemTest, OnAirIncludesBothEndsOfTheWindow)
{
  time_t now = time(nullptr);
  // The times of the item are handed over in UTC; filled in as local time they would shift the
  // window by the offset of the machine's time zone.
  auto utc = [](time_t t) {
    tm value;
    gmtime_r(&t, &value);
    return value;
  };
  MediaItem item;
  // Without any times an item is not on air, so null times must not count as a window that is open
  // at both ends.
  EXPECT_FALSE(item.isOnAir());
  item.beginsAt = utc(now - 10);
  item.endsAt = utc(now + 3600);
  EXPECT_TRUE(item.isOnAir());
  // The window now ran from ten to five seconds ago, so it has begun but is already over.
  item.endsAt = utc(now - 5);
  EXPECT_FALSE(item.isOnAir());
  item.beginsAt = utc(now);
  item.endsAt = utc(now + 3600);
  EXPECT_TRUE(item.isOnAir()); // the begin second itself (or the next one)
  // A tm counts its years from 1900, so the year is now 1900 while the other fields still hold an
  // hour from now. The item must not be on air.
  item.endsAt.tm_year = 0;
  EXPECT_FALSE(item.isOnAir());
}

TEST_F(MediaItemTest, AnItemFoundByIdIsTheItemASociLoadGives)
{
  // The look-up by id steps its rows itself; a load through SOCI of the same
  // rows must give the same item, parts and streams, field for field.
  insertItemEightWithEveryKindOfValue();

  auto time = [](const tm& t) { return zarn_test::DescribeLoadedTime(t) + ","; };
  // Writing the fields to one text makes a single comparison cover all of them, and a failure
  // shows both texts. A field added to parts or streams is compared only once it is written here
  // too.
  auto describePart = [&](const MediaPart& part) {
    const MediaPart* p = &part;
    std::ostringstream out;
    out << "  part " << p->id << ',' << p->mediaItemId << ',' << p->directoryId << ',' << p->hash << ','
        << p->openSubtitleHash << ',' << p->file << ',' << p->index << ',' << p->size << ',' << p->duration << ','
        << time(p->createdAt) << time(p->updatedAt) << time(p->deletedAt) << p->extraDataMap.save() << '\n';
    for (const MediaStreamPtr& s : p->mediaStreams)
      out << "    stream " << s->id << ',' << s->streamTypeId << ',' << s->mediaItemId << ',' << s->mediaPartId << ','
          << s->url << ',' << s->index << ',' << s->codec << ',' << s->language << ',' << time(s->createdAt)
          << time(s->updatedAt) << s->channels << ',' << s->bitrate << ',' << s->urlIndex << ',' << s->isDefault
          << ',' << s->isForced << ',' << s->extraDataMap.save() << '\n';
    return out.str();
  };
  auto describe = [&](const MediaItem& i) {
    std::ostringstream out;
    // Seventeen digits are enough to tell any two different doubles apart. With the default of
    // six, 1.7777777777777777 would print as 1.77778 and small differences would be hidden.
    out.precision(17);
    out << i.id << ',' << i.librarySectionId << ',' << i.sectionLocationId << ',' << i.metadataItemId << ','
        << i.typeId << ',' << i.width << ',' << i.height << ',' << i.size << ',' << i.duration << ',' << i.bitrate
        << ',' << i.container << ',' << i.videoCodec << ',' << i.audioCodec << ',' << i.displayAspectRatio << ','
        << i.framesPerSecond << ',' << i.audioChannels << ',' << i.interlaced << ',' << i.source << ',' << i.hints
        << ',' << i.displayOffset << ',' << i.settings << ',' << time(i.createdAt) << time(i.updatedAt)
        << i.optimizedForStreaming << ',' << time(i.deletedAt) << i.mediaAnalysisVersion << ','
        << i.sampleAspectRatio << ',' << i.proxyType << ',' << i.extraDataMap.save() << ',' << i.channelId << ','
        << time(i.beginsAt) << time(i.endsAt) << (i.mediaItemSetting ? "setting" : "-") << '\n';
    for (const MediaPartPtr& p : i.mediaParts)
      out << describePart(*p);
    return out.str();
  };

  MediaItem row;
  // The statement joins the same three tables that the look-up needs. The left join keeps parts
  // that have no stream, and the three column lists carry aliases that keep equal names such as id
  // apart.
  soci::statement st = (db.get()->prepare << "select " + std::string(MediaItem::SelectColumns()) + ", " +
                                               MediaPart::SelectColumns() + ", " + MediaStream::SelectColumns() +
                                               " from media_items join media_parts on "
                                               "media_parts.media_item_id=media_items.id left join media_streams on "
                                               "media_streams.media_part_id=media_parts.id where media_items.id=8",
                        soci::into(row));
  std::vector<MediaItemPtr> viaSoci = Database::GetList(st, row);
  ASSERT_EQ(1u, viaSoci.size());
  MediaItemPtr found = MediaItem::Find(db, 8);
  ASSERT_TRUE(found);
  EXPECT_EQ(describe(*viaSoci.front()), describe(*found));
  EXPECT_EQ((std::vector<int>{81, 82}), PartIds(*found));
  EXPECT_EQ((std::vector<int>{91, 92}), StreamIds(*found->mediaParts[0]));
  // There is no row 9, and the look-up answers with a null pointer instead of throwing.
  EXPECT_FALSE(MediaItem::Find(db, 9));

  // The part look-ups read their rows the same way, with streams or without.
  for (const MediaPartPtr& stored : viaSoci.front()->mediaParts)
  {
    MediaPartPtr part = MediaPart::Find(db, stored->id);
    ASSERT_TRUE(part);
    EXPECT_EQ(describePart(*stored), describePart(*part));
    // The copy has its own list of stream pointers, so emptying it leaves the stored part alone.
    // It is needed because the description also lists the streams, which the look-up without
    // streams does not load.
    MediaPart bare(*stored);
    bare.mediaStreams.clear();
    MediaPartPtr withoutStreams = MediaPart::FindWithoutStreams(db, stored->id);
    ASSERT_TRUE(withoutStreams);
    EXPECT_EQ(describePart(bare), describePart(*withoutStreams));
  }
  EXPECT_FALSE(MediaPart::Find(db, 83));
  EXPECT_FALSE(MediaPart::FindWithoutStreams(db, 83));
}

TEST_F(MediaItemTest, ItsRecordsBoundDirectlyGiveTheStatementWhatSociGivesThem)
{
  // Saves of items, parts and streams bind their values themselves.
  insertItemEightWithEveryKindOfValue();
  MediaItemPtr stored = MediaItem::Find(db, 8);
  ASSERT_TRUE(stored);
  // The item is copied so that the loaded one can be compared unchanged as well, next to this one
  // with its edge values.
  MediaItem edited(*stored);
  edited.id = 0;
  // A size of 0 has to be bound as NULL, a path that the loaded item with its large size does not
  // take.
  edited.size = 0;
  // The field counts from 1900, and 1900 - 1899 = 1, a year that needs leading zeros when written
  // with four digits.
  edited.createdAt.tm_year = -1899; // the year 1
  // The length of 8 is given because the text has a zero byte inside: four letters, the zero and
  // three more. Without it the string would end after "with".
  edited.hints = std::string("with\0nul", 8);
  edited.displayAspectRatio = -1.0;
  // The stream is copied for the same reason. It gets both a url and a url index, so that a mix-up
  // of the two would show as a wrong value.
  MediaStream stream(*stored->mediaParts[0]->mediaStreams[0]);
  stream.url = "file:///m/a1.srt";
  stream.urlIndex = 3; // its placeholder's name begins with the url's

  // The names stand without the table prefix, which is passed to the helper separately. A column
  // missing from these lists is not compared, so a new column has to be added here too.
  const std::vector<std::string> itemColumns = {
    "id", "library_section_id", "section_location_id", "metadata_item_id", "type_id", "width", "height", "size",
    "duration", "bitrate", "container", "video_codec", "audio_codec", "display_aspect_ratio", "frames_per_second",
    "audio_channels", "interlaced", "source", "hints", "display_offset", "settings", "created_at", "updated_at",
    "optimized_for_streaming", "deleted_at", "media_analysis_version", "sample_aspect_ratio", "proxy_type",
    "extra_data", "channel_id", "begins_at", "ends_at"};
  const std::vector<std::string> partColumns = {
    "id", "media_item_id", "directory_id", "hash", "open_subtitle_hash", "file", "index", "size", "duration",
    "created_at", "updated_at", "deleted_at", "extra_data"};
  const std::vector<std::string> streamColumns = {
    "id", "stream_type_id", "media_item_id", "media_part_id", "url", "index", "codec", "language", "created_at",
    "updated_at", "channels", "bitrate", "url_index", "default", "forced", "extra_data"};
  const MediaItem fresh;
  // The braces need one common type, hence the casts: a pointer to a plain item and one to a const
  // item would not go together. The three are a loaded item, one with edge values and one with
  // nothing but initial values.
  for (const MediaItem* item : {static_cast<const MediaItem*>(stored.get()), &std::as_const(edited), &fresh})
  {
    SCOPED_TRACE(item->id);
    zarn_test::ExpectTheSameBindingBothWays(db, *item, "media_items_", itemColumns);
  }
  for (const MediaPartPtr& part : stored->mediaParts)
  {
    SCOPED_TRACE(part->id);
    zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(*part), "media_parts_", partColumns);
    for (const MediaStreamPtr& s : part->mediaStreams)
      zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(*s), "media_streams_", streamColumns);
  }
  // This stream belongs to no part in the list, so the loops above do not reach it and it is
  // compared by itself.
  zarn_test::ExpectTheSameBindingBothWays(db, std::as_const(stream), "media_streams_", streamColumns);
}
