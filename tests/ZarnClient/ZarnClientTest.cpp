/*
 * Tests the client without a server: first how it builds URLs, tokens and flags, then how it
 * downloads and parses containers from a fake document source. A request passes from the URL and
 * header rules through a static document cache to the source, and the reply is turned into a
 * container with its children. Counting the requests that reach the source shows whether the cache
 * answered. Since cache and cache clock are shared by all clients, the download tests reset both
 * around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "UnicodeUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ClientTestEnvironment.h"
#include "tests/support/HostileInput.h"

using zarn_test::HasLogLine;

namespace
{
// Has no trailing slash, unlike the URL in the local server record, because the paths added to it
// here begin with one.
const std::string kLocal = "http://127.0.0.1:31900";

// Holds the test preferences from which the local server record gets its id and account token, and
// makes clients for the local and for a foreign server.
class ZarnClientTest : public ::testing::Test
{
protected:
  ZarnClientPtr local(ZarnClientFlags flags = ZarnClientFlags_None, const ClientProfilePtr& profile = nullptr)
  {
    return ZarnClient::Create(ZarnServerInfo::GetLocal(), profile, 5, flags);
  }
  // The URL ends in a slash, so joining it with a path that starts with one must not double it.
  // Neither owned nor local is set, and no account token is filled in for an ordinary id.
  static ZarnClientPtr remote(const std::string& id, const std::string& token)
  {
    return ZarnClient::Create(ZarnServerInfo(id, "http://remote:32400/", token, "Remote", false, false),
                              ClientProfilePtr(), 5, ZarnClientFlags_None);
  }

  zarn_test::ClientPreferences prefs;
};
} // namespace

TEST_F(ZarnClientTest, LocalServerRecordComesFromThePreferences)
{
  const ZarnServerInfo& info = ZarnServerInfo::GetLocal();
  EXPECT_EQ(zarn_test::kTestMachineId, info.id);
  EXPECT_EQ("http://127.0.0.1:31900/", info.url);
  EXPECT_EQ(zarn_test::kTestAccountToken, info.accessToken);
  EXPECT_EQ("", info.name);
  EXPECT_TRUE(info.owned);
  EXPECT_TRUE(info.local);
  // The same address both times: callers share one record, so a reference to it can be kept.
  EXPECT_EQ(&info, &ZarnServerInfo::GetLocal());

  EXPECT_TRUE(IsLocalMachineId(zarn_test::kTestMachineId));
  // The sentinel id means this machine as well, so code that asks for the local server must accept
  // two ids. The online service's sentinel and an empty id are not local.
  EXPECT_TRUE(IsLocalMachineId(kLocalServerSentinelId));
  EXPECT_FALSE(IsLocalMachineId(kOnlineServiceSentinelId));
  EXPECT_FALSE(IsLocalMachineId(""));
}

TEST_F(ZarnClientTest, LocalServerRecordIsBuiltOnceForThreadsThatAskTogether)
{
  // Each thread writes only its own slot and the vector keeps its size, so no lock is needed.
  std::vector<const ZarnServerInfo*> seen(8, nullptr);
  zarn_test::RunWithin("concurrent GetLocal", [&seen] {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, i] { seen[i] = &ZarnServerInfo::GetLocal(); });
    // Joining before the lambda ends makes the results visible to the checks below and keeps the
    // captured references valid.
    for (auto& t : threads)
      t.join();
  });
  for (const ZarnServerInfo* info : seen)
    EXPECT_EQ(seen[0], info);
  EXPECT_EQ(zarn_test::kTestMachineId, seen[0]->id);
}

TEST_F(ZarnClientTest, AbsoluteUrls)
{
  ZarnClientPtr client = local();
  // Its URL points elsewhere on purpose. The expected results use the local address, so for the
  // sentinel id the URL of the record is ignored.
  ZarnClientPtr sentinel = ZarnClient::Create(
      ZarnServerInfo(kLocalServerSentinelId, "http://elsewhere:9/", "", "", true, true), nullptr, 5,
      ZarnClientFlags_None);
  ZarnClientPtr other = remote("other-machine", "");

  const struct
  {
    ZarnClientPtr client;
    const char* path;
    bool token;
    std::string expected;
  } cases[] = {
      {client, "/library/changestamp", false, kLocal + "/library/changestamp"},
      {sentinel, "/library/changestamp", false, kLocal + "/library/changestamp"},
      {client, "zarn://x?url=http%3A%2F%2Fh%2Fp", false, "http://h/p"},
      {client, "zarn://x?url=http%3A%2F%2Fh%2Fp", true, "http://h/p"},
      {client, "ZARN://x?url=http%3A%2F%2Fh%2Fp", false, "http://h/p"},
      {client, "zarn://x?other=1", true, "zarn://x?other=1"},
      {client, "zarn://x?url=a+b", false, "a+b"},
      {client, "zarn://x?url=%zz", false, "zarn://x?url=%zz"},
      {client, "http://h/p", true, "http://h/p"},
      {client, "file:/media/a b.mkv", true, "file:/media/a b.mkv"},
      {client, "rtmp://h/live", true, "rtmp://h/live"},
      {other, "/a", false, "http://remote:32400/a"},
      {other, "/a", true, "http://remote:32400/a"}, // no token anywhere
      {other, "b/c", false, "http://remote:32400/b/c"},
      {client, "/a", true, kLocal + "/a?X-Zarn-Token=" + UrlEncode(zarn_test::kTestAccountToken)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, c.client->makeAbsoluteUrl(c.path, c.token)) << c.path;
}

TEST_F(ZarnClientTest, TokensInAbsoluteUrls)
{
  // The space must be encoded, and the separator depends on whether the path already has a query:
  // "?" for "/a" and "&" for "/a?x=1".
  ZarnClientPtr withToken = remote("other-machine", "tok en");
  EXPECT_EQ("http://remote:32400/a?X-Zarn-Token=tok%20en", withToken->makeAbsoluteUrl("/a", true));
  EXPECT_EQ("http://remote:32400/a?x=1&X-Zarn-Token=tok%20en", withToken->makeAbsoluteUrl("/a?x=1", true));
  EXPECT_EQ("http://remote:32400/a", withToken->makeAbsoluteUrl("/a", false));

  // The online service and this machine's server fall back to the account token.
  ZarnClientPtr online = remote(kOnlineServiceSentinelId, "");
  EXPECT_EQ("http://remote:32400/a?X-Zarn-Token=" + UrlEncode(zarn_test::kTestAccountToken),
            online->makeAbsoluteUrl("/a", true));
  // Both URL and token are empty here, and both are filled in from the local server's values.
  ZarnClientPtr sentinel = ZarnClient::Create(ZarnServerInfo(kLocalServerSentinelId, "", "", "", true, true),
                                              nullptr, 5, ZarnClientFlags_None);
  EXPECT_EQ(kLocal + "/a?X-Zarn-Token=" + UrlEncode(zarn_test::kTestAccountToken),
            sentinel->makeAbsoluteUrl("/a", true));
}

TEST_F(ZarnClientTest, CombinePathsAndSchemes)
{
  // A relative path is appended with exactly one slash. A path starting with "/" replaces
  // everything behind the host and port of the base, dropping user name, password, query and
  // fragment as well. If the base has no recognized scheme, such a path is returned alone.
  const struct
  {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"", "x", "x"},
      {"x", "", "x"},
      {"http://h/a", "b", "http://h/a/b"},
      {"http://h/a/", "b", "http://h/a/b"},
      {"base", "/c", "/c"},
      {"http://h/a", "https://k/b", "https://k/b"},
      {"http://h:1/a/b?q=1", "/c", "http://h:1/c"},
      {"http://user:pw@h/a#f", "/c?d=1", "http://h/c?d=1"},
      {"http://[::1]:32400/a", "/c", "http://[::1]:32400/c"},
      {"HTTP://h/a", "/c", "/c"}, // schemes are matched case-sensitively
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ZarnClient::CombinePaths(c.base, c.path)) << c.base << " + " << c.path;

  EXPECT_FALSE(pathHasScheme("HTTP://h"));
  // "file:/x" has no recognized scheme here, although makeAbsoluteUrl passes file: paths through
  // untouched.
  EXPECT_FALSE(pathHasScheme("file:/x"));
  for (const char* path : {"http://h", "https://h", "zarn://h", "rtmp://h", "rtmpe://h"})
    EXPECT_TRUE(pathHasScheme(path)) << path;

  EXPECT_TRUE(ZarnClient::IsTranscodeUrl("/photo/:/transcode?url=x"));
  EXPECT_TRUE(ZarnClient::IsTranscodeUrl("http://h/video/:/transcode/generic.m3u8"));
  // Having ":/transcode/" in the path is not enough; the "universal" form is not recognized.
  EXPECT_FALSE(ZarnClient::IsTranscodeUrl("/video/:/transcode/universal"));
}

TEST_F(ZarnClientTest, CreationAndFlags)
{
  // The https flag is derived from the server URL when the client is created. Here the scheme is
  // matched in either case, unlike in pathHasScheme, and text that is no URL gives false and not a
  // failure.
  EXPECT_FALSE(local()->m_https);
  EXPECT_TRUE(ZarnClient::Create(ZarnServerInfo("x", "HTTPS://h:1/", "", "", false, false), nullptr, 5,
                                 ZarnClientFlags_None)
                  ->m_https);
  EXPECT_FALSE(ZarnClient::Create(ZarnServerInfo("x", "not a url", "", "", false, false), nullptr, 5,
                                  ZarnClientFlags_None)
                   ->m_https);

  // The compound operator has to return a reference to its left side, or the chained form below
  // would change a temporary and lose the last flag.
  ZarnClientFlags flags = ZarnClientFlags_None;
  flags |= ZarnClientFlags_NoCache;
  (flags |= ZarnClientFlags_External) |= ZarnClientFlags_Quietly;
  // All three together fill the lowest three bits, binary 111.
  EXPECT_EQ(7, static_cast<int>(flags));
  EXPECT_EQ(0, static_cast<int>(ZarnClientFlags_NoCache & ZarnClientFlags_Quietly));
  EXPECT_EQ(ZarnClientFlags_External, flags & ZarnClientFlags_External);

  ZarnClientPtr client = local(ZarnClientFlags_Quietly);
  EXPECT_EQ(5, client->m_timeout);
  EXPECT_EQ(ZarnClientFlags_Quietly, client->flags);
  EXPECT_EQ(zarn_test::kTestMachineId, client->server.id);
}

namespace
{
// Answers downloads from a table of full URLs, so no network is involved. Replies are keyed by the
// exact URL including its query, and a URL without an answer gives status 404.
class ZarnClientDownloadTest : public ZarnClientTest
{
protected:
  ZarnClientDownloadTest() { ZarnClient::ClearDocumentCache(); }
  ~ZarnClientDownloadTest() override
  {
    // A test may have installed a clock that reads one of its local variables, which no longer
    // exists at this point.
    ZarnClient::SetDocumentCacheClock(nullptr);
    ZarnClient::ClearDocumentCache();
  }

  zarn_test::FakeDocumentSource source;
};
} // namespace

TEST_F(ZarnClientDownloadTest, RequestHeaders)
{
  // The answer is registered under the bare URL because the page is sent in headers and does not
  // change the address.
  source.answer(kLocal + "/a", "<MediaContainer/>");
  local()->getContainer("/a", PageRequest(50, 25));
  ASSERT_EQ(1u, source.requests.size());
  const auto& paged = source.requests[0];
  // Token, start, size and the internal mark are the complete set for a plain client; without a
  // profile no capabilities are sent.
  ASSERT_EQ(4u, paged.headers.size());
  EXPECT_EQ("X-Zarn-Token", paged.headers[0].first);
  EXPECT_EQ(zarn_test::kTestAccountToken, paged.headers[0].second);
  EXPECT_EQ("50", paged.header("X-Zarn-Container-Start"));
  EXPECT_EQ("25", paged.header("X-Zarn-Container-Size"));
  EXPECT_EQ("1", paged.header("X-Zarn-Internal-Request"));

  // A profile without direct-play video profiles declares only its protocol.
  auto profile = std::make_shared<ClientProfile>();
  // The External flag removes the internal mark. A start of 0 is still sent, since the page was
  // asked for explicitly, and the headers passed by the caller are added to the client's own.
  local(ZarnClientFlags_External | ZarnClientFlags_NoCache, profile)->getContainer("/a", PageRequest(0, 1),
                                                                                    {{"X-Extra", "e"}});
  const auto& external = source.requests.back();
  EXPECT_FALSE(external.hasHeader("X-Zarn-Internal-Request"));
  EXPECT_EQ("0", external.header("X-Zarn-Container-Start"));
  EXPECT_EQ("1", external.header("X-Zarn-Container-Size"));
  EXPECT_EQ("protocols=http-streaming-video", external.header("X-Zarn-Client-Capabilities"));
  EXPECT_EQ("e", external.header("X-Extra"));

  // Capabilities already present in the URL take precedence, so the header is left out and the
  // server does not get them twice. Without a page request there is no start header either.
  source.answer(kLocal + "/b?X-Zarn-Client-Capabilities=x", "<MediaContainer/>");
  local(ZarnClientFlags_NoCache, profile)->getContainer("/b?X-Zarn-Client-Capabilities=x");
  EXPECT_FALSE(source.requests.back().hasHeader("X-Zarn-Client-Capabilities"));
  EXPECT_FALSE(source.requests.back().hasHeader("X-Zarn-Container-Start"));
}

TEST_F(ZarnClientDownloadTest, GetRepliesAreCachedPerUrlAndHeaders)
{
  source.answer(kLocal + "/a", "<MediaContainer n=\"1\"/>");
  ZarnClientPtr client = local();
  ZarnContainerPtr first = client->getContainer("/a");
  ZarnContainerPtr second = client->getContainer("/a");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(1u, source.requestsTo(kLocal + "/a"));
  EXPECT_EQ("1", second->get("n"));

  // Another page is another entry.
  client->getContainer("/a", PageRequest(0, 50));
  client->getContainer("/a", PageRequest(50, 50));
  client->getContainer("/a", PageRequest(50, 50));
  // Three different requests were made: without a page, from 0 and from 50. The repeated request
  // for the page from 50 is a hit.
  EXPECT_EQ(3u, source.requestsTo(kLocal + "/a"));
  EXPECT_EQ(3u, ZarnClient::DocumentCacheSize());
}

TEST_F(ZarnClientDownloadTest, NoCacheClientDownloadsEveryTimeAndInsertsNothing)
{
  source.answer(kLocal + "/library/changestamp", "<MediaContainer changestamp=\"4\"/>");
  ZarnClientPtr client = local(ZarnClientFlags_NoCache);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(client->getContainer("/library/changestamp"));
  EXPECT_EQ(3u, source.requests.size());
  // NoCache works in both directions: nothing is read from the cache, and the replies are not
  // stored for other clients either.
  EXPECT_EQ(0u, ZarnClient::DocumentCacheSize());
}

TEST_F(ZarnClientDownloadTest, ErrorStatusWithWellFormedBodyIsAFailureAndNotCached)
{
  // Each body would parse into a container, so the failure comes from the status alone. The list
  // covers both sides of the 2xx range, 199 and 301.
  for (long status : {404L, 500L, 301L, 199L})
  {
    const std::string url = kLocal + "/status/" + std::to_string(status);
    source.answer(url, "<MediaContainer size=\"0\" changestamp=\"9\"/>", status);
    ZarnClientPtr client = local();
    EXPECT_FALSE(client->getContainer("/status/" + std::to_string(status))) << status;
    EXPECT_FALSE(client->getContainer("/status/" + std::to_string(status))) << status;
    // The cache is shared between clients and would have answered the second call if the error
    // reply had been stored.
    EXPECT_EQ(2u, source.requestsTo(url)) << status; // never served from the cache
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP " + std::to_string(status) + " downloading url " + url));
  }
  EXPECT_EQ(0u, ZarnClient::DocumentCacheSize());

  // A success status other than 200 is still a success.
  source.answer(kLocal + "/created", "<MediaContainer/>", 201);
  EXPECT_TRUE(local()->getContainer("/created"));
}

TEST_F(ZarnClientDownloadTest, CachedReplyExpiresAfterItsLifetimeEvenWhenUsedOften)
{
  time_t now = 2000000;
  ZarnClient::SetDocumentCacheClock([&now] { return now; });
  source.answer(kLocal + "/a", "<MediaContainer/>");
  ZarnClientPtr client = local();
  ASSERT_TRUE(client->getContainer("/a"));
  // One hit per second up to age 30. If a hit renewed the entry, the request after t + 30 would be
  // served from the cache too, and the count would stay at 1.
  for (int second = 1; second <= 30; ++second)
  {
    now += 1;
    ASSERT_TRUE(client->getContainer("/a"));
  }
  EXPECT_EQ(1u, source.requestsTo(kLocal + "/a")); // hits up to t + 30
  now += 1;
  ASSERT_TRUE(client->getContainer("/a"));
  EXPECT_EQ(2u, source.requestsTo(kLocal + "/a")); // t + 31: fetched again
  ASSERT_TRUE(client->getContainer("/a"));
  EXPECT_EQ(2u, source.requestsTo(kLocal + "/a")); // and cached anew
  // The fresh reply took the place of the expired one under the same key.
  EXPECT_EQ(1u, ZarnClient::DocumentCacheSize());
}

TEST_F(ZarnClientDownloadTest, ShortAndUnparsableBodies)
{
  // A body of one character counts as a failed download even with status 200, so the log shows an
  // HTTP error line and not a parser error. The longer broken body gets as far as the parser.
  source.answer(kLocal + "/one", "x");
  source.answer(kLocal + "/bad", "<MediaContainer><Broken");
  EXPECT_FALSE(local()->getContainer("/one"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP 200 downloading url " + kLocal + "/one"));
  EXPECT_FALSE(local()->getContainer("/bad"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unable to parse downloaded XML document: Error parsing file"));
  EXPECT_FALSE(local()->getContainer("/missing"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP 404 downloading url " + kLocal + "/missing"));
  // None of the three failures left an entry, including the one that arrived with a good status
  // and failed only in the parser.
  EXPECT_EQ(0u, ZarnClient::DocumentCacheSize());
}

TEST_F(ZarnClientDownloadTest, ContainerCarriesRootAttributesPathAndClient)
{
  // The text and the XML comment between the tags are not elements and must not show up as
  // children or fail the container.
  source.answer(kLocal + "/library/sections", "<MediaContainer size=\"2\" title1=\"Library\">"
                                              "text<!-- c --><Directory key=\"1\" type=\"movie\"/>"
                                              "<Video ratingKey=\"5\" type=\"episode\"/></MediaContainer>");
  ZarnClientPtr client = local();
  ZarnContainerPtr container = client->getContainer("/library/sections");
  ASSERT_TRUE(container);
  EXPECT_EQ("/library/sections", container->path);
  // The container and each child refer to the client that fetched them, not to a copy.
  EXPECT_EQ(client, container->client);
  EXPECT_EQ("2", container->get("size"));
  EXPECT_EQ("Library", container->get("title1"));
  ASSERT_EQ(2u, container->children.size());
  // The item type depends on the element name and the type attribute together: "movie" on a
  // Directory gives a directory type, not the movie item.
  EXPECT_EQ(ZarnDirectoryMovie, container->children[0]->type);
  EXPECT_EQ(ZarnItemEpisode, container->children[1]->type);
  EXPECT_EQ("/library/sections", container->children[1]->containerPath);
  EXPECT_EQ(client, container->children[1]->client);
  EXPECT_EQ(5, container->children[1]->getMetadataId());
}

TEST_F(ZarnClientDownloadTest, DamagedRepliesGiveAWholeContainerOrNone)
{
  // A realistic reply with nested media and awkward numbers, such as a negative key and an index
  // one above the highest int.
  const std::string reply = "<MediaContainer size=\"3\" title1=\"Library\" librarySectionID=\"2\">"
                            "<Directory key=\"/library/sections/1\" type=\"movie\" title=\"M\"/>"
                            "<Video ratingKey=\"5\" type=\"episode\" duration=\"99\"><Media id=\"1\"/></Video>"
                            "<Track ratingKey=\"-7\" type=\"track\" index=\"2147483648\"/>"
                            "</MediaContainer>";
  zarn_test::HostileInput input(77);
  ZarnClientPtr client = local(ZarnClientFlags_NoCache);
  for (int i = 0; i < 1500; ++i)
  {
    // A path of its own for each round lets the checks tell which reply a container was built
    // from.
    const std::string path = "/damaged/" + std::to_string(i);
    source.answer(kLocal + path, input.mangle(reply));
    ZarnContainerPtr container = client->getContainer(path);
    // No container is a correct result for a damaged reply. What must not happen is a container
    // with null children or with the wrong path.
    if (!container)
      continue;
    EXPECT_EQ(path, container->path) << i;
    for (const auto& child : container->children)
    {
      ASSERT_TRUE(child) << i;
      EXPECT_EQ(path, child->containerPath) << i;
      // The value does not matter; the call only has to cope with a damaged key.
      child->getMetadataId();
    }
  }
}

TEST_F(ZarnClientDownloadTest, RootThatIsNoMediaContainerFails)
{
  // Well-formed XML is not enough: any other root element is refused, and its name goes into the
  // log.
  source.answer(kLocal + "/e", "<Error code=\"1\"/>");
  EXPECT_FALSE(local()->getContainer("/e"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "downloadContainer: expected MediaContainer element, found Error"));
}

TEST_F(ZarnClientDownloadTest, UnknownChildElementFailsTheContainer)
{
  // The unknown element stands between two valid ones, so a container returned with the remaining
  // children would show up here as a failure.
  source.answer(kLocal + "/mixed", "<MediaContainer><Video ratingKey=\"1\"/><Bogus type=\"x\"/>"
                                   "<Track ratingKey=\"2\"/></MediaContainer>");
  EXPECT_FALSE(local()->getContainer("/mixed"));
  // The failure is logged at three stages, from the type lookup through the making of the item to
  // the container. The first line is only information.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "GetItemType - could not recognize item type for node Bogus with type x"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unknown item element type: Bogus"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "downloadContainer - unable to make item for node Bogus"));
}

TEST_F(ZarnClientDownloadTest, DeferredChildrenAreFetchedFromTheirKeys)
{
  // Only the value "1" defers an element. The second child says "true", so it is used directly and
  // its key is not requested.
  source.answer(kLocal + "/list", "<MediaContainer>"
                                  "<Video deferred=\"1\" key=\"/library/metadata/7\"/>"
                                  "<Video deferred=\"true\" key=\"/never\" ratingKey=\"8\"/>"
                                  "<Track deferred=\"1\" key=\"/library/metadata/9\"/>"
                                  "</MediaContainer>");
  source.answer(kLocal + "/library/metadata/7",
                "<MediaContainer><Video ratingKey=\"7\" type=\"movie\" title=\"Seven\">"
                "<Media id=\"70\"><Part id=\"700\"/></Media></Video></MediaContainer>");
  // The fetched Track is marked deferred again. It is accepted as it is, so fetching stops after
  // one level and elements that point to each other cannot cause an endless chain.
  source.answer(kLocal + "/library/metadata/9",
                "<MediaContainer><Track ratingKey=\"9\" deferred=\"1\" key=\"/again\"/></MediaContainer>");
  ZarnContainerPtr container = local()->getContainer("/list");
  ASSERT_TRUE(container);
  ASSERT_EQ(3u, container->children.size());
  const ZarnItemPtr& seven = container->children[0];
  EXPECT_EQ(ZarnItemMovie, seven->type);
  EXPECT_EQ("Seven", seven->get("title"));
  EXPECT_FALSE(seven->has("deferred")); // the placeholder is replaced, not merged
  // Media and parts nested in the fetched element come along with it.
  ASSERT_EQ(1u, seven->media.size());
  ASSERT_EQ(1u, seven->media[0]->parts.size());
  EXPECT_EQ("700", seven->media[0]->parts[0]->get("id"));
  EXPECT_EQ(8, container->children[1]->getMetadataId()); // "true" is no deferral
  EXPECT_EQ(0u, source.requestsTo(kLocal + "/never"));
  EXPECT_EQ(9, container->children[2]->getMetadataId()); // a fetched element is not deferred again
  EXPECT_EQ(0u, source.requestsTo(kLocal + "/again"));
}

TEST_F(ZarnClientDownloadTest, FailingDeferredChildFailsTheContainer)
{
  // Without a key there is no address to fetch from, so the container fails before any second
  // request.
  source.answer(kLocal + "/nokey", "<MediaContainer><Video deferred=\"1\"/></MediaContainer>");
  EXPECT_FALSE(local()->getContainer("/nokey"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "downloadContainer: deferred element in container /nokey has no key"));

  // A deferred key must lead to exactly one element. With two there is no telling which replaces
  // the placeholder, and the message ends with the number found.
  source.answer(kLocal + "/two", "<MediaContainer><Video deferred=\"1\" key=\"/d/2\"/></MediaContainer>");
  source.answer(kLocal + "/d/2", "<MediaContainer><Video/><Video/></MediaContainer>");
  EXPECT_FALSE(local()->getContainer("/two"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "getDeferredItem - wrong number of children found in deferred element /d/2: 2"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "downloadContainer: unable to get deferred element in container /two"));

  // The download error of the inner request is logged first, then the outer container reports that
  // it could not be completed.
  source.answer(kLocal + "/gone", "<MediaContainer><Video deferred=\"1\" key=\"/d/gone\"/></MediaContainer>");
  EXPECT_FALSE(local()->getContainer("/gone"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "HTTP 404 downloading url " + kLocal + "/d/gone"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "downloadContainer: unable to get deferred element in container /gone"));

  // The root rule holds for deferred replies as well, with a message of its own.
  source.answer(kLocal + "/err", "<MediaContainer><Video deferred=\"1\" key=\"/d/err\"/></MediaContainer>");
  source.answer(kLocal + "/d/err", "<Error/>");
  EXPECT_FALSE(local()->getContainer("/err"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "getDeferredItem - expected MediaContainer element, found Error"));
}
