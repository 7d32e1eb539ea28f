/*
 * Sets a track's starting index and its type.
 */
#include "Library/Track.h"

Track::Track()
{
  index = -1;
}

Track::~Track() = default;

void Track::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  // Set last, so the base call cannot override it.
  metadataType = METADATA_TRACK;
}
