// Taking a scanner's hints into an item in memory: the base of every type's
// syncWithHints (the types add their own fields). Saves nothing; the scan's
// filing (Library/Scanner/MetadataItemScannerSync.cpp) saves the item.

#include <map>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/ScannerHints.h"
#include "UnicodeUtils.h"

void MetadataItem::syncWithHints(const std::map<std::string, std::string>& hints)
{
  std::string value;
  if (ScannerHints::Get(hints, "guid", value))
    guid = value;
  title = ScannerHints::Text(hints, "name");
  summary = ScannerHints::Text(hints, "summary");
  if (ScannerHints::Get(hints, "year", value))
    safe_lexical_cast(value, year);

  if (ScannerHints::Get(hints, "released_at", value))
    availableAt = ParseDate(value, true);
  if (ScannerHints::Get(hints, "expires_at", value))
    expiresAt = ParseDate(value, true);
  createdAt = ScannerHints::Get(hints, "created_at", value) ? ParseDate(value, true) : availableAt;
  originallyAvailableAt =
    ScannerHints::Get(hints, "originally_available_at", value) ? ParseDate(value, true) : availableAt;

  if (ScannerHints::Get(hints, "created_at_tz_offset", value))
    extraDataMap.set("at", "createdAtTZOffset", value);
  if (ScannerHints::Get(hints, "created_at_accuracy", value))
    extraDataMap.set("at", "createdAtAccuracy", value);
}
