/*
 * Takes the common hints first, then marks the object as a provisional, local clip.
 */
#include "Library/MetadataTypes/Clip.h"

Clip::Clip() = default;

Clip::~Clip() = default;

void Clip::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_CLIP;
  provisional = true;
  local = true;
}
