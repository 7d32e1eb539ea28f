// An item loaded from the real template database with its tags, written as
// the server describes it: its genres, people, chapters and reviews follow as
// child elements with what their taggings say, read back with libxml2,
// RapidJSON and the client's own item model.
#include <gtest/gtest.h>

#include <rapidjson/pointer.h>

#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/SerializedElement.h"

using zarn_test::SerializedElement;

namespace
{
// A movie is loaded with its tags from seeded rows, serialized to XML and JSON, parsed again and
// compared with what was stored. Each kind of tag exercises another part of the output: counts and
// filters for genres, link text for roles, offsets for chapters, extra data for the review. The
// second test takes the same path with elements excluded by a request argument, then with an item
// that has no tags in memory. The child positions used in the checks rest on the order asserted
// before them.
class MetadataItemTagElementsTest : public zarn_test::MediaLibraryTest
{
protected:
  // Movies 5 and 6 of section 1 share the genre Drama; movie 5 also has a
  // second genre, a director, an actor, two chapters, a review and a
  // version target.
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 1)");
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, user_fields) values "
        "(5, 1, 1, 'movie://5', 'Film', ''), (6, 1, 1, 'movie://6', 'Other', '')");
    // The lower-case names show that the output raises a first letter. Extra data is
    // percent-encoded key=value text: 'at%3Aimage=fresh' is the key at:image with the value fresh.
    run("insert into tags (id, tag, tag_type, user_thumb_url, extra_data) values (100, 'drama', 1, '', ''), "
        "(101, 'Thriller', 1, '', ''), (102, 'jane doe', 4, '', ''), (103, 'Alice', 6, 'http://photo/alice', ''), "
        "(104, 'Opening', 9, '', ''), (105, 'Closing', 9, '', ''), (106, 'A. Critic', 10, '', 'at%3Aimage=fresh'), "
        "(107, 'Mobile', 42, '', 'sr%3AdeviceProfile=Phone')");
    // Closing (index 2) is inserted before Opening (index 1), so output in insertion order would
    // be caught. Tag 100 is the one linked to both movies, which makes its count 2.
    run("insert into taggings (metadata_item_id, tag_id, \"index\", text, time_offset, end_time_offset, extra_data) "
        "values (5, 100, 0, '', null, null, ''), (5, 101, 1, '', null, null, ''), (6, 100, 0, '', null, null, ''), "
        "(5, 102, 0, '', null, null, ''), (5, 103, 0, 'the hero', null, null, ''), "
        "(5, 105, 2, '', 60000, 90000, ''), (5, 104, 1, '', 0, 60000, ''), "
        "(5, 106, 0, 'Gripping.', null, null, 'at%3Asource=Daily%20Paper'), (5, 107, 0, '', null, null, '')");
  }

  // Keeps document order and repeats, so a comparison checks the number and order of the elements
  // as well as their names.
  static std::vector<std::string> ChildNames(const SerializedElement& element)
  {
    std::vector<std::string> names;
    for (const SerializedElement& child : element.children)
      names.push_back(child.name);
    return names;
  }
};
} // namespace

TEST_F(MetadataItemTagElementsTest, ALoadedItemWritesItsTagsWithTheirTaggings)
{
  MetadataItemPtr movie = MetadataItem::FindWithCompleteData(db, 5, 1);
  ASSERT_TRUE(movie);
  HttpRequest request{UserPtr()};
  const std::string xml = zarn_test::SerializeToText(*movie, SERIALIZATION_XML, request);
  SerializedElement element = zarn_test::ParseXmlElement(xml);
  ASSERT_EQ("Video", element.name) << xml;
  EXPECT_EQ("Film", element["title"]);
  // Mobile, the tag of type 42, is linked to the movie too but gives no element.
  EXPECT_EQ((std::vector<std::string>{"Genre", "Genre", "Director", "Role", "Chapter", "Chapter", "Review"}),
            ChildNames(element))
    << xml;

  const SerializedElement& drama = element.children[0];
  // The whole attribute list is compared, so an empty value such as this tag's thumb has to be
  // left out, not written as an empty attribute.
  EXPECT_EQ((std::vector<std::string>{"id", "filter", "tag", "count"}), drama.attributeNames());
  EXPECT_EQ("genre=100", drama["filter"]);
  EXPECT_EQ("Drama", drama["tag"]);
  EXPECT_EQ("2", drama["count"]) << "two items of the section carry it";
  EXPECT_FALSE(element.children[1].has("count")) << "Thriller: only this item";
  // Just the first letter changes: 'jane doe' becomes 'Jane doe', not 'Jane Doe'.
  EXPECT_EQ("Jane doe", element.children[2]["tag"]);
  EXPECT_EQ("The hero", element.children[3]["role"]);
  EXPECT_EQ("http://photo/alice", element.children[3]["thumb"]);
  EXPECT_EQ("Opening", element.children[4]["tag"]) << "chapters in index order";
  EXPECT_EQ("0", element.children[4]["startTimeOffset"]);
  EXPECT_EQ("90000", element.children[5]["endTimeOffset"]);
  EXPECT_FALSE(element.children[4].has("filter"));
  // The source comes from the link's extra data and the image from the tag's own; both lose their
  // at: prefix as attribute names.
  EXPECT_EQ((std::vector<std::string>{"id", "tag", "text", "source", "image"}),
            element.children[6].attributeNames());
  EXPECT_EQ("Daily Paper", element.children[6]["source"]);

  auto json = zarn_test::SerializeToJson(*movie, request);
  ASSERT_FALSE(json->HasParseError());
  EXPECT_STREQ("Film", rapidjson::Pointer("/Metadata/title").Get(*json)->GetString());
  // JSON gathers children of one name into an array, where XML repeats the element.
  ASSERT_TRUE(rapidjson::Pointer("/Metadata/Genre").Get(*json)->IsArray());
  EXPECT_EQ(2u, rapidjson::Pointer("/Metadata/Genre").Get(*json)->Size());
  // Counts, ids and offsets have to be JSON numbers, since GetInt does not convert a string.
  EXPECT_EQ(2, rapidjson::Pointer("/Metadata/Genre/0/count").Get(*json)->GetInt());
  EXPECT_EQ(100, rapidjson::Pointer("/Metadata/Genre/0/id").Get(*json)->GetInt());
  EXPECT_STREQ("The hero", rapidjson::Pointer("/Metadata/Role/0/role").Get(*json)->GetString());
  // Position 1 is Closing, which starts at 60000, where Opening ends.
  EXPECT_EQ(60000, rapidjson::Pointer("/Metadata/Chapter/1/startTimeOffset").Get(*json)->GetInt());
  EXPECT_FALSE(rapidjson::Pointer("/Metadata/Tag").Get(*json)) << "version targets are no tags of the item";

  // The client's model of the item reads the same tags back.
  ZarnItemPtr remote = movie->toZarnItem(1);
  ASSERT_TRUE(remote);
  std::string director;
  EXPECT_TRUE(remote->getFirstTag("Director", &director));
  EXPECT_EQ("Jane doe", director);
}

TEST_F(MetadataItemTagElementsTest, ExcludedElementsAndItemsWithoutTags)
{
  MetadataItemPtr movie = MetadataItem::FindWithCompleteData(db, 5, 1);
  ASSERT_TRUE(movie);
  HttpRequest request{UserPtr()};
  // The space before Review must not keep that name from matching.
  request.args["excludeElements"] = "Chapter, Review,Genre";
  EXPECT_EQ((std::vector<std::string>{"Director", "Role"}), ChildNames(zarn_test::SerializeToXml(*movie, request)));

  // With all five kinds excluded the element has no children, so it closes itself and no end tag
  // is written.
  request.args["excludeElements"] = "Genre,Director,Role,Chapter,Review";
  std::string xml = zarn_test::SerializeToText(*movie, SERIALIZATION_XML, request);
  EXPECT_EQ(std::string::npos, xml.find("</Video>")) << "nothing left to nest: " << xml;

  // A bare row carries no tags: the element stays as it always was.
  MetadataItemPtr bare = MetadataItem::Find(db, 6);
  // Movie 6 does have a link to Drama in the database, but Find does not load it: the writer goes
  // by the tags in memory.
  ASSERT_TRUE(bare);
  HttpRequest plain{UserPtr()};
  xml = zarn_test::SerializeToText(*bare, SERIALIZATION_XML, plain);
  EXPECT_EQ(std::string::npos, xml.find("</Video>")) << xml;
  EXPECT_TRUE(zarn_test::SerializeToXml(*bare, plain).children.empty());
}
