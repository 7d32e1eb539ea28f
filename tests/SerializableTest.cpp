/*
 * Compares the complete text that Serializable produces through the XML and JSON formatters, and
 * covers its attribute map, its typed attribute values and its title sorting. Small subclasses
 * supply the input: one replays a list of attributes given by the test, one reads the request's
 * user, and one writes its tags by hand around a list of children. Because whole strings are
 * compared, attribute order, spacing and line ends all count as behaviour.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Serializable.h"
#include "SerializationFormatter.h"
#include "tests/support/TestSupport.h"

namespace
{
// A record whose computed attributes are given by the test.
class Record : public Serializable
{
public:
  explicit Record(std::string name = "Record") : m_name(std::move(name)) {}

  std::string className() const override { return m_name; }
  void doSerialize(const SerializationFormatterPtr& f) override
  {
    // The list is replayed in push order on each call, and checkDupes is passed on unchanged, so
    // one record can be written in both formats from the same input.
    for (const auto& [name, value, checkDupes] : computed)
      serializeAttribute(f, name, value, checkDupes);
  }

  struct Computed
  {
    std::string name;
    SerializableAttribute value;
    bool checkDupes;
  };
  std::vector<Computed> computed;

private:
  std::string m_name;
};

// A record that writes the id of the user it is serialised for.
class UserEcho : public Serializable
{
public:
  std::string className() const override { return "Echo"; }
  void doSerialize(const SerializationFormatterPtr& f) override
  {
    // The request must carry a user here, as the pointer is read directly. The test reaches this
    // line through toString with an account number.
    serializeAttribute(f, "user", f->getRequest().user->id);
  }
};

// A record with children written as a run of siblings.
class Parent : public Serializable
{
public:
  std::string className() const override { return "Parent"; }
  // Replaces serialize rather than doSerialize because the children have to stand between the end
  // of the opening tag and the closing tag. The order of the four calls is fixed for that reason.
  void serialize(const SerializationFormatterPtr& f) override
  {
    serializeClassStart(f, className());
    f->emitTagEnd();
    SerializeList(f, children);
    f->emitFullClassEnd(className());
  }
  // Entries may be null; SerializeList passes over them.
  std::vector<std::shared_ptr<Record>> children;
};
} // namespace

TEST(SerializableTest, RecordWithoutAttributesWritesOpeningAndEndOnly)
{
  // An empty element closes itself in XML and ends with a line feed. In JSON it is still an
  // object, and no line feed follows.
  EXPECT_EQ("<Record />\n", Record().toString(SERIALIZATION_XML));
  EXPECT_EQ("{\"Record\":{}}", Record().toString(SERIALIZATION_JSON));
}

// Capitals sort before small letters, as Z is 0x5A and a is 0x61, so Zeta precedes alpha. The
// names are set in another order to show that insertion order has no effect, and the computed
// attribute comes last although it was pushed first.
TEST(SerializableTest, StoredAttributesComeFirstInByteOrderOfNames)
{
  Record r;
  r.computed.push_back({"computed", 5, true});
  r.setAttribute("beta", 2);
  r.setAttribute("alpha", 1);
  r.setAttribute("Zeta", 0);
  EXPECT_EQ("<Record Zeta=\"0\" alpha=\"1\" beta=\"2\" computed=\"5\" />\n", r.toString(SERIALIZATION_XML));
}

// The stored n=1 is written first. With the check on, the computed n=2 is dropped in both formats.
// With it off the duplicate reaches the formatter, and an element that repeats an attribute name
// is not well-formed XML, so false suits only names that cannot also be stored.
TEST(SerializableTest, StoredAttributeWinsOverComputedOneOnlyWhenDupesAreChecked)
{
  const struct
  {
    bool checkDupes;
    const char* xml;
    const char* json;
  } cases[] = {
      {true, "<Record n=\"1\" />\n", "{\"Record\":{\"n\":1}}"},
      // Unchecked, XML writes both; JSON keeps the first position with the second value.
      {false, "<Record n=\"1\" n=\"2\" />\n", "{\"Record\":{\"n\":2}}"},
  };
  for (const auto& c : cases)
  {
    Record r;
    r.setAttribute("n", 1);
    r.computed.push_back({"n", 2, c.checkDupes});
    EXPECT_EQ(c.xml, r.toString(SERIALIZATION_XML)) << c.checkDupes;
    EXPECT_EQ(c.json, r.toString(SERIALIZATION_JSON)) << c.checkDupes;
  }
}

TEST(SerializableTest, SetAttributeCopiesCallerText)
{
  char buffer[] = "original";
  Record r;
  // A value that kept just this pointer would read as the new text after the overwrite below. The
  // type check shows that the text is held as a String, not as a ConstCharPtr.
  r.setAttribute("title", static_cast<const char*>(buffer));
  // Both texts have eight characters, so the new one and its terminator fill the nine-byte buffer
  // exactly.
  std::strcpy(buffer, "changed!");
  EXPECT_EQ("original", r.getAttribute("title"));
  EXPECT_EQ(SerializableAttributeTypes::String, r.attributes.at("title").type());
}

TEST(SerializableTest, GetAttributePrintsLikeADefaultTextStream)
{
  Record r;
  // A default stream prints six significant digits, so 1234567.0 becomes 1.23457e+06 and 2.0 loses
  // its point. The XML formatter prints doubles with more digits, so the two texts can differ. The
  // L and UL rows need a 64-bit long.
  const struct
  {
    const char* name;
    SerializableAttribute value;
    const char* text;
  } cases[] = {
      {"bool", true, "1"},
      {"false", false, "0"},
      {"two", 2.0, "2"},
      {"half", 0.5, "0.5"},
      {"big", 1234567.0, "1.23457e+06"},
      {"int", -5, "-5"},
      {"uint", 4000000000u, "4000000000"},
      {"long", -9000000000L, "-9000000000"},
      {"ulong", 18446744073709551615UL, "18446744073709551615"},
      {"longlong", -1LL, "-1"},
      {"int64", SerializableAttribute::Make<SerializableAttributeTypes::Int64>(int64_t(7)), "7"},
      {"text", std::string("a b"), "a b"},
  };
  for (const auto& c : cases)
  {
    r.setAttribute(c.name, c.value);
    EXPECT_EQ(c.text, r.getAttribute(c.name)) << c.name;
  }
  // An absent name reads as the empty text, so hasAttribute is needed to tell it from a stored
  // empty text.
  EXPECT_EQ("", r.getAttribute("absent"));
  EXPECT_FALSE(r.hasAttribute("absent"));
  EXPECT_TRUE(r.hasAttribute("bool"));
}

TEST(SerializableTest, PlainValuesPickTheirAlternative)
{
  EXPECT_EQ(SerializableAttributeTypes::Int, SerializableAttribute(1).type());
  EXPECT_EQ(SerializableAttributeTypes::Uint, SerializableAttribute(1u).type());
  // Holds where int64_t is long, as on 64-bit Linux. Where it is long long, the same value would
  // take the LongLong alternative.
  EXPECT_EQ(SerializableAttributeTypes::Long, SerializableAttribute(int64_t(1)).type());
  EXPECT_EQ(SerializableAttributeTypes::Ulong, SerializableAttribute(std::size_t(1)).type());
  EXPECT_EQ(SerializableAttributeTypes::LongLong, SerializableAttribute(1LL).type());
  EXPECT_EQ(SerializableAttributeTypes::Double, SerializableAttribute(1.0f).type());
  EXPECT_EQ(SerializableAttributeTypes::Bool, SerializableAttribute(true).type());
  EXPECT_EQ(SerializableAttributeTypes::ConstCharPtr, SerializableAttribute("x").type());
  EXPECT_EQ(SerializableAttributeTypes::String, SerializableAttribute(std::string("x")).type());
  EXPECT_EQ(SerializableAttributeTypes::String, SerializableAttribute(std::string_view("x")).type());
  char mutableText[] = "m";
  EXPECT_EQ(SerializableAttributeTypes::ConstCharPtr, SerializableAttribute(mutableText).type());
  EXPECT_EQ(SerializableAttributeTypes::Int, SerializableAttribute(static_cast<uint16_t>(3)).type());
  const std::string x = "x";
  EXPECT_EQ(SerializableAttribute("x"), SerializableAttribute(x.c_str())); // texts compare by content
  EXPECT_NE(SerializableAttribute("x"), SerializableAttribute(x));         // but alternatives differ
  // A null text pointer reads as the empty text instead of crashing the writer.
  EXPECT_EQ("<Record t=\"\" />\n", [] {
    Record r;
    // The cast gives the null a const char* type, so that it takes the text alternative.
    r.computed.push_back({"t", static_cast<const char*>(nullptr), true});
    return r.toString(SERIALIZATION_XML);
  }());
}

TEST(SerializableTest, ToStringReturnsWholeStreamIncludingEarlierText)
{
  std::stringstream stream;
  stream << "before|";
  // The braces matter: with parentheses this line would declare a function.
  HttpRequest request{UserPtr()};
  auto formatter = SerializationFormatter::Create(stream, SERIALIZATION_XML, request);
  EXPECT_EQ("before|<Record />\n", Record().toString(formatter));
}

TEST(SerializableTest, ToStringSerialisesForTheGivenAccount)
{
  UserEcho echo;
  // Account -1 is written as user 0, while 7 and 1 come through unchanged.
  EXPECT_EQ("<Echo user=\"0\" />\n", echo.toString(SERIALIZATION_XML, -1));
  EXPECT_EQ("<Echo user=\"7\" />\n", echo.toString(SERIALIZATION_XML, 7));
  EXPECT_EQ("{\"Echo\":{\"user\":1}}", echo.toString(SERIALIZATION_JSON, 1));
}

TEST(SerializableTest, ToStringRefusesUnknownFormat)
{
  // The cast makes a value that is neither XML nor JSON. SerializationFormatter::Create answers
  // such a value with null, whereas toString throws.
  EXPECT_THROW(Record().toString(static_cast<SerializationFormat>(7)), std::invalid_argument);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unknown serialization format requested (7)."));
}

TEST(SerializableTest, ListMembersBecomeSiblingsAndNullEntriesAreSkipped)
{
  Parent p;
  // The null in the middle must leave no gap: n=2 becomes the second array entry in JSON.
  p.children = {std::make_shared<Record>("Item"), nullptr, std::make_shared<Record>("Item")};
  p.children[0]->setAttribute("n", 1);
  p.children[2]->setAttribute("n", 2);
  EXPECT_EQ("<Parent>\n<Item n=\"1\" />\n<Item n=\"2\" />\n</Parent>\n", p.toString(SERIALIZATION_XML));
  EXPECT_EQ("{\"Parent\":{\"Item\":[{\"n\":1},{\"n\":2}]}}", p.toString(SERIALIZATION_JSON));

  // Without children the tag was still ended by hand, so XML shows a separate closing tag instead
  // of the short form, and JSON holds no empty array.
  Parent empty;
  EXPECT_EQ("<Parent>\n</Parent>\n", empty.toString(SERIALIZATION_XML));
  EXPECT_EQ("{\"Parent\":{}}", empty.toString(SERIALIZATION_JSON));
}

TEST(SerializableTest, EscapeWrappersUseTheirFormat)
{
  EXPECT_EQ("&#34;&lt;", Serializable::EscapeXml("\"<"));
  EXPECT_EQ("\\\"<", Serializable::EscapeJson("\"<"));
}

TEST(SerializableTest, CopyCarriesTheAttributeMap)
{
  Record r;
  r.setAttribute("a", 1);
  Record copy(r);
  Record assigned;
  assigned = r;
  // Both copies were taken while a was 1. If they shared the map with r, this change would show in
  // them.
  r.setAttribute("a", 2);
  EXPECT_EQ("1", copy.getAttribute("a"));
  EXPECT_EQ("1", assigned.getAttribute("a"));
}

namespace
{
// The article list comes from the preference file of this test's own support
// folder, so the defaults apply.
class NormalizeForSortingTest : public ::testing::Test
{
protected:
  zarn_test::TempDir m_support;
  // Must stay below m_support: members are built in declaration order, and the variable is set
  // from the folder's path.
  zarn_test::ScopedEnv m_supportDir{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_support.path()};
};
} // namespace

TEST_F(NormalizeForSortingTest, DropsDecorationThenArticleThenDiacritics)
{
  // The order of the steps shows in the first row: the opening marks go first, which brings The to
  // the front, and then the article goes with its space. Case is ignored and extra spaces vanish,
  // as in the fourth row. Only the front is stripped, so a closing bracket or a trailing space
  // stays. Theater keeps its first letters because an article counts only as a whole word.
  const struct
  {
    const char* title;
    const char* sortForm;
  } cases[] = {
      {"[(\"The Matrix", "Matrix"},
      {"~~\xC3\x89lan", "Elan"},
      {"{-'An Officer", "Officer"},
      {"  the  Wall", "Wall"},
      {"Movie]", "Movie]"},
      {"Movie ", "Movie "},
      {"]Odd", "]Odd"},
      {"Am\xC3\xA9lie", "Amelie"},
      {"\"Theater\"", "Theater\""},
      {"~~~ ", ""},
      {"", ""},
      {"lower case stays", "lower case stays"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.sortForm, Serializable::NormalizeForSorting(c.title)) << c.title;
}
