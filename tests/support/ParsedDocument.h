#pragma once
// Serialised replies read back with the libraries clients use: libxml2 for
// XML (attributes in document order) and RapidJSON for JSON (members in
// document order), so tests check names, values and their order.

#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

namespace zarn_test
{
struct XmlElement
{
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;

  // The attribute names in order.
  std::vector<std::string> attributeNames() const;
  // The value of a name, "<absent>" when there is none.
  std::string attribute(const std::string& name) const;
  bool has(const std::string& name) const;
};

// The root element of an XML text; fails the test (ADD_FAILURE) and gives an
// empty element when libxml2 rejects the text.
XmlElement ParseXml(const std::string& text);

// The document of a JSON text; fails the test when RapidJSON rejects it.
rapidjson::Document ParseJson(const std::string& text);

// The member names of an object, in order.
std::vector<std::string> JsonMemberNames(const rapidjson::Value& object);
} // namespace zarn_test
