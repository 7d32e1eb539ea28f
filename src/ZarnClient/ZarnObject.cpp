/*
 * Holds reply elements as text attributes and writes them out again through a formatter. Reading
 * copies each XML attribute by name, and MakePart does so for a part and its streams. Writing goes
 * through emitElement, which either closes the element at once or leaves it open for a child list
 * that the caller then has to end.
 */
#include "ZarnClient/ZarnObject.h"

#include <libxml/tree.h>

#include "SerializationFormatter.h"
#include "XmlUtils.h"

// Takes only the element's name, empty for a null node; attributes need a separate copyAttributes
// call.
ZarnObject::ZarnObject(const XmlNode* node) : elementName(node ? node->name() : "") {}

ZarnObject::ZarnObject(const std::string& name) : elementName(name) {}

// The first tag with the name decides, even if its text is empty, which gives false. Value is not
// written when no tag has the name.
bool ZarnObject::getFirstTag(const std::string& name, std::string* value) const
{
  for (const ZarnTagPtr& tag : tags)
  {
    if (tag->name != name)
      continue;
    *value = tag->getTag();
    return !value->empty();
  }
  return false;
}

ZarnObject::~ZarnObject() = default;

void ZarnObject::serialize(const SerializationFormatterPtr& formatter)
{
  emitElement(formatter, true);
}

// Attributes that the node does not name are kept.
void ZarnObject::copyAttributes(const XmlNode& node)
{
  for (xmlAttrPtr attribute : node.getAttributes())
  {
    if (!attribute || !attribute->name)
      continue;
    const std::string name = reinterpret_cast<const char*>(attribute->name);
    set(name, node.getAttribute(name));
  }
}

// With close false, the caller must write the children and then call emitFullClassEnd, or the
// element stays open.
void ZarnObject::emitElement(const SerializationFormatterPtr& formatter, bool close)
{
  formatter->emitClassStart(className(), false);
  emitAttributes(formatter);
  for (const auto& attribute : attributes)
    formatter->emitAttribute(attribute.first, attribute.second);
  if (close)
    formatter->emitClassEnd();
  else
    formatter->emitTagEnd();
}

ZarnMedia::~ZarnMedia() = default;

void ZarnMedia::serialize(const SerializationFormatterPtr& formatter)
{
  emitElement(formatter, false);
  SerializeList(formatter, parts);
  formatter->emitFullClassEnd("Media");
}

ZarnPart::~ZarnPart() = default;

void ZarnPart::serialize(const SerializationFormatterPtr& formatter)
{
  emitElement(formatter, false);
  SerializeList(formatter, streams);
  formatter->emitFullClassEnd("Part");
}

// Children other than "Stream" are skipped, including any text between elements.
ZarnPartPtr ZarnPart::MakePart(const XmlNode& node)
{
  auto part = std::make_shared<ZarnPart>();
  part->copyAttributes(node);
  for (xmlNodePtr childPtr : node.getChildNodes())
  {
    XmlNode child(childPtr);
    if (child.name() != "Stream")
      continue;
    // The stream's type comes from the XML alone.
    auto stream = std::make_shared<ZarnStream>(STREAM_NONE);
    stream->copyAttributes(child);
    part->streams.push_back(stream);
  }
  return part;
}

ZarnStream::ZarnStream(MediaStreamType type)
{
  // STREAM_NONE stores nothing, so getType reports STREAM_NONE until a "streamType" is copied in.
  if (type != STREAM_NONE)
    set("streamType", type);
}

ZarnStream::~ZarnStream() = default;

ZarnTag::~ZarnTag() = default;

void ZarnTag::serialize(const SerializationFormatterPtr& formatter)
{
  emitElement(formatter, true);
}

ZarnPackage::~ZarnPackage() = default;

void ZarnPackage::serialize(const SerializationFormatterPtr& formatter)
{
  emitElement(formatter, true);
}

ZarnLocation::~ZarnLocation() = default;

ZarnThumb::~ZarnThumb() = default;
