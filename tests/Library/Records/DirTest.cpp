// Folder rows: keys, creation, the root row, removal and the time cache.
#include "Library/Records/Dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <soci/soci.h>

#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;

namespace
{
// Checks Dir, the record over the directories table, against a test database. Rows mostly go in
// through raw SQL, a Dir call then finds, creates, lists or removes them, and plain SQL or a
// second load shows what was stored. The insert helpers learn the new id by asking for the largest
// one straight afterwards, so no other insert may come between the two statements. Parent and time
// arguments are SQL text, not values: null goes in bare, while a time brings its own quotes. Paths
// are quoted by the helper and must not hold a single quote.
class DirTest : public MediaLibraryTest
{
protected:
  int insertDir(int section, const std::string& path, const std::string& parent = "null",
                const std::string& createdAt = "'2020-01-02 03:04:05'")
  {
    run("insert into directories (library_section_id, parent_directory_id, path, created_at) values (" +
        std::to_string(section) + ", " + parent + ", '" + path + "', " + createdAt + ")");
    return std::stoi(value("select max(id) from directories"));
  }
  // A media item of the section location with one part per directory id.
  int insertMedia(int location, const std::vector<int>& dirs)
  {
    // The item sits in section 1 under metadata item 1 whatever section its folders belong to. The
    // tests therefore tie media to folders through the location and the parts' directory ids, not
    // through the section.
    run("insert into media_items (library_section_id, section_location_id, metadata_item_id) values (1, " +
        std::to_string(location) + ", 1)");
    int item = std::stoi(value("select max(id) from media_items"));
    // An id listed twice gives two parts of one item in the same folder, which the map and removal
    // tests use.
    for (int dir : dirs)
      run("insert into media_parts (media_item_id, directory_id, file) values (" + std::to_string(item) + ", " +
          std::to_string(dir) + ", 'f')");
    return item;
  }
  // Reads one column past Dir. The checks rely on "NULL" for an SQL null and on "none" when no row
  // has the id, so a removed row can be told from an empty column.
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from directories where id=" + std::to_string(id));
  }
};
} // namespace

// A parent of -1 means that the look-up ignores the parent column. With any other parent, section,
// path and parent must all match.
TEST_F(DirTest, RootRowIsFoundWhateverItsParentColumnHolds)
{
  // The root is given parent 99, a row that was never made, so a look-up that insisted on a null
  // parent would miss it.
  int root = insertDir(3, "", "99");
  // The next row has the same section and path under parent 12345, so the look-up below must use
  // the parent to pick this one.
  int a1 = insertDir(3, "A", std::to_string(root));
  insertDir(3, "A", "12345");
  insertDir(4, "", "null");

  DirPtr found = Dir::FindByPathAndParent(db, 3, -1, "");
  ASSERT_TRUE(found);
  EXPECT_EQ(root, found->id);
  EXPECT_EQ(99, found->parentDirectoryId);
  found = Dir::FindByPathAndParent(db, 3, root, "A");
  ASSERT_TRUE(found);
  EXPECT_EQ(a1, found->id);
  // A parent that matches no row gives an empty pointer, not an exception, and so does a section
  // without rows.
  EXPECT_FALSE(Dir::FindByPathAndParent(db, 3, root + 1000, "A"));
  EXPECT_FALSE(Dir::FindByPathAndParent(db, 5, -1, ""));
}

// The created flag reports which way the call went: false for a row that was already there, true
// for one it inserted.
TEST_F(DirTest, FindOrCreateReturnsExistingRowsUnchangedAndMakesNewOnes)
{
  int root = insertDir(3, "");
  int gone = insertDir(3, "Gone", std::to_string(root));
  // The row is marked as deleted, yet it must still be found. If it were passed over, a second row
  // with the same section, parent and path would be made.
  run("update directories set deleted_at='2021-01-01 00:00:00' where id=" + std::to_string(gone));

  // Starts as true so that the false expected below can come only from the call having written it.
  bool created = true;
  DirPtr dir = Dir::FindOrCreate(db, 3, "Gone", created, root);
  ASSERT_TRUE(dir);
  EXPECT_FALSE(created);
  EXPECT_EQ(gone, dir->id);
  EXPECT_FALSE(Database::TmIsNull(dir->deletedAt)); // the walk clears the mark, not this

  time_t before = time(nullptr);
  dir = Dir::FindOrCreate(db, 3, "New", created, root);
  ASSERT_TRUE(dir);
  EXPECT_TRUE(created);
  EXPECT_GT(dir->id, 0);
  EXPECT_EQ(root, dir->parentDirectoryId);
  // The one-second margin lets the test hold up when the stored whole second lies just behind the
  // clock read above.
  EXPECT_GE(Database::ToTime(dir->createdAt), before - 1);
  EXPECT_TRUE(Database::TmIsNull(dir->updatedAt));
  EXPECT_TRUE(Database::TmIsNull(dir->deletedAt));
  // A time that was never set must be stored as an SQL null, not as some formatted zero date.
  EXPECT_EQ("NULL", column(dir->id, "updated_at"));

  DirPtr root2 = Dir::FindOrCreate(db, 7, "", created, -1);
  EXPECT_TRUE(created);
  // In memory -1 stands for no parent, while the column holds null. Reloading the row turns the
  // null back into -1.
  EXPECT_EQ(-1, root2->parentDirectoryId);
  EXPECT_EQ("NULL", column(root2->id, "parent_directory_id"));
  DirPtr reloaded = Dir::Find(db, root2->id);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(-1, reloaded->parentDirectoryId);
  EXPECT_TRUE(Database::TmIsNull(reloaded->updatedAt));
  // The creation time in the returned object must equal the stored one, so a caller need not
  // reload the row after creating it.
  EXPECT_EQ(Database::ToTime(root2->createdAt), Database::ToTime(reloaded->createdAt));
}

// Each path is created from the top down, and every level stores the full path from the root, not
// just its last name. Levels that exist already are reused.
TEST_F(DirTest, FindOrCreateRecursivelyMakesEveryMissingLevel)
{
  DirPtr root = Dir::FindOrCreateRecursively(db, 3, "");
  ASSERT_TRUE(root);
  EXPECT_EQ("", root->path);
  // The second call must return the same row, since a second root would split the tree.
  EXPECT_EQ(root->id, Dir::FindOrCreateRecursively(db, 3, "")->id);

  DirPtr ab = Dir::FindOrCreateRecursively(db, 3, "A/B");
  ASSERT_TRUE(ab);
  EXPECT_EQ("A/B", ab->path);
  EXPECT_EQ("B", ab->leaf());
  // Following the parent id from A/B leads to A, and from there to the root, so the missing level
  // A was made and linked as well.
  DirPtr a = Dir::Find(db, ab->parentDirectoryId);
  ASSERT_TRUE(a);
  EXPECT_EQ("A", a->path);
  EXPECT_EQ(root->id, a->parentDirectoryId);
  EXPECT_EQ(ab->id, Dir::FindOrCreateRecursively(db, 3, "A/B")->id);

  // Adjacent separators give a level of their own whose path ends in "/".
  DirPtr doubled = Dir::FindOrCreateRecursively(db, 3, "A//C");
  // The path is cut at its last separator: A//C leaves A/ as its parent, and cutting A/ in turn
  // leaves A, which was made earlier.
  EXPECT_EQ("A//C", doubled->path);
  DirPtr middle = Dir::Find(db, doubled->parentDirectoryId);
  EXPECT_EQ("A/", middle->path);
  EXPECT_EQ(a->id, middle->parentDirectoryId);
  // The five rows are the root, A, A/B, A/ and A//C. A higher number would mean that a repeated
  // call had duplicated a level.
  EXPECT_EQ(5, count("directories"));
}

TEST_F(DirTest, ListsBuildAndMapsReadOnlyTheirRows)
{
  int root = insertDir(3, "");
  int a = insertDir(3, "A", std::to_string(root));
  int b = insertDir(3, "B", std::to_string(root));
  int other = insertDir(4, "");
  run("update directories set deleted_at='2021-01-01 00:00:00' where id=" + std::to_string(b));

  // The list starts with an entry that is not in the database, to show that FindAllChildren
  // appends to what the caller passes: one kept entry and two children make three.
  std::vector<DirPtr> dirs{std::make_shared<Dir>(9, "kept")};
  Dir::FindAllChildren(db, root, dirs);
  ASSERT_EQ(3u, dirs.size());
  EXPECT_EQ("kept", dirs[0]->path);
  // B is marked as deleted and still counts as a child, so callers that want live folders have to
  // filter for themselves.
  EXPECT_EQ(2u, Dir::FindChildren(db, root).size());

  EXPECT_EQ(3u, Dir::FindAllInSection(db, 3, "").size());
  // The last argument is a piece of SQL that narrows the section's rows further.
  auto roots = Dir::FindAllInSection(db, 3, "parent_directory_id is null");
  ASSERT_EQ(1u, roots.size());
  EXPECT_EQ(root, roots[0]->id);
  auto deleted = Dir::FindAllInSection(db, 3, "deleted_at is not null");
  ASSERT_EQ(1u, deleted.size());
  EXPECT_EQ(b, deleted[0]->id);

  // Each row of the section starts out as true, the deleted one included, while the row of section
  // 4 stays out.
  EXPECT_EQ((std::map<int, bool>{{root, true}, {a, true}, {b, true}}), Dir::BuildSectionMap(db, 3));
  insertMedia(5, {a, a});
  insertMedia(6, {b});
  // The location map is keyed by the folders of the location's parts. Two parts in A give one
  // entry, the root is absent because no part lies in it, and B belongs to location 6.
  EXPECT_EQ((std::map<int, bool>{{a, true}}), Dir::BuildLocationMap(db, 5));
  EXPECT_TRUE(Dir::BuildLocationMap(db, 7).empty());
  (void)other;
}

// The creation time is mandatory on load, unlike the update and deletion times, which may be null.
TEST_F(DirTest, RowWithoutCreationTimeCannotBeLoaded)
{
  int id = insertDir(3, "X", "null", "null");
  EXPECT_THROW(Dir::Find(db, id), std::exception);
}

// The look-ups read their row off SQLite's statement; a load through SOCI's
// row object is what they must give, times and NULLs included, and of several
// rows only the first.
TEST_F(DirTest, AFolderFoundDirectlyIsTheFolderASociLoadGives)
{
  // In Central European time 02:30 did not exist on this date, as the clocks went from 02:00 to
  // 03:00. The 02:30 on 2019-10-27 below came twice. Both ways of loading must resolve such times
  // alike.
  const int root = insertDir(3, "", "null", "'2020-03-29 02:30:00'");
  const int a = insertDir(3, "A", std::to_string(root), "'1999-12-31 23:59:59'");
  run("update directories set updated_at='2019-10-27 02:30:00', deleted_at='2021-01-01 00:00:00' where id=" +
      std::to_string(a));
  // The twin shares section and path with A and differs in its parent, so a look-up without a
  // parent matches two rows and must settle on the same one as SOCI.
  const int twin = insertDir(3, "A", "77", "'2001-02-03 04:05:06'");
  run("update directories set updated_at='0000-00-00 00:00:00' where id=" + std::to_string(twin));
  insertDir(4, "A", "null");

  const std::string select =
    "select directories.id as 'directories_id', directories.library_section_id as 'directories_library_section_id', "
    "directories.parent_directory_id as 'directories_parent_directory_id', directories.path as 'directories_path', "
    "directories.created_at as 'directories_created_at', directories.updated_at as 'directories_updated_at', "
    "directories.deleted_at as 'directories_deleted_at' from directories";
  // Puts all the compared fields into one string, so one comparison covers the whole row and a
  // failure prints both versions.
  auto text = [](const DirPtr& dir) {
    // A missing row gets a text of its own, so cases that find nothing are compared in the same
    // way as those that find a row.
    if (!dir)
      return std::string("none");
    auto time = zarn_test::DescribeLoadedTime;
    return std::to_string(dir->id) + " " + std::to_string(dir->librarySectionId) + " " +
           std::to_string(dir->parentDirectoryId) + " '" + dir->path + "' " + time(dir->createdAt) + " " +
           time(dir->updatedAt) + " " + time(dir->deletedAt);
  };
  auto throughSoci = [&](int section, int parent, const std::string& path) {
    Dir dir;
    // The parent condition is left out for -1, to match the rule of FindByPathAndParent.
    if (parent == -1)
      *db.get() << select + " where library_section_id=? and path=? order by path", soci::use(section),
        soci::use(path), soci::into(dir);
    else
      *db.get() << select + " where library_section_id=? and path=? and parent_directory_id=? order by path",
        soci::use(section), soci::use(path), soci::use(parent), soci::into(dir);
    // An id above zero tells that a row was fetched, since the Dir was fresh before the query.
    return dir.id > 0 ? std::make_shared<Dir>(dir) : DirPtr();
  };

  // Parent 77 selects the twin and the root's id selects A, while -1 leaves both as candidates.
  // Parent 78 and section 5 match nothing and must give "none" on both sides.
  const struct
  {
    int section;
    int parent;
    std::string path;
  } cases[] = {{3, -1, ""}, {3, -1, "A"}, {3, root, "A"}, {3, 77, "A"}, {4, -1, "A"}, {3, 78, "A"}, {5, -1, "A"}};
  for (const auto& c : cases)
    EXPECT_EQ(text(throughSoci(c.section, c.parent, c.path)), text(Dir::FindByPathAndParent(db, c.section, c.parent,
                                                                                               c.path)))
      << c.section << " " << c.parent << " '" << c.path << "'";
  // The id 9999 has no row, which covers the empty result of Find.
  for (int id : {root, a, twin, 9999})
  {
    // A new Dir for each id keeps the values of the previous row from passing for a result when
    // nothing is found.
    Dir dir;
    *db.get() << select + " where id=:id", soci::use(id), soci::into(dir);
    EXPECT_EQ(text(dir.id > 0 ? std::make_shared<Dir>(dir) : DirPtr()), text(Dir::Find(db, id))) << id;
  }
}

TEST_F(DirTest, TimesAndMarks)
{
  int a = insertDir(3, "A");
  int b = insertDir(3, "B");
  int c = insertDir(4, "C");
  // There is no condition here, so all three folders get a time and the flush below has something
  // to clear in both sections.
  run("update directories set updated_at='2020-05-05 05:05:05'");

  // A soft removal sets the deletion time and leaves the row in place.
  Dir::DestroySoftly(db, a);
  EXPECT_NE("NULL", column(a, "deleted_at"));
  EXPECT_EQ("NULL", column(b, "deleted_at"));

  // Flushing sets the update time to null for the whole section, marked folders included. C lies
  // in section 4 and keeps its time.
  Dir::FlushTimeCache(db, 3);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Flushing directory modification time cache."));
  EXPECT_EQ("NULL", column(a, "updated_at"));
  EXPECT_EQ("NULL", column(b, "updated_at"));
  EXPECT_EQ("2020-05-05 05:05:05", column(c, "updated_at"));

  DirPtr dir = Dir::Find(db, b);
  tm when = Database::ToTm(1600000000);
  // The saved time must come back as the same second, so the conversion to text and back may not
  // shift it by a zone offset.
  dir->updatedAt = when;
  dir->save(db);
  EXPECT_EQ(1600000000, Database::ToTime(Dir::Find(db, b)->updatedAt));
}

// Destroy does not descend: a child folder and its media survive even though the child's parent
// row is gone. A caller that wants the whole tree removed must destroy each folder.
TEST_F(DirTest, DestroyRemovesTheFoldersMediaAndOnlyItsOwnRow)
{
  int root = insertDir(3, "");
  int a = insertDir(3, "A", std::to_string(root));
  int child = insertDir(3, "A/B", std::to_string(a));
  // Both parts lie in the folder, so the same item is reached twice but must be removed without an
  // error.
  int twoParts = insertMedia(5, {a, a});
  int inChild = insertMedia(5, {child});

  Dir::Destroy(db, a);
  EXPECT_EQ("0", value("select count(*) from media_items where id=" + std::to_string(twoParts)));
  EXPECT_EQ("1", value("select count(*) from media_items where id=" + std::to_string(inChild)));
  EXPECT_EQ("1", value("select count(*) from media_parts where media_item_id=" + std::to_string(inChild)));
  EXPECT_EQ("none", column(a, "id"));
  EXPECT_EQ(std::to_string(child), column(child, "id"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Deleting directory [A] (" + std::to_string(a) + ")"));
}

TEST_F(DirTest, FailedDestroyKeepsTheRowAndItsMedia)
{
  int a = insertDir(3, "A");
  int media = insertMedia(5, {a});
  // The trigger makes the database refuse to delete a media item, so the removal fails partway.
  run("create trigger fail_removal before delete on media_items begin select raise(abort, 'disk on fire'); end");
  EXPECT_THROW(Dir::Destroy(db, a), std::exception);
  EXPECT_EQ(std::to_string(a), column(a, "id"));
  // The part is still there as well, so a failed removal leaves folder, item and part together,
  // whichever was to go first.
  EXPECT_EQ("1", value("select count(*) from media_parts where media_item_id=" + std::to_string(media)));
  // The transaction must be closed when the exception reaches the caller, or later statements
  // would run inside it.
  EXPECT_FALSE(Database::IsInsideTransaction());
}

TEST_F(DirTest, DestroyRemovesTheFolderMediaForGood)
{
  int a = insertDir(3, "A");
  int media = insertMedia(5, {a, a});
  Dir::Destroy(db, a);
  EXPECT_EQ("none", column(a, "id"));
  EXPECT_EQ("0", value("select count(*) from media_items where id=" + std::to_string(media)));
  // Parts are counted apart from their item, since parts left behind would point to an item that
  // no longer exists.
  EXPECT_EQ("0", value("select count(*) from media_parts where media_item_id=" + std::to_string(media)));
}

TEST_F(DirTest, SerialisesItsFolderKey)
{
  Dir dir(3, "A/B");
  // The id is set by hand and no database is used. The key is built from the record's fields:
  // section 3 and id 7 give /library/sections/3/folder?parent=7.
  dir.id = 7;
  dir.label = "B";
  std::string xml = dir.toString(SERIALIZATION_XML);
  EXPECT_NE(std::string::npos, xml.find("<Directory")) << xml;
  EXPECT_NE(std::string::npos, xml.find("key=\"/library/sections/3/folder?parent=7\"")) << xml;
  EXPECT_NE(std::string::npos, xml.find("title=\"B\"")) << xml;
  // A key set as an attribute takes the place of the built one, so the folder form must vanish
  // from the output.
  dir.setAttribute("key", std::string("stored"));
  xml = dir.toString(SERIALIZATION_XML);
  EXPECT_EQ(std::string::npos, xml.find("folder?parent")) << xml;
}
