/*
 * The base class takes the hints first, so the type and flags set here stand.
 */
#include "Library/Photo.h"

Photo::Photo() = default;

Photo::~Photo() = default;

void Photo::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_PHOTO;
  provisional = true;
  local = true;
}
