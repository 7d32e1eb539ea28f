/*
 * Turns a candidate element of a search reply into a tree of objects and writes such a tree out
 * again. Reading copies the attributes of an element and then descends into its child elements,
 * down to a fixed depth. Writing goes the same way: start tag, attributes, then the nested
 * candidates, then the closing tag. For most numbers -1 stands for an absent value and is left out
 * again on writing.
 */
#include "Library/MetadataItem/MetadataMatch.h"

#include "SerializationFormatter.h"

namespace
{
// Nested candidates are bounded: a hostile reply must not exhaust the stack.
const int kMaxDepth = 32;

MetadataMatchPtr Read(const XmlNodePtr& node, int depth)
{
  auto match = std::make_shared<MetadataMatch>();
  match->id = node->getIntAttribute("id", -1);
  match->matched = node->getIntAttribute("matched", -1);
  match->guid = node->getAttribute("guid");
  match->name = node->getAttribute("name");
  match->score = node->getIntAttribute("score", -1);
  match->thumb = node->getAttribute("thumb");
  match->type = node->getAttribute("type");
  match->year = node->getIntAttribute("year", -1);
  match->parentID = node->getIntAttribute("parentID", -1);
  match->index = node->getIntAttribute("index", -1);
  match->parentName = node->getAttribute("parentName");
  match->parentGUID = node->getAttribute("parentGUID");
  // The root has depth 0, so 33 levels are read; an element at depth 32 keeps its attributes but
  // loses its children.
  if (depth >= kMaxDepth)
    return match;
  std::vector<XmlNodePtr> children;
  node->getChildNodes(children);
  for (const XmlNodePtr& child : children)
    match->children.push_back(Read(child, depth + 1));
  return match;
}
} // namespace

MetadataMatch::~MetadataMatch() = default;

std::string MetadataMatch::className() const
{
  return "SearchResult";
}

// The node is used without a test and must not be null.
MetadataMatchPtr MetadataMatch::CreateFromXml(const XmlNodePtr& node)
{
  return Read(node, 0);
}

void MetadataMatch::serialize(const SerializationFormatterPtr& formatter)
{
  const std::string name = className();
  serializeClassStart(formatter, name);
  doSerialize(formatter);
  // Attributes must be written before this call, which ends the start tag, and children after it.
  formatter->emitTagEnd();
  Serializable::SerializeList(formatter, children);
  formatter->emitFullClassEnd(name);
}

void MetadataMatch::doSerialize(const SerializationFormatterPtr& formatter)
{
  if (id != -1)
    serializeAttribute(formatter, "id", id);
  if (!thumb.empty())
    serializeAttribute(formatter, "thumb", thumb);
  if (!type.empty())
    serializeAttribute(formatter, "type", type);
  if (index != -1)
    serializeAttribute(formatter, "index", index);
  // Guid and name are written even when empty, unlike the other texts.
  serializeAttribute(formatter, "guid", guid);
  serializeAttribute(formatter, "name", name);
  if (matched != -1)
    serializeAttribute(formatter, "matched", matched);
  if (parentID != -1)
    serializeAttribute(formatter, "parentID", parentID);
  if (!parentName.empty())
    serializeAttribute(formatter, "parentName", parentName);
  if (!parentGUID.empty())
    serializeAttribute(formatter, "parentGUID", parentGUID);
  if (score != -1)
    serializeAttribute(formatter, "score", score);
  if (year != 0)
    serializeAttribute(formatter, "year", year);
}
