/*
 * Parses XML and JSON texts into structures that tests can inspect, keeping attributes and members
 * in document order. XML is copied out of libxml2's tree into plain XmlElement values, while JSON
 * stays a RapidJSON document. A rejected text is recorded as a test failure and the caller still
 * gets a result, so the test runs on.
 */
#include "tests/support/ParsedDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>
#include <rapidjson/error/en.h>

namespace zarn_test
{
namespace
{
XmlElement Convert(xmlNode* node)
{
  XmlElement element;
  element.name = reinterpret_cast<const char*>(node->name);
  for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
  {
    // libxml2 returns a newly allocated string with entities replaced, which has to be released
    // with xmlFree; an empty attribute can give null, stored as "".
    xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
    element.attributes.emplace_back(reinterpret_cast<const char*>(attribute->name),
                                    value ? reinterpret_cast<const char*>(value) : "");
    xmlFree(value);
  }
  // Only elements are kept, so text and comments between them do not appear in the result.
  for (xmlNode* child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE)
      element.children.push_back(Convert(child));
  return element;
}
} // namespace

std::vector<std::string> XmlElement::attributeNames() const
{
  std::vector<std::string> names;
  for (const auto& attribute : attributes)
    names.push_back(attribute.first);
  return names;
}

std::string XmlElement::attribute(const std::string& wanted) const
{
  for (const auto& attribute : attributes)
    if (attribute.first == wanted)
      return attribute.second;
  return "<absent>";
}

bool XmlElement::has(const std::string& wanted) const
{
  return attribute(wanted) != "<absent>";
}

XmlElement ParseXml(const std::string& text)
{
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "reply.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc)
  {
    ADD_FAILURE() << "libxml2 rejects: " << text;
    return XmlElement();
  }
  XmlElement root = Convert(xmlDocGetRootElement(doc));
  // The converted element holds copies of all its strings, so the tree can go before it is
  // returned.
  xmlFreeDoc(doc);
  return root;
}

rapidjson::Document ParseJson(const std::string& text)
{
  rapidjson::Document doc;
  // Without this flag RapidJSON would let invalid UTF-8 inside strings pass.
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str());
  if (doc.HasParseError())
    ADD_FAILURE() << "RapidJSON rejects (" << rapidjson::GetParseError_En(doc.GetParseError()) << " at "
                  << doc.GetErrorOffset() << "): " << text;
  return doc;
}

std::vector<std::string> JsonMemberNames(const rapidjson::Value& object)
{
  std::vector<std::string> names;
  if (!object.IsObject())
    return names;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    names.emplace_back(it->name.GetString(), it->name.GetStringLength());
  return names;
}
} // namespace zarn_test
