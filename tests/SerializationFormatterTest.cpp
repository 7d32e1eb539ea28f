/*
 * Covers the escaping of text for XML and JSON, the replacement of invalid UTF-8, and the factory
 * that picks a formatter. Tables give the exact result for chosen inputs, and a sweep over all
 * byte values passes the result to libxml2 and RapidJSON, so that real parsers judge it too. In
 * each of the three text functions, a byte that is not part of valid UTF-8 becomes one question
 * mark.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <libxml/parser.h>
#include <rapidjson/document.h>

#include "HTTP/HttpRequest.h"
#include "SerializationFormatter.h"
#include "tests/support/BrokenUtf8.h"
#include "tests/support/TestSupport.h"

namespace
{
struct EscapeCase
{
  const char* what;
  // Holds a std::string so that the NUL row can pass its length, 3; as a plain literal the text
  // would end after the a.
  std::string input;
  const char* xml;
  const char* json;
};

// The four-byte row shows how the forms differ. Its code point is 128512, or 0x1F600, which XML
// writes as one decimal reference. JSON needs a surrogate pair: less 0x10000 it is 0xF600, whose
// upper ten bits, 0x3D, give D83D and whose lower ten, 0x200, give DE00. XML 1.0 does not allow a
// form feed even as a reference, so it becomes a question mark there.
const EscapeCase kEscapeCases[] = {
    {"markup and white space", "&<>\"'\t\n\r", "&amp;&lt;&gt;&#34;&#39;&#9;&#xA;&#xD;", "&<>\\\"'\\t\\n\\r"},
    {"plain text", "Abc 123 /~", "Abc 123 /~", "Abc 123 /~"},
    {"empty", "", "", ""},
    {"two-byte letter", "\xC3\xA9", "&#233;", "\\u00E9"},
    {"three-byte letter", "\xE2\x82\xAC", "&#8364;", "\\u20AC"},
    {"four-byte letter", "\xF0\x9F\x98\x80", "&#128512;", "\\uD83D\\uDE00"},
    {"highest code point", "\xF4\x8F\xBF\xBF", "&#1114111;", "\\uDBFF\\uDFFF"},
    {"lone byte FF", "\xFF", "?", "?"},
    {"truncated sequence at the end", "a\xE2\x82", "a??", "a??"},
    {"overlong pair", "\xC0\xAF", "??", "??"},
    {"encoded surrogate", "\xED\xA0\x80", "???", "???"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "????", "????"},
    {"lead byte then ASCII", "\xC3(", "?(", "?("},
    {"form feed", "\f", "?", "\\f"},
    {"backspace", "\b", "?", "?"},
    {"delete", "\x7F", "?", "?"},
    {"NUL", std::string("a\0b", 3), "a?b", "a?b"},
    {"backslash", "\\", "\\", "\\\\"},
    // Valid UTF-8, but not a character any XML parser accepts.
    {"noncharacter U+FFFF", "\xEF\xBF\xBF", "?", "\\uFFFF"},
};
} // namespace

TEST(EscapeTest, XmlAndJsonRules)
{
  for (const auto& c : kEscapeCases)
  {
    EXPECT_EQ(c.xml, Escape(c.input, SERIALIZATION_XML)) << c.what;
    EXPECT_EQ(c.json, Escape(c.input, SERIALIZATION_JSON)) << c.what;
  }
}

TEST(EscapeTest, EveryByteValueGivesTextThatParsersAccept)
{
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  // Adds two valid characters and then a sequence cut short, so that the text also ends in the
  // middle of a character.
  all += "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82";

  const std::string xml = "<a v=\"" + Escape(all, SERIALIZATION_XML) + "\"/>";
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(nullptr, doc);
  xmlFreeDoc(doc);

  const std::string json = "\"" + Escape(all, SERIALIZATION_JSON) + "\"";
  rapidjson::Document parsed;
  parsed.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  ASSERT_FALSE(parsed.HasParseError()) << parsed.GetErrorOffset();
  ASSERT_TRUE(parsed.IsString());
  // The decoded text keeps the printable ASCII and the valid letters.
  EXPECT_NE(std::string::npos, std::string(parsed.GetString()).find(" !\"#"));
  EXPECT_NE(std::string::npos, std::string(parsed.GetString()).find("\xC3\xA9\xF0\x9F\x98\x80"));
}

TEST(EscapeTest, ReplaceInvalidUtf8KeepsValidTextAndMarksEachBadByte)
{
  // Unlike Escape, this keeps valid letters as they are. The literal with FF is split because the
  // following b is a hex digit and would be read as part of the escape.
  const struct
  {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a?b"},
      {"\xC0\xAF\xE2\x82", "????"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.out, ReplaceInvalidUtf8(c.in)) << c.in;
}

TEST(EscapeTest, EachBrokenByteBecomesOneQuestionMarkInEveryForm)
{
  for (const auto& c : zarn_test::BrokenUtf8Cases())
  {
    // One mask serves three functions, so apart from the broken bytes the shared cases may hold
    // only characters that neither format rewrites.
    EXPECT_EQ(c.mask, Escape(c.bytes, SERIALIZATION_XML)) << c.what;
    EXPECT_EQ(c.mask, Escape(c.bytes, SERIALIZATION_JSON)) << c.what;
    EXPECT_EQ(c.mask, ReplaceInvalidUtf8(c.bytes)) << c.what;
  }
}

TEST(SerializationFormatterTest, CreateGivesTheFormatterOfTheFormat)
{
  std::stringstream out;
  HttpRequest request{UserPtr()};
  auto xml = SerializationFormatter::Create(out, SERIALIZATION_XML, request);
  auto json = SerializationFormatter::Create(out, SERIALIZATION_JSON, request);
  ASSERT_TRUE(xml && json);
  EXPECT_EQ("text/xml;charset=utf-8", xml->getContentType());
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", xml->getHeader());
  EXPECT_FALSE(xml->hasTypeSpecificFormatting());
  EXPECT_EQ("application/json", json->getContentType());
  EXPECT_EQ("", json->getHeader());
  EXPECT_TRUE(json->hasTypeSpecificFormatting());
  // The formatter refers to the caller's own request and stream, so both must outlive it.
  EXPECT_EQ(&request, &xml->getRequest());
  EXPECT_EQ(&out, &json->getStream());
}

TEST(SerializationFormatterTest, UnknownFormatGivesNoFormatterAndLogs)
{
  std::stringstream out;
  HttpRequest request{UserPtr()};
  // Null is the only signal to the caller here, so the result has to be tested before use.
  EXPECT_EQ(nullptr, SerializationFormatter::Create(out, static_cast<SerializationFormat>(2), request));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unknown serialization format requested (2)."));
}
