#pragma once
// One child element of a reply: its kind, the client that reaches it (the
// container's, or its own for an entry that describes another server or a
// device), the container path it was listed under, and its media, locations,
// thumbs, packages, extras and tags.

#include <string>
#include <vector>

#include "ZarnClient/ZarnItemType.h"
#include "ZarnClient/ZarnObject.h"

class ZarnItem : public ZarnObject
{
public:
  // With a node: its attributes and children are read; without: an empty item.
  ZarnItem(const ZarnClientPtr& client, ZarnItemType type, const std::string& containerPath,
           const XmlNode* node = nullptr);
  ~ZarnItem() override;

  // The item for a child element of container; empty (and logged) for an
  // element whose kind is not known, empty for a "Device" without a
  // "Connection".
  static ZarnItemPtr Create(ZarnClientPtr client, const ZarnContainerPtr& container, const XmlNode& node);

  void serialize(const SerializationFormatterPtr& formatter) override;
  // Media, then tags. Locations, thumbs, packages and extras are never written.
  void serializeSubElements(const SerializationFormatterPtr& formatter);

  // "ratingKey" as an int; -1 when absent or not a number.
  int getMetadataId() const;

  ZarnMediaPtr makeMedia(const XmlNode& node);
  ZarnLocationPtr makeLocation(const XmlNode& node);
  ZarnThumbPtr makeThumb(const XmlNode& node);
  ZarnPackagePtr makePackage(const XmlNode& node);
  ZarnTagPtr makeTag(const XmlNode& node);

  ZarnClientPtr client;
  ZarnItemType type;
  std::string containerPath;
  bool serializeChildren = true;
  std::vector<ZarnMediaPtr> media;
  std::vector<ZarnLocationPtr> locations;
  std::vector<ZarnThumbPtr> thumbs;
  std::vector<ZarnPackagePtr> packages;
  std::vector<ZarnItemPtr> extras;

private:
  void readChildren(const XmlNode& node);
};
