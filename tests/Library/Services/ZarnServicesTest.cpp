// Usage and match reports, signed and sent to the stand-in server in place of
// the account service, with the library read from the real template database.
#include "Library/Services/ZarnServices.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Crypto/CryptoHash.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Preferences.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
// Makes the key function, which is not public in the base class, callable from the tests, so that
// they can work out the expected signature themselves.
class SigningServices : public ZarnServices
{
public:
  using ZarnServices::SigningKey;
};

class ZarnServicesTest : public zarn_test::MediaLibraryTest
{
protected:
  // Movies section 1: movie 1 (agent guid, media with hints and a part), movie
  // 2 (provisional guid, no media), movie 3 (media with empty hints). TV
  // section 2: show 10 > seasons 11 (index 1) and 12 (index 2) > episodes 21
  // (1x1) and 22 (2x3, with media). Music section 3: artist 30, no albums.
  void SetUp() override
  {
    Preferences::Get().setStringValue("ZarnOnlineUrl", server->baseUrl());
    Preferences::Get().setBoolValue("collectUsageData", true);
    run("insert into library_sections (id, section_type) values (1, 1), (2, 2), (3, 8)");
    // The parent ids make the chains that matches follow: 22 belongs to season 12 and that to show
    // 10. Artist 30 has no children, so its chain ends at once.
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, \"index\") "
        "values (1, 1, 1, null, 'com.agents.movies://tt1?lang=en', 'Alien', 1), "
        "(2, 1, 1, null, 'local://2', 'Home', 1), (3, 1, 1, null, 'com.agents.movies://tt3', 'Three', 1), "
        "(10, 2, 2, null, 'com.agents.tv://10', 'Show', 1), (11, 2, 3, 10, 'com.agents.tv://10/1', '', 1), "
        "(12, 2, 3, 10, 'com.agents.tv://10/2', '', 2), (21, 2, 4, 11, 'com.agents.tv://10/1/1', 'E1', 1), "
        "(22, 2, 4, 12, 'com.agents.tv://10/2/3', 'E3', 3), (30, 3, 8, null, 'com.agents.music://30', 'A', 1)");
    // Of the two episodes only 22 has media, so a report on the show that carries these hints must
    // have come from it. Item 3 has media with an empty hint text, and item 2 has no media.
    run("insert into media_items (id, metadata_item_id, library_section_id, duration, hints) values "
        "(100, 1, 1, 7200000, 'name=Alien&year=1979'), (300, 3, 1, 60000, ''), "
        "(220, 22, 2, 1800000, 'episode=3&episodic=1&season=2&show=Show')");
    // These three texts return in a match as filename, zarnHash and openSubtitlesHash, with
    // different values for each part so that a mix-up shows.
    run("insert into media_parts (id, media_item_id, file, hash, open_subtitle_hash) values "
        "(1000, 100, '/movies/Alien (1979).mkv', 'h100', 'os100'), (3000, 300, '/movies/Three.mkv', 'h300', 'os300'), "
        "(2200, 220, '/tv/Show/S02E03.mkv', 'h220', 'os220')");
  }

  MetadataItemPtr item(int id) { return MetadataItem::FindWithFullData(db, id, 1); }

  // The one report that reached the path, its signature checked.
  std::string report(const std::string& path)
  {
    // Reports arrive in the background, so wait for one before counting them.
    EXPECT_TRUE(server->waitForRequests(path, 1)) << path;
    std::vector<zarn_test::RecordedRequest> requests = server->requestsTo(path);
    if (requests.size() != 1)
    {
      // The ASSERT macros return without a value and cannot be used in a function that returns a
      // string, so the failure is added by hand and an empty text handed back.
      ADD_FAILURE() << requests.size() << " reports to " << path;
      return "";
    }
    const std::string target = requests[0].rawPath;
    const std::string::size_type signature = target.find("&signature=");
    EXPECT_NE(std::string::npos, signature);
    // The signature is the last argument and covers everything before it, still in its escaped
    // form: the SHA-1 of that text, an "@" and the key. Checking a decoded address would give
    // another sum.
    const std::string signedPart = target.substr(0, signature);
    EXPECT_EQ(CryptoHash::GetText(ALG_SHA1, signedPart + "@" + SigningServices::SigningKey()),
              target.substr(signature + 11))
      << target;
    const std::string::size_type timestamp = signedPart.rfind("&timestamp=");
    EXPECT_NE(std::string::npos, timestamp);
    // Both "&timestamp=" and "&signature=" are 11 characters long, hence the same offset twice.
    const long long when = std::stoll(signedPart.substr(timestamp + 11));
    EXPECT_LE(std::abs(when - static_cast<long long>(time(nullptr))), 60);
    // The time differs from run to run, so it is cut off after its check, and tests can compare
    // the rest as a fixed text.
    return signedPart.substr(0, timestamp);
  }

  // Built together with the fixture, so it is there when SetUp asks for its address.
  std::unique_ptr<zarn_test::StandInServer> server = zarn_test::StandInServer::StartWhenPortFree();
};
} // namespace

TEST_F(ZarnServicesTest, ReportsAreSignedAndCarryTheirArgumentsInOrder)
{
  EXPECT_EQ(32u, SigningServices::SigningKey().size());
  ZarnServices::Play("a.b");
  // The dot is escaped as well, as %2E.
  EXPECT_EQ("/services/play?guid=a%2Eb", report("/services/play"));

  ZarnServices::Rate("g", 7.5f);
  EXPECT_EQ("/services/rate?guid=g&rating=7.5", report("/services/rate"));

  ZarnServices::PickMedia("g://x", "audio&extra=1", "a b");
  // The type is sent as it is: its "&" starts an argument of its own.
  EXPECT_EQ("/services/pickMedia?guid=g%3A%2F%2Fx&type=audio&extra=1&media=a%20b", report("/services/pickMedia"));
}

TEST_F(ZarnServicesTest, RatingsHaveNineSignificantDigits)
{
  // 0.1 has no exact float form. The nearest float is about 0.10000000149, which nine digits show
  // as 0.100000001, while 7.5 is exact and stays short.
  ZarnServices::Rate("g", 0.1f);
  EXPECT_EQ("/services/rate?guid=g&rating=0.100000001", report("/services/rate"));
}

TEST_F(ZarnServicesTest, NothingIsSentWithoutConsentOrForLocalGuids)
{
  for (const std::string& guid : {std::string(""), std::string("local://5"), std::string("vud.udozadi.dorevu.reve://x")})
  {
    ZarnServices::Play(guid);
    ZarnServices::Rate(guid, 5);
    ZarnServices::PickMedia(guid, "audio", "1");
    MetadataItemPtr movie = item(1);
    ZarnServices::Match(db, guid, "Alien", 1979, movie);
  }
  // From here on the guid is one that would be reported, so only the missing consent can hold the
  // reports back.
  Preferences::Get().setBoolValue("collectUsageData", false);
  MetadataItemPtr movie = item(1);
  ZarnServices::Play("g");
  ZarnServices::Rate("g", 5);
  ZarnServices::PickMedia("g", "audio", "1");
  ZarnServices::Match(db, "g", "Alien", 1979, movie);
  // Nothing was even started.
  EXPECT_EQ(0, ZarnServices::ReportsInFlight());

  Preferences::Get().setBoolValue("collectUsageData", true);
  // One report that is allowed. As report() accepts exactly one request on the path, a play sent
  // by any call above would be counted here too.
  ZarnServices::Play("barrier");
  report("/services/play");
  EXPECT_TRUE(server->requestsTo("/services/rate").empty());
  EXPECT_TRUE(server->requestsTo("/services/pickMedia").empty());
  EXPECT_TRUE(server->requestsTo("/services/match").empty());
}

TEST_F(ZarnServicesTest, AMatchDescribesTheLeafMediaWithItsHints)
{
  MetadataItemPtr movie = item(1);
  // The item's stored guid goes out as oldGuid and the one passed here as guid. The hints are put
  // in unescaped, as arguments of their own, between officialYear and duration.
  ZarnServices::Match(db, "com.agents.movies://tt2", "Alien", 1979, movie);
  EXPECT_EQ("/services/match?oldGuid=com%2Eagents%2Emovies%3A%2F%2Ftt1%3Flang%3Den&guid=com%2Eagents%2Emovies%3A%2F%2Ftt2"
            "&type=1&officialTitle=Alien&officialYear=1979&name=Alien&year=1979&duration=7200000"
            "&filename=%2Fmovies%2FAlien%20(1979)%2Emkv&openSubtitlesHash=os100&zarnHash=h100",
            report("/services/match"));
}

TEST_F(ZarnServicesTest, AShowIsDescribedByItsNewestEpisode)
{
  MetadataItemPtr show = item(10);
  // Type, old guid and title are the show's, while hints, duration and file are those of episode
  // 22. "episodic=1" appears twice: once from the stored hints and once added after the duration.
  ZarnServices::Match(db, "com.agents.tv://99", "Show", 2001, show);
  EXPECT_EQ("/services/match?oldGuid=com%2Eagents%2Etv%3A%2F%2F10&guid=com%2Eagents%2Etv%3A%2F%2F99&type=2"
            "&officialTitle=Show&officialYear=2001&episode=3&episodic=1&season=2&show=Show&duration=1800000"
            "&episodic=1&filename=%2Ftv%2FShow%2FS02E03%2Emkv&openSubtitlesHash=os220&zarnHash=h220",
            report("/services/match"));
}

TEST_F(ZarnServicesTest, MatchesWithoutMediaOrHints)
{
  MetadataItemPtr provisional = item(2); // no media, a provisional guid: no oldGuid
  // Without media the report ends after officialYear: there are no hints, duration, file name or
  // hashes to add.
  ZarnServices::Match(db, "com.agents.movies://tt2", "Home", 2000, provisional);
  EXPECT_EQ("/services/match?guid=com%2Eagents%2Emovies%3A%2F%2Ftt2&type=1&officialTitle=Home&officialYear=2000",
            report("/services/match"));

  server->reset();
  MetadataItemPtr emptyHints = item(3);
  ZarnServices::Match(db, "com.agents.movies://tt4", "Three", 2003, emptyHints);
  // The first match is still on record after the reset, so the new one is the second and is read
  // at index 1.
  EXPECT_TRUE(server->waitForRequests("/services/match", 2));
  std::vector<zarn_test::RecordedRequest> requests = server->requestsTo("/services/match");
  ASSERT_EQ(2u, requests.size());
  // The empty hint text still gets its separator, which leaves "&&" between the year and the
  // duration.
  EXPECT_NE(std::string::npos, requests[1].rawPath.find("&officialYear=2003&&duration=60000&filename="));

  // An artist without any grandchild: nothing at all.
  MetadataItemPtr artist = item(30);
  ZarnServices::Match(db, "com.agents.music://31", "A", 1990, artist);
  // A play report that must get through. After it has arrived, the number of matches is still the
  // two from before.
  ZarnServices::Play("barrier");
  report("/services/play");
  EXPECT_EQ(2u, server->requestsTo("/services/match").size());
}
