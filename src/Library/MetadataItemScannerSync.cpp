// Filing scanned media under metadata items is built with the items made from
// scanner hints; until then assimilation reports every new object as not
// filed, and no stored media is ever moved to another item.
#include "Library/MetadataItem.h"

#include <stdexcept>

void MetadataItem::GetCriticalHints(int, std::vector<std::string>&)
{
}

MetadataItemPtr MetadataItem::SyncWithMediaItem(const Database&, int, const MediaItemPtr&,
                                                const std::map<std::string, std::string>&, MetadataItemPtr&,
                                                const tm&)
{
  throw std::logic_error("Filing media under metadata items is not available in this build");
}
