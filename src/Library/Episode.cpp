/*
 * Sets an episode's metadata type after the base takes the hints.
 */
#include "Library/Episode.h"

Episode::Episode()
{
  index = -1;
}

Episode::~Episode() = default;

void Episode::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_EPISODE;
}
