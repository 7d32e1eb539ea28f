/*
 * Builds an item tree from one child element of a reply, copies such a tree and writes it out
 * through a formatter. Create settles the kind and the client, then the constructor copies the
 * attributes and readChildren sorts the child elements by name into the item's lists. Extras go
 * through the same constructor and so may nest. Output covers less than what was read: serialize
 * writes only media and tags below the item.
 */
#include "ZarnClient/ZarnItem.h"

#include "Log.h"
#include "SerializationFormatter.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"

namespace
{
// Entries carry their flags as numbers; anything else reads as 0.
int IntAttribute(const XmlNode& node, const char* name)
{
  int value = 0;
  safe_lexical_cast(node.getAttribute(name), value);
  return value;
}

// Entries that describe another server or a device are reached with their
// own client, with the timeout of a request that leaves this machine.
constexpr int kEntryClientTimeoutSeconds = 60;
} // namespace

ZarnItem::ZarnItem(const ZarnClientPtr& client_, ZarnItemType type_, const std::string& containerPath_,
                   const XmlNode* node)
    : ZarnObject(node), client(client_), type(type_), containerPath(containerPath_)
{
  if (!node)
    return;
  copyAttributes(*node);
  // Must run after client and containerPath are set, as the initialiser list does, because
  // readChildren passes both on to the items it makes from "Extras".
  readChildren(*node);
}

ZarnItem::ZarnItem(const ZarnClientPtr& client_, const std::string& elementName_, ZarnItemType itemType)
    : ZarnObject(elementName_), client(client_), type(itemType)
{
}

ZarnItem::~ZarnItem() = default;

ZarnItemPtr ZarnItem::clone() const
{
  // The copy starts without attributes, so nothing stands in the way of those copied next.
  // serializeChildren is not carried over: the copy has the default true even when the source has
  // false.
  auto copy = std::make_shared<ZarnItem>(client, elementName, type);
  copy->copyNewProperties(*this);
  for (const ZarnMediaPtr& sourceMedia : media)
  {
    auto newMedia = std::make_shared<ZarnMedia>();
    newMedia->copyNewProperties(*sourceMedia);
    for (const ZarnPartPtr& sourcePart : sourceMedia->parts)
    {
      auto newPart = std::make_shared<ZarnPart>();
      newPart->copyNewProperties(*sourcePart);
      for (const ZarnStreamPtr& sourceStream : sourcePart->streams)
      {
        // Made without a type, so that "streamType" is there only when the source has it.
        auto newStream = std::make_shared<ZarnStream>(STREAM_NONE);
        newStream->copyNewProperties(*sourceStream);
        newPart->streams.push_back(newStream);
      }
      newMedia->parts.push_back(newPart);
    }
    copy->media.push_back(newMedia);
  }
  for (const ZarnLocationPtr& location : locations)
  {
    copy->locations.push_back(std::make_shared<ZarnLocation>());
    copy->locations.back()->copyNewProperties(*location);
  }
  for (const ZarnThumbPtr& thumb : thumbs)
  {
    copy->thumbs.push_back(std::make_shared<ZarnThumb>());
    copy->thumbs.back()->copyNewProperties(*thumb);
  }
  for (const ZarnPackagePtr& package : packages)
  {
    copy->packages.push_back(std::make_shared<ZarnPackage>());
    copy->packages.back()->copyNewProperties(*package);
  }
  for (const ZarnTagPtr& tag : tags)
  {
    copy->tags.push_back(std::make_shared<ZarnTag>(tag->name));
    copy->tags.back()->copyNewProperties(*tag);
  }
  return copy;
}

void ZarnItem::readChildren(const XmlNode& node)
{
  // Document order is kept within each list but not between lists. "Genre", "Media", "Role" gives
  // one media and the tags Genre and Role, which serialize then writes with the media first. Names
  // are matched exactly, so a "media" in lower case would become a tag.
  for (xmlNodePtr childPtr : node.getChildNodes())
  {
    XmlNode child(childPtr);
    const std::string name = child.name();
    if (name == "Media")
      media.push_back(makeMedia(child));
    else if (name == "Location")
      locations.push_back(makeLocation(child));
    else if (name == "Thumb")
      thumbs.push_back(makeThumb(child));
    else if (name == "Package")
      packages.push_back(makePackage(child));
    else if (name == "Extras")
    {
      // Every child of "Extras" becomes a clip whatever its element name, and bypasses Create: its
      // kind is not checked and it keeps this item's client.
      for (xmlNodePtr extraPtr : child.getChildNodes())
      {
        XmlNode extra(extraPtr);
        extras.push_back(std::make_shared<ZarnItem>(client, ZarnItemClip, containerPath, &extra));
      }
    }
    else
      tags.push_back(makeTag(child));
  }
}

ZarnItemPtr ZarnItem::Create(ZarnClientPtr client, const ZarnContainerPtr& container, const XmlNode& node)
{
  // client is passed by value, so replacing it below affects this item alone and its siblings keep
  // the container's client.
  const ZarnItemType type = ZarnClient::GetItemType(container, node);
  const std::string name = node.name();
  if (type == ZarnItemUnknown)
  {
    Log::Out(LOG_LEVEL_ERROR, "Unknown item element type: %s", name.c_str());
    return ZarnItemPtr();
  }

  if (name == "Directory")
  {
    const std::string host = node.getAttribute("host");
    const std::string port = node.getAttribute("port");
    const std::string machineIdentifier = node.getAttribute("machineIdentifier");
    if (!host.empty() && !port.empty() && !machineIdentifier.empty())
    {
      // Only the number 1 counts as owned or local here, whereas the "Device" branch below accepts
      // any number but 0.
      ZarnServerInfo info(machineIdentifier, "http://" + host + ":" + port + "/", node.getAttribute("accessToken"),
                          node.getAttribute("serverName"), IntAttribute(node, "owned") == 1,
                          IntAttribute(node, "local") == 1);
      client = ZarnClient::Create(info, ClientProfilePtr(), kEntryClientTimeoutSeconds, ZarnClientFlags_None);
    }
  }
  else if (name == "Device")
  {
    xmlNodePtr connectionPtr = node.findChild("Connection");
    // Without a connection there is no URL to build a client from. The empty result makes
    // ZarnContainer::Create give up the whole container, not just this entry.
    if (!connectionPtr)
      return ZarnItemPtr();
    XmlNode connection(connectionPtr);
    // Identity, token and ownership come from the device element, but the URL and the local flag
    // from its connection.
    ZarnServerInfo info(node.getAttribute("clientIdentifier"), connection.getAttribute("uri"),
                        node.getAttribute("accessToken"), node.getAttribute("name"),
                        IntAttribute(node, "owned") != 0, IntAttribute(connection, "local") != 0);
    client = ZarnClient::Create(info, ClientProfilePtr(), kEntryClientTimeoutSeconds, ZarnClientFlags_None);
  }

  // Without a container the path is empty.
  return std::make_shared<ZarnItem>(client, type, container ? container->path : std::string(), &node);
}

void ZarnItem::serialize(const SerializationFormatterPtr& formatter)
{
  // Tests just the two lists that serializeSubElements writes, so an item with only extras or
  // locations is emitted as an empty element. A list added there must be added here too, or it is
  // dropped when media and tags are both empty.
  if (media.empty() && tags.empty())
  {
    emitElement(formatter, true);
    return;
  }
  emitElement(formatter, false);
  // With serializeChildren false the element is still opened and closed, with nothing in between.
  if (serializeChildren)
    serializeSubElements(formatter);
  formatter->emitFullClassEnd(className());
}

void ZarnItem::serializeSubElements(const SerializationFormatterPtr& formatter)
{
  SerializeList(formatter, media);
  SerializeList(formatter, tags);
}

ZarnMediaPtr ZarnItem::makeMedia(const XmlNode& node)
{
  auto result = std::make_shared<ZarnMedia>();
  result->copyAttributes(node);
  for (xmlNodePtr childPtr : node.getChildNodes())
  {
    XmlNode child(childPtr);
    // Children other than "Part" are dropped, so neither clone nor serialize can bring them back.
    if (child.name() == "Part")
      result->parts.push_back(ZarnPart::MakePart(child));
  }
  return result;
}

// Keeps the attributes only; elements nested inside are not read. The same holds for makeThumb,
// makePackage and makeTag.
ZarnLocationPtr ZarnItem::makeLocation(const XmlNode& node)
{
  auto result = std::make_shared<ZarnLocation>();
  result->copyAttributes(node);
  return result;
}

ZarnThumbPtr ZarnItem::makeThumb(const XmlNode& node)
{
  auto result = std::make_shared<ZarnThumb>();
  result->copyAttributes(node);
  return result;
}

ZarnPackagePtr ZarnItem::makePackage(const XmlNode& node)
{
  auto result = std::make_shared<ZarnPackage>();
  result->copyAttributes(node);
  return result;
}

ZarnTagPtr ZarnItem::makeTag(const XmlNode& node)
{
  // The element name becomes the tag's name, which is what tells tags of different kinds apart in
  // the one list: a "Genre" element gives a tag named "Genre".
  auto result = std::make_shared<ZarnTag>(node.name());
  result->copyAttributes(node);
  return result;
}
