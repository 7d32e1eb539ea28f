/*
 * Serialises small containers and parses the replies back, so the checks compare structure
 * (attribute names in order, member keys, headers) rather than raw text. Members carry numbered
 * keys, which lets a range such as 4 to 6 be recognised in the output. In the paging tests the
 * range is set first, toReply() then writes the page, and where the remembered counts matter they
 * are read after that. The last tests leave containers aside and cover query string parsing and
 * the sort and equality predicates for media objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BrowsingRecords.h"
#include "HTTP/HttpReply.h"
#include "HTTP/HttpRequest.h"
#include "MediaContainer.h"
#include "MediaObjectPredicates.h"
#include "tests/support/ParsedDocument.h"

using zarn_test::ParseJson;
using zarn_test::ParseXml;
using zarn_test::XmlElement;

namespace
{
// Smallest member a container can write. Its number shows up in the key, so the parsed output
// tells which members were written and in what order. The class name becomes the name of the
// member array in JSON.
class Video : public MediaObject
{
public:
  explicit Video(int n) { key = "/library/metadata/" + std::to_string(n); }
  std::string className() const override { return "Video"; }
  void doSerialize(const SerializationFormatterPtr& f) override { serializeAttribute(f, "key", key); }
};

// Members get the numbers 0 to members - 1, so a member's number equals its position. No range is
// set here; a test that wants paging sets it on the returned container.
MediaContainer ContainerOf(int members)
{
  MediaContainer container;
  for (int n = 0; n < members; ++n)
    container.append(std::make_shared<Video>(n));
  return container;
}

std::vector<std::string> Keys(const XmlElement& element)
{
  std::vector<std::string> keys;
  for (const XmlElement& child : element.children)
    keys.push_back(child.attribute("key"));
  return keys;
}

// Half-open: KeyRange(4, 6) gives the keys ending in 4 and 5, and equal bounds give an empty list.
std::vector<std::string> KeyRange(int from, int to)
{
  std::vector<std::string> keys;
  for (int n = from; n < to; ++n)
    keys.push_back("/library/metadata/" + std::to_string(n));
  return keys;
}

// The name must match in exact letter case, and the first match wins. A missing header gives a
// marker text, so it can't be mistaken for a header with an empty value.
std::string HeaderValue(const HttpReply& reply, const std::string& name)
{
  for (const HttpHeader& header : reply.headers)
    if (header.name == name)
      return header.value;
  return "<absent>";
}
} // namespace

// Pages of a container that holds the whole list: what is written, what the
// container remembers, and the paging headers.
TEST(MediaContainerTest, RangesOverAWholeList)
{
  struct Case
  {
    // A start of -1 means that no range is set on the container; the count is then unused.
    int members, start, count;
    std::vector<std::string> attributes; // in order
    std::vector<std::string> keys;
    int countAfter, totalAfter;
  };
  // In {4, 2, 5} only members 2 and 3 are left, so five requested become a count of 2 with a total
  // of 4. A start at or past the end is no error: the page is empty and the offset is still
  // reported as asked, 9 in {4, 9, 3}. In the last row start plus count would exceed the int
  // range, yet the three remaining members must come out.
  const Case cases[] = {
    {3, -1, -1, {"size"}, KeyRange(0, 3), -1, -1},
    {4, 2, 5, {"size", "totalSize", "offset"}, KeyRange(2, 4), 2, 4},
    {10, 4, 2, {"size", "totalSize", "offset"}, KeyRange(4, 6), 2, 10},
    {4, 4, 3, {"size", "totalSize", "offset"}, {}, 0, 4},
    {4, 9, 3, {"size", "totalSize", "offset"}, {}, 0, 4},
    {0, 0, 5, {"size", "totalSize", "offset"}, {}, 0, 0},
    {5, 0, 0, {"size", "totalSize", "offset"}, {}, 0, 5},
    {5, 2, 2147483647, {"size", "totalSize", "offset"}, KeyRange(2, 5), 3, 5},
  };
  for (const Case& c : cases)
  {
    // All rows share the same check lines, so the row's numbers are added to each failure message.
    SCOPED_TRACE(testing::Message() << c.members << " members, start " << c.start << ", count " << c.count);
    MediaContainer container = ContainerOf(c.members);
    // Rows without a range must not call this at all, because having no range is itself the state
    // under test.
    if (c.start >= 0)
      container.setSerializationRange(c.start, c.count);
    std::shared_ptr<HttpReply> reply = container.toReply(SERIALIZATION_XML);
    const XmlElement root = ParseXml(reply->content);
    EXPECT_EQ("MediaContainer", root.name);
    EXPECT_EQ(c.attributes, root.attributeNames());
    EXPECT_EQ(std::to_string(c.keys.size()), root.attribute("size"));
    EXPECT_EQ(c.keys, Keys(root));
    // Read after toReply(), because serialising replaces the requested count by the number
    // written: 5 becomes 2 in the second row. Without a range both values stay at -1.
    EXPECT_EQ(c.countAfter, container.getCount());
    EXPECT_EQ(c.totalAfter, container.getTotal());
    if (c.start >= 0)
    {
      EXPECT_EQ(std::to_string(c.members), root.attribute("totalSize"));
      EXPECT_EQ(std::to_string(c.start), root.attribute("offset"));
      EXPECT_EQ(std::to_string(c.start), HeaderValue(*reply, "X-Zarn-Container-Start"));
      EXPECT_EQ(std::to_string(c.members), HeaderValue(*reply, "X-Zarn-Container-Total-Size"));
      // Fatal on a mismatch, because the next line indexes the third header. The paging headers
      // come after the two that an unpaged reply has.
      ASSERT_EQ(4u, reply->headers.size());
      EXPECT_EQ("X-Zarn-Container-Start", reply->headers[2].name);
    }
    else
    {
      EXPECT_EQ(2u, reply->headers.size());
    }
  }
}

// Here the container holds just the page: two members that stand at positions 10 and 11 of a list
// of 50. Giving the total makes the container write its members as they are. Slicing by the start
// would leave nothing, since 10 lies past the two members held.
TEST(MediaContainerTest, APageLoadedByAFinderKeepsItsTotal)
{
  MediaContainer container = ContainerOf(2);
  container.setSerializationRange(10, 2);
  container.setSerializationRangeTotal(50);
  const XmlElement root = ParseXml(container.toReply(SERIALIZATION_XML)->content);
  EXPECT_EQ((std::vector<std::string>{"size", "totalSize", "offset"}), root.attributeNames());
  EXPECT_EQ("2", root.attribute("size"));
  EXPECT_EQ("50", root.attribute("totalSize"));
  EXPECT_EQ("10", root.attribute("offset"));
  EXPECT_EQ(KeyRange(0, 2), Keys(root));
}

// The stored size of 99 replaces the computed 3 and appears once, not as a second attribute.
// Stored attributes come out in name order, whatever the order of the calls: title1 is set first
// and written last.
TEST(MediaContainerTest, StoredAttributesFollowTheCountsAndAStoredSizeWins)
{
  MediaContainer container = ContainerOf(3);
  container.setAttribute("title1", "Movies");
  container.setAttribute("size", 99);
  container.setAttribute("art", "/a.jpg");
  const XmlElement root = ParseXml(container.toReply(SERIALIZATION_XML)->content);
  EXPECT_EQ((std::vector<std::string>{"art", "size", "title1"}), root.attributeNames());
  EXPECT_EQ("99", root.attribute("size"));
}

TEST(MediaContainerTest, JsonRepliesHoldTheSameCountsAndMembers)
{
  MediaContainer container = ContainerOf(5);
  container.setAttribute("title1", "Movies");
  container.setSerializationRange(1, 2);
  // Braces are needed: with parentheses this line would declare a function. The request has no
  // user.
  HttpRequest request{UserPtr()};
  request.m_headers.emplace_back("Accept", "application/json");
  std::shared_ptr<HttpReply> reply = container.toReply(request);
  EXPECT_EQ("application/json", HeaderValue(*reply, "Content-Type"));
  rapidjson::Document doc = ParseJson(reply->content);
  ASSERT_TRUE(doc.HasMember("MediaContainer"));
  // A reference into doc, which must therefore stay alive while root is used.
  const rapidjson::Value& root = doc["MediaContainer"];
  // Counts come first, then stored attributes, then one array named after the members' class.
  EXPECT_EQ((std::vector<std::string>{"size", "totalSize", "offset", "title1", "Video"}),
            zarn_test::JsonMemberNames(root));
  EXPECT_EQ(2u, root["size"].GetUint64());
  EXPECT_EQ(5, root["totalSize"].GetInt());
  ASSERT_TRUE(root["Video"].IsArray());
  ASSERT_EQ(2u, root["Video"].Size());
  // The range starts at member 1 and holds two, so the second array element is member 2.
  EXPECT_STREQ("/library/metadata/2", root["Video"][1]["key"].GetString());
}

// JSON is chosen only when the header's value is exactly "application/json". A list, a parameter
// or other letter case falls back to XML, as does a request without the header.
TEST(MediaContainerTest, TheAcceptHeaderMustNameJsonAlone)
{
  struct Case
  {
    const char* accept; // null: no header
    const char* contentType;
  };
  const Case cases[] = {
    {"application/json", "application/json"},
    {"application/json, text/xml", "text/xml;charset=utf-8"},
    {"application/json;q=1", "text/xml;charset=utf-8"},
    {"Application/JSON", "text/xml;charset=utf-8"},
    {nullptr, "text/xml;charset=utf-8"},
  };
  for (const Case& c : cases)
  {
    HttpRequest request{UserPtr()};
    if (c.accept)
      request.m_headers.emplace_back("Accept", c.accept);
    MediaContainer container = ContainerOf(1);
    std::shared_ptr<HttpReply> reply = container.toReply(request);
    EXPECT_EQ(c.contentType, HeaderValue(*reply, "Content-Type")) << (c.accept ? c.accept : "(none)");
    EXPECT_EQ(HttpReply::OK, reply->status);
    EXPECT_FALSE(reply->contentEncoded);
    // Fatal, because the next lines index the first two headers.
    ASSERT_GE(reply->headers.size(), 2u);
    EXPECT_EQ("Content-Type", reply->headers[0].name);
    EXPECT_EQ("Content-Length", reply->headers[1].name);
    EXPECT_EQ(std::to_string(reply->content.size()), reply->headers[1].value);
    if (std::string(c.contentType) != "application/json")
    {
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the body begins with the XML declaration.
      EXPECT_EQ(0u, reply->content.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0));
    }
  }
}

// The caller's stream may already hold text. The container is written after it, and both end up in
// the body in that order.
TEST(MediaContainerTest, TheStreamsEarlierTextIsPartOfTheBody)
{
  MediaContainer container = ContainerOf(0);
  HttpRequest request{UserPtr()};
  std::stringstream stream;
  stream << "<!-- before -->";
  std::shared_ptr<HttpReply> reply = container.toReply(request, SERIALIZATION_XML, stream);
  EXPECT_NE(std::string::npos, reply->content.find("<!-- before --><MediaContainer"));
}

// Neither b's attribute nor its range passes to a, and the range doesn't limit what is taken: all
// three members arrive, not the one in the range.
TEST(MediaContainerTest, AppendingContainersTakesMembersOnly)
{
  MediaContainer a = ContainerOf(2);
  MediaContainer b = ContainerOf(3);
  b.setAttribute("title1", "B");
  b.setSerializationRange(1, 1);
  a.append(b);
  EXPECT_EQ(5u, a.size());
  EXPECT_FALSE(a.hasSerializationRange());
  EXPECT_FALSE(a.hasAttribute("title1"));
  // The list being read is also the list that grows, so the append must stop after the five
  // members present at the start.
  a.append(a);
  EXPECT_EQ(10u, a.size());
}

// Pairs are merged into the given map: an existing key is overwritten, a repeated key keeps its
// last value, so a goes from "old" to "2", and keys not named stay. Values are URL-decoded.
TEST(MediaContainerTest, StringToParamDict)
{
  std::map<std::string, std::string> dict{{"kept", "1"}, {"a", "old"}};
  Serializable::StringToParamDict("a=1&b=x%20y&a=2", dict);
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "2"}, {"b", "x y"}, {"kept", "1"}}), dict);
  const auto before = dict;
  // One malformed pair rejects the whole string. The valid a=5 in front of it must not reach the
  // map either.
  Serializable::StringToParamDict("a=5&broken", dict);
  EXPECT_EQ(before, dict);
}

TEST(MediaObjectPredicatesTest, SortAndDeduplicate)
{
  auto album = [](const char* artist, const char* title) {
    auto a = std::make_shared<MediaAlbum>();
    a->artist = artist;
    a->album = title;
    return std::static_pointer_cast<MediaObject>(a);
  };
  std::vector<MediaObjectPtr> albums{album("b", "x"), album("a", "z"), album("a", "y"), album("a", "z")};
  // The sort has to come first, since std::unique drops only neighbouring duplicates. The two a/z
  // albums start apart and become adjacent: ay, az, az, bx.
  std::sort(albums.begin(), albums.end(), AlbumSortByAlbumArtistPredicate);
  albums.erase(std::unique(albums.begin(), albums.end(), AlbumEqualsPredicate), albums.end());
  std::vector<std::string> order;
  for (const auto& a : albums)
    order.push_back(static_cast<MediaAlbum&>(*a).artist + static_cast<MediaAlbum&>(*a).album);
  EXPECT_EQ((std::vector<std::string>{"ay", "az", "bx"}), order);

  auto artist = [](const char* lower) {
    auto a = std::make_shared<MediaArtist>();
    a->lowerArtist = lower;
    return std::static_pointer_cast<MediaObject>(a);
  };
  // Only the lower-case name is filled in, so order and equality have to come from that field.
  std::vector<MediaObjectPtr> artists{artist("b"), artist("a"), artist("b")};
  std::sort(artists.begin(), artists.end(), ArtistSortPredicate);
  artists.erase(std::unique(artists.begin(), artists.end(), ArtistEqualsPredicate), artists.end());
  ASSERT_EQ(2u, artists.size());
  EXPECT_EQ("a", static_cast<MediaArtist&>(*artists[0]).lowerArtist);

  auto object = [](const char* label, int addedAt, int plays, time_t accessed) {
    auto d = std::make_shared<Directory>();
    d->label = label;
    d->addedAt = addedAt;
    d->playCount = plays;
    d->lastAccessedAt = accessed;
    return std::static_pointer_cast<MediaObject>(d);
  };
  const std::vector<MediaObjectPtr> list{object("b", 1, 5, 30), object("a", 3, 1, 10), object("C", 2, 9, 20)};
  // Labels sort by character code, so "C" comes before "a". The other three put the largest value
  // first: added times 3, 2, 1 give "aCb". The four expected orders all differ, so a predicate
  // that reads the wrong field is noticed.
  const struct
  {
    bool (*predicate)(const MediaObjectPtr&, const MediaObjectPtr&);
    const char* expected;
  } orders[] = {{LabelPredicate, "Cab"},
                {AddedAtPredicate, "aCb"},
                {PlayCountPredicate, "Cba"},
                {LastAccessedAtPredicate, "bCa"}};
  for (const auto& o : orders)
  {
    // A fresh copy, so each predicate starts from the same unsorted order.
    std::vector<MediaObjectPtr> sorted = list;
    std::sort(sorted.begin(), sorted.end(), o.predicate);
    std::string labels;
    for (const auto& m : sorted)
      labels += m->label;
    EXPECT_EQ(o.expected, labels);
  }
}
