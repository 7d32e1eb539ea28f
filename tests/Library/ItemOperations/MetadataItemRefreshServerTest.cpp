// Refreshing items through the stand-in server's metadata agents: the search,
// the adoption of the best candidate's identity (settings, views and hash
// follow it; an item already holding it is merged into), the update request
// and the item-state notices, the photo road, and what a missing or
// misbehaving server leaves behind (nothing changed).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Crypto/CryptoHash.h"
#include "Library/MetadataItem/MediaElement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ServerNotifications.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLineContaining;
using zarn_test::StandInServer;

namespace
{
// These must stay the same text as the guids in the catalogue below, because the tests compare
// them with what the server's answers wrote to the database.
const char* const kSkiesGuid = "com.films://copper-skies?lang=en";
const char* const kValleyGuid = "com.tv://71201?lang=en";

// The sequel is a near rival to "Copper Skies" in name. "Far Harbor" is there for the score that
// falls short, and "Copper Valley" is the only entry of type 2, the type the tests give to shows.
const char* const kCatalogue = R"([
  {"type": 1, "guid": "com.films://copper-skies?lang=en", "name": "Copper Skies", "year": 2016,
   "thumb": "https://images.invalid/copper-skies.jpg", "summary": "kept for the bundles"},
  {"type": 1, "guid": "com.films://copper-skies-2?lang=en", "name": "Copper Skies II", "year": 2021},
  {"type": 1, "guid": "com.films://far-harbor?lang=en", "name": "Far Harbor", "year": 2001},
  {"type": 2, "guid": "com.tv://71201?lang=en", "name": "Copper Valley", "year": 2015}
])";

// Tests put their items in with plain SQL, load them with find() and refresh them. They then check
// three sides of the result: the rows through value(), the notices through states() and the
// server's record of requests through agentRequests(). The server is not started in SetUp(), so
// that a test can also run without one.
class MetadataItemRefreshTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    // The ids matter: movie() always uses section 1, whose agent and language are also the
    // defaults of refresh(). Tests on shows and photos pass their own section's values.
    run("insert into library_sections (id, name, name_sort, section_type, agent, language) values "
        "(1, 'Films', 'Films', 1, 'com.films', 'en'), (2, 'Shows', 'Shows', 2, 'com.tv', 'en'), "
        "(3, 'Photos', 'Photos', 13, 'vud.udozadi.dorevu.reve', '')");
  }

  // The new server is built before the old one is let go, so a test that needs a second one resets
  // m_server first.
  void startServer() { m_server = std::make_unique<StandInServer>("", 0, m_files.write("catalogue.json", kCatalogue)); }

  // A provisional movie with one file whose scanner hints name it.
  void movie(int id, const std::string& title, int year, const std::string& guid = "")
  {
    const std::string itemGuid = guid.empty() ? "local://" + std::to_string(id) : guid;
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, year, `index`) values (" +
        std::to_string(id) + ", 1, 1, '" + itemGuid + "', '" + title + "', " + std::to_string(year) + ", 1)");
    // Hints have the form of a query string, for example "name=Copper%20Skies&year=2016", so the
    // spaces in the title must be encoded.
    media(id, 1, "name=" + EscapeForHints(title) + "&year=" + std::to_string(year), "/films/" + title + ".mkv");
  }

  void media(int itemID, int section, const std::string& hints, const std::string& file)
  {
    // Item 2 gets media item 20 and part 20 with the hash 'abc20'. As the id is derived from the
    // item alone, this can be called once per item.
    const std::string id = std::to_string(itemID * 10);
    run("insert into media_items (id, metadata_item_id, library_section_id, hints) values (" + id + ", " +
        std::to_string(itemID) + ", " + std::to_string(section) + ", '" + hints + "')");
    run("insert into media_parts (id, media_item_id, file, hash) values (" + id + ", " + id + ", '" + file +
        "', 'abc" + id + "')");
  }

  // Encodes spaces and nothing else, so titles given to movie() must not contain other characters
  // with a meaning in a query string, such as & or %.
  static std::string EscapeForHints(const std::string& text)
  {
    std::string out;
    for (char c : text)
      out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
  }

  MetadataItemPtr find(int id)
  {
    MetadataItemPtr item = MetadataItem::Find(db, id);
    // Throwing ends the test with the missing id in the message, where a null pointer would only
    // show up at its first use.
    if (!item)
      throw std::runtime_error("no item " + std::to_string(id));
    return item;
  }

  // Refreshes the item as a section refresh does, with its section's agent and language.
  bool refresh(const MetadataItemPtr& item, bool force, const std::string& agent = "com.films",
               const std::string& language = "en")
  {
    // The lambda writes to this by reference, so the value is only good once RunWithin() has
    // returned.
    bool result = false;
    zarn_test::RunWithin("refresh", [&] { result = item->refreshMetadata(db, agent, language, force, false); });
    return result;
  }

  // The states of the item-state notices sent so far, in order.
  std::string states()
  {
    std::string text;
    // take() hands over the notices and forgets them, so a second call in the same test reports
    // only what came in between. The loop over server faults relies on this.
    for (const std::string& url : m_notifications.take())
    {
      if (url.find("/:/metadata/notify/changeItemState") == std::string::npos)
        continue;
      // "&state=" is 7 characters long, and the single digit after it is the state. A notice with
      // state 2 and metadataState matching becomes "2:matching"; one without a metadataState
      // becomes the digit alone.
      const std::string::size_type at = url.find("&state=");
      text += (text.empty() ? "" : " ") + url.substr(at + 7, 1);
      const std::string::size_type meta = url.find("&metadataState=");
      // "&metadataState=" is 15 characters long. If it is the last argument, find() returns npos
      // and the computed length is huge, which substr() cuts to the end of the text.
      if (meta != std::string::npos)
        text += ":" + url.substr(meta + 15, url.find('&', meta + 1) - meta - 15);
    }
    return text;
  }

  // Needs a running server, as m_server is used without a check. The record belongs to that
  // server, so a new one starts counting from nothing.
  std::vector<zarn_test::RecordedRequest> agentRequests(const std::string& verb)
  {
    return m_server->requestsTo("/system/agents/" + verb);
  }

  // Members are destroyed in reverse order, so the server goes first, while the directory with its
  // catalogue still exists.
  zarn_test::TempDir m_files;
  zarn_test::CapturedNotifications m_notifications;
  std::unique_ptr<StandInServer> m_server;
};
} // namespace

TEST_F(MetadataItemRefreshTest, AProvisionalMovieTakesTheBestCandidatesIdentityWithItsSettingsAndViews)
{
  startServer();
  // The title is in lower case on purpose: it still scores 100 against "Copper Skies", and the
  // spelling from the catalogue replaces it.
  movie(1, "copper skies", 2016);
  // Settings and views refer to the item by guid, so a new guid would cut them off unless their
  // rows are changed along with it.
  run("insert into metadata_item_settings (account_id, guid, view_count) values (1, 'local://1', 3)");
  run("insert into metadata_item_views (account_id, guid, title) values (1, 'local://1', 'copper skies')");

  MetadataItemPtr item = find(1);
  // Started after find(), so that the text compared below holds the output of the refresh alone.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(refresh(item, false));
  const std::string progress = testing::internal::GetCapturedStderr();

  EXPECT_EQ(kSkiesGuid, value("select guid from metadata_items where id=1"));
  EXPECT_EQ("Copper Skies", value("select title from metadata_items where id=1"));
  // The hash is the SHA-1 of the guid text, so the two have to be written together.
  EXPECT_EQ(CryptoHash::GetText(ALG_SHA1, kSkiesGuid), value("select hash from metadata_items where id=1"));
  EXPECT_EQ("https://images.invalid/copper-skies.jpg", value("select user_thumb_url from metadata_items where id=1"));
  EXPECT_EQ(kSkiesGuid, value("select guid from metadata_item_settings"));
  EXPECT_EQ("3", value("select view_count from metadata_item_settings"));
  EXPECT_EQ(kSkiesGuid, value("select guid from metadata_item_views"));
  // The object the caller holds must take on the new identity as well, not just the row.
  EXPECT_EQ(kSkiesGuid, item->guid);

  EXPECT_EQ("GUI: Matching 'copper skies'\nGUI: Score for 'Copper Skies' (2016) is 100\n"
            "GUI: Requesting metadata for 'Copper Skies'\n",
            progress);
  // Matching, the adopted identity, the update queued: in that order.
  EXPECT_EQ("2:matching 3 3:queued", states());

  const auto searches = agentRequests("search");
  ASSERT_EQ(1u, searches.size());
  EXPECT_EQ("1", searches[0].arg("mediaType"));
  EXPECT_EQ("com.films", searches[0].arg("identifier"));
  EXPECT_EQ("en", searches[0].arg("lang"));
  EXPECT_EQ("copper skies", searches[0].arg("name"));
  // The file name arrives encoded a second time: decoded once, it is still encoded.
  EXPECT_EQ("%2Ffilms%2Fcopper%20skies%2Emkv", searches[0].arg("filename"));
  const auto updates = agentRequests("update");
  ASSERT_EQ(1u, updates.size());
  // The request already carries the adopted guid, so the identity has to be settled before the
  // update is asked for.
  EXPECT_EQ(kSkiesGuid, updates[0].arg("guid"));
  EXPECT_EQ("0", updates[0].arg("force"));
  // One search and one update: two requests for the item.
  EXPECT_EQ(2u, searches.size() + updates.size());
}

TEST_F(MetadataItemRefreshTest, AnItemAlreadyHoldingTheGuidIsMergedIntoNotDuplicated)
{
  startServer();
  movie(1, "Copper Skies", 2016, kSkiesGuid);
  movie(2, "Copper Skies", 2016);
  MetadataItemPtr item = find(2);
  refresh(item, false);

  // The caller's object changes its id from 2 to 1: after a merge it stands for the surviving
  // item.
  EXPECT_EQ(1, item->id);
  EXPECT_EQ("1", value("select count(*) from metadata_items where metadata_type=1"));
  EXPECT_EQ("2", value("select count(*) from media_items where metadata_item_id=1"));
  // value() answers "none" when there is no row, which differs from "NULL" for a null column and
  // from an empty text.
  EXPECT_EQ("none", value("select id from metadata_items where id=2"));
}

TEST_F(MetadataItemRefreshTest, TwoMoviesAdoptingOneGuidAtOnceEndAsOne)
{
  startServer();
  // All six provisional movies have the same name and year, so each finds the same best candidate.
  for (int id = 1; id <= 6; ++id)
    movie(id, "Copper Skies", 2016);
  LibrarySectionPtr films = LibrarySection::Find(db, 1);
  zarn_test::RunWithin("section refresh", [&] { films->refreshMetadata(db, true); });
  // Which of the six survives depends on who adopts the guid first, so the test asks for the count
  // and the guid but not for an id. No file may be lost on the way, hence six media items.
  EXPECT_EQ("1", value("select count(*) from metadata_items where metadata_type=1"));
  EXPECT_EQ(kSkiesGuid, value("select guid from metadata_items where metadata_type=1"));
  EXPECT_EQ("6", value("select count(*) from media_items"));
}

TEST_F(MetadataItemRefreshTest, ABestScoreOf79ChangesNoIdentityButStillAsksForTheUpdate)
{
  startServer();
  // Seven years apart: 100 - 7 * 3.
  movie(1, "Far Harbor", 2008);
  // The names are equal, so the whole loss of 21 points comes from the years, and 79 is not enough
  // to adopt the candidate.
  MetadataItemPtr item = find(1);
  testing::internal::CaptureStderr();
  // True although the update is refused further down; that refusal shows only in the log and in
  // the closing idle notice.
  EXPECT_TRUE(refresh(item, false));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("GUI: Score for 'Far Harbor' (2001) is 79"));
  EXPECT_EQ("local://1", value("select guid from metadata_items where id=1"));
  EXPECT_EQ("Far Harbor", value("select title from metadata_items where id=1"));
  const auto updates = agentRequests("update");
  ASSERT_EQ(1u, updates.size());
  EXPECT_EQ("local://1", updates[0].arg("guid"));
  // The agents refuse a guid they do not know: reported as failed.
  EXPECT_EQ("2:matching 3:queued 5:idle", states());
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error response for update: 2 (No agent knows the guid local://1)."));
}

TEST_F(MetadataItemRefreshTest, AProvisionalEpisodeAsksForItsShowsUpdate)
{
  startServer();
  // The parent links run from episode 22 over season 21 to show 20. Only the show has a guid that
  // the catalogue knows.
  run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, `index`) values "
      "(20, 2, 2, null, 'com.tv://71201?lang=en', 'Copper Valley', 1), (21, 2, 3, 20, 'local://21', '', 1), "
      "(22, 2, 4, 21, 'local://22', 'Pilot', 1)");
  MetadataItemPtr episode = find(22);
  EXPECT_TRUE(refresh(episode, true, "com.tv"));
  // An episode is never searched for on its own.
  EXPECT_TRUE(agentRequests("search").empty());
  const auto updates = agentRequests("update");
  ASSERT_EQ(1u, updates.size());
  // The request names the show throughout: its guid, its type 2 and its id 20, even though the
  // refresh was called on the episode.
  EXPECT_EQ(kValleyGuid, updates[0].arg("guid"));
  EXPECT_EQ("2", updates[0].arg("mediaType"));
  EXPECT_EQ("20", updates[0].arg("id"));
  EXPECT_EQ("1", updates[0].arg("force"));
  // No notice with a bare 3 appears, since no identity was adopted; the matching ends idle before
  // the update is queued.
  EXPECT_EQ("2:matching 5:idle 3:queued", states());
}

// A recorded show's guid names its recording: the best candidate replaces it
// only when its name is close to the show's title, whatever its score; the
// update is asked for either way.
TEST_F(MetadataItemRefreshTest, ARecordedShowTakesOnlyACandidateCloseToItsTitle)
{
  startServer();
  struct Case
  {
    int id;
    const char* title;
    std::string guidAfter;
  };
  // The ids lie 10 apart because each show also uses the next two, for its season and its episode.
  const Case cases[] = {
    {40, "Copper Valley", kValleyGuid},
    {50, "Evening News Recording", "com.gracenote.sh50"},
  };
  for (const Case& c : cases)
  {
    const std::string show = std::to_string(c.id), season = std::to_string(c.id + 1),
                      episode = std::to_string(c.id + 2);
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, `index`) values (" +
        show + ", 2, 2, null, 'com.gracenote.sh" + show + "', '" + c.title + "', 1), (" + season + ", 2, 3, " + show +
        ", 'local://" + season + "', '', 1), (" + episode + ", 2, 4, " + season + ", 'local://" + episode +
        "', 'Pilot', 1)");
    // Both episodes carry the same hints, naming "Copper Valley", so the title of the show is what
    // sets the two cases apart.
    media(c.id + 2, 2, "show=Copper%20Valley&season=1&episode=1", "/shows/" + show + "/s01e01.mkv");
    EXPECT_TRUE(refresh(find(c.id), false, "com.tv")) << c.title;
    EXPECT_EQ(c.guidAfter, value("select guid from metadata_items where id=" + show)) << c.title;
  }
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_DEBUG, "Not updating GUID for recorded show \"Evening News Recording\""));
  // One update per show, including the one that kept its guid.
  EXPECT_EQ(2u, agentRequests("update").size());
}

TEST_F(MetadataItemRefreshTest, APhotoTakesThePhotoRoadWritingOnlyGuidAndHash)
{
  startServer();
  run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, `index`) values "
      "(30, 3, 13, 'local://30', 'IMG_0001', 1)");
  MetadataItemPtr photo = find(30);
  // Changed in memory only. If the refresh saved the whole item, this text would reach the row,
  // where the old title is expected below.
  photo->title = "not to be written";
  EXPECT_FALSE(refresh(photo, false, "vud.udozadi.dorevu.reve", ""));
  // Built from the agent's name, the item's id 30 and the language, with "xn" standing in for the
  // empty one.
  const std::string guid = "vud.udozadi.dorevu.reve://30?lang=xn";
  EXPECT_EQ(guid, value("select guid from metadata_items where id=30"));
  EXPECT_EQ(CryptoHash::GetText(ALG_SHA1, guid), value("select hash from metadata_items where id=30"));
  EXPECT_EQ("IMG_0001", value("select title from metadata_items where id=30"));
  EXPECT_TRUE(agentRequests("search").empty());
  EXPECT_TRUE(agentRequests("update").empty());
}

TEST_F(MetadataItemRefreshTest, AServerThatIsDownDropsTheRequestOrAnswersNoXmlChangesNothing)
{
  const struct
  {
    const char* fault;
  } cases[] = {{"down"}, {"no reply"}, {"not XML"}};
  // Each round gets a movie of its own, so the id in the expected log text cannot be met by a line
  // from an earlier round.
  int id = 1;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.fault);
    const std::string fault = c.fault;
    // In the "down" round no server is started at all. The answer for "not XML" leaves its html
    // element open, so it cannot be parsed as XML.
    if (fault != "down")
    {
      startServer();
      if (fault == "no reply")
        m_server->drop("/system/agents/search");
      else
        m_server->answer("/system/agents/search", "<html><body>Agents are resting</body>");
    }
    movie(id, "Copper Skies", 2016);
    MetadataItemPtr item = find(id);
    EXPECT_FALSE(refresh(item, false));
    EXPECT_TRUE(HasLogLineContaining(
      LOG_LEVEL_ERROR, "Exception caught while attempting to match metadata on item " + std::to_string(id) + ": "));
    EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "XML was ("));
    // Neither an adopted identity nor a queued update is announced: a failed search ends the
    // refresh there.
    EXPECT_EQ("2:matching 5:idle", states());
    EXPECT_EQ("local://" + std::to_string(id), value("select guid from metadata_items where id=" + std::to_string(id)));
    EXPECT_EQ("Copper Skies", value("select title from metadata_items where id=" + std::to_string(id)));
    // The null check comes first because agentRequests() needs a server and the "down" round has
    // none.
    EXPECT_TRUE(m_server == nullptr || agentRequests("update").empty());
    // Takes the fault and the recorded requests away with the server, so the next round starts
    // afresh.
    m_server.reset();
    ++id;
  }
}

// Regression: an update refused with an error status but a body claiming
// acceptance was reported as accepted.
TEST_F(MetadataItemRefreshTest, AnUpdateRefusedByItsStatusIsReportedAsFailed)
{
  startServer();
  // The two halves of the answer disagree: code 0 in the body means accepted, while status 500
  // means failure. The status has to win.
  m_server->answer("/system/agents/update", "<MediaContainer code=\"0\"/>", 500);
  movie(1, "Copper Skies", 2016);
  MetadataItemPtr item = find(1);
  // Goes straight to the update without a search, so its result reflects the refusal directly.
  EXPECT_FALSE(item->refreshMetadataWithoutMatch(db, "", false, false, false));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error response for update: HTTP status 500."));
  refresh(item, false);
  // Covers everything since the start of the test. As only one queued notice is listed, the direct
  // call above sent none of its own.
  EXPECT_EQ("2:matching 3 3:queued 5:idle", states());
}

// Regression: locked fields were overwritten by an adopted identity (the
// title, and the images of an item that was matched before).
TEST_F(MetadataItemRefreshTest, LockedFieldsSurviveAnAdoptedIdentity)
{
  startServer();
  movie(1, "My Copper Skies", 2016);
  // Locked fields are listed by number with bars between them. Title, poster and year are expected
  // to survive, while the summary is not locked and is emptied. The locks do not keep the guid
  // from changing.
  run("update metadata_items set user_fields='lockedFields=1|9|14', user_thumb_url='upload://posters/mine.jpg', "
      "year=1999, summary='my words' where id=1");
  // Matched before by another agent, its art locked.
  movie(2, "Copper Skies", 2016, "com.other://9");
  run("update metadata_items set user_fields='lockedFields=10', user_art_url='upload://art/mine.jpg' where id=2");

  MetadataItemPtr first = find(1);
  refresh(first, false);
  EXPECT_EQ(kSkiesGuid, value("select guid from metadata_items where id=1"));
  EXPECT_EQ("My Copper Skies", value("select title from metadata_items where id=1"));
  EXPECT_EQ("upload://posters/mine.jpg", value("select user_thumb_url from metadata_items where id=1"));
  EXPECT_EQ("1999", value("select year from metadata_items where id=1"));
  EXPECT_EQ("", value("select summary from metadata_items where id=1"));

  MetadataItemPtr second = find(2);
  // Calls reset() directly with an empty third argument, so there are no new values to fill in:
  // the unlocked year goes from 2016 to NULL, while the locked art stays.
  second->reset(db, "com.films://copper-skies-2?lang=en", {}, false);
  EXPECT_EQ("upload://art/mine.jpg", value("select user_art_url from metadata_items where id=2"));
  EXPECT_EQ("NULL", value("select year from metadata_items where id=2"));
}

// Regression: a guid change whose save failed left the settings and views
// moved to the new guid while the item kept the old one.
TEST_F(MetadataItemRefreshTest, AGuidChangeThatFailsHalfwayLeavesTheOldIdentityWhole)
{
  startServer();
  movie(1, "Copper Skies", 2016);
  run("insert into metadata_item_views (account_id, guid, title) values (1, 'local://1', 'seen')");
  run("insert into metadata_item_settings (account_id, guid, view_count) values (1, 'local://1', 3)");
  // The trigger makes SQLite abort any statement that really changes a guid on metadata_items;
  // saves that keep the guid still pass. Changes already made to the views and settings must then
  // be undone too.
  run("create trigger refuse_guid before update of guid on metadata_items when new.guid <> old.guid "
      "begin select raise(abort, 'guid refused'); end");
  MetadataItemPtr item = find(1);
  // Kept from before the attempt, because the object in memory must also return to its old guid
  // and hash, not only the rows.
  const std::string hash = item->hash;
  // Called directly and not through refresh(), so that the exception goes straight to
  // EXPECT_THROW.
  EXPECT_THROW(item->refreshMetadata(db, "com.films", "en", false, false), std::exception);

  EXPECT_EQ("local://1", value("select guid from metadata_items where id=1"));
  EXPECT_EQ("local://1", value("select guid from metadata_item_views"));
  EXPECT_EQ("local://1", value("select guid from metadata_item_settings"));
  EXPECT_EQ("local://1", item->guid);
  EXPECT_EQ(hash, item->hash);
  EXPECT_EQ("Copper Skies", item->title);
}

TEST_F(MetadataItemRefreshTest, TheAgentsBringAChosenBundleImageLocal)
{
  startServer();
  movie(1, "Copper Skies", 2016, kSkiesGuid);
  movie(2, "Unknown", 2016, "com.films://unknown");
  // The key says where an image comes from, and localPath is the reference the item will store
  // once the image is chosen.
  auto candidate = [](const std::string& key, const std::string& local) {
    auto e = std::make_shared<MediaElement>(key);
    e->localPath = local;
    return e;
  };

  MetadataItemPtr known = MetadataItem::FindWithFullData(db, 1, 1);
  std::string field;
  // setGraphic() puts the reference of the candidate it settled on into field.
  EXPECT_TRUE(known->setGraphic(db, {candidate("https://web/p.jpg", "metadata://posters/p.jpg")},
                                MetadataItem::GRAPHIC_THUMB, field));
  EXPECT_EQ("metadata://posters/p.jpg", field);
  EXPECT_NE("", known->getExistingFileFromMediaReference(db, field));
  const auto downloads = m_server->requestsTo("/system/agents/media/get");
  // Counted after the file was looked up as well, so choosing the image and then finding it took a
  // single download.
  ASSERT_EQ(1u, downloads.size());
  EXPECT_EQ(kSkiesGuid, downloads[0].arg("guid"));
  // The agents are asked for the bundle reference together with the item's guid, not for the web
  // address in the key.
  EXPECT_EQ("metadata://posters/p.jpg", downloads[0].arg("url"));

  // The agents know nothing of this item: the next candidate is taken.
  MetadataItemPtr unknown = MetadataItem::FindWithFullData(db, 2, 1);
  // Emptied so that the poster chosen for the first item cannot be taken for a result of the next
  // call.
  field.clear();
  // The first candidate has to be fetched through the agents, which fails for this guid. That is
  // logged and passed over, and the call still succeeds with the uploaded image.
  EXPECT_TRUE(unknown->setGraphic(db,
                                  {candidate("https://web/q.jpg", "metadata://posters/q.jpg"),
                                   candidate("upload://posters/u.jpg", "upload://posters/u.jpg")},
                                  MetadataItem::GRAPHIC_THUMB, field));
  EXPECT_EQ("upload://posters/u.jpg", field);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error bringing media local (metadata://posters/q.jpg)."));
}
