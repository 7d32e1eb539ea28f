/*
 * Hints go to the base class first, so the type, sort title and flags set after it stand.
 */
#include "Library/Movie.h"

Movie::Movie() = default;

Movie::~Movie() = default;

void Movie::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_MOVIE;
  titleSort = NormalizeForSorting(title);
  provisional = true;
  local = true;
}

void Movie::save(const Database& db)
{
  MetadataItem::save(db);
}
