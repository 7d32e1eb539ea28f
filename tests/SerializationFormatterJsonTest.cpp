/*
 * Drives the JSON formatter call by call and checks the text it leaves in a stream. An element is
 * opened, given its attributes, and closed either directly or, when it has children, by ending the
 * tag, writing the children and then closing in full. The text appears only when the outermost
 * element closes, so the stream is read after that point. Marking an element with groupNextClass
 * before it starts makes it a member of an array. Tests with several cases build a new formatter
 * for each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "HTTP/HttpRequest.h"
#include "SerializationFormatterJson.h"

namespace
{
class JsonFormatterTest : public ::testing::Test
{
protected:
  std::stringstream m_out;
  HttpRequest m_request{UserPtr()};
  // Must stay below the stream and the request: the formatter refers to both, and members are
  // destroyed in reverse order, so it goes first.
  SerializationFormatterPtr m_f = SerializationFormatter::Create(m_out, SERIALIZATION_JSON, m_request);

  // Writes one element holding one attribute and returns the document text.
  std::string single(const SerializableAttribute& value)
  {
    m_f->emitClassStart("E", false);
    m_f->emitAttribute("v", value);
    m_f->emitClassEnd();
    return m_out.str();
  }

  // The output, which must parse as one JSON document.
  rapidjson::Document parsed()
  {
    rapidjson::Document doc;
    // The flag makes RapidJSON check the encoding too, which it does not do by default. A failure
    // is reported without leaving the test, so the caller still gets a document back.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(m_out.str().c_str());
    EXPECT_FALSE(doc.HasParseError()) << m_out.str();
    return doc;
  }
};
} // namespace

TEST_F(JsonFormatterTest, GroupOfPicturesShapeBecomesOneCompactObject)
{
  m_f->emitClassStart("VideoStream", false);
  m_f->emitAttribute("timebaseNumerator", 1);
  m_f->emitAttribute("timebaseDenomenator", 25);
  m_f->emitTagEnd();
  const int groups[2][3] = {{0, 12, 4096}, {12, 12, 2048}};
  for (const auto& g : groups)
  {
    // The first marked Group opens an array under that name and the second is added to it. Without
    // the mark the second would replace the first.
    m_f->groupNextClass();
    m_f->emitClassStart("Group", false);
    m_f->emitAttribute("pts", g[0]);
    m_f->emitAttribute("duration", g[1]);
    m_f->emitAttribute("size", g[2]);
    m_f->emitClassEnd();
  }
  EXPECT_EQ("", m_out.str()); // nothing before the outermost element closes
  m_f->emitFullClassEnd("VideoStream");

  EXPECT_EQ("{\"VideoStream\":{\"timebaseNumerator\":1,\"timebaseDenomenator\":25,\"Group\":["
            "{\"pts\":0,\"duration\":12,\"size\":4096},{\"pts\":12,\"duration\":12,\"size\":2048}]}}",
            m_out.str());
  auto doc = parsed();
  // Indexes count from zero, so this is the size of the second group. Reading by path confirms the
  // nesting as well as the text.
  EXPECT_EQ(2048, rapidjson::Pointer("/VideoStream/Group/1/size").Get(doc)->GetInt());
}

TEST_F(JsonFormatterTest, ValuesKeepTheirTypes)
{
  // Numbers stay JSON numbers and are not quoted. A whole double keeps its fraction, so 2.0 can be
  // told from the integer 2, and booleans become words where XML writes 1 and 0. The limits of
  // long given here need a 64-bit type.
  const struct
  {
    SerializableAttribute value;
    const char* json;
  } cases[] = {
      {-7, "-7"},
      {4000000000u, "4000000000"},
      {std::numeric_limits<long>::min(), "-9223372036854775808"},
      {std::numeric_limits<unsigned long>::max(), "18446744073709551615"},
      {-1LL, "-1"},
      {SerializableAttribute::Make<SerializableAttributeTypes::Int64>(int64_t(5)), "5"},
      {0.1, "0.1"},
      {2.0, "2.0"},
      {true, "true"},
      {false, "false"},
      {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
      {std::string("caf\xC3\xA9"), "\"caf\xC3\xA9\""},
      // Bytes that are not UTF-8 would make the whole reply unreadable.
      {std::string("caf\xE9"), "\"caf?\""},
  };
  for (const auto& c : cases)
  {
    m_out.str("");
    // Each case gets an empty stream and its own formatter, so nothing from the last document
    // carries over.
    m_f = SerializationFormatter::Create(m_out, SERIALIZATION_JSON, m_request);
    EXPECT_EQ(std::string("{\"E\":{\"v\":") + c.json + "}}", single(c.value)) << c.json;
    parsed();
  }
}

TEST_F(JsonFormatterTest, NanOrInfiniteNumberWritesNullNotACutOffDocument)
{
  // JSON has no number for these values, so both emitAttribute and emitFloatAttribute have to
  // write null.
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : values)
  {
    m_out.str("");
    m_f = SerializationFormatter::Create(m_out, SERIALIZATION_JSON, m_request);
    m_f->emitClassStart("E", false);
    m_f->emitAttribute("v", v);
    m_f->emitFloatAttribute("f", v, 2);
    // An attribute after the two nulls shows that writing goes on past them and that the braces
    // still close.
    m_f->emitAttribute("after", 1);
    m_f->emitClassEnd();
    EXPECT_EQ("{\"E\":{\"v\":null,\"f\":null,\"after\":1}}", m_out.str()) << v;
    parsed();
  }
}

TEST_F(JsonFormatterTest, FloatAttributesRoundHalvesUp)
{
  // Halves go towards positive infinity, as floor(x + 0.5) does. For 0.125 at two decimals, 12.5
  // becomes 13 and the result is 0.13; -2.5 at none becomes -2, not -3. A precision of 0 still
  // writes a double, hence 3.0, and -1 leaves the value unrounded.
  const struct
  {
    double value;
    int precision;
    const char* json;
  } cases[] = {
      {0.125, 2, "0.13"},
      {-2.5, 0, "-2.0"},
      {3.14159, 2, "3.14"},
      {3.14159, -1, "3.14159"},
      {3.14159, 0, "3.0"},
  };
  for (const auto& c : cases)
  {
    m_out.str("");
    m_f = SerializationFormatter::Create(m_out, SERIALIZATION_JSON, m_request);
    m_f->emitClassStart("E", false);
    m_f->emitFloatAttribute("v", c.value, c.precision);
    m_f->emitClassEnd();
    EXPECT_EQ(std::string("{\"E\":{\"v\":") + c.json + "}}", m_out.str()) << c.value << " " << c.precision;
  }
}

TEST_F(JsonFormatterTest, MetadataItemNamesAreReplacedOnlyWhenAllowed)
{
  // The match is exact and needs the flag: video in small letters, Media, and Video with the flag
  // off all keep their names.
  const struct
  {
    const char* name;
    bool allow;
    const char* written;
  } cases[] = {
      {"Video", true, "Metadata"},  {"Track", true, "Metadata"},  {"Photo", true, "Metadata"},
      {"Directory", true, "Metadata"}, {"Playlist", true, "Metadata"}, {"Common", true, "Metadata"},
      {"Video", false, "Video"},    {"Media", true, "Media"},     {"video", true, "video"},
  };
  for (const auto& c : cases)
  {
    m_out.str("");
    m_f = SerializationFormatter::Create(m_out, SERIALIZATION_JSON, m_request);
    m_f->emitClassStart(c.name, c.allow);
    m_f->emitAttribute("id", 1);
    m_f->emitClassEnd();
    EXPECT_EQ(std::string("{\"") + c.written + "\":{\"id\":1}}", m_out.str()) << c.name << " " << c.allow;
  }
}

TEST_F(JsonFormatterTest, ListOfMixedItemsBecomesOneMetadataArray)
{
  m_f->emitClassStart("MediaContainer", false);
  m_f->emitAttribute("size", 3);
  m_f->emitTagEnd();
  // All three names turn into Metadata, so they share one array and keep their order. The original
  // kind survives only because the caller writes it as the type attribute.
  for (const char* name : {"Video", "Directory", "Track"})
  {
    m_f->groupNextClass();
    m_f->emitClassStart(name, true);
    m_f->emitAttribute("type", name);
    m_f->emitClassEnd();
  }
  m_f->emitFullClassEnd("MediaContainer");
  EXPECT_EQ("{\"MediaContainer\":{\"size\":3,\"Metadata\":[{\"type\":\"Video\"},{\"type\":\"Directory\"},"
            "{\"type\":\"Track\"}]}}",
            m_out.str());
}

TEST_F(JsonFormatterTest, GroupedMemberThatWritesNothingLeavesNoEntry)
{
  m_f->emitClassStart("P", false);
  m_f->emitTagEnd();
  m_f->groupNextClass();
  m_f->emitClassStart("G", false);
  // This member has neither attributes nor children, so the array starts with the next one instead
  // of an empty object. An empty outermost element, by contrast, is written as an empty object.
  m_f->emitClassEnd();
  m_f->groupNextClass();
  m_f->emitClassStart("G", false);
  m_f->emitAttribute("n", 2);
  m_f->emitClassEnd();
  m_f->emitFullClassEnd("P");
  EXPECT_EQ("{\"P\":{\"G\":[{\"n\":2}]}}", m_out.str());
}

TEST_F(JsonFormatterTest, SameNamedPlainChildrenKeepTheLastOne)
{
  m_f->emitClassStart("P", false);
  m_f->emitTagEnd();
  for (int n : {1, 2})
  {
    // Without groupNextClass the second C takes the place of the first, so repeated children have
    // to be marked if all are to be kept.
    m_f->emitClassStart("C", false);
    m_f->emitAttribute("n", n);
    m_f->emitClassEnd();
  }
  m_f->emitFullClassEnd("P");
  EXPECT_EQ("{\"P\":{\"C\":{\"n\":2}}}", m_out.str());
}

TEST_F(JsonFormatterTest, NestedGroupsAndLists)
{
  m_f->emitClassStart("Item", false);
  m_f->emitTagEnd();
  for (int media = 0; media < 2; ++media)
  {
    m_f->groupNextClass();
    m_f->emitClassStart("Media", false);
    m_f->emitAttribute("id", media);
    m_f->emitTagEnd();
    for (int part = 0; part < 2; ++part)
    {
      m_f->groupNextClass();
      m_f->emitClassStart("Part", false);
      // The ids are 0 and 1 under the first Media and 10 and 11 under the second, so a part filed
      // under the wrong parent would show in the text.
      m_f->emitAttribute("id", media * 10 + part);
      m_f->emitClassEnd();
    }
    m_f->emitFullClassEnd("Media");
  }
  // The list becomes an object with its own name, and the size given here is left out of the JSON,
  // while XML writes it. Clip is marked, so it forms an array even as the only member.
  m_f->emitListStart("Extras", 1);
  m_f->emitListStartElements();
  m_f->groupNextClass();
  m_f->emitClassStart("Clip", false);
  m_f->emitAttribute("id", 99);
  m_f->emitClassEnd();
  m_f->emitListEnd("Extras");
  m_f->emitFullClassEnd("Item");

  EXPECT_EQ("{\"Item\":{\"Media\":[{\"id\":0,\"Part\":[{\"id\":0},{\"id\":1}]},{\"id\":1,\"Part\":[{\"id\":10},"
            "{\"id\":11}]}],\"Extras\":{\"Clip\":[{\"id\":99}]}}}",
            m_out.str());
}

TEST_F(JsonFormatterTest, NamesWithPointerCharactersAndDigitsStayPlainNames)
{
  // In a JSON Pointer a slash splits the path, ~0 stands for a tilde, and a number can be an array
  // index. These names would be misread if they were used as path text without escaping; they must
  // come out exactly as given.
  m_f->emitClassStart("a/b", false);
  m_f->emitAttribute("~0", 1);
  m_f->emitAttribute("7", 2);
  m_f->emitTagEnd();
  m_f->emitClassStart("0", false);
  m_f->emitAttribute("x", 3);
  m_f->emitClassEnd();
  m_f->emitFullClassEnd("a/b");
  EXPECT_EQ("{\"a/b\":{\"~0\":1,\"7\":2,\"0\":{\"x\":3}}}", m_out.str());
  parsed();
}

TEST_F(JsonFormatterTest, UnbalancedCloseNeitherCrashesNorWritesTwice)
{
  m_f->emitClassStart("E", false);
  m_f->emitClassEnd();
  // The document was written by the close above. This call and the list end after it find nothing
  // open and must leave the stream as it is.
  m_f->emitClassEnd();
  m_f->emitListEnd("L");
  EXPECT_EQ("{\"E\":{}}", m_out.str());
}
