/*
 * Checks the XML formatter's text exactly and, for whole elements, parses it again with libxml2.
 * Attributes reach the stream at once, so a test can read one without opening an element, and can
 * clear the stream and carry on with the same formatter. The JSON formatter differs in holding its
 * text until the outermost element closes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "HTTP/HttpRequest.h"
#include "SerializationFormatterXml.h"

namespace
{
class XmlFormatterTest : public ::testing::Test
{
protected:
  std::stringstream m_out;
  HttpRequest m_request{UserPtr()};
  SerializationFormatterPtr m_f = SerializationFormatter::Create(m_out, SERIALIZATION_XML, m_request);

  // The value of attribute name as written between its quotes.
  std::string attributeText(const std::string& name, const SerializableAttribute& value)
  {
    m_out.str("");
    m_f->emitAttribute(name, value);
    const std::string text = m_out.str();
    const std::string prefix = " " + name + "=\"";
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a string.
    EXPECT_EQ(0u, text.find(prefix));
    EXPECT_EQ('"', text.back());
    // For v and 2.5 the text has eight characters and the prefix four, so three are kept: 8 - 4 -
    // 1.
    return text.substr(prefix.size(), text.size() - prefix.size() - 1);
  }

  std::string floatText(double value, int precision)
  {
    m_out.str("");
    m_f->emitFloatAttribute("f", value, precision);
    const std::string text = m_out.str();
    // The name f is fixed, so the part before the value is four characters long; the fifth one
    // taken off is the closing quote.
    return text.substr(4, text.size() - 5);
  }
};

// Parses text with libxml2; null when it is not well-formed.
xmlDocPtr Parse(const std::string& text)
{
  // The options forbid network access and keep libxml2 from printing its errors. The caller owns
  // the result and must release it with xmlFreeDoc.
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

std::string Attribute(xmlNodePtr node, const char* name)
{
  // The returned text is a copy with its references decoded, and it must be released with xmlFree
  // after it is copied into the string. A missing attribute gives null, which reads here as empty.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}
} // namespace

TEST_F(XmlFormatterTest, GroupOfPicturesShapeIsWrittenLineByLine)
{
  m_f->emitClassStart("VideoStream", false);
  m_f->emitAttribute("timebaseNumerator", 1);
  m_f->emitAttribute("timebaseDenomenator", 25);
  m_f->emitTagEnd();
  const int groups[2][3] = {{0, 12, 4096}, {12, 12, 2048}};
  for (const auto& g : groups)
  {
    // Makes no difference to XML, where siblings may share a name. It is kept so that the calls
    // match those of the JSON test of the same shape.
    m_f->groupNextClass();
    m_f->emitClassStart("Group", false);
    m_f->emitAttribute("pts", g[0]);
    m_f->emitAttribute("duration", g[1]);
    m_f->emitAttribute("size", g[2]);
    m_f->emitClassEnd();
  }
  m_f->emitFullClassEnd("VideoStream");

  EXPECT_EQ("<VideoStream timebaseNumerator=\"1\" timebaseDenomenator=\"25\">\n"
            "<Group pts=\"0\" duration=\"12\" size=\"4096\" />\n"
            "<Group pts=\"12\" duration=\"12\" size=\"2048\" />\n"
            "</VideoStream>\n",
            m_out.str());
  xmlDocPtr doc = Parse(m_out.str());
  ASSERT_NE(nullptr, doc);
  xmlFreeDoc(doc);
}

TEST_F(XmlFormatterTest, NumbersAndBooleans)
{
  // Doubles get up to 17 significant digits, enough to read back the same value: 0.1 shows its
  // stored form, while 2.5 stays short. Unlike JSON, XML writes nan and inf as they are.
  const struct
  {
    SerializableAttribute value;
    const char* text;
  } cases[] = {
      {0.1, "0.10000000000000001"},
      {2.5, "2.5"},
      {1e300, "1.0000000000000001e+300"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
      {std::numeric_limits<uint32_t>::max(), "4294967295"},
      {std::numeric_limits<long>::min(), "-9223372036854775808"},
      {std::numeric_limits<unsigned long>::max(), "18446744073709551615"},
      {std::numeric_limits<long long>::max(), "9223372036854775807"},
      {SerializableAttribute::Make<SerializableAttributeTypes::Int64>(int64_t(-42)), "-42"},
      {true, "1"},
      {false, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, attributeText("v", c.value)) << c.text;
}

TEST_F(XmlFormatterTest, TextsAreEscapedNamesAreNot)
{
  // Text held as a String and text held as a ConstCharPtr must both be escaped, so each has a line
  // here.
  EXPECT_EQ("a&amp;b&#34;&#233;", attributeText("title", std::string("a&b\"\xC3\xA9")));
  EXPECT_EQ("&lt;x&gt;", attributeText("title", "<x>"));
}

TEST_F(XmlFormatterTest, FloatAttributesUseFixedDecimals)
{
  // A negative precision counts as none given, so printf falls back to six decimals. JSON rounds
  // 0.125 to 0.13, so the two formats can differ in the last digit.
  const struct
  {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {3.14159, 2, "3.14"},
      {3.14159, -1, "3.141590"},
      {3.14159, 0, "3"},
      // printf rounds the exact stored value, ties to even.
      {0.125, 2, "0.12"},
      {-2.5, 0, "-2"},
      {1e20, 1, "100000000000000000000.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, floatText(c.value, c.precision)) << c.value << " " << c.precision;
}

TEST_F(XmlFormatterTest, ListsWriteTheirSize)
{
  // The size is the number passed in and is not counted from the members: it says 3 although the
  // list stays empty. The caller must therefore know the count beforehand.
  m_f->emitListStart("List", 3);
  m_f->emitListStartElements();
  m_f->emitListEnd("List");
  EXPECT_EQ("<List size=\"3\">\n</List>\n", m_out.str());
}

TEST_F(XmlFormatterTest, NameOverrideAndGroupingDoNotChangeXml)
{
  // The first element is grouped and the second is not, and both allow a new name, yet they come
  // out alike and keep the name Video.
  m_f->groupNextClass();
  m_f->emitClassStart("Video", true);
  m_f->emitClassEnd();
  m_f->emitClassStart("Video", true);
  m_f->emitClassEnd();
  EXPECT_EQ("<Video />\n<Video />\n", m_out.str());
}

TEST_F(XmlFormatterTest, HostileTextsStillParseAndReadBack)
{
  // A parser turns a raw line feed or tab inside an attribute into a space, so these survive only
  // as character references. The length 11 counts seven letters, the zero byte and three control
  // bytes.
  const struct
  {
    std::string written;
    std::string readBack;
  } cases[] = {
      {"Tom & Jerry's \"Big\" <Day>", "Tom & Jerry's \"Big\" <Day>"},
      {"line\nbreak\ttab\rreturn", "line\nbreak\ttab\rreturn"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xAC"},
      {std::string("nul\0byte\x01\x1F\x7F", 11), "nul?byte???"},
      {"latin1 caf\xE9", "latin1 caf?"},
  };
  for (const auto& c : cases)
  {
    // Clearing the stream is enough, because the element of the last round was closed.
    m_out.str("");
    m_f->emitClassStart("Item", false);
    m_f->emitAttribute("title", c.written);
    m_f->emitClassEnd();
    xmlDocPtr doc = Parse(m_out.str());
    ASSERT_NE(nullptr, doc) << m_out.str();
    EXPECT_EQ(c.readBack, Attribute(xmlDocGetRootElement(doc), "title"));
    xmlFreeDoc(doc);
  }
}
