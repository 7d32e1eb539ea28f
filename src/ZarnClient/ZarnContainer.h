#pragma once
// One "MediaContainer" reply: the root's attributes, the path that was asked
// for (not the absolute URL) and one item per child element, in document
// order. The container keeps the client that fetched it alive.

#include <string>
#include <vector>

#include "ZarnClient/ZarnObject.h"

class ZarnContainer : public ZarnObject
{
public:
  ZarnContainer(const ZarnClientPtr& client, const std::string& path);
  ~ZarnContainer() override;

  std::string className() const override { return "MediaContainer"; }
  void serialize(const SerializationFormatterPtr& formatter) override;

  std::string path;
  ZarnClientPtr client;
  std::vector<ZarnItemPtr> children;
  bool m_gotStreamMetadata = false;
};
