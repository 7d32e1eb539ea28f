// Section permissions against the real template database: insert then
// update of one row, and the NULL rules of every field as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Records/LibrarySectionPermission.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Checks that a section permission survives a trip through its table. Each test fills a record and
// saves it, then loads the row by id into a fresh record, so no value can linger from the one that
// was saved. The first test follows one row through insert and update, and the second runs a table
// of field values to pin down which are stored as null.
class LibrarySectionPermissionTest : public zarn_test::MediaLibraryTest
{
protected:
  LibrarySectionPermission load(int id)
  {
    LibrarySectionPermission p;
    *db.get() << "select id as library_section_permissions_id, library_section_id as "
                 "library_section_permissions_library_section_id, account_id as "
                 "library_section_permissions_account_id, permission as library_section_permissions_permission "
                 "from library_section_permissions where id=?",
      soci::into(p), soci::use(id);
    return p;
  }
};

TEST_F(LibrarySectionPermissionTest, SaveInsertsThenUpdatesOneRow)
{
  LibrarySectionPermission p;
  // An id of zero marks a record without a row, so the first save inserts and fills in the new id.
  p.id = 0;
  p.librarySectionId = 3;
  p.accountId = 4;
  p.permission = 5;
  p.save(db);
  ASSERT_GT(p.id, 0);
  // The id is kept because the second save must reuse it: the count of one below shows that no
  // further row was inserted.
  const int id = p.id;
  p.permission = 6;
  p.save(db);
  EXPECT_EQ(id, p.id);
  EXPECT_EQ(1, count("library_section_permissions"));
  LibrarySectionPermission loaded = load(id);
  EXPECT_EQ(3, loaded.librarySectionId);
  EXPECT_EQ(4, loaded.accountId);
  EXPECT_EQ(6, loaded.permission);
}

TEST_F(LibrarySectionPermissionTest, FieldsOfZeroOrLessAreStoredAsNullAndReadAsMinusOne)
{
  struct Case
  {
    int section, account, permission;
    std::string stored;
    int readSection, readAccount, readPermission;
  };
  // In the third case section 0 and permission -4 are both stored as null and both read back as
  // -1, while account 2 is kept. Zero therefore does not survive a round trip.
  const std::vector<Case> cases = {
    {1, 2, 3, "1|2|3", 1, 2, 3},
    {1, 2, 0, "1|2|N", 1, 2, -1},
    {0, 2, -4, "N|2|N", -1, 2, -1},
    {1, -1, 7, "1|N|7", 1, -1, 7},
  };
  for (const Case& c : cases)
  {
    LibrarySectionPermission p;
    p.librarySectionId = c.section;
    p.accountId = c.account;
    p.permission = c.permission;
    p.save(db);
    const std::string where = " from library_section_permissions where id=" + std::to_string(p.id);
    // In SQL, joining text with a null gives null for the whole string, so each column is replaced
    // by 'N' first.
    EXPECT_EQ(c.stored, value("select coalesce(library_section_id, 'N') || '|' || coalesce(account_id, 'N') || "
                              "'|' || coalesce(permission, 'N')" +
                              where))
      << c.stored;
    LibrarySectionPermission loaded = load(p.id);
    EXPECT_EQ(p.id, loaded.id);
    EXPECT_EQ(c.readSection, loaded.librarySectionId) << c.stored;
    EXPECT_EQ(c.readAccount, loaded.accountId) << c.stored;
    EXPECT_EQ(c.readPermission, loaded.permission) << c.stored;
  }
}
} // namespace
