// Tags as elements of replies, read back with libxml2 and RapidJSON: the
// normal form ("Directory", version targets as "Tag" with children), the short
// form and the form with the tagging, lists of tags, and a tagging alone.
#include <gtest/gtest.h>

#include <rapidjson/pointer.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "SerializationFormatter.h"
#include "tests/support/SerializedElement.h"

using zarn_test::SerializedElement;

namespace
{
// Builds tags and taggings in memory, writes them as XML and JSON, and checks which attributes
// come back, in what order and with what values. A tag in its normal form is serialized directly;
// the other forms go through a holder that wraps the run in a container, so that it parses as one
// document. Reading an attribute that is not there gives the text "<absent>", which is why the
// tables below can list it as an expected value. An id or count of -1 stands for "none" in these
// fixtures.
TagPtr MakeTag(int id, const std::string& name, int type)
{
  auto tag = std::make_shared<Tag>(name);
  tag->id = id;
  tag->tagType = type;
  return tag;
}

// The defaults describe a tagging with nothing to tell: a count of -1 keeps the count attribute
// out, and the text is empty. Tests then set only the fields they are about.
TaggingPtr MakeTagging(int count = -1, const std::string& text = std::string())
{
  auto tagging = std::make_shared<Tagging>();
  tagging->count = count;
  tagging->text = text;
  return tagging;
}

// Writes a list of tags inside a container element, so that a run of
// siblings reads back as one document.
class TagListHolder : public Serializable
{
public:
  // The list is taken by value, so a caller may go on changing its own vector afterwards. The tags
  // themselves stay shared, and a later change to one of them shows in the next serialization.
  TagListHolder(std::vector<TagPtr> tags, Tag::SerializationType type, std::string name)
      : m_tags(std::move(tags)), m_type(type), m_name(std::move(name))
  {
  }
  std::string className() const override { return "MediaContainer"; }
  void serialize(const SerializationFormatterPtr& out) override
  {
    serializeClassStart(out, "MediaContainer");
    // The container's start tag has to be finished before the first child is written; the list
    // that follows is content, not attributes.
    out->emitTagEnd();
    Tag::SerializeTagList(out, m_tags, m_type, m_name);
    out->emitFullClassEnd("MediaContainer");
  }

private:
  std::vector<TagPtr> m_tags;
  Tag::SerializationType m_type;
  std::string m_name;
};

// The short form or the form with the tagging, read back through a holder.
SerializedElement Member(const TagPtr& tag, Tag::SerializationType type, const std::string& name = "Genre")
{
  // The request carries a null user; these serializations need none.
  HttpRequest request{UserPtr()};
  TagListHolder holder({tag}, type, name);
  // Going through the XML text and a parser means that a badly formed run shows up here too, not
  // only a wrong value.
  SerializedElement container = zarn_test::SerializeToXml(holder, request);
  if (container.children.size() != 1)
    return SerializedElement{"<" + std::to_string(container.children.size()) + " children>", {}, {}};
  // Reached only with exactly one child. With none, the caller gets an element named "<0
  // children>" without attributes, so a failed comparison of names tells what happened and nothing
  // is read past the end of the list.
  return container.children[0];
}

const rapidjson::Value* At(const rapidjson::Document& doc, const char* pointer)
{
  // Get returns null when the path leads nowhere, so a test for absence checks the pointer itself,
  // and a value is dereferenced only where the member must exist. The result points into the
  // document and is valid no longer than it.
  return rapidjson::Pointer(pointer).Get(doc);
}
} // namespace

TEST(TagSerializeTest, NormalFormWritesItsFieldsInOrderThenItsExtraDataByName)
{
  TagPtr genre = MakeTag(12, "science fiction", 1);
  genre->userThumbUrl = "/thumb/1";
  genre->userMusicUrl = "/music/1";
  genre->count = 3;
  // The entries are set in the reverse of their alphabetical order, so the expected "alpha",
  // "zeta" can come only from sorting by name. The entry under "pv" must not reach the reply at
  // all.
  genre->extraDataMap.set("at", "zeta", "last");
  genre->extraDataMap.set("at", "alpha", "7");
  genre->extraDataMap.set("pv", "secret", "never");

  HttpRequest request{UserPtr()};
  SerializedElement element = zarn_test::SerializeToXml(*genre, request);
  EXPECT_EQ("Directory", element.name);
  EXPECT_TRUE(element.children.empty());
  // The whole list is compared, so a surplus or misplaced attribute fails as well as a missing
  // one. The art URL was left empty, and no "art" appears between "thumb" and "music".
  EXPECT_EQ((std::vector<std::string>{"id", "filter", "tag", "tagType", "thumb", "music", "count", "alpha", "zeta"}),
            element.attributeNames());
  EXPECT_EQ("12", element["id"]);
  EXPECT_EQ("genre=12", element["filter"]);
  // Only the first letter of the whole name is raised, not that of each word.
  EXPECT_EQ("Science fiction", element["tag"]);
  EXPECT_EQ("1", element["tagType"]);
  EXPECT_EQ("3", element["count"]);
  EXPECT_EQ("7", element["alpha"]);

  auto json = zarn_test::SerializeToJson(*genre, request);
  ASSERT_FALSE(json->HasParseError());
  // GetInt needs a JSON number, so these lines also check that id, tagType and count are not
  // written as strings, unlike the filter and the extra data below.
  EXPECT_EQ(12, At(*json, "/Directory/id")->GetInt());
  EXPECT_EQ(1, At(*json, "/Directory/tagType")->GetInt());
  EXPECT_EQ(3, At(*json, "/Directory/count")->GetInt());
  EXPECT_STREQ("genre=12", At(*json, "/Directory/filter")->GetString());
  EXPECT_STREQ("7", At(*json, "/Directory/alpha")->GetString()) << "extra data goes out as text";
  EXPECT_FALSE(At(*json, "/Directory/secret"));
  EXPECT_FALSE(At(*json, "/Directory/art"));
}

TEST(TagSerializeTest, IdAndFilterOfATagThatIsNotStored)
{
  // An id of -1 marks a tag without a row. The tagging's count of 2 differs from the tag's own, so
  // the test can tell which of the two a form writes.
  TagPtr tag = MakeTag(-1, "Drama", 1);
  tag->tagging = MakeTagging(2);
  HttpRequest request{UserPtr()};
  SerializedElement normal = zarn_test::SerializeToXml(*tag, request);
  // The normal form writes the id even when it is -1 and leaves out only the filter, which would
  // have no row to select.
  EXPECT_EQ("-1", normal["id"]);
  EXPECT_FALSE(normal.has("filter"));
  EXPECT_FALSE(normal.has("count")) << "the tag's own count is -1";
  for (Tag::SerializationType form : {Tag::SERIALIZE_SHORT, Tag::SERIALIZE_WITH_TAGGING})
  {
    SerializedElement element = Member(tag, form);
    // These forms drop the id as well, and their count is the tagging's 2.
    EXPECT_EQ((std::vector<std::string>{"tag", "count"}), element.attributeNames()) << form;
  }
}

TEST(TagSerializeTest, VersionTargetIsATagElementWithItsSettingsAndDevice)
{
  // Type 42 is what turns the element from "Directory" into "Tag" and its extra data into child
  // elements.
  TagPtr target = MakeTag(5, "optimized for mobile", 42);
  target->extraDataMap.set("sr", "mediaSettings", "videoQuality=60&maxVideoBitrate=2000&videoResolution=1280x720");
  target->extraDataMap.set("sr", "deviceProfile", "Universal Mobile");
  // An "at" entry would become an attribute on an ordinary tag; on this type it must not appear in
  // either format.
  target->extraDataMap.set("at", "loose", "not an attribute here");
  // Attributes set this way are written ahead of the tag's fields, so ratingKey leads the expected
  // list.
  target->setAttribute("ratingKey", 77);

  HttpRequest request{UserPtr()};
  const std::string xml = zarn_test::SerializeToText(*target, SERIALIZATION_XML, request);
  // The raw text is checked before parsing, because the element holds children and must be closed
  // by an end tag of the same name it was opened with.
  EXPECT_NE(std::string::npos, xml.find("</Tag>"));
  SerializedElement element = zarn_test::ParseXmlElement(xml);
  EXPECT_EQ("Tag", element.name);
  EXPECT_EQ((std::vector<std::string>{"ratingKey", "id", "filter", "tag", "tagType"}), element.attributeNames());
  EXPECT_EQ("mediaProcessingTarget=5", element["filter"]);
  ASSERT_EQ(2u, element.children.size());

  const SerializedElement& settings = element.children[0];
  EXPECT_EQ("MediaSettings", settings.name);
  EXPECT_EQ("77", settings["ratingKey"]) << "children open like the tag itself";
  EXPECT_EQ("60", settings["videoQuality"]);
  // One entry of the query feeds two attributes: maxVideoBitrate=2000 comes out as videoBitrate
  // and as maxVideoBitrate.
  EXPECT_EQ("2000", settings["videoBitrate"]);
  EXPECT_EQ("2000", settings["maxVideoBitrate"]);
  EXPECT_EQ("1280x720", settings["videoResolution"]);
  // The query says nothing about subtitles, so this is a default filled in when the settings are
  // read.
  EXPECT_EQ("auto", settings["subtitles"]);

  const SerializedElement& device = element.children[1];
  EXPECT_EQ("Device", device.name);
  // The device has just the stored attribute and its profile; the fields of the tag are not
  // repeated on it.
  EXPECT_EQ((std::vector<std::string>{"ratingKey", "profile"}), device.attributeNames());
  EXPECT_EQ("Universal Mobile", device["profile"]);

  auto json = zarn_test::SerializeToJson(*target, request);
  ASSERT_FALSE(json->HasParseError());
  EXPECT_EQ(42, At(*json, "/Tag/tagType")->GetInt());
  // Each child is a plain object under the tag, reached without an array index, whereas the
  // members of a list are reached through one.
  EXPECT_EQ(60, At(*json, "/Tag/MediaSettings/videoQuality")->GetInt());
  EXPECT_STREQ("Universal Mobile", At(*json, "/Tag/Device/profile")->GetString());
  EXPECT_FALSE(At(*json, "/Tag/loose"));
}

TEST(TagSerializeTest, VersionTargetChildrenOnlyForTheExtraDataItHas)
{
  struct Case
  {
    const char* settings;
    const char* profile;
    std::vector<std::string> children;
  };
  // Each row gives the settings query, the device profile and the children expected from them.
  // Text that is no query still yields a MediaSettings element: the entry being there decides, not
  // whether anything in it could be read.
  const Case cases[] = {{"", "", {}},
                        {"", "Android", {"Device"}},
                        {"?directPlay=0", "", {"MediaSettings"}},
                        {"not a query at all", "", {"MediaSettings"}}};
  for (const Case& c : cases)
  {
    TagPtr target = MakeTag(8, "Original Quality", 42);
    // An empty string means that the entry is not set at all, so the first row tests a missing key
    // and not an empty value.
    if (*c.settings)
      target->extraDataMap.set("sr", "mediaSettings", c.settings);
    if (*c.profile)
      target->extraDataMap.set("sr", "deviceProfile", c.profile);
    HttpRequest request{UserPtr()};
    SerializedElement element = zarn_test::SerializeToXml(*target, request);
    // The name is asserted first, since the checks on the children mean nothing if the text did
    // not parse into the right element.
    ASSERT_EQ("Tag", element.name) << c.settings << c.profile;
    std::vector<std::string> names;
    for (const SerializedElement& child : element.children)
      names.push_back(child.name);
    EXPECT_EQ(c.children, names) << c.settings << c.profile;
    if (std::string(c.settings) == "?directPlay=0")
    {
      // The leading question mark is dropped; otherwise the name would be "?directPlay" and this
      // lookup would find nothing of that value.
      EXPECT_EQ("0", element.children[0]["directPlay"]);
    }
  }
}

TEST(TagSerializeTest, NamesAndRolesAreCapitalisedOnlyWhenTheyBeginWithAnAsciiLetter)
{
  struct Case
  {
    std::string name;
    std::string role;
    std::string printedName;
    std::string printedRole;
  };
  // The third row starts with a two-byte UTF-8 letter, which must pass through unchanged, since
  // raising a single byte of it would break the character. Its literals are split because a hex
  // escape takes in all the hex digits that follow, and the "c" of "clair" and the final "e" are
  // such digits.
  const Case cases[] = {{"drama", "the hero", "Drama", "The hero"},
                        {"Drama", "Hero", "Drama", "Hero"},
                        {"\xc3\xa9" "clair", "\xc3\xa9" "p\xc3\xa9" "e", "\xc3\xa9" "clair", "\xc3\xa9" "p\xc3\xa9" "e"},
                        {"1984", "", "1984", ""}};
  for (const Case& c : cases)
  {
    TagPtr actor = MakeTag(3, c.name, 6);
    actor->tagging = MakeTagging(-1, c.role);
    SerializedElement element = Member(actor, Tag::SERIALIZE_WITH_TAGGING, "Role");
    EXPECT_EQ(c.printedName, element["tag"]) << c.name;
    // In the last row the role is empty and "" is expected, not "<absent>": an actor's tagging
    // writes the attribute even without text.
    EXPECT_EQ(c.printedRole, element["role"]) << c.name;
    HttpRequest request{UserPtr()};
    // The normal form goes through other code than the list forms but has to print the same name.
    EXPECT_EQ(c.printedName, zarn_test::SerializeToXml(*actor, request)["tag"]) << c.name;
  }
}

TEST(TagSerializeTest, TaggingCountByFormAndType)
{
  struct Case
  {
    int type;
    int count;
    std::string shortCount;
    std::string withTaggingCount;
  };
  // A count of 1 is left out and 2 is written, so type 1 shows the lower limit. Type 9 has no
  // count in either form even with 5, while type 306 with 3 shows it in the short form only. The
  // count of -1 is the unset value.
  const Case cases[] = {{9, 5, "<absent>", "<absent>"},  {1, 1, "<absent>", "<absent>"},
                        {1, 2, "2", "2"},                {306, 3, "3", "<absent>"},
                        {6, -1, "<absent>", "<absent>"}, {4, 40, "40", "40"}};
  for (const Case& c : cases)
  {
    TagPtr tag = MakeTag(20, "name", c.type);
    // Only the tagging gets a count; the tag's own stays unset, so it cannot be the source of what
    // is read back.
    tag->tagging = MakeTagging(c.count);
    EXPECT_EQ(c.shortCount, Member(tag, Tag::SERIALIZE_SHORT)["count"]) << c.type << " " << c.count;
    EXPECT_EQ(c.withTaggingCount, Member(tag, Tag::SERIALIZE_WITH_TAGGING)["count"]) << c.type << " " << c.count;
  }
}

TEST(TagSerializeTest, WithTaggingWritesWhatEachKindOfTaggingKnows)
{
  TagPtr actor = MakeTag(30, "jane doe", 6);
  // The actor's picture is set on the tag, the chapter's on its tagging. Both come out as "thumb",
  // so the table below covers the two sources.
  actor->userThumbUrl = "http://photo/jane";
  actor->tagging = MakeTagging(-1, "detective");

  TagPtr chapter = MakeTag(31, "Opening", 9);
  chapter->tagging = MakeTagging();
  // Index and offsets belong to the link between chapter and item, not to the tag, and are
  // therefore set on the tagging.
  chapter->tagging->index = 2;
  chapter->tagging->timeOffset = 1000;
  chapter->tagging->endTimeOffset = 65000;
  chapter->tagging->thumbUrl = "media://chapter/2.jpg";

  TagPtr review = MakeTag(32, "A. Critic", 10);
  review->tagging = MakeTagging(-1, "Superb.");
  // The review's extra data is split on purpose: "source" sits on the tagging and "image" on the
  // tag, and the tagging's entries are expected first.
  review->tagging->extraDataMap.set("at", "source", "Daily Paper");
  review->extraDataMap.set("at", "image", "rotten");

  TagPtr concert = MakeTag(33, "Summer Tour", 306);
  concert->tagging = MakeTagging(4, "Red Rocks");
  // The date is parsed with its time of day; the value expected for "at" is later computed from
  // the field itself, so no fixed number is needed here.
  concert->tagging->createdAt = MetadataItem::ParseDate("2019-07-04 20:30:00", true);
  concert->tagging->extraDataMap.set("at", "city", "Morrison");

  struct Case
  {
    TagPtr tag;
    std::vector<std::string> names;
  };
  // The tagging's text changes its name with the type: role for 6, text for 10, venue for 306.
  // Only the actor has a filter, and the concert's count of 4 is missing from its list.
  const Case cases[] = {{actor, {"id", "filter", "tag", "role", "thumb"}},
                        {chapter, {"id", "tag", "index", "startTimeOffset", "endTimeOffset", "thumb"}},
                        {review, {"id", "tag", "text", "source", "image"}},
                        {concert, {"id", "tag", "venue", "at", "city"}}};
  // The element name "X" fits none of the types, so the attributes are shown to depend on the
  // tag's type and not on the name given to the list.
  for (const Case& c : cases)
    EXPECT_EQ(c.names, Member(c.tag, Tag::SERIALIZE_WITH_TAGGING, "X").attributeNames()) << c.tag->tagType;

  SerializedElement role = Member(actor, Tag::SERIALIZE_WITH_TAGGING, "Role");
  EXPECT_EQ("Role", role.name);
  EXPECT_EQ("actor=30", role["filter"]);
  EXPECT_EQ("Detective", role["role"]);
  EXPECT_EQ("http://photo/jane", role["thumb"]);
  SerializedElement opening = Member(chapter, Tag::SERIALIZE_WITH_TAGGING, "Chapter");
  EXPECT_EQ("65000", opening["endTimeOffset"]);
  EXPECT_EQ("media://chapter/2.jpg", opening["thumb"]);
  SerializedElement gig = Member(concert, Tag::SERIALIZE_WITH_TAGGING, "Concert");
  EXPECT_EQ(std::to_string(Database::ToTime(concert->tagging->createdAt, false)), gig["at"]);
  EXPECT_EQ("Red Rocks", gig["venue"]);

  // A concert tagging without a time says so with -1.
  concert->tagging->createdAt = tm{};
  // The tag is shared with the table above, so changing its tagging here is safe only because the
  // table's attribute lists have already been checked.
  EXPECT_EQ("-1", Member(concert, Tag::SERIALIZE_WITH_TAGGING)["at"]);

  // The same tags without their taggings: only what the tag itself knows.
  for (const Case& c : cases)
  {
    // This takes the tagging away from the very tags used above, so the loop has to stay last in
    // the test.
    c.tag->tagging.reset();
    SerializedElement bare = Member(c.tag, Tag::SERIALIZE_WITH_TAGGING);
    EXPECT_FALSE(bare.has("role") || bare.has("index") || bare.has("text") || bare.has("venue")) << c.tag->tagType;
    // "image" was stored on the review's own tag and outlives the tagging; the other three never
    // had one.
    EXPECT_EQ(c.tag->tagType == 10 ? "rotten" : "<absent>", bare["image"]);
  }
}

TEST(TagSerializeTest, AutoTagConfidenceFromTheTaggingIndex)
{
  struct Case
  {
    int index;
    std::string xml;
    double json;
  };
  // The values fit 100 minus the distance of the index from 1000, in hundredths, and not below
  // zero. So 1850 gives 100 - 850/100 = 91.5, and 150 gives the same from the other side. 1001
  // gives 99.99, printed as "100.0" with one decimal, and 60000 would give -490 and ends at 0.
  const Case cases[] = {{1000, "100.0", 100.0}, {1850, "91.5", 91.5}, {150, "91.5", 91.5},
                        {1001, "100.0", 99.99},  {1996, "90.0", 90.04}, {60000, "0.0", 0.0}};
  for (const Case& c : cases)
  {
    TagPtr tag = MakeTag(40, "beach", 207);
    tag->tagging = MakeTagging();
    tag->tagging->index = c.index;
    SerializedElement element = Member(tag, Tag::SERIALIZE_WITH_TAGGING, "Autotag");
    EXPECT_EQ(c.xml, element["confidence"]) << c.index;
    EXPECT_EQ("autotag=40", element["filter"]);

    HttpRequest request{UserPtr()};
    // Member reads XML only, so the JSON check builds its own holder around the same tag.
    TagListHolder holder({tag}, Tag::SERIALIZE_WITH_TAGGING, "Autotag");
    auto json = zarn_test::SerializeToJson(holder, request);
    ASSERT_FALSE(json->HasParseError());
    // The tolerance is just over half of the last printed decimal, so 90.04 passes whether it is
    // written in full or as 90.0. The index 0 in the path is needed because even a single list
    // member sits in an array.
    EXPECT_NEAR(c.json, At(*json, "/MediaContainer/Autotag/0/confidence")->GetDouble(), 0.051) << c.index;
  }
}

TEST(TagSerializeTest, AStoredAttributeIsWrittenOnceWithTheStoredValue)
{
  TagPtr tag = MakeTag(7, "drama", 1);
  // A stored attribute takes the place of the field with the same name. The three counts 99, 4 and
  // 5 all differ, so the value read back names its source: the stored attribute, the tag or the
  // tagging.
  tag->setAttribute("tag", "Stored Name");
  tag->setAttribute("count", 99);
  tag->count = 4;
  tag->tagging = MakeTagging(5);
  HttpRequest request{UserPtr()};
  for (const SerializedElement& element :
       {zarn_test::SerializeToXml(*tag, request), Member(tag, Tag::SERIALIZE_SHORT),
        Member(tag, Tag::SERIALIZE_WITH_TAGGING)})
  {
    EXPECT_EQ("Stored Name", element["tag"]);
    EXPECT_EQ("99", element["count"]);
    // A lookup by name returns one value and would not show a second copy, so the attributes are
    // counted.
    int tags = 0;
    for (const auto& attribute : element.attributes)
      tags += attribute.first == "tag";
    EXPECT_EQ(1, tags);
  }
  auto json = zarn_test::SerializeToJson(*tag, request);
  EXPECT_STREQ("Stored Name", At(*json, "/Directory/tag")->GetString());
}

// Extra data comes from agents and clients; its names used to go out
// unchecked, so an entry named like an attribute the tag writes itself
// doubled that attribute (malformed XML; in JSON it replaced the tag's own
// id), and a name with a blank broke the reply.
TEST(TagSerializeTest, ExtraDataNeverDoublesAnAttributeOrBreaksTheElement)
{
  // Three of the names clash with attributes a tag can write itself, two are not valid XML names,
  // and "fine" is harmless. The last must survive, which shows that entries are dropped one by one
  // and not as a whole.
  auto hostile = [](const TagPtr& tag) {
    tag->extraDataMap.set("at", "id", "666");
    tag->extraDataMap.set("at", "tag", "Impostor");
    tag->extraDataMap.set("at", "role", "Impostor");
    tag->extraDataMap.set("at", "bad name", "x");
    tag->extraDataMap.set("at", "<evil", "x");
    tag->extraDataMap.set("at", "fine", "kept");
  };
  TagPtr genre = MakeTag(9, "Drama", 1);
  hostile(genre);
  TagPtr actor = MakeTag(10, "Jane", 6);
  actor->tagging = MakeTagging(-1, "hero");
  hostile(actor);
  // The same name is set on the actor and on its tagging with different values, to show which of
  // the two maps an actor's element uses.
  actor->tagging->extraDataMap.set("at", "fine", "from the tagging");
  TagPtr review = MakeTag(11, "Critic", 10);
  review->tagging = MakeTagging(-1, "Good");
  // This clashes with the attribute made from the tagging's own text, so the check for doubles has
  // to cover the tagging's map too.
  review->tagging->extraDataMap.set("at", "text", "Impostor");
  review->tagging->extraDataMap.set("at", "source", "Paper");
  // A name found in both maps: the first one written wins and the second is skipped.
  review->extraDataMap.set("at", "source", "Other");

  HttpRequest request{UserPtr()};
  const SerializedElement elements[] = {zarn_test::SerializeToXml(*genre, request),
                                        Member(actor, Tag::SERIALIZE_WITH_TAGGING, "Role"),
                                        Member(review, Tag::SERIALIZE_WITH_TAGGING, "Review")};
  for (const SerializedElement& element : elements)
  {
    // "<not XML>" is the name given to text that did not parse. Asserting it first stops the test
    // before lookups on an empty element could pass for the wrong reason.
    ASSERT_NE("<not XML>", element.name);
    EXPECT_NE("666", element["id"]);
    EXPECT_NE("Impostor", element["tag"]);
    EXPECT_FALSE(element.has("bad name") || element.has("<evil"));
  }
  EXPECT_EQ("Hero", elements[1]["role"]);
  EXPECT_EQ("Good", elements[2]["text"]);
  EXPECT_EQ("kept", elements[0]["fine"]);
  EXPECT_EQ("kept", elements[1]["fine"]) << "the tag's own extra data, not the actor's tagging's";
  EXPECT_EQ("Paper", elements[2]["source"]) << "the tagging's entry came first";

  auto json = zarn_test::SerializeToJson(*genre, request);
  ASSERT_FALSE(json->HasParseError());
  // A repeated key is no parse error in JSON, so the values have to be checked as well.
  EXPECT_EQ(9, At(*json, "/Directory/id")->GetInt());
  EXPECT_STREQ("Drama", At(*json, "/Directory/tag")->GetString());
}

// Chapters, reviews and concerts have no tag field of their own; their type
// numbers are those of ordinary fields (9 is the thumb), so a filter built
// from them pointed at the wrong field.
TEST(TagSerializeTest, FilterOnlyForTypesWithATagField)
{
  struct Case
  {
    int type;
    std::string filter;
  };
  // The id is 5 throughout, so a row fixes only the field name before the equals sign, with type 0
  // giving the general "tag". Because the id is a stored one, a missing filter can come only from
  // the type.
  const Case cases[] = {{0, "tag=5"},   {1, "genre=5"},   {2, "collection=5"}, {4, "director=5"}, {5, "writer=5"},
                        {6, "actor=5"}, {7, "producer=5"}, {8, "country=5"},   {11, "label=5"},   {300, "mood=5"},
                        {9, "<absent>"}, {10, "<absent>"}, {306, "<absent>"}, {3, "<absent>"}, {22, "<absent>"}};
  for (const Case& c : cases)
  {
    TagPtr tag = MakeTag(5, "x", c.type);
    EXPECT_EQ(c.filter, Member(tag, Tag::SERIALIZE_SHORT)["filter"]) << c.type;
  }
}

TEST(TagSerializeTest, ListsAreRunsOfSiblingsInTheirOrder)
{
  std::vector<TagPtr> tags = {MakeTag(1, "drama", 1), MakeTag(2, "comedy", 1), MakeTag(3, "war", 1)};
  // Only the middle tag gets a tagging, so a count that slipped to a neighbour would be noticed.
  tags[1]->tagging = MakeTagging(6);
  HttpRequest request{UserPtr()};

  TagListHolder shortList(tags, Tag::SERIALIZE_SHORT, "Genre");
  SerializedElement container = zarn_test::SerializeToXml(shortList, request);
  ASSERT_EQ(3u, container.children.size());
  EXPECT_EQ("Genre", container.children[0].name);
  EXPECT_EQ("Comedy", container.children[1]["tag"]);
  EXPECT_EQ("6", container.children[1]["count"]);
  // The same holder is serialized a second time; writing the list does not use it up.
  auto json = zarn_test::SerializeToJson(shortList, request);
  ASSERT_FALSE(json->HasParseError());
  // Siblings of one name, which simply follow each other in XML, must be gathered into one array
  // in JSON, where a repeated key would hide all but one of them.
  ASSERT_TRUE(At(*json, "/MediaContainer/Genre")->IsArray());
  EXPECT_EQ(3u, At(*json, "/MediaContainer/Genre")->Size());
  EXPECT_STREQ("War", At(*json, "/MediaContainer/Genre/2/tag")->GetString());

  // The normal form names each element itself; the given name is unused.
  tags.push_back(MakeTag(4, "4K", 42));
  TagListHolder normal(tags, Tag::SERIALIZE_NORMAL, "Ignored");
  container = zarn_test::SerializeToXml(normal, request);
  ASSERT_EQ(4u, container.children.size());
  EXPECT_EQ("Directory", container.children[0].name);
  EXPECT_EQ("Tag", container.children[3].name);
  json = zarn_test::SerializeToJson(normal, request);
  ASSERT_FALSE(json->HasParseError());
  // The three genres form one array and the version target another, so a run has to end where the
  // element name changes. The second array has a single entry and is still an array.
  EXPECT_EQ(3u, At(*json, "/MediaContainer/Directory")->Size());
  EXPECT_EQ(42, At(*json, "/MediaContainer/Tag/0/tagType")->GetInt());

  // An unknown form writes nothing, and leaves no half-open sibling run.
  TagListHolder unknown(tags, static_cast<Tag::SerializationType>(7), "Genre");
  container = zarn_test::SerializeToXml(unknown, request);
  EXPECT_EQ("MediaContainer", container.name);
  EXPECT_TRUE(container.children.empty());
  // JSON is checked too, because a run that was opened and never closed would break the array
  // structure here even if the XML looked right.
  json = zarn_test::SerializeToJson(unknown, request);
  ASSERT_FALSE(json->HasParseError());
  EXPECT_FALSE(At(*json, "/MediaContainer/Genre"));
}

TEST(TagSerializeTest, ATaggingAloneIsAnEmptyElementWithItsStoredAttributes)
{
  Tagging tagging;
  // The id and text are set only to show that neither becomes an attribute; a tagging's fields
  // appear through its tag.
  tagging.id = 3;
  tagging.text = "never written";
  HttpRequest request{UserPtr()};
  SerializedElement element = zarn_test::SerializeToXml(tagging, request);
  EXPECT_EQ("Tagging", element.name);
  EXPECT_TRUE(element.attributes.empty());
  // The same object is written again, so the new attribute is the one difference between the two
  // results.
  tagging.setAttribute("key", "/taggings/3");
  element = zarn_test::SerializeToXml(tagging, request);
  EXPECT_EQ((std::vector<std::string>{"key"}), element.attributeNames());
}
