#pragma once
// What a Serializable writes, read back the way a client reads it: the XML
// through libxml2 and the JSON through RapidJSON, into one small tree of
// element names, attributes in their written order, and child elements.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <rapidjson/document.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Serializable.h"
#include "SerializationFormatter.h"

namespace zarn_test
{
struct SerializedElement
{
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes; // in written order
  std::vector<SerializedElement> children;

  std::vector<std::string> attributeNames() const
  {
    std::vector<std::string> names;
    for (const auto& attribute : attributes)
      names.push_back(attribute.first);
    return names;
  }
  bool has(const std::string& attribute) const
  {
    for (const auto& entry : attributes)
      if (entry.first == attribute)
        return true;
    return false;
  }
  // The attribute's value; "<absent>" when the element has none of that name.
  std::string operator[](const std::string& attribute) const
  {
    for (const auto& entry : attributes)
      if (entry.first == attribute)
        return entry.second;
    return "<absent>";
  }
};

// The text an object writes for the request.
inline std::string SerializeToText(Serializable& object, SerializationFormat type, HttpRequest& request)
{
  std::stringstream out;
  SerializationFormatterPtr formatter = SerializationFormatter::Create(out, type, request);
  object.serialize(formatter);
  return out.str();
}

inline SerializedElement FromXmlNode(xmlDocPtr doc, xmlNodePtr node)
{
  SerializedElement element;
  element.name = reinterpret_cast<const char*>(node->name);
  for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
  {
    xmlChar* value = xmlNodeListGetString(doc, attribute->children, 1);
    element.attributes.emplace_back(reinterpret_cast<const char*>(attribute->name),
                                    value ? reinterpret_cast<const char*>(value) : "");
    xmlFree(value);
  }
  for (xmlNodePtr child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE)
      element.children.push_back(FromXmlNode(doc, child));
  return element;
}

// The root element of the XML text; a name "<not XML>" when libxml2 refuses it.
inline SerializedElement ParseXmlElement(const std::string& text)
{
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
    xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
    xmlFreeDoc);
  if (!doc)
    return SerializedElement{"<not XML>", {}, {}};
  return FromXmlNode(doc.get(), xmlDocGetRootElement(doc.get()));
}

inline SerializedElement SerializeToXml(Serializable& object, HttpRequest& request)
{
  return ParseXmlElement(SerializeToText(object, SERIALIZATION_XML, request));
}

// The JSON text as one document; HasParseError() tells a broken one.
inline std::shared_ptr<rapidjson::Document> SerializeToJson(Serializable& object, HttpRequest& request)
{
  auto doc = std::make_shared<rapidjson::Document>();
  doc->Parse(SerializeToText(object, SERIALIZATION_JSON, request).c_str());
  return doc;
}
} // namespace zarn_test
