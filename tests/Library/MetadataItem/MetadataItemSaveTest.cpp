// Saving metadata items with change stamps from the stand-in server.
#include <gtest/gtest.h>

#include <soci/soci.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Crypto/CryptoHash.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// The exact text of the exception when no stamp can be had; the test without a server compares it
// in full.
const char* const kNoStamp = "Unable to allocate a changestamp from the server";
const char* const kFlush = "/:/metadata/flushMetadataCounterCache";

// Saves run against two helpers: the server answers the requests for change stamps, and captured
// collects the notices that saving sends. A test saves an item and then compares the object in
// memory, the stored row, the notices and the number of stamp requests. The notices are taken out
// of captured when read, so a test that cares about one step must empty them before it.
class MetadataItemSaveTest : public zarn_test::MediaLibraryTest
{
protected:
  // The notices sent so far, by path without the query.
  std::vector<std::string> notices()
  {
    std::vector<std::string> paths;
    for (const std::string& url : captured.take())
    {
      // Cuts off what stands before the path and keeps the rest, so a query such as
      // ?librarySectionID=2 stays in the text. A notice without "/:/" would make substr throw and
      // fail the test.
      std::string path = url.substr(url.find("/:/"));
      paths.push_back(path);
    }
    return paths;
  }
  bool noticed(const std::vector<std::string>& all, const std::string& prefix)
  {
    // rfind with position 0 can match at the very start alone, which makes it a prefix test.
    return std::any_of(all.begin(), all.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
  }
  // The total since the server started, so tests take the count before a step and compare the
  // difference.
  int stampRequests() { return static_cast<int>(server.requestsTo("/library/changestamp").size()); }

  zarn_test::CapturedNotifications captured;
  zarn_test::StandInServer server;
};

// The texts of the statements SQLite starts on one session while it lives.
class StatementTexts
{
public:
  // SQLite keeps the pointer to this object for the callback, so the object must stay where it is
  // while the trace runs. Statements started before this point are not recorded.
  explicit StatementTexts(const Database& db) : m_handle(SqliteHandle(*db.get()))
  {
    sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementTexts::OnTrace, this);
  }
  // Ends the trace; otherwise SQLite would go on calling with a pointer to a destroyed object.
  ~StatementTexts() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }

  int countStartingWith(const std::string& prefix) const
  {
    return static_cast<int>(std::count_if(m_texts.begin(), m_texts.end(),
                                          [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
  }

  // Like countStartingWith, but gives the texts themselves in the order the statements started.
  std::vector<std::string> startingWith(const std::string& prefix) const
  {
    std::vector<std::string> found;
    std::copy_if(m_texts.begin(), m_texts.end(), std::back_inserter(found),
                 [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    return found;
  }

private:
  // Static because SQLite takes a plain function; context is the this pointer given in the
  // constructor.
  static int OnTrace(unsigned, void* context, void* statement, void* text)
  {
    if (strncmp(static_cast<const char*>(text), "--", 2) == 0)
      return 0; // a trigger's statement
    // The expanded text has the bound values filled in, which lets tests compare what is written
    // and not just the column names. It is owned by the caller and may be null when memory runs
    // out, so it is copied and then freed.
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    static_cast<StatementTexts*>(context)->m_texts.push_back(expanded ? expanded : "");
    sqlite3_free(expanded);
    return 0;
  }

  sqlite3* m_handle;
  std::vector<std::string> m_texts;
};

std::string Sha1(const std::string& text)
{
  return CryptoHash::GetText(ALG_SHA1, text);
}
} // namespace

TEST_F(MetadataItemSaveTest, NewItemWithoutGuidGetsProvisionalGuidAndItsHash)
{
  // No guid is set, and the provisional one contains the row's id. It can therefore be made only
  // after the insert, which is followed by an update within the same save.
  MetadataItem item(2, METADATA_MOVIE);
  item.title = "The Film";
  item.save(db);

  ASSERT_GT(item.id, 0);
  const std::string id = std::to_string(item.id);
  EXPECT_EQ("local://" + id, item.guid);
  EXPECT_EQ(Sha1("local://" + id), item.hash);
  EXPECT_EQ("local://" + id, value("select guid from metadata_items where id=" + id));
  EXPECT_EQ(Sha1("local://" + id), value("select hash from metadata_items where id=" + id));
  EXPECT_GT(item.changedAt, 0);
  // A first save gives both stamps the same value, from one request to the server.
  EXPECT_EQ(item.changedAt, item.resourcesChangedAt);
  EXPECT_EQ(std::to_string(item.changedAt), value("select changed_at from metadata_items where id=" + id));
  // The sort title is derived from the title without its leading article: "The Film" gives "Film".
  EXPECT_EQ("Film", item.titleSort);
  EXPECT_FALSE(Database::TmIsNull(item.createdAt));
  EXPECT_FALSE(Database::TmIsNull(item.addedAt));
  EXPECT_EQ(1, stampRequests());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Added new metadata item (The Film) with ID " + id));
  // Comparing the whole list also proves that a new movie sends no second notice.
  EXPECT_EQ(std::vector<std::string>{"/:/metadata/notify/create?librarySectionID=2&ids=" + id + "&types=1"},
            notices());
}

TEST_F(MetadataItemSaveTest, ItemWithGuidKeepsItAndGetsItsHashBeforeTheInsert)
{
  MetadataItem item(1, METADATA_SHOW);
  item.guid = "com.agent.tv://123?lang=en";
  // Has to exist before the save to see its statements.
  StatementTexts statements(db);
  item.save(db);
  EXPECT_EQ("com.agent.tv://123?lang=en", item.guid);
  EXPECT_EQ(Sha1("com.agent.tv://123?lang=en"), value("select hash from metadata_items"));
  // With the guid known beforehand the hash can go into the insert itself, so no update follows.
  EXPECT_EQ(1, statements.countStartingWith("insert into metadata_items"));
  EXPECT_EQ(0, statements.countStartingWith("update metadata_items"));
}

TEST_F(MetadataItemSaveTest, WithoutTheServerNothingIsWritten)
{
  server.stop();
  MetadataItem item(1, METADATA_MOVIE);
  item.title = "Offline";
  // A try block in place of EXPECT_THROW, because the message is checked too. FAIL returns from
  // the test when the save gets through.
  try
  {
    item.save(db);
    FAIL() << "saved without a change stamp";
  }
  catch (const std::exception& e)
  {
    EXPECT_STREQ(kNoStamp, e.what());
  }
  // The stamp is obtained before the first write, so a failure leaves neither a row nor a trace in
  // the item.
  EXPECT_EQ(0, count("metadata_items"));
  EXPECT_EQ(-1, item.id);
  EXPECT_EQ("", item.guid);
  EXPECT_EQ(-1, item.changedAt);
  EXPECT_TRUE(notices().empty());
}

// A save whose transaction rolled back used to leave the item with the id
// and provisional GUID of a row that no longer existed, so the retry ran an
// update that changed nothing and the item was lost.
TEST_F(MetadataItemSaveTest, RolledBackSaveRestoresIdGuidHashAndStamps)
{
  // The trigger fires on updates of the guid alone. The insert gets through and the update that
  // writes the provisional guid fails, so the rollback has a row to take back.
  run("create trigger refuse_guid before update of guid on metadata_items begin "
      "select raise(abort, 'guid refused'); end");
  MetadataItem item(1, METADATA_EPISODE);
  item.title = "Pilot";
  EXPECT_THROW(item.save(db), std::exception);
  EXPECT_EQ(0, count("metadata_items")); // the insert went with the refused GUID
  // The id must return to -1, since it decides whether the next save inserts or updates.
  EXPECT_EQ(-1, item.id);
  EXPECT_EQ("", item.guid);
  EXPECT_EQ("", item.hash);
  EXPECT_EQ(-1, item.changedAt);
  EXPECT_EQ(-1, item.resourcesChangedAt);
  EXPECT_TRUE(Database::TmIsNull(item.addedAt));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Exception inside transaction (inside=1)"));
  EXPECT_TRUE(notices().empty());

  run("drop trigger refuse_guid");
  // With the trigger gone the same object is saved again and must be inserted as new.
  item.save(db);
  ASSERT_GT(item.id, 0);
  EXPECT_EQ(1, count("metadata_items"));
  EXPECT_EQ("Pilot", value("select title from metadata_items where id=" + std::to_string(item.id)));
  EXPECT_EQ("local://" + std::to_string(item.id), item.guid);
}

TEST_F(MetadataItemSaveTest, FailedUpdateKeepsTheStampsItHad)
{
  MetadataItem item(1, METADATA_MOVIE);
  item.save(db);
  const int64_t stamp = item.changedAt;
  const int id = item.id;
  // Without "of guid" this refuses updates of whichever column. The row exists, so the second save
  // is an update.
  run("create trigger refuse before update on metadata_items begin select raise(abort, 'refused'); end");
  item.title = "New";
  EXPECT_THROW(item.save(db), std::exception);
  EXPECT_EQ(id, item.id);
  // The item must not keep a stamp that was never stored, or memory and row would disagree.
  EXPECT_EQ(stamp, item.changedAt);
  EXPECT_EQ(stamp, item.resourcesChangedAt);
}

TEST_F(MetadataItemSaveTest, RowRoundTripFollowsTheNullRules)
{
  // The first item holds zeros, and -2 as its section, to show which columns treat 0 as no value.
  MetadataItem zeros(-2, METADATA_MOVIE);
  zeros.rating = 0.0;
  zeros.audienceRating = 0.0;
  zeros.year = 0;
  zeros.index = 0;
  zeros.ratingCount = 0;
  zeros.duration = 0;
  zeros.absoluteIndex = 0;
  zeros.contentRatingAge = 0;
  zeros.mediaItemCount = 0;
  zeros.save(db);
  const std::string z = std::to_string(zeros.id);
  // A zero in the number columns listed here is written as NULL. The parent and the times were not
  // set and are NULL for that reason.
  for (const char* column : {"rating", "audience_rating", "year", "rating_count", "duration", "absolute_index",
                             "content_rating_age", "parent_id", "originally_available_at", "deleted_at",
                             "refreshed_at", "updated_at"})
    EXPECT_EQ("NULL", value(std::string("select ") + column + " from metadata_items where id=" + z)) << column;
  // For the index and the media count 0 is a real value and is kept, as is the section -2.
  EXPECT_EQ("0", value("select \"index\" from metadata_items where id=" + z));
  EXPECT_EQ("-2", value("select library_section_id from metadata_items where id=" + z));
  EXPECT_EQ("0", value("select media_item_count from metadata_items where id=" + z));
  // An empty map is stored as an empty text and not as NULL.
  EXPECT_EQ("", value("select extra_data from metadata_items where id=" + z));

  MetadataItemPtr back = MetadataItem::Find(db, zeros.id);
  ASSERT_TRUE(back);
  // A zero rating does not survive the round trip: 0.0 is written as NULL and read as -1.0.
  EXPECT_EQ(-1.0, back->rating);
  EXPECT_EQ(-1, back->year);
  EXPECT_EQ(0, back->index);
  EXPECT_EQ(-2, back->librarySectionId);
  EXPECT_TRUE(Database::TmIsNull(back->originallyAvailableAt));

  // The second item tries -1: as section or media count it becomes NULL, while the index is stored
  // as the number -1.
  MetadataItem negatives(-1, METADATA_MOVIE);
  negatives.index = -1;
  negatives.mediaItemCount = -1;
  negatives.rating = 8.5;
  negatives.originallyAvailableAt = MetadataItem::ParseDate("2011-03-07", false);
  negatives.extraDataMap.set("at", "k", "v");
  negatives.save(db);
  const std::string n = std::to_string(negatives.id);
  EXPECT_EQ("NULL", value("select library_section_id from metadata_items where id=" + n));
  EXPECT_EQ("NULL", value("select media_item_count from metadata_items where id=" + n));
  EXPECT_EQ("-1", value("select \"index\" from metadata_items where id=" + n));
  back = MetadataItem::Find(db, negatives.id);
  EXPECT_EQ(-1, back->librarySectionId);
  EXPECT_EQ(-1, back->index);
  EXPECT_EQ(8.5, back->rating);
  // tm_year counts from 1900 and tm_mon from 0, so 2011-03-07 gives 111, 2 and 7.
  EXPECT_EQ(111, back->originallyAvailableAt.tm_year);
  EXPECT_EQ(2, back->originallyAvailableAt.tm_mon);
  EXPECT_EQ(7, back->originallyAvailableAt.tm_mday);
  EXPECT_EQ("v", back->extraDataMap.get("at", "k"));
}

TEST_F(MetadataItemSaveTest, FirstInsertTimesAndSortTitles)
{
  MetadataItem item(1, METADATA_MOVIE);
  item.title = "A Tale";
  // A creation time set beforehand is kept; the empty added_at is filled by the first insert.
  item.createdAt = MetadataItem::ParseDate("2001-02-03 04:05:06", true);
  // This mark makes save keep the given sort title and not derive one from the title.
  item.extraDataMap.set("pv", "titleSortSaved", 1);
  item.titleSort = "Tale, A (stored)";
  item.save(db);
  EXPECT_EQ(101, item.createdAt.tm_year);
  EXPECT_FALSE(Database::TmIsNull(item.addedAt));
  EXPECT_EQ("Tale, A (stored)", item.titleSort);

  // saveFields derives the sort title in spite of the mark: "A Tale" becomes "Tale", in the object
  // and in the row.
  item.saveFields(db, 1, "title_sort");
  EXPECT_EQ("Tale", item.titleSort);
  EXPECT_EQ("Tale", value("select title_sort from metadata_items"));

  MetadataItem locked(1, METADATA_MOVIE);
  locked.title = "The Locked";
  locked.titleSort = "mine";
  // A locked sort title is kept by save. The lock itself is encoded into userFields during the
  // save, after which the state is CLEAN.
  locked.setFieldLocked(MetadataItem::TITLE_SORT, true);
  locked.save(db);
  EXPECT_EQ("mine", locked.titleSort);
  EXPECT_EQ("lockedFields=2", locked.userFields);
  EXPECT_EQ(MetadataItem::CLEAN, locked.parameterState());
  EXPECT_EQ("lockedFields=2", value("select user_fields from metadata_items where id=" + std::to_string(locked.id)));
}

TEST_F(MetadataItemSaveTest, UserFieldsOfAnUndecodedItemAreWrittenAsRead)
{
  // The names stand out of alphabetical order, so decoding and writing them again in sorted order
  // would show.
  run("insert into metadata_items (id, metadata_type, user_fields) values (3, 1, 'b=2&a=1')");
  MetadataItemPtr item = MetadataItem::Find(db, 3);
  item->save(db);
  EXPECT_EQ("b=2&a=1", value("select user_fields from metadata_items where id=3"));
}

TEST_F(MetadataItemSaveTest, CounterCacheIsClearedForContainersOnly)
{
  for (int type : {METADATA_MOVIE, METADATA_TRACK, METADATA_PHOTO})
  {
    MetadataItem item(1, type);
    item.save(db);
  }
  EXPECT_FALSE(noticed(notices(), kFlush));

  // Each type is checked against the notices of its own save, because notices() empties the list
  // on every pass.
  for (int type : {METADATA_SHOW, METADATA_SEASON, METADATA_EPISODE, METADATA_ALBUM, METADATA_ARTIST})
  {
    MetadataItem item(1, type);
    item.save(db);
    EXPECT_TRUE(noticed(notices(), kFlush)) << type;
  }

  MetadataItem movie(1, METADATA_MOVIE);
  movie.save(db);
  // Throws away the notices of the save, so that the check below sees those of saveFields. That
  // one clears the cache even for a movie.
  notices();
  movie.saveFields(db, 1, "title");
  EXPECT_TRUE(noticed(notices(), kFlush));
}

// saveFields used to paste its names into the statement unchecked.
TEST_F(MetadataItemSaveTest, SaveFieldsAcceptsOnlyKnownColumnsAndQuotesThem)
{
  MetadataItem item(1, METADATA_MOVIE);
  item.title = "Before";
  item.summary = "kept";
  item.save(db);
  const std::string id = std::to_string(item.id);
  const int stamps = stampRequests();

  item.title = "After";
  item.summary = "not written";
  item.index = 4;
  // The number tells how many column names follow and must match them. The name index works only
  // if it is quoted in the statement.
  item.saveFields(db, 2, "title", "index");
  EXPECT_EQ("After", value("select title from metadata_items where id=" + id));
  EXPECT_EQ("4", value("select \"index\" from metadata_items where id=" + id));
  EXPECT_EQ("kept", value("select summary from metadata_items where id=" + id));
  EXPECT_EQ(stamps, stampRequests()); // no change stamp

  // The good name comes first and the bad one second. That the title stays "After" shows that the
  // names are checked before anything is written. The id is a real column and is refused as well.
  for (const char* bad : {"title=null, summary", "summary; drop table metadata_items", "nonexistent", "id", ""})
  {
    item.title = "Injected";
    EXPECT_THROW(item.saveFields(db, 2, "title", bad), std::invalid_argument) << bad;
    EXPECT_EQ("After", value("select title from metadata_items where id=" + id)) << bad;
  }
  EXPECT_EQ("kept", value("select summary from metadata_items where id=" + id));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Refusing to save unknown metadata item column 'nonexistent'."));

  // Never an insert.
  MetadataItem unsaved(1, METADATA_MOVIE);
  // An item without a row is not inserted by saveFields; the count stays at the one saved above.
  unsaved.title = "Unsaved";
  unsaved.saveFields(db, 1, "title");
  EXPECT_EQ(1, count("metadata_items"));
}

TEST_F(MetadataItemSaveTest, MarkUpdatedAndSave)
{
  MetadataItem item(1, METADATA_MOVIE);
  item.save(db);
  const int stamps = stampRequests();
  // With false, the refresh time is stored and no stamp is requested.
  item.markUpdatedAndSave(db, false);
  EXPECT_EQ(stamps, stampRequests());
  EXPECT_NE("NULL", value("select refreshed_at from metadata_items"));

  item.markUpdatedAndSave(db, true);
  const time_t first = Database::ToTime(item.updatedAt);
  // updated_at has whole seconds, so a second call in the same second moves it one further to make
  // the value differ.
  item.markUpdatedAndSave(db, true);
  EXPECT_EQ(first + 1, Database::ToTime(item.updatedAt)); // within the same second
  EXPECT_EQ(stamps + 2, stampRequests());
}

TEST_F(MetadataItemSaveTest, ImagesThatMoveRenewTheResourceStamp)
{
  MetadataItem item(1, METADATA_MOVIE);
  item.userThumbUrl = "media://thumb/1";
  item.updatedAt = MetadataItem::ParseDate("2015-01-01 10:00:00", true);
  item.save(db);
  const int64_t first = item.resourcesChangedAt;

  item.userThumbUrl = "media://thumb/2"; // a new reference: no notice
  item.save(db);
  EXPECT_EQ(first, item.resourcesChangedAt);

  // The address of an image depends on updated_at besides the reference, so a later time alone
  // makes it a new address and renews the resource stamp.
  item.updatedAt = MetadataItem::ParseDate("2015-01-02 10:00:00", true); // same reference, new address
  item.save(db);
  EXPECT_EQ(item.changedAt, item.resourcesChangedAt);
  EXPECT_GT(item.resourcesChangedAt, first);
}

TEST_F(MetadataItemSaveTest, ReloadReplacesTheObjectFromItsRow)
{
  MetadataItem item(1, METADATA_MOVIE);
  item.title = "Stored";
  item.save(db);
  item.title = "Changed in memory";
  // The unsaved title is lost: the row wins over what is in memory.
  item.reload(db, false, false, -1);
  EXPECT_EQ("Stored", item.title);
  item.reload(db, false, true, 1);
  EXPECT_EQ("Stored", item.title);
  EXPECT_EQ(MetadataItem::CLEAN, item.parameterState());
}

TEST_F(MetadataItemSaveTest, AnUpdateNamesOnlyTheColumnsWhoseStoredValuesDiffer)
{
  // Every index on a column an update names is rewritten, changed or not.
  MetadataItem item(1, METADATA_MOVIE);
  item.title = "Film";
  item.guid = "com.agent.movies://1";
  item.save(db);
  const std::string id = std::to_string(item.id);

  item.summary = "A new summary";
  {
    // The inner block ends the trace right after the save, so the queries of the checks below are
    // not recorded.
    StatementTexts statements(db);
    item.save(db);
    // The stamp is new on this save and is therefore written along with the one changed column.
    EXPECT_EQ(std::vector<std::string>{"update \"metadata_items\" set \"changed_at\"=" +
                                       std::to_string(item.changedAt) +
                                       ",\"summary\"='A new summary' where id=" + id},
              statements.startingWith("update"));
  }
  EXPECT_EQ("A new summary", value("select summary from metadata_items where id=" + id));
  EXPECT_EQ(std::to_string(item.changedAt), value("select changed_at from metadata_items where id=" + id));

  // Letter case alone is a change, also of the case-blind sort title.
  item.title = "FILM";
  {
    StatementTexts statements(db);
    item.save(db);
    const std::vector<std::string> updates = statements.startingWith("update");
    ASSERT_EQ(1u, updates.size());
    EXPECT_NE(std::string::npos, updates[0].find("\"title\"='FILM'"));
    // A case-blind comparison would take 'Film' and 'FILM' as equal and leave the old sort title
    // in the row.
    EXPECT_NE(std::string::npos, updates[0].find("\"title_sort\"='FILM'"));
    EXPECT_EQ(std::string::npos, updates[0].find("\"guid\""));
  }
  EXPECT_EQ("FILM", value("select title_sort from metadata_items where id=" + id));
}
