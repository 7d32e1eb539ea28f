// Version records: the row mapping with its NULLs, saving, deleting and every finder.
#include "Versions/VersionedMetadataItem.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;

namespace
{
// Pairs two views of the same table: record() writes through the class, column() reads the raw SQL
// text, so a test can tell what is stored from what the class makes of it.
class VersionedMetadataItemTest : public MediaLibraryTest
{
protected:
  // Returns a copy taken after save(), so it carries the id of its row. Fields not set here keep
  // their constructor defaults, and calls without an item all share item 5.
  VersionedMetadataItem record(int generator, ProcessedItemState::Enum state, int item = 5)
  {
    VersionedMetadataItem v;
    v.generatorID = generator;
    v.metadataItemID = item;
    v.state = state;
    v.save(db);
    return v;
  }
  std::string column(int id, const std::string& name)
  {
    // The tests rely on two special answers: "NULL" for a null column and "none" when no row has
    // this id.
    return value("select " + name + " from versioned_metadata_items where id=" + std::to_string(id));
  }
};

// Keeps the order of the list, so comparing its result checks the sort order of a finder as well
// as its contents.
std::vector<int> Ids(const std::vector<VersionedMetadataItemPtr>& items)
{
  std::vector<int> ids;
  for (const auto& i : items)
    ids.push_back(i->id);
  return ids;
}
} // namespace

TEST_F(VersionedMetadataItemTest, UnsetValuesAreStoredAsNullAndLoadAsMinusOne)
{
  VersionedMetadataItem fresh;
  // A new record starts as a failure, so one whose state was not set cannot pass for a pending
  // one.
  EXPECT_EQ(ProcessedItemState::Error, fresh.state);
  EXPECT_EQ(BackgroundProcessingJobContext::UnknownError, fresh.stateContext);
  EXPECT_EQ(PartDecision::DirectPlay, fresh.mediaDecision);

  VersionedMetadataItem v;
  v.metadataItemID = 5;
  v.generatorID = 2;
  v.state = ProcessedItemState::Pending;
  // The 0 here and the -1 below both end as NULL, so a zero id does not survive a round trip: it
  // loads as -1.
  v.selectedMediaID = 0;
  v.versionMediaID = -1;
  v.fileSize = -1;
  v.mediaDecision = PartDecision::Transcode;
  v.save(db);
  ASSERT_GT(v.id, 0);
  for (const char* name : {"state", "selected_media_id", "version_media_id", "file_size", "target_tag_id"})
    EXPECT_EQ("NULL", column(v.id, name)) << name;
  EXPECT_EQ("1", column(v.id, "media_decision"));

  // The generator comes before the item in the arguments: generator 2, item 5.
  VersionedMetadataItemPtr back = VersionedMetadataItem::Find(db, 2, 5);
  ASSERT_TRUE(back);
  EXPECT_EQ(ProcessedItemState::Pending, back->state);
  EXPECT_EQ(-1, back->selectedMediaID);
  EXPECT_EQ(-1, back->fileSize);
  EXPECT_EQ(PartDecision::Transcode, back->mediaDecision);

  // Needs more than 32 bits. Saving the loaded object updates the row it came from, which is why
  // the checks can still use v.id.
  back->fileSize = 5000000000LL;
  back->state = ProcessedItemState::Disabled;
  back->save(db);
  EXPECT_EQ("5000000000", column(v.id, "file_size"));
  EXPECT_EQ("406", column(v.id, "state"));
}

// Pending is stored as NULL, which "state=?" never matched: pending records
// could be neither listed nor removed by their state.
TEST_F(VersionedMetadataItemTest, PendingRecordsAreFoundAndDestroyedByTheirState)
{
  // The two other rows each differ from this one in a single key, state or generator, so a filter
  // that ignored either would return too much.
  VersionedMetadataItem pending = record(2, ProcessedItemState::Pending);
  record(2, ProcessedItemState::Completed);
  record(3, ProcessedItemState::Pending);

  std::vector<VersionedMetadataItemPtr> found;
  // The last two arguments are offset and limit; -1 turns each of them off.
  VersionedMetadataItem::FindAllGeneratorItemsByState(db, 2, found, ProcessedItemState::Pending, -1, -1);
  EXPECT_EQ((std::vector<int>{pending.id}), Ids(found));

  VersionedMetadataItem::DestroyAllGeneratorItemsByState(db, 2, ProcessedItemState::Pending);
  // Three rows less one: the pending row of generator 3 must stay.
  EXPECT_EQ(2, count("versioned_metadata_items"));
  EXPECT_EQ("none", column(pending.id, "id"));
  VersionedMetadataItem::DestroyAllGeneratorItemsByState(db, 2, ProcessedItemState::Completed);
  EXPECT_EQ(1, count("versioned_metadata_items"));
}

TEST_F(VersionedMetadataItemTest, ListsByStateArePaged)
{
  std::vector<int> all;
  for (int i = 0; i < 35; ++i)
    all.push_back(record(2, ProcessedItemState::Processed).id);
  std::vector<VersionedMetadataItemPtr> page;
  // Offset 20 and limit 10 give the rows at index 20 to 29, in the order they were saved.
  VersionedMetadataItem::FindAllGeneratorItemsByState(db, 2, page, ProcessedItemState::Processed, 20, 10);
  EXPECT_EQ(std::vector<int>(all.begin() + 20, all.begin() + 30), Ids(page));
  // The list starts with one element, so the 35 rows found bring it to 36.
  std::vector<VersionedMetadataItemPtr> whole = {std::make_shared<VersionedMetadataItem>()};
  VersionedMetadataItem::FindAllGeneratorItemsByState(db, 2, whole, ProcessedItemState::Processed, -1, -1);
  EXPECT_EQ(36u, whole.size()); // appended
  std::vector<VersionedMetadataItemPtr> tail;
  // An offset works without a limit: 35 rows less the first 30 leave 5.
  VersionedMetadataItem::FindAllGeneratorItemsByState(db, 2, tail, ProcessedItemState::Processed, 30, -1);
  EXPECT_EQ(5u, tail.size());
}

TEST_F(VersionedMetadataItemTest, FindersByMediaAndDecision)
{
  VersionedMetadataItem a;
  a.metadataItemID = 5;
  a.selectedMediaID = 70;
  a.versionMediaID = 71;
  a.targetTagID = 9;
  a.mediaDecision = PartDecision::DirectPlay;
  a.save(db);
  VersionedMetadataItem b = a;
  // Resetting the id makes save() insert a second row; with the copied id it would address the row
  // of a.
  b.id = -1;
  b.versionMediaID = -1;
  b.mediaDecision = PartDecision::Transcode;
  b.save(db);

  EXPECT_EQ(a.id, VersionedMetadataItem::FindByVersionMediaID(db, 71)->id);
  EXPECT_FALSE(VersionedMetadataItem::FindByVersionMediaID(db, 72));

  std::vector<VersionedMetadataItemPtr> direct;
  VersionedMetadataItem::FindAllByMetadataItemID(db, 5, PartDecision::DirectPlay, direct);
  EXPECT_EQ((std::vector<int>{a.id}), Ids(direct));
  std::vector<VersionedMetadataItemPtr> fromSource;
  VersionedMetadataItem::FindAllBySelectedMediaID(db, 70, fromSource);
  EXPECT_EQ((std::vector<int>{a.id, b.id}), Ids(fromSource));

  // Both rows match item 5 and tag 9, but only a has a version media, so 71 must come from there.
  EXPECT_EQ(71, VersionedMetadataItem::GetVersionMediaID(db, 5, 9));
  run("update versioned_metadata_items set version_media_id=null");
  EXPECT_EQ(-1, VersionedMetadataItem::GetVersionMediaID(db, 5, 9));
  EXPECT_FALSE(VersionedMetadataItem::Find(db, 1, 6));
  // A negative generator id is a caller error and throws, while a valid pair without a row just
  // gives an empty pointer.
  EXPECT_THROW(VersionedMetadataItem::Find(db, -1, 5), std::invalid_argument);
}

TEST_F(VersionedMetadataItemTest, DestroyKeepsTheIdAndASaveAfterwardsReportsTheMissingRow)
{
  VersionedMetadataItem v = record(2, ProcessedItemState::Completed);
  int id = v.id;
  v.destroy(db);
  // The id is kept on purpose of the later save: it still names the deleted row, so save() throws
  // where an id of -1 would have inserted a new one.
  EXPECT_EQ(id, v.id);
  EXPECT_EQ(0, count("versioned_metadata_items"));
  // Deleting a row that is already gone is not an error.
  v.destroy(db);
  EXPECT_THROW(v.save(db), std::runtime_error);
  EXPECT_EQ(0, count("versioned_metadata_items"));
}
