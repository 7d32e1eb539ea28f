/*
 * Turns a parsed reply into a container of items and can later swap listed items for fully
 * detailed ones. Create reads the root, then has ZarnItem::Create make the children.
 * getStreamMetadata decides whether a listing needs more detail and remembers success, while the
 * static GetStreamMetadata sends the request and edits the caller's vector in place. Neither takes
 * a lock.
 */
#include "ZarnClient/ZarnContainer.h"

#include <stdexcept>

#include "CslBuilder.h"
#include "Log.h"
#include "SerializationFormatter.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnItem.h"

namespace
{
const char* const kLibraryIdentifier = "com.rizoriv.plugins.library";
} // namespace

ZarnContainer::ZarnContainer(const ZarnClientPtr& client_, const std::string& path_) : path(path_), client(client_)
{
}

ZarnContainer::~ZarnContainer() = default;

void ZarnContainer::serialize(const SerializationFormatterPtr& formatter)
{
  if (children.empty())
  {
    emitElement(formatter, true);
    return;
  }
  emitElement(formatter, false);
  SerializeList(formatter, children);
  formatter->emitFullClassEnd("MediaContainer");
}

ZarnContainerPtr ZarnContainer::Create(const ZarnClientPtr& client, const std::string& sourcePath,
                                       const std::shared_ptr<XmlDocument>& doc)
{
  try
  {
    XmlNodePtr root = doc ? doc->getRoot() : XmlNodePtr();
    if (!root || !root->nodePtr())
      throw std::runtime_error("the document has no root element");
    // Attributes and name go in before the loop because ZarnItem::Create is handed this container
    // to find a child's kind and path.
    auto container = std::make_shared<ZarnContainer>(client, sourcePath);
    container->copyAttributes(*root);
    container->setElementName(root->name());
    for (xmlNodePtr childPtr : root->getChildNodes())
    {
      XmlNode child(childPtr);
      ZarnItemPtr item = ZarnItem::Create(client, container, child);
      // Every user of children dereferences them: a child of no known kind
      // fails the container, as it does a downloaded one.
      if (!item)
        throw std::runtime_error("unable to make item for node " + child.name());
      container->children.push_back(item);
    }
    return container;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't process XML into a container: %s", e.what());
    return ZarnContainerPtr();
  }
}

ZarnContainerPtr ZarnContainer::Create(const std::string& xml)
{
  return ZarnClient::GetContainerFromString(xml);
}

bool ZarnContainer::isLibraryContainer() const
{
  std::string identifier;
  return get("identifier", identifier) && identifier == kLibraryIdentifier;
}

NetworkLocation ZarnContainer::getNetworkLocation() const
{
  // The client's local flag wins over the identifier: a library on this machine is Local, not
  // Remote. Without a client only the identifier decides.
  if (client && client->server.local)
    return NetworkLocation_Local;
  return isLibraryContainer() ? NetworkLocation_Remote : NetworkLocation_Online;
}

bool ZarnContainer::getStreamMetadata()
{
  if (m_gotStreamMetadata)
    return true;
  std::string identifier;
  bool needed = false;
  // Case is ignored here, unlike in isLibraryContainer. Photos alone trigger no request, but one
  // video or track is enough for GetStreamMetadata to replace the photos too.
  if (get("identifier", identifier) && EqualsNoCaseAscii(identifier, kLibraryIdentifier))
    for (const ZarnItemPtr& child : children)
      if (child->isVideoItem() || child->isMusicItem())
      {
        needed = true;
        break;
      }
  if (needed && !GetStreamMetadata(client, children))
    return false;
  // Also set when nothing was needed, so children added afterwards are not looked at by a later
  // call.
  m_gotStreamMetadata = true;
  return true;
}

bool ZarnContainer::GetStreamMetadata(const ZarnClientPtr& client, std::vector<ZarnItemPtr>& items)
{
  CslBuilder csl;
  // Holds the places of the items whose ids went into the request. If items 1 and 3 of four were
  // added, it is {1, 3} and the reply's second child goes to items[3], which relies on the reply
  // keeping the order asked for.
  std::vector<size_t> replacementIndex;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->isMediaItem() && csl.add(items[i]))
      replacementIndex.push_back(i);
  if (csl.empty())
    return true;

  const std::string cslPath = "/library/metadata/" + csl;
  ZarnContainerPtr newContainer = client ? client->getContainer(cslPath) : ZarnContainerPtr();
  if (!newContainer)
  {
    Log::Out(LOG_LEVEL_ERROR, "%s - unable to get directory %s", "GetStreamMetadata", cslPath.c_str());
    return false;
  }
  // Paired by position; children beyond those asked for have nothing to replace.
  for (size_t k = 0; k < newContainer->children.size() && k < replacementIndex.size(); ++k)
  {
    ZarnItemPtr& previous = items[replacementIndex[k]];
    // previous refers to the slot itself, so its path must be read before the next line overwrites
    // it. The listing's path is kept because getAddress joins the item's key to it.
    newContainer->children[k]->containerPath = previous->containerPath;
    previous = newContainer->children[k];
  }
  return true;
}
