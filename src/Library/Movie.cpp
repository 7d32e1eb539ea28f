#include "Library/Movie.h"

Movie::Movie() = default;

Movie::~Movie() = default;

void Movie::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_MOVIE;
  provisional = true;
  local = true;
}
