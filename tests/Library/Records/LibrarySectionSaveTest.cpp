// Saving sections: change stamps from the stand-in server, uuids, and what a
// save without a server leaves.
#include "Library/Records/LibrarySection.h"

#include <gtest/gtest.h>

#include <soci/soci.h>

#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"

using zarn_test::MediaLibraryTest;
using zarn_test::StandInServer;

namespace
{
class Recorder : public ListObserver<LibrarySection>
{
public:
  void onAdd(const LibrarySectionPtr& s) override { events.push_back("add " + s->uuid); }
  void onRemove(const LibrarySectionPtr& s) override { events.push_back("remove " + s->uuid); }
  void onUpdate(const LibrarySectionPtr& s) override { events.push_back("update " + s->uuid); }
  std::vector<std::string> events;
};

class LibrarySectionSaveTest : public MediaLibraryTest
{
protected:
  // The observer list is static and outlives the test, so the destructor has to take the recorder
  // out again or it would stay registered during later tests.
  LibrarySectionSaveTest() { LibrarySection::g_observers.registerObserver(observer); }
  ~LibrarySectionSaveTest() override { LibrarySection::g_observers.deregisterObserver(observer); }
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from library_sections where id=" + std::to_string(id));
  }
  // Member initialisers run before the constructor's body, so the recorder exists by the time it
  // is registered.
  std::shared_ptr<Recorder> observer = std::make_shared<Recorder>();
};
} // namespace

TEST_F(LibrarySectionSaveTest, WithoutTheServerNothingIsWrittenOrChanged)
{
  auto section = std::make_shared<LibrarySection>("Films");
  section->sectionType = 1;
  section->uuid = "before";
  try
  {
    section->save(db);
    FAIL() << "saved without a server";
  }
  catch (const std::exception& e)
  {
    EXPECT_STREQ("Unable to allocate a changestamp from the server", e.what());
  }
  // The section is as the caller left it: no id, no creation time and its old uuid. The same
  // object can thus be saved again once a server is there.
  EXPECT_EQ(-1, section->id);
  EXPECT_EQ("before", section->uuid);
  EXPECT_TRUE(Database::TmIsNull(section->createdAt));
  EXPECT_EQ(0, count("library_sections"));
  EXPECT_TRUE(observer->events.empty());
}

TEST_F(LibrarySectionSaveTest, FirstSaveStampsAndLaterSavesKeepTheUuid)
{
  // Must be alive for each save below, as every save asks it for a stamp.
  StandInServer server;
  auto section = std::make_shared<LibrarySection>("Films");
  section->sectionType = 1;
  section->uuid = "given-by-caller";
  section->agent = LibrarySection::GetSectionAgent(1, false);
  section->scanner = LibrarySection::GetSectionScanner(1, section->agent);
  section->language = "en";
  section->setPreference("includeInGlobal", "0", 0);
  section->save(db);

  ASSERT_GT(section->id, 0);
  // The first save replaces the caller's uuid with a new one. The usual text form has 32 hex
  // digits and 4 hyphens, which makes 36 characters.
  EXPECT_EQ(36u, section->uuid.size());
  EXPECT_NE("given-by-caller", section->uuid);
  EXPECT_GE(section->changedAt, 0);
  EXPECT_FALSE(Database::TmIsNull(section->createdAt));
  EXPECT_EQ(section->uuid, column(section->id, "uuid"));
  EXPECT_EQ("Zarn Movie Scanner", column(section->id, "scanner"));
  EXPECT_EQ(std::to_string(section->changedAt), column(section->id, "changed_at"));
  // The settings are stored as URL-encoded text: namespace and key are joined by a colon, which
  // becomes %3A.
  EXPECT_EQ("pr%3AincludeInGlobal=0", column(section->id, "user_fields"));
  // Fields that were never set are stored as null.
  EXPECT_EQ("NULL", column(section->id, "scanned_at"));
  EXPECT_EQ("NULL", column(section->id, "library_id"));
  EXPECT_EQ("NULL", column(section->id, "query_type"));
  EXPECT_EQ((std::vector<std::string>{"add " + section->uuid}), observer->events);

  // The server's own columns keep what it gave them.
  run("update library_sections set public=1, display_secondary_level=2");
  std::string uuid = section->uuid;
  std::string created = column(section->id, "created_at");
  // Kept because the next save overwrites the stamp in the object, and the new one must be higher.
  int64_t firstStamp = section->changedAt;
  section->name = "Movies";
  section->save(db);
  EXPECT_EQ(uuid, section->uuid);
  EXPECT_EQ("Movies", column(section->id, "name"));
  EXPECT_EQ(created, column(section->id, "created_at"));
  EXPECT_GT(section->changedAt, firstStamp);
  // The two columns set by SQL above keep their values, so an update must not write the whole row
  // from the object, which never saw them.
  EXPECT_EQ("1", column(section->id, "public"));
  EXPECT_EQ("2", column(section->id, "display_secondary_level"));
  // Two saves make two requests, so a stamp is neither reused nor fetched in advance.
  EXPECT_EQ(2u, server.requestsTo("/library/changestamp").size());
  EXPECT_EQ("update " + uuid, observer->events.back());

  LibrarySectionPtr loaded = LibrarySection::Find(db, section->id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(section->changedAt, loaded->changedAt);
  EXPECT_EQ("0", loaded->extraDataMap.get("pr", "includeInGlobal"));
}

TEST_F(LibrarySectionSaveTest, InsideATransactionObserversHearAfterTheCommit)
{
  StandInServer server;
  auto section = std::make_shared<LibrarySection>("Films");
  // While the transaction is open it may still be rolled back, so the event is held until the
  // commit. Otherwise observers could hear of a section that never came to exist.
  db.runTransaction(__FILE__, __LINE__, [&] {
    section->save(db);
    EXPECT_TRUE(observer->events.empty());
  });
  EXPECT_EQ(1u, observer->events.size());

  // A section not owned by a shared pointer still saves; observers get a copy.
  LibrarySection plain("Plain");
  plain.save(db);
  EXPECT_GT(plain.id, 0);
  // The event carries the uuid that the save has just assigned, so the copy must be made after the
  // record is filled in.
  EXPECT_EQ("add " + plain.uuid, observer->events.back());
}
