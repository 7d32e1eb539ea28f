// The small members around an item's metadata bundle: the extras hooks that
// every bundle reader calls (no extras are loaded), the first image of the
// item in the media bundles of its files (used when a reset clears the
// agents' images), and the conversions between an item and the item model of
// the server's XML replies.

#include <string>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MediaElement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "XmlUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnItem.h"
#include "ZarnClient/ZarnItemType.h"
#include "ZarnClient/ZarnServerInfo.h"

namespace
{
const int kClientTimeoutSeconds = 60;
} // namespace

bool MetadataItem::loadExtras(const Database&, const std::string&)
{
  return false;
}

bool MetadataItem::loadExtraList(const Database&, const std::vector<ZarnItemPtr>&)
{
  return false;
}

std::string MetadataItem::getMediaBundleElement(const std::string& directory)
{
  std::vector<MediaElementPtr> elements;
  for (const MediaItemPtr& media : mediaItems)
    for (const MediaPartPtr& part : media->mediaParts)
    {
      if (part->hash.empty())
        continue;
      scanMediaElements(elements, part->hashToPath() + ".bundle/Contents/" + directory, std::string());
      if (!elements.empty())
        return elements.front()->ratingKey;
    }
  return std::string();
}

ZarnItemPtr MetadataItem::toZarnItem(int accountID)
{
  const std::string xml = toString(SERIALIZATION_XML, accountID);
  XmlDocument doc(xml, false);
  XmlNodePtr root = doc.getRoot();
  ZarnServerInfo server = ZarnServerInfo::GetLocal();
  ZarnClientPtr client = ZarnClient::Create(server, ClientProfilePtr(), kClientTimeoutSeconds, ZarnClientFlags_None);
  return std::make_shared<ZarnItem>(client, ToItemType(metadataType), std::string(), root.get());
}

MetadataItemPtr MetadataItem::Create(const Database&, const ZarnItemPtr&, int, int)
{
  return std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
}

void MetadataItem::loadMetadataFromZarnItem(const Database&, const ZarnItemPtr&, int, int)
{
}
