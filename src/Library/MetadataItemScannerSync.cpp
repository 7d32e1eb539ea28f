// Filing scanned media under metadata items is built with the items made from
// scanner hints; until then every assimilation fails at that step (and keeps
// the stored media it matched).
#include "Library/MetadataItem.h"

#include <stdexcept>

void MetadataItem::GetCriticalHints(int metadataType, std::vector<std::string>& hints)
{
  switch (metadataType)
  {
  case METADATA_MOVIE: hints.insert(hints.end(), {"name", "year"}); break;
  case METADATA_SHOW: hints.insert(hints.end(), {"show", "episode", "season", "year", "released_at"}); break;
  case METADATA_PHOTO: hints.insert(hints.end(), {"name", "year", "released_at"}); break;
  default: break;
  }
}

MetadataItemPtr MetadataItem::SyncWithMediaItem(const Database&, int, const MediaItemPtr&,
                                                const std::map<std::string, std::string>&, MetadataItemPtr&,
                                                const tm&)
{
  throw std::logic_error("Filing media under metadata items is not available in this build");
}
