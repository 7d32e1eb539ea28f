#include "ZarnClient/ZarnContainer.h"

#include "SerializationFormatter.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnItem.h"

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
