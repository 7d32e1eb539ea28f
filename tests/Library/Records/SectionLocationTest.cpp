// Root folders of sections: stored form, finders, the folder-time flush and removal.
#include "Library/Records/SectionLocation.h"

#include <gtest/gtest.h>

#include "Library/Records/Dir.h"
#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;

namespace
{
// Fixture for root folders stored in the database. Tests save locations through the record class,
// then look at the raw columns as well as the loaded objects, since the stored form differs from
// the fields. Directory rows with known times serve as the marker for the folder-time flush, which
// sets their update time to null.
class SectionLocationTest : public MediaLibraryTest
{
protected:
  // Gives the text "NULL" for a null column and "none" when the location has no row.
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from section_locations where id=" + std::to_string(id));
  }
  // Returns the object that was saved, with the id the insert gave it, so tests can go on to
  // change it and save again.
  SectionLocationPtr saved(int section, const std::string& root, bool available = true)
  {
    auto location = std::make_shared<SectionLocation>();
    location->librarySectionId = section;
    location->rootPath = root;
    location->available = available;
    location->save(db);
    return location;
  }
  // The update time must not be null here, or a flushed folder would look the same as an untouched
  // one.
  void insertDirWithTime(int section, const std::string& path)
  {
    run("insert into directories (library_section_id, path, created_at, updated_at) values (" +
        std::to_string(section) + ", '" + path + "', '2020-01-01 00:00:00', '2020-02-02 00:00:00')");
  }
};
} // namespace

TEST_F(SectionLocationTest, AvailabilityAndTimesAsStored)
{
  SectionLocationPtr on = saved(5, "/media/on");
  SectionLocationPtr off = saved(5, "/media/off", false);
  EXPECT_EQ("1", column(on->id, "available"));
  // Unavailable is stored as NULL and not as 0, so a query for such locations has to test for
  // null.
  EXPECT_EQ("NULL", column(off->id, "available"));
  EXPECT_NE("NULL", column(on->id, "scanned_at")); // a null time is still written as a time

  SectionLocationPtr loaded = SectionLocation::Find(db, off->id);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->available);
  // Whatever is written for the null time must read back as the null time.
  EXPECT_TRUE(Database::TmIsNull(loaded->scannedAt));
  EXPECT_EQ("/media/off", loaded->rootPath);
  EXPECT_EQ(5, loaded->librarySectionId);
  EXPECT_EQ(Database::ToTime(off->createdAt), Database::ToTime(loaded->createdAt));
  EXPECT_TRUE(SectionLocation::Find(db, on->id)->available);

  loaded->available = true;
  loaded->scannedAt = Database::ToTm(1600000000);
  loaded->save(db);
  // Saving a loaded location updates its row and keeps its id.
  EXPECT_EQ(off->id, loaded->id);
  EXPECT_EQ("1", column(off->id, "available"));
  EXPECT_EQ(1600000000, Database::ToTime(SectionLocation::Find(db, off->id)->scannedAt));
}

TEST_F(SectionLocationTest, FindersGiveNothingForUnknownIdsAndOldestFirst)
{
  // Zero, negative and unknown ids all give an empty pointer and no exception.
  EXPECT_FALSE(SectionLocation::Find(db, 0));
  EXPECT_FALSE(SectionLocation::Find(db, -4));
  EXPECT_FALSE(SectionLocation::Find(db, 42));
  EXPECT_TRUE(SectionLocation::FindAllBySection(db, 5).empty());

  SectionLocationPtr first = saved(5, "/a");
  SectionLocationPtr second = saved(5, "/b");
  saved(6, "/c");
  // Moves the second location's creation back to 2001. Creation order is now the reverse of id
  // order, which shows that the list is sorted by time and not by id.
  run("update section_locations set created_at='2001-01-01 00:00:00' where id=" + std::to_string(second->id));
  auto all = SectionLocation::FindAllBySection(db, 5);
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ("/b", all[0]->rootPath);
  EXPECT_EQ("/a", all[1]->rootPath);
  (void)first;
}

TEST_F(SectionLocationTest, OnlyANewLocationFlushesTheSectionsFolderTimes)
{
  insertDirWithTime(5, "A");
  insertDirWithTime(6, "B");
  SectionLocationPtr location = saved(5, "/a");
  // The flush reaches the folders of section 5 and leaves those of section 6 alone.
  EXPECT_EQ("NULL", value("select updated_at from directories where path='A'"));
  EXPECT_EQ("2020-02-02 00:00:00", value("select updated_at from directories where path='B'"));

  // Added after the flush, so its time would be lost if the second save, an update, flushed again.
  insertDirWithTime(5, "C");
  location->rootPath = "/moved";
  location->save(db);
  EXPECT_EQ("2020-02-02 00:00:00", value("select updated_at from directories where path='C'"));
}

TEST_F(SectionLocationTest, DestroyRetiresTheLocationsMediaInOneTransaction)
{
  SectionLocationPtr location = saved(5, "/a");
  SectionLocationPtr other = saved(5, "/b");
  insertDirWithTime(5, "A");
  // The three media get ids 1, 2 and 3; 1 and 3 belong to the location to be removed, 2 to the
  // other one.
  run("insert into media_items (library_section_id, section_location_id) values (5, " +
      std::to_string(location->id) + "), (5, " + std::to_string(other->id) + "), (5, " +
      std::to_string(location->id) + ")");
  // In SQL || joins texts, so the files are /a/1, /a/2 and /a/3. Item 2 lies under /a/ too, yet it
  // must survive: the location id decides, not the path.
  run("insert into media_parts (media_item_id, file) select id, '/a/' || id from media_items");
  // Retired media keep their rows and only get a deletion time. The inner query sorts the ids so
  // that the joined text is predictable.
  const std::string retired =
    "select group_concat(id) from (select id from media_items where deleted_at is not null order by id)";

  SectionLocation::Destroy(db, location->id);
  EXPECT_EQ("1,3", value(retired));
  EXPECT_EQ("none", column(location->id, "id"));
  EXPECT_EQ("NULL", value("select updated_at from directories where path='A'"));
  // The folder's row stays; only its update time is cleared.
  EXPECT_EQ(1, count("directories"));

  // A failure leaves everything as it was.
  insertDirWithTime(5, "B");
  run("insert into media_items (library_section_id, section_location_id) values (5, " + std::to_string(other->id) +
      ")");
  run("insert into media_parts (media_item_id, file) values ((select max(id) from media_items), '/b/4')");
  // Makes any update of the deletion time fail, so that Destroy breaks off while retiring the
  // media.
  run("create trigger fail_retire before update of deleted_at on media_items begin select raise(abort, 'no'); end");
  EXPECT_THROW(SectionLocation::Destroy(db, other->id), std::exception);
  // The location, the folder time and the list of retired media are all as before, so the steps
  // stand or fall together.
  EXPECT_EQ(std::to_string(other->id), column(other->id, "id"));
  EXPECT_EQ("2020-02-02 00:00:00", value("select updated_at from directories where path='B'"));
  EXPECT_EQ("1,3", value(retired));
}

TEST_F(SectionLocationTest, DestroyOfAMissingLocationChangesNothing)
{
  insertDirWithTime(5, "A");
  // The media item names location 77, for which there is no row. Without a location Destroy must
  // leave both this item and the section's folder times alone.
  run("insert into media_items (library_section_id, section_location_id) values (5, 77)");
  run("insert into media_parts (media_item_id, file) values ((select max(id) from media_items), '/c/1')");
  SectionLocation::Destroy(db, 77);
  EXPECT_EQ("NULL", value("select deleted_at from media_items"));
  EXPECT_EQ("2020-02-02 00:00:00", value("select updated_at from directories where path='A'"));
}

TEST_F(SectionLocationTest, SerialisesAsOneLocationElement)
{
  SectionLocation location;
  location.id = 4;
  // The ampersand checks escaping: it has to appear as &amp; in the attribute.
  location.rootPath = "/media/a & b";
  std::string xml = location.toString(SERIALIZATION_XML);
  // Looks for pieces of the text, so the order of the attributes is left open.
  EXPECT_NE(std::string::npos, xml.find("<Location")) << xml;
  EXPECT_NE(std::string::npos, xml.find("id=\"4\"")) << xml;
  EXPECT_NE(std::string::npos, xml.find("path=\"/media/a &amp; b\"")) << xml;
}
