/*
 * Tests a request's state and its ownership of an uploaded body. The plain tests build requests by
 * hand, filling arguments and headers directly, and check lookup, conversion, field exclusion,
 * admin rights, clearing and assignment. The fixture tests put a real file and an open descriptor
 * behind a request and then clear, destroy, copy or assign it. They establish that one request
 * owns the body: copies can read it, but only the owner's end removes the file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "HTTP/HttpRequest.h"
#include "HTTP/LibrarySecurityGuard.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;

namespace
{
// Gives a fixed answer whatever the request, so the admin test can tell whether the guard's word
// was used at all.
class FixedGuard : public LibrarySecurityGuard
{
public:
  explicit FixedGuard(bool admin) : m_admin(admin) {}
  bool hasAdminTokenAccess(const HttpRequest& /*request*/) const override { return m_admin; }

private:
  bool m_admin;
};

// F_GETFD only reads the descriptor's flags and fails on a closed one, so the check neither moves
// the file position nor changes anything. A number that was closed and then handed out again would
// look open, so tests check right after the close.
bool IsOpen(int fd)
{
  return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

// A request holding an uploaded body on disk, as the server's request
// handling leaves it.
class PostDataFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_body = m_dir.write("upload.tmp", "body bytes");
    m_request.postDataFile = m_body;
    m_request.postDataFD = ::open(m_body.c_str(), O_RDONLY | O_CLOEXEC);
    // A fatal assertion, because with a failed open the later checks that the descriptor got
    // closed would pass without proving anything.
    ASSERT_TRUE(IsOpen(m_request.postDataFD));
    m_request.postDataFileSize = 10;
  }

  // Declared before the request, so it is destroyed after it: the request can still delete or move
  // its body while the directory object lives.
  zarn_test::TempDir m_dir;
  std::string m_body;
  HttpRequest m_request{std::make_shared<User>(3)};
};
} // namespace

TEST(HttpRequestTest, NewRequestStartsEmpty)
{
  HttpRequest r{UserPtr()};
  // A null user is replaced by a user with id 0, so code holding a request can use the pointer
  // without a check.
  ASSERT_TRUE(r.user);
  EXPECT_EQ(0, r.user->id);
  EXPECT_EQ(1, r.http_version_major);
  EXPECT_EQ(0, r.http_version_minor);
  EXPECT_EQ(-1, r.postDataFD);
  EXPECT_TRUE(r.postDataComplete);
  EXPECT_FALSE(r.headersComplete);
  EXPECT_EQ(RequestLocality::WAN, r.locality);
  EXPECT_EQ(HttpReply::OK, r.returnStatus);
  EXPECT_TRUE(r.remoteAddress.is_v4());
  EXPECT_TRUE(r.remoteAddress.is_unspecified());
  EXPECT_EQ(nullptr, r.librarySecurityGuard);
  EXPECT_FALSE(r.m_parsedClient);

  auto user = std::make_shared<User>(5);
  HttpRequest withUser{user};
  EXPECT_EQ(user, withUser.user);

  // The new request does not inherit the user: withUser has id 5, the created one id 0.
  HttpRequestPtr created = withUser.create();
  ASSERT_TRUE(created);
  EXPECT_EQ(0, created->user->id);
}

TEST(HttpRequestTest, ArgumentsConvertStrictlyOrGiveTheDefault)
{
  HttpRequest r{UserPtr()};
  r.args = {{"one", "1"}, {"zero", "0"}, {"true", "true"}, {"n", "42"}, {"neg", "-3"}, {"blank", " 42"},
            {"tail", "42x"}, {"empty", ""}, {"huge", "99999999999"}};
  // The whole text has to be a number that fits an int: a leading blank, a trailing letter, an
  // empty value and 99999999999 all give the default of -1. With true as the default, the bool
  // column proves a conversion only for "0".
  const struct
  {
    const char* arg;
    bool asBool;
    int asInt;
  } cases[] = {
      {"one", true, 1},       {"zero", false, 0},    {"true", true, -1},  {"n", true, 42},
      {"neg", true, -3},      {"blank", true, -1},   {"tail", true, -1},  {"empty", true, -1},
      {"huge", true, -1},     {"missing", true, -1},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.asBool, r.getArg(c.arg, true)) << c.arg;
    EXPECT_EQ(c.asInt, r.getArg(c.arg, -1)) << c.arg;
    EXPECT_EQ(c.asInt, r.getIntArg(c.arg, -1)) << c.arg;
  }
  // The opposite defaults show that "0" and "1" are really converted and not just answered with
  // the default.
  EXPECT_FALSE(r.getArg("zero", true));
  EXPECT_TRUE(r.getArg("one", false));
  EXPECT_EQ(" 42", r.getArg("blank", std::string("d")));
  EXPECT_EQ("", r.getArg("empty", "d"));
  EXPECT_EQ("d", r.getArg("missing", "d"));
  EXPECT_TRUE(r.hasArg("empty"));
  // Argument names are compared with case, unlike header names.
  EXPECT_FALSE(r.hasArg("One"));
}

TEST(HttpRequestTest, HeadersMatchWithoutCaseAndTheLastOneWins)
{
  HttpRequest r{UserPtr()};
  // The first and third entries are the same header in different case, and the later one supplies
  // the value.
  r.m_headers = {{"X-Zarn-Token", "first"}, {"Accept", "text/xml"}, {"x-zarn-TOKEN", "second"}};
  EXPECT_TRUE(r.hasHeader("x-zarn-token"));
  EXPECT_EQ("second", r.getHeader("x-zarn-token"));
  EXPECT_EQ("text/xml", r.getHeader("ACCEPT"));
  EXPECT_FALSE(r.hasHeader("X-Zarn-Toke"));
  EXPECT_EQ("", r.getHeader("Missing"));

  // An argument goes before a header of the same name. Asking for "accept" in lower case further
  // down misses this argument, whose name is matched with case, and succeeds through the header.
  r.args["Accept"] = "application/json";
  EXPECT_EQ("application/json", r.getArgOrHeader("Accept"));
  EXPECT_EQ("second", r.getArgOrHeader("X-Zarn-Token"));
  EXPECT_EQ("", r.getArgOrHeader("Missing"));
  EXPECT_TRUE(r.hasArgOrHeader("accept"));
  EXPECT_FALSE(r.hasArgOrHeader("Missing"));
}

TEST(HttpRequestTest, ExcludesFieldComparesWholeCommaSeparatedNames)
{
  // Names are trimmed and then compared whole and with case: "thumb, art " excludes art, but
  // "thumb,art" does not exclude ar. An empty field name is not excluded even when the list has an
  // empty piece, as in "summary,,art".
  const struct
  {
    const char* list;
    const char* field;
    bool excluded;
  } cases[] = {
      {"thumbnail", "thumb", false},
      {"thumbnail", "thumbnail", true},
      {"thumb,art", "thumb", true},
      {"thumb,art", "art", true},
      {"thumb,art", "ar", false},
      {"thumb, art ", "art", true},
      {"summary,,art", "", false},
      {"", "thumb", false},
      {"Thumb", "thumb", false},
  };
  for (const auto& c : cases)
  {
    HttpRequest r{UserPtr()};
    r.args["excludeFields"] = c.list;
    EXPECT_EQ(c.excluded, r.excludesField(c.field)) << c.list << " / " << c.field;
    // Each list answers only its own question: excludeFields has no effect on child elements, and
    // excludeElements none on fields.
    EXPECT_FALSE(r.excludesChildElement(c.field));
    HttpRequest e{UserPtr()};
    e.args["excludeElements"] = c.list;
    EXPECT_EQ(c.excluded, e.excludesChildElement(c.field)) << c.list << " / " << c.field;
    EXPECT_FALSE(e.excludesField(c.field));
  }
}

TEST(HttpRequestTest, AdminRights)
{
  FixedGuard yes(true), no(false);
  // The guard matters only when a token came along. Without one the request is admin even though
  // the guard would say no; with one the guard decides, and if no guard is set the request stays
  // admin. The token may come as an argument or as a header.
  const struct
  {
    const char* what;
    bool tokenArg;
    bool tokenHeader;
    LibrarySecurityGuard* guard;
    bool admin;
  } cases[] = {
      {"no token, guard says no", false, false, &no, true},
      {"token argument, no guard", true, false, nullptr, true},
      {"token argument, guard says no", true, false, &no, false},
      {"token header, guard says no", false, true, &no, false},
      {"token header, guard says yes", false, true, &yes, true},
  };
  for (const auto& c : cases)
  {
    HttpRequest r{std::make_shared<User>(9)};
    if (c.tokenArg)
      r.args["X-Zarn-Token"] = "t";
    if (c.tokenHeader)
      r.m_headers.emplace_back("x-zarn-token", "t");
    r.librarySecurityGuard = c.guard;
    EXPECT_EQ(c.tokenArg || c.tokenHeader, r.isUsingTokenAuth()) << c.what;
    EXPECT_EQ(c.admin, r.isAdmin()) << c.what;
  }
}

TEST(HttpRequestTest, ClearReturnsToTheEmptyRequest)
{
  HttpRequest r{std::make_shared<User>(4)};
  r.uri = "/library/sections";
  r.args["a"] = "1";
  r.m_headers.emplace_back("X", "y");
  r.m_librarySections[1] = nullptr;
  r.m_clientPlatform = "P";
  r.m_parsedClient = true;
  r.returnStatus = HttpReply::NOT_FOUND;
  r.serializationContext.set("pv", "x", "1");
  r.clear();
  EXPECT_EQ(0, r.user->id);
  // Clearing does not make a new user but takes over the pointer of the shared empty request, so
  // cleared requests have the same user object.
  EXPECT_EQ(HttpRequest::GetEmptyHttpRequest().user, r.user);
  EXPECT_EQ("", r.uri);
  EXPECT_TRUE(r.args.empty());
  EXPECT_TRUE(r.m_headers.empty());
  EXPECT_TRUE(r.m_librarySections.empty());
  EXPECT_FALSE(r.m_parsedClient);
  EXPECT_EQ(HttpReply::OK, r.returnStatus);
  EXPECT_TRUE(r.serializationContext.empty());
}

TEST(HttpRequestTest, EmptyRequestIsOneProcessWideObject)
{
  const HttpRequest& a = HttpRequest::GetEmptyHttpRequest();
  const HttpRequest& b = HttpRequest::GetEmptyHttpRequest();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(0, a.user->id);
}

TEST(HttpRequestTest, AssignmentCopiesEveryField)
{
  HttpRequest source{std::make_shared<User>(2)};
  source.method = "PUT";
  source.args["k"] = "v";
  source.argList.emplace_back("k", "v");
  source.remoteAddress = boost::asio::ip::make_address("::1");
  source.remotePort = 31900;
  source.acceptedEncodings.insert("gzip");
  source.m_inHeaders["Host"] = "localhost";
  // Stored as a number and read back as the text "2" from the copy.
  source.serializationContext.set("pv", "accountID", 2);
  HttpRequest target{UserPtr()};
  target = source;
  EXPECT_EQ("PUT", target.method);
  EXPECT_EQ("v", target.args["k"]);
  EXPECT_EQ(source.argList, target.argList);
  EXPECT_EQ(source.remoteAddress, target.remoteAddress);
  EXPECT_EQ(31900, target.remotePort);
  EXPECT_EQ(1u, target.acceptedEncodings.count("gzip"));
  EXPECT_EQ("localhost", target.m_inHeaders["Host"]);
  EXPECT_EQ("2", target.serializationContext.get("pv", "accountID"));
  EXPECT_EQ(source.user, target.user); // shared, not copied
}

TEST_F(PostDataFixture, ClearDeletesACompleteBody)
{
  // Saved first because clear sets the field to -1, after which the old number could no longer be
  // checked.
  const int fd = m_request.postDataFD;
  m_request.clear();
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(-1, m_request.postDataFD);
  EXPECT_FALSE(fs::exists(m_body));
}

// An unfinished upload is not thrown away: its bytes move to the dormant path and the original
// name disappears, so the part already received is still there for later use.
TEST_F(PostDataFixture, ClearParksAnIncompleteBody)
{
  m_request.postDataComplete = false;
  m_request.dormantPostDataFile = m_dir.file("dormant.tmp");
  m_request.clear();
  EXPECT_FALSE(fs::exists(m_body));
  EXPECT_EQ("body bytes", zarn_test::ReadFile(m_dir.file("dormant.tmp")));
}

// With no dormant path to move to, the partial file stays where it was instead of being deleted.
TEST_F(PostDataFixture, ClearLeavesAnIncompleteBodyWithoutParkingPlace)
{
  m_request.postDataComplete = false;
  m_request.clear();
  EXPECT_TRUE(fs::exists(m_body));
}

// Only the path is set here and the descriptor keeps its default of -1, so deleting the file does
// not depend on having it open. A new request counts its body as complete, which is why the file
// goes.
TEST_F(PostDataFixture, DestructionDeletesACompleteBody)
{
  {
    HttpRequest owner{UserPtr()};
    owner.postDataFile = m_body;
  }
  EXPECT_FALSE(fs::exists(m_body));
}

// A copy gets a descriptor of its own for the same path but not the duty to delete the file. Were
// the number shared, the first of the two to end would close it under the other.
TEST_F(PostDataFixture, CopiesNeitherCloseTheOriginalsDescriptorNorDeleteItsFile)
{
  const int fd = m_request.postDataFD;
  int copyFd = -1;
  {
    HttpRequest copy(m_request);
    HttpRequest assigned{UserPtr()};
    assigned = m_request;
    copyFd = copy.postDataFD;
    EXPECT_TRUE(IsOpen(copyFd));
    EXPECT_NE(fd, copyFd);
    EXPECT_NE(fd, assigned.postDataFD);
    EXPECT_EQ(m_request.postDataFile, copy.postDataFile);
    char c = 0;
    // Reading at an explicit offset leaves the file position alone, so the result does not depend
    // on what was read before.
    EXPECT_EQ(1, ::pread(copyFd, &c, 1, 0)); // the copy reads the same body
    EXPECT_EQ('b', c);
    // Clearing one copy and letting the other go out of scope covers both ways a copy can end;
    // neither may touch the original's file or descriptor.
    copy.clear();
  }
  EXPECT_FALSE(IsOpen(copyFd));
  EXPECT_TRUE(IsOpen(fd));
  EXPECT_TRUE(fs::exists(m_body));

  m_request.clear();
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(fs::exists(m_body));
}

// The copy does not own the file, yet assigning it back must not strip the original of ownership.
// Otherwise the last clear would leave the file behind with nobody to delete it.
TEST_F(PostDataFixture, AssigningTheCopyBackKeepsOwnership)
{
  HttpRequest copy(m_request);
  m_request = copy;
  copy.clear();
  EXPECT_TRUE(fs::exists(m_body));
  m_request.clear();
  EXPECT_FALSE(fs::exists(m_body));
}

// Replacing the contents ends the old body as clear would: the descriptor is closed and the
// finished file deleted before its path is lost.
TEST_F(PostDataFixture, AssigningOverARequestReleasesTheBodyItOwned)
{
  const int fd = m_request.postDataFD;
  m_request = HttpRequest(UserPtr());
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(fs::exists(m_body));
}

// Assignment releases the old body of its target, so without special care assigning a request to
// itself would close and delete the very body it is about to take.
TEST_F(PostDataFixture, SelfAssignmentChangesNothing)
{
  const int fd = m_request.postDataFD;
  HttpRequest& self = m_request;
  m_request = self;
  EXPECT_EQ(fd, m_request.postDataFD);
  EXPECT_TRUE(IsOpen(fd));
  EXPECT_TRUE(fs::exists(m_body));
}
