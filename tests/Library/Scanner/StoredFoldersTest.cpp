// The section's folders and parts read once for a walk: every answer is the
// one the per-folder queries give, and none is given once the library was
// written to.
#include "Library/Scanner/StoredFolders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <soci/soci.h>

#include "Library/Media/MediaItem.h"
#include "Library/Records/Dir.h"
#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;

namespace
{
class StoredFoldersTest : public MediaLibraryTest
{
protected:
  StoredFoldersTest()
  {
    // Section 1: the root, A twice under two parents, A/x, and B; section 2
    // has a folder A of its own.
    run("insert into directories (id, library_section_id, parent_directory_id, path, created_at, updated_at, "
        "deleted_at) values "
        "(1, 1, null, '', '2020-01-01 00:00:00', null, null), "
        "(7, 1, 1, 'A', '2020-01-02 00:00:00', '2021-05-06 07:08:09', null), "
        "(3, 1, 9, 'A', '2020-01-03 00:00:00', null, '2022-01-01 00:00:00'), "
        "(4, 1, 7, 'A/x', '2020-01-04 00:00:00', null, null), "
        "(5, 1, 1, 'B', '2020-01-05 00:00:00', null, null), "
        "(6, 2, null, 'A', '2020-01-06 00:00:00', null, null)");
    run("insert into media_items (id, library_section_id, section_location_id, metadata_item_id) values "
        "(10, 1, 1, 1), (11, 1, 2, 1), (12, 1, null, 1), (13, 2, 3, 1)");
    // Folder A (7): a part twice over (one distinct row), a part without
    // size or time, a deleted one, one without file, parts of three
    // locations, a part filed under another folder's path and one whose
    // media item is gone; A/x (4) has times at both ends of the range, a
    // size past 32 bits, an empty name and a part stored again with its time
    // written another way (two distinct rows that read the same); the root
    // (1) has a file without a folder before one with; B (5) has none;
    // section 2's folder has one.
    run("insert into media_parts (id, media_item_id, directory_id, file, size, updated_at, deleted_at) values "
        "(20, 10, 7, '/m/A/1.mkv', 100, '2021-07-15 14:00:00', null), "
        "(21, 11, 7, '/m/A/1.mkv', 100, '2021-07-15 14:00:00', null), "
        "(22, 10, 7, '/m/A/2.mkv', null, null, null), "
        "(23, 12, 7, '/m/A/3.mkv', 5, '2021-01-15 12:00:00', '2022-02-02 00:00:00'), "
        "(24, 10, 7, null, 7, '2021-01-15 12:00:00', '0000-00-00 00:00:00'), "
        "(25, 10, 4, '/m/A/x/1.mkv', 9, '2021-01-15 12:00:00', null), "
        "(27, 10, 4, '/m/A/x/2.mkv', 0, '1899-12-31 23:59:59', null), "
        "(28, 10, 4, '/m/A/x/3 with a long name past the short-string size.mkv', 4294967296, "
        "'2199-12-31 23:59:59', null), "
        "(29, 10, 4, '', 1, '1900-01-01 00:00:00', null), "
        "(30, 11, 4, '/m/A/x/1.mkv', 9, '2021-01-15 12:00:00.000', null), "
        "(31, 10, 7, '/m/B/4.mkv', 3, '2021-01-15 12:00:00', null), "
        "(32, 99, 7, '/m/A/5.mkv', 3, '2021-01-15 12:00:00', null), "
        "(33, 10, 1, 'bare.mkv', 3, '2021-01-15 12:00:00', null), "
        "(34, 11, 1, '/m/top.mkv', 3, '2021-01-15 12:00:00', null), "
        "(26, 13, 6, '/n/A/1.mkv', 9, '2021-01-15 12:00:00', null)");
  }

  struct Row
  {
    std::string file;
    bool hasSize;
    long long size;
    bool hasUpdatedAt;
    std::string updatedAt;
    bool deleted;
    bool operator==(const Row& o) const
    {
      return file == o.file && hasSize == o.hasSize && size == o.size && hasUpdatedAt == o.hasUpdatedAt &&
             updatedAt == o.updatedAt && deleted == o.deleted;
    }
  };

  static Row ToRow(const StoredFolders::Part& part)
  {
    return Row{part.file,         part.hasSize,
               part.size,         part.hasUpdatedAt,
               part.hasUpdatedAt ? Database::TimeString(part.updatedAt) : std::string(),
               part.deleted};
  }

  // The skip test's own query of one folder.
  std::vector<Row> queried(int directoryId)
  {
    std::vector<Row> rows;
    std::string file;
    long long size = 0;
    std::tm updatedAt = Database::NullTm();
    std::tm deletedAt = Database::NullTm();
    soci::indicator fileInd, sizeInd, updatedInd, deletedInd;
    soci::statement st =
      (db.get()->prepare << "SELECT distinct(file),size,updated_at,deleted_at FROM media_parts where directory_id=?",
       soci::use(directoryId), soci::into(file, fileInd), soci::into(size, sizeInd),
       soci::into(updatedAt, updatedInd), soci::into(deletedAt, deletedInd));
    st.execute();
    while (st.fetch())
      rows.push_back(Row{fileInd == soci::i_null ? std::string() : file, sizeInd != soci::i_null,
                         sizeInd != soci::i_null ? size : 0, updatedInd != soci::i_null,
                         updatedInd != soci::i_null ? Database::TimeString(updatedAt) : std::string(),
                         deletedInd != soci::i_null && !Database::TmIsNull(deletedAt)});
    return rows;
  }

  StoredFolders stored;
};
} // namespace

TEST_F(StoredFoldersTest, FolderRowsAreTheOnesTheDatabaseFinds)
{
  stored.load(db, 1);
  ASSERT_TRUE(stored.current());
  EXPECT_EQ(5u, stored.folderCount());

  const std::tuple<const char*, int> cases[] = {
    {"", -1}, {"", 1}, {"A", -1}, {"A", 1}, {"A", 9}, {"A", 4}, {"A/x", 7}, {"A/x", -1}, {"B", 1}, {"C", -1},
  };
  for (const auto& c : cases)
  {
    DirPtr expected = Dir::FindByPathAndParent(db, 1, std::get<1>(c), std::get<0>(c));
    DirPtr found = stored.findFolder(std::get<0>(c), std::get<1>(c));
    ASSERT_EQ(bool(expected), bool(found)) << std::get<0>(c) << " " << std::get<1>(c);
    if (!expected)
      continue;
    EXPECT_EQ(expected->id, found->id);
    EXPECT_EQ(expected->parentDirectoryId, found->parentDirectoryId);
    EXPECT_EQ(expected->librarySectionId, found->librarySectionId);
    EXPECT_EQ(expected->path, found->path);
    EXPECT_EQ(Database::TimeString(expected->createdAt), Database::TimeString(found->createdAt));
    EXPECT_EQ(Database::TimeString(expected->updatedAt), Database::TimeString(found->updatedAt));
    EXPECT_EQ(Database::TimeString(expected->deletedAt), Database::TimeString(found->deletedAt));
  }
  // A new record each time: the caller may change it.
  EXPECT_NE(stored.findFolder("B", 1), stored.findFolder("B", 1));
}

TEST_F(StoredFoldersTest, PartsAndMediaItemsAreThePerFolderAnswers)
{
  stored.load(db, 1);
  for (int directoryId : {1, 7, 3, 4, 5})
  {
    std::vector<StoredFolders::Part> parts;
    ASSERT_TRUE(stored.parts(directoryId, parts)) << directoryId;
    std::vector<Row> rows;
    for (const auto& part : parts)
      rows.push_back(ToRow(part));
    EXPECT_EQ(queried(directoryId), rows) << directoryId;

    for (int location : {1, 2, 3})
    {
      std::vector<int> expected;
      MediaItem::FindAllByDirectoryAndSectionLocation(db, expected, directoryId, location);
      std::vector<int> ids;
      ASSERT_TRUE(stored.mediaItems(directoryId, location, ids));
      std::sort(expected.begin(), expected.end());
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(expected, ids) << directoryId << " " << location;
    }
  }
  std::vector<StoredFolders::Part> parts;
  ASSERT_TRUE(stored.parts(7, parts));
  EXPECT_EQ(6u, parts.size());
  std::vector<int> ids;
  ASSERT_TRUE(stored.mediaItems(7, 1, ids));
  EXPECT_EQ((std::vector<int>{10, 10, 10, 10}), ids);

  // Another section's folder, or one made after the load, is not known here.
  EXPECT_FALSE(stored.parts(6, parts));
  EXPECT_FALSE(stored.mediaItems(6, 3, ids));
  EXPECT_FALSE(stored.parts(99, parts));
}

TEST_F(StoredFoldersTest, NothingIsAnsweredOnceTheLibraryWasWrittenTo)
{
  std::vector<StoredFolders::Part> parts;
  stored.load(db, 1);
  ASSERT_TRUE(stored.findFolder("B", 1));
  run("update media_parts set size=101 where id=20");
  EXPECT_FALSE(stored.current());
  EXPECT_FALSE(stored.findFolder("B", 1));
  EXPECT_FALSE(stored.parts(7, parts));
  std::vector<int> ids;
  EXPECT_FALSE(stored.mediaItems(7, 1, ids));

  // A write inside a transaction counts before its commit.
  stored.load(db, 1);
  ASSERT_TRUE(stored.current());
  db.runTransaction(__FILE__, __LINE__, [&] {
    run("insert into directories (library_section_id, parent_directory_id, path, created_at) values "
        "(1, 1, 'C', '2020-01-01 00:00:00')");
    EXPECT_FALSE(stored.current());
  });

  stored.load(db, 1);
  stored.clear();
  EXPECT_FALSE(stored.current());
  EXPECT_FALSE(stored.parts(7, parts));
}
