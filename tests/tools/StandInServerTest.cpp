#include <gtest/gtest.h>

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::ScopedEnv;
using zarn_test::StandInServer;
using zarn_test::TempDir;

namespace
{
// libcurl may deliver one body in several pieces, so each is appended. Returning less than it
// handed over would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out)
{
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A plain libcurl GET (a POST with a body), so these tests check the stand-in alone.
long Get(const std::string& path, std::string* body = nullptr, const std::string* post = nullptr)
{
  // Collect writes through its pointer unconditionally, so a caller that wants no body still needs
  // a string here.
  std::string sink;
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:31900" + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (post)
  {
    // libcurl does not copy the body, so it must outlive the transfer. The explicit size spares
    // libcurl from measuring it with strlen, which would stop at a zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  // The reply is appended to the caller's string; one that already holds a reply must be cleared
  // first.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body ? body : &sink);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  struct curl_slist* headers = curl_slist_append(nullptr, "X-Zarn-Token: secret");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Stays -1 when the transfer fails, be it a refused connection, a timeout or a connection closed
  // without a reply. Tests use this to see that nobody answers.
  long status = -1;
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

long long Stamp(const std::string& body)
{
  // The 13 skips changestamp=" up to the first digit, and stoll stops at the closing quote:
  // changestamp="42" gives 42. A body without the attribute gives -1, which is below every stamp
  // expected here.
  auto at = body.find("changestamp=\"");
  return at == std::string::npos ? -1 : std::stoll(body.substr(at + 13));
}

// Stamps from one kept-alive connection; each must exceed the one before.
long long TakeStamps(int count, long long last)
{
  // Reusing one handle lets libcurl keep the connection open, so thousands of stamps do not need a
  // connection each.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, "http://127.0.0.1:31900/library/changestamp");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  for (int i = 0; i < count; ++i)
  {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK)
    {
      // ASSERT macros need a void function, so a failure is recorded by hand and the loop left.
      // The caller then gets the last good stamp.
      ADD_FAILURE() << "stamp " << i << " failed";
      break;
    }
    long long stamp = Stamp(body);
    // Gaps are accepted; only a repeated or lower stamp fails.
    if (stamp <= last)
    {
      ADD_FAILURE() << "stamp " << stamp << " after " << last;
      break;
    }
    last = stamp;
  }
  curl_easy_cleanup(curl);
  return last;
}

// Sends raw bytes on a new connection (from a second thread, so that a large
// send cannot wait for our reading) and returns what comes back before the
// stand-in closes it (or 5 s pass without a byte).
std::string RawExchange(const std::string& bytes)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(StandInServer::kPort);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  // The limit applies to each recv. When it passes, recv returns -1 and the read loop ends with
  // what has arrived so far.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
  {
    std::thread sender([&] {
      for (std::size_t sent = 0; sent < bytes.size();)
      {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += static_cast<std::size_t>(n);
      }
    });
    char buffer[65536];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof(buffer), 0)) > 0)
      reply.append(buffer, static_cast<std::size_t>(got));
    // Wakes a sender still blocked in send, so that the join can return. The descriptor is closed
    // only after the join, or the sender could write to a reused number.
    shutdown(fd, SHUT_RDWR);
    sender.join();
  }
  close(fd);
  return reply;
}

// Counts matches that do not overlap. The part must not be empty, since the search would then
// never move on.
std::size_t Count(const std::string& text, const std::string& part)
{
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}
} // namespace

TEST(StandInServerTest, ChangestampsIncreaseAcrossRestarts)
{
  zarn_test::TempDir state;
  long long last = 0;
  for (int run = 0; run < 2; ++run)
  {
    // Both runs use the same state folder. The server ends with each pass of the loop, which frees
    // the port for the next.
    StandInServer server(state.path());
    for (int i = 0; i < 3; ++i)
    {
      std::string body;
      ASSERT_EQ(200, Get("/library/changestamp", &body));
      long long stamp = Stamp(body);
      EXPECT_GT(stamp, last) << body;
      last = stamp;
    }
  }
  // Two runs of three stamps make exactly 6: after an orderly stop the second run goes on at 4,
  // without a gap.
  EXPECT_EQ(6, last);
}

// Stamps come from a block reserved on disk ahead of them; a stand-in killed
// mid-block must never give a stamp of that block again after a restart.
TEST(StandInServerTest, ChangestampsIncreaseAfterTheServerIsKilled)
{
  zarn_test::TempDir state;
  long long last = 0;
  StandInServer server(state.path());
  // 5000 crosses the first reserved block.
  for (int count : {3, 5000, 1})
  {
    // The last stamp is carried over each restart, so the first stamp after a kill is compared
    // with the last one before it. Unlike after an orderly stop, a jump ahead is fine here.
    last = TakeStamps(count, last);
    server.kill();
    server.start();
  }
  // TakeStamps returns its starting value when it gets no higher stamp, so this also fails if the
  // restarted server does not answer.
  EXPECT_GT(TakeStamps(1, last), last);
}

// A test process killed before its fixture could stop the stand-in must not
// leave the fixed port taken for every test after it.
TEST(StandInServerTest, AStandInWhoseTestProcessDiedEndsAndFreesThePort)
{
  zarn_test::TempDir state;
  pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0)
  {
    StandInServer server(state.path());
    // A failed check in the child would not be seen by the parent's GoogleTest, so the result
    // travels in the exit code.
    _exit(Get("/") == 200 ? 0 : 1); // no destructor: the stand-in is left running
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Get("/") != -1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(-1, Get("/")) << "the stand-in still answers";
}

TEST(StandInServerTest, AStateFileWithoutANumberStopsTheStartInsteadOfReusingStamps)
{
  zarn_test::TempDir state;
  state.write("changestamp", "garbage");
  // The constructor itself reports a failed start by throwing, so no request is needed to see it.
  EXPECT_THROW(StandInServer server(state.path()), std::runtime_error);
  // The state is left for someone to look at, not overwritten.
  EXPECT_EQ("garbage", zarn_test::ReadFile(state.file("changestamp")));
}

TEST(StandInServerTest, RequestLogIsBoundedAndKeepsTheNewestRequests)
{
  // Two files of 16384 bytes hold 32768 bytes. Keeping all 300 requests would leave about 109
  // bytes for each, so some must be dropped.
  const long limit = 16 * 1024;
  StandInServer server("", limit);
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(200, Get("/library/sections?n=" + std::to_string(i)));

  // The numbers sent as n show which requests survived: the last must be 299, and each must be one
  // above its predecessor.
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_LT(requests.size(), 300u);
  EXPECT_EQ("299", requests.back().arg("n"));
  // What is kept has no hole: the older file ends where the newer begins.
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_EQ(std::stoi(requests[i - 1].arg("n")) + 1, std::stoi(requests[i].arg("n")));

  // With an error code, file_size returns the largest value for a missing file instead of
  // throwing, so a missing log file fails the comparison too.
  boost::system::error_code ec;
  for (const char* name : {"/requests.jsonl", "/requests.jsonl.1"})
    EXPECT_LE(boost::filesystem::file_size(server.stateDir() + name, ec), static_cast<uintmax_t>(limit)) << name;
  // The newer file says that older requests were dropped.
  std::ifstream in(server.stateDir() + "/requests.jsonl");
  // The marker is expected on the newer file's first line. Its dropped count must not be 0, as
  // fewer than 300 requests were left.
  std::string first;
  std::getline(in, first);
  EXPECT_NE(std::string::npos, first.find("\"rotated\": true")) << first;
  EXPECT_EQ(std::string::npos, first.find("\"droppedGenerations\": 0")) << first;
}

TEST(StandInServerTest, ASlowPathHoldsUpOnlyItsOwnConnection)
{
  StandInServer server;
  server.slow("/slow", 3);
  long slowStatus = 0;
  std::thread slowClient([&] { slowStatus = Get("/slow"); });
  ASSERT_TRUE(server.waitForRequests("/slow", 1));
  auto start = std::chrono::steady_clock::now();
  std::string body;
  EXPECT_EQ(200, Get("/library/changestamp", &body));
  // Two seconds lie below the slow path's delay of 3, so a server taking one connection at a time
  // would miss the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_GT(Stamp(body), 0) << body;
  // The thread writes slowStatus without a lock, so it may be read only after the join.
  slowClient.join();
  EXPECT_EQ(200, slowStatus);
}

TEST(StandInServerTest, PostBodiesAreReadWithAndWithoutExpectContinue)
{
  StandInServer server;
  // libcurl asks "Expect: 100-continue" for a body this large and would wait
  // a second for the interim reply before sending it anyway.
  std::string large(2 << 20, 'x');
  std::string small = "a=1";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(200, Get("/post/large", nullptr, &large));
  // The limit lies just under libcurl's one-second wait, so the test passes only when the interim
  // reply is sent promptly.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(200, Get("/post/small", nullptr, &small));
  auto requests = server.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("100-continue", requests[0].header("Expect"));
  // 2 << 20 is 2097152 bytes. The recorded Expect header proves that libcurl did ask first, so the
  // timing above tested what it was meant to.
  EXPECT_EQ(std::to_string(2 << 20), requests[0].header("Content-Length"));
  EXPECT_EQ("POST", requests[1].method);
}

// Replies to pipelined requests leave in order, also when the client sends
// far more than the stand-in holds back for it before reading anything.
TEST(StandInServerTest, PipelinedRequestsAreAnsweredInOrder)
{
  StandInServer server;
  // Only the last request asks for the connection to be closed. That ends RawExchange's reading at
  // once instead of after its five-second timeout.
  const int count = 10000;
  std::string requests;
  for (int i = 1; i <= count; ++i)
    requests += "GET /library/changestamp HTTP/1.1\r\nHost: x\r\n" +
                std::string(i == count ? "Connection: close\r\n" : "") + "\r\n";
  std::string replies = RawExchange(requests);
  EXPECT_EQ(static_cast<std::size_t>(count), Count(replies, "HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(std::string::npos, replies.find("changestamp=\"1\""));
  EXPECT_NE(std::string::npos, replies.rfind("changestamp=\"" + std::to_string(count) + "\""));
  EXPECT_LT(replies.find("changestamp=\"1\""), replies.find("changestamp=\"2\""));
}

TEST(StandInServerTest, MalformedRequestsAreRefusedAndServingGoesOn)
{
  StandInServer server;
  // Each case gives the raw bytes and how the reply must begin. The huge length is sent without a
  // body and the endless head never reaches its blank line, so both must be refused before the
  // request is complete. Odd bytes in a header value are accepted.
  const struct
  {
    const char* name;
    std::string bytes;
    const char* status;
  } cases[] = {
      {"no version", "GET /\r\n\r\n", "HTTP/1.1 400 "},
      {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", "HTTP/1.1 400 "},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400 "},
      {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413 "},
      {"endless head", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a'), "HTTP/1.1 431 "},
      {"odd bytes in a header", "GET /odd HTTP/1.1\r\nX-Name: \xff\xfe\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 "},
  };
  for (const auto& c : cases)
  {
    std::string reply = RawExchange(c.bytes);
    // Searching backwards from position 0 can match only at the start, so this tests how the reply
    // begins; an empty reply fails.
    EXPECT_EQ(0u, reply.rfind(c.status, 0)) << c.name << ": " << reply;
  }
  std::string body;
  EXPECT_EQ(200, Get("/library/changestamp", &body));
  // Stamp 1 shows that none of the earlier requests used one up. The log holds two requests, the
  // one with odd bytes and this one, so refused requests are not recorded.
  EXPECT_EQ(1, Stamp(body)) << body;
  EXPECT_EQ(2u, server.requests().size());
}

TEST(StandInServerTest, RecordsRequestsWithDecodedQueryAndHeaders)
{
  StandInServer server;
  // The encoded %26 must become part of the message and not split it, so the query has to be cut
  // at its separators before it is decoded.
  ASSERT_EQ(200, Get("/:/metadata/updateProgressMessage?message=Scanning%20Movies%2FA%20%26%20B"));
  ASSERT_EQ(200, Get("/:/metadata/notify/create?librarySectionID=3&ids=1,2&types=1,1"));
  auto requests = server.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("/:/metadata/updateProgressMessage", requests[0].path);
  EXPECT_EQ("Scanning Movies/A & B", requests[0].arg("message"));
  // The header was sent with capitals and is looked up in lower case, so names must match
  // regardless of case.
  EXPECT_EQ("secret", requests[0].header("x-zarn-token"));
  EXPECT_EQ("3", requests[1].arg("librarySectionID"));
  EXPECT_EQ("1,2", requests[1].arg("ids"));
}

TEST(StandInServerTest, RootCarriesServerAttributes)
{
  StandInServer server;
  std::string body;
  ASSERT_EQ(200, Get("/", &body));
  EXPECT_NE(std::string::npos, body.find("machineIdentifier=\"")) << body;
  EXPECT_NE(std::string::npos, body.find("allowMediaDeletion=\"1\"")) << body;
}

// Scripts tell their library's stand-in from another's on the one port by
// this answer: the folders must be named as resolved, whatever the name it
// was started with, and the status itself is not logged as a request.
TEST(StandInServerTest, TheStatusNamesTheResolvedFoldersItServes)
{
  TempDir folder;
  boost::filesystem::create_directories(folder.file("real/state"));
  boost::filesystem::create_directory_symlink(folder.file("real"), folder.file("link"));
  StandInServer server(folder.file("link/../link/state"));
  std::string body;
  ASSERT_EQ(200, Get("/__standin/status", &body));
  // The temporary folder may itself lie behind a link, so the expected name is resolved as well.
  const std::string real = boost::filesystem::canonical(folder.file("real/state")).string();
  // Compares the reply from its start up to the support folder, whose value is left out. The
  // leases line is empty here.
  EXPECT_EQ("stand-in " + std::to_string(server.pid()) + "\nleases \nuser " + std::to_string(getuid()) +
              "\nstate-dir " + real + "\n",
            body.substr(0, body.find("support-dir ")))
    << body;
  EXPECT_NE(std::string::npos, body.find("\nagent-catalogue \n")) << body;
  EXPECT_TRUE(server.requestsTo("/__standin/status").empty());
}

TEST(StandInServerTest, SwitchesRefuseAndBreakReplies)
{
  StandInServer server;
  server.refuse("/library/changestamp", 503);
  EXPECT_EQ(503, Get("/library/changestamp"));
  // A switch stays in force until reset, so the 503 has to be lifted before the next switch is
  // tried.
  server.reset();
  server.malformed("/library/changestamp");
  std::string body;
  // The status is still 200 and only the stamp is missing, so a client has to look at the body to
  // notice.
  EXPECT_EQ(200, Get("/library/changestamp", &body));
  EXPECT_EQ(std::string::npos, body.find("changestamp=")) << body;
  server.reset();
  EXPECT_EQ(200, Get("/library/changestamp"));
}

TEST(StandInServerTest, AnswersAPathWithAGivenBody)
{
  StandInServer server;
  server.answer("/library/metadata/7", "<MediaContainer><Video ratingKey=\"7\"/></MediaContainer>");
  server.answer("/gone?", "<MediaContainer/>", 410);
  std::string body;
  EXPECT_EQ(200, Get("/library/metadata/7", &body));
  EXPECT_EQ("<MediaContainer><Video ratingKey=\"7\"/></MediaContainer>", body);
  EXPECT_EQ(200, Get("/library/metadata/8"));
  server.reset();
  // Get appends, so without this the first answer would still stand in front of the default one.
  body.clear();
  EXPECT_EQ(200, Get("/library/metadata/7", &body));
  EXPECT_EQ("<MediaContainer size=\"0\"/>", body);
}

namespace
{
// The two harbor films differ slightly in spelling and by seven years, which separates name score
// from year score. The two albums share a title, so only the artist can rank them. The types are
// those the queries pass as mediaType.
const char* const kAgentCatalogue = R"([
  {"type": 1, "guid": "com.films://harbor?lang=en", "name": "The Quiet Harbor", "year": 1987, "thumb": "t1"},
  {"type": 1, "guid": "com.films://harbour?lang=en", "name": "Quiet Harbour", "year": 1994},
  {"type": 1, "guid": "com.films://other?lang=en", "name": "Something Else Entirely", "year": 1987},
  {"type": 2, "guid": "com.tv://valley", "name": "Copper Valley", "summary": "kept"},
  {"type": 8, "guid": "com.music://anna", "name": "Anna Berg"},
  {"type": 9, "guid": "com.music://anna/lanterns", "name": "Paper Lanterns", "parentName": "Anna Berg"},
  {"type": 9, "guid": "com.music://marco/lanterns", "name": "Paper Lanterns", "parentName": "Marco Rossi"}
])";

// The (guid, score) pairs of a search reply, best first.
std::string Candidates(const std::string& query)
{
  std::string body;
  EXPECT_EQ(200, Get("/system/agents/search?" + query, &body));
  std::string text;
  // Starting one past the current tag finds the next result. The reply's order is kept, so
  // comparing the text also checks the ranking.
  for (std::size_t at = body.find("<SearchResult "); at != std::string::npos; at = body.find("<SearchResult ", at + 1))
  {
    // The leading space keeps a lookup of id from matching inside guid, and the 3 covers that
    // space, the equals sign and the opening quote. The search does not stop at the end of the
    // tag, so use it only for attributes that every result carries.
    auto attr = [&](const std::string& name) {
      const std::size_t start = body.find(" " + name + "=\"", at) + name.size() + 3;
      return body.substr(start, body.find('"', start) - start);
    };
    text += (text.empty() ? "" : " ") + attr("guid") + "=" + attr("score");
  }
  return text;
}
} // namespace

TEST(StandInServerTest, AgentsScoreTheCatalogueAgainstAnItemsHints)
{
  TempDir files;
  StandInServer server("", 0, files.write("catalogue.json", kAgentCatalogue));
  // Quiet Harbour scores 92 by name. Asked for 1987 it is seven years off and loses 21, giving 71;
  // asked for 1980 it is fourteen years off and loses 30 instead of 42, giving 62. The Quiet
  // Harbor, seven years off 1980, drops from 100 to 79. An album by another artist still gets 80,
  // while a type without entries or a missing type finds nothing.
  const struct
  {
    const char* query;
    const char* candidates;
  } cases[] = {
    // Case, punctuation and a leading article do not count; a year apart costs 3 points, 30 at most.
    {"mediaType=1&id=5&name=quiet%20harbor!&year=1987", "com.films://harbor?lang=en=100 com.films://harbour?lang=en=71"},
    {"mediaType=1&id=5&name=Quiet%20Harbor&year=1980", "com.films://harbor?lang=en=79 com.films://harbour?lang=en=62"},
    {"mediaType=1&id=5&name=Quiet%20Harbor", "com.films://harbor?lang=en=100 com.films://harbour?lang=en=92"},
    {"mediaType=2&id=6&show=copper%20valley", "com.tv://valley=100"},
    {"mediaType=8&id=7&artist=Anna%20Berg", "com.music://anna=100"},
    // Albums by album and artist.
    {"mediaType=9&id=8&album=Paper%20Lanterns&artist=Marco%20Rossi",
     "com.music://marco/lanterns=100 com.music://anna/lanterns=80"},
    {"mediaType=1&id=5&name=Nothing%20like%20it", ""},
    {"mediaType=4&id=5&name=Quiet%20Harbor", ""},
    {"id=5", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.candidates, Candidates(c.query)) << c.query;

  std::string body;
  // Checks one whole element: the id is the one from the query, not from the catalogue, and
  // mediaType 1 comes back as the type movie.
  ASSERT_EQ(200, Get("/system/agents/search?mediaType=1&id=42&identifier=com.films&name=The%20Quiet%20Harbor", &body));
  EXPECT_NE(std::string::npos, body.find("<SearchResult id=\"42\" guid=\"com.films://harbor?lang=en\" name=\"The Quiet "
                                         "Harbor\" year=\"1987\" score=\"100\" thumb=\"t1\" type=\"movie\"/>"))
    << body;
}

TEST(StandInServerTest, AgentsAcceptUpdatesOfTheirGuidsAndBringMediaLocal)
{
  TempDir files;
  ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", files.file("support"));
  StandInServer server("", 0, files.write("catalogue.json", kAgentCatalogue));
  std::string body;
  ASSERT_EQ(200, Get("/system/agents/update?mediaType=1&force=0&guid=com.films%3A%2F%2Fharbor%3Flang%3Den&id=5", &body));
  EXPECT_NE(std::string::npos, body.find("code=\"0\"")) << body;
  // An unknown guid is still answered with 200; the code attribute tells acceptance, 0, from
  // refusal, 2.
  ASSERT_EQ(200, Get("/system/agents/update?mediaType=1&force=0&guid=local%3A%2F%2F5&id=5", &body));
  EXPECT_NE(std::string::npos, body.find("code=\"2\" status=\"No agent knows the guid local://5\"")) << body;

  // The file lands in the item's bundle, where the scanner looks for it; a
  // path that climbs out of the bundle, or an item the agents do not know, is refused.
  const char* const harbor = "guid=com.films%3A%2F%2Fharbor%3Flang%3Den&mediaType=1";
  // The three requests cover a path inside the bundle, one that decodes to ../a.jpg, and a guid
  // the catalogue does not hold.
  EXPECT_EQ(200, Get(std::string("/system/agents/media/get?") + harbor + "&url=metadata%3A%2F%2Fposters%2Fa.jpg"));
  EXPECT_EQ(404, Get(std::string("/system/agents/media/get?") + harbor + "&url=metadata%3A%2F%2F..%2Fa.jpg"));
  EXPECT_EQ(404, Get("/system/agents/media/get?guid=local%3A%2F%2F5&mediaType=1&url=metadata%3A%2F%2Fposters%2Fa.jpg"));
  bool found = false;
  // Searches by file name, since the test does not know the bundle's folder name; the checks below
  // cover the fixed parts of the path around it.
  for (boost::filesystem::recursive_directory_iterator it(files.file("support")), end; it != end; ++it)
    if (it->path().filename() == "a.jpg")
    {
      found = true;
      EXPECT_NE(std::string::npos, it->path().string().find("/Zarn Media Server/Metadata/Movies/"));
      EXPECT_NE(std::string::npos, it->path().string().find(".bundle/Contents/_combined/posters/a.jpg"));
    }
  EXPECT_TRUE(found);
}

TEST(StandInServerTest, WithoutACatalogueTheAgentsFindNothingAndABadOneStopsTheStart)
{
  StandInServer server;
  EXPECT_EQ("", Candidates("mediaType=1&id=5&name=Quiet%20Harbor"));
  // Frees the fixed port. Otherwise the starts below could fail because it is taken, and the test
  // would pass without the bad catalogues being noticed.
  server.stop();

  TempDir files;
  // The first catalogue is valid JSON but not a list; the second is a list whose entry lacks a
  // guid.
  EXPECT_THROW(StandInServer("", 0, files.write("bad.json", "{\"not\": \"a list\"}")), std::runtime_error);
  EXPECT_THROW(StandInServer("", 0, files.write("entry.json", "[{\"type\": 1, \"name\": \"no guid\"}]")),
               std::runtime_error);
}

TEST(StandInServerTest, ADroppedPathGetsNoAnswerAtAll)
{
  StandInServer server;
  server.drop("/system/agents/search");
  std::string body;
  // Get returns -1 for a failed transfer, and libcurl gives 0 as the status when no response code
  // was received, so either counts as no answer.
  EXPECT_LE(Get("/system/agents/search?mediaType=1", &body), 0);
  EXPECT_EQ("", body);
  // Only the named path is dropped; the server must go on answering others.
  EXPECT_EQ(200, Get("/"));
}
