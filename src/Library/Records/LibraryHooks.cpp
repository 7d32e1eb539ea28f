#include "Library/Records/LibraryHooks.h"

#include <stdexcept>
#include <utility>

namespace
{
LibraryHooks::Table& CurrentTable()
{
  static LibraryHooks::Table table;
  return table;
}

// The entry of the current table, or std::logic_error when the operations
// were never installed: a record reached its operation before the program
// (or the test's main) set the table up.
template <class Entry>
const Entry& Installed(Entry LibraryHooks::Table::*entry, const char* name)
{
  const Entry& installed = CurrentTable().*entry;
  if (!installed)
    throw std::logic_error(std::string("The library operation '") + name + "' is not installed");
  return installed;
}
} // namespace

LibraryHooks::Table LibraryHooks::Install(const Table& table)
{
  Table previous = std::move(CurrentTable());
  CurrentTable() = table;
  return previous;
}

LibraryHooks::Table LibraryHooks::Current()
{
  return CurrentTable();
}

std::shared_ptr<MediaItem> LibraryHooks::AssimilateMediaItem(
  const Database& db, const std::shared_ptr<LibrarySection>& section, int sectionLocationId,
  const std::string& rootPath, const std::string& relativeDir, const std::shared_ptr<MediaItem>& scannedMediaItem,
  const std::map<std::string, std::string>& hints, int metadataType, int& newItemID)
{
  newItemID = -1;
  return Installed(&Table::assimilateMediaItem, "assimilateMediaItem")(
    db, section, sectionLocationId, rootPath, relativeDir, scannedMediaItem, hints, metadataType, newItemID);
}

void LibraryHooks::DestroyMediaItem(const Database& db, int mediaItemId)
{
  Installed(&Table::destroyMediaItem, "destroyMediaItem")(db, mediaItemId);
}

void LibraryHooks::DestroyMediaItemSoftly(const Database& db, int mediaItemId)
{
  Installed(&Table::destroyMediaItemSoftly, "destroyMediaItemSoftly")(db, mediaItemId);
}

std::map<int, bool> LibraryHooks::BuildLocationMap(const Database& db, int sectionLocationId)
{
  return Installed(&Table::buildLocationMap, "buildLocationMap")(db, sectionLocationId);
}

void LibraryHooks::DeleteRelatedItemsOfSection(const Database& db, int librarySectionId)
{
  Installed(&Table::deleteRelatedItemsOfSection, "deleteRelatedItemsOfSection")(db, librarySectionId);
}

std::unique_ptr<ChangestampAllocator::Lookahead> LibraryHooks::AskAheadForNewItems()
{
  const Table& table = CurrentTable();
  return table.askAheadForNewItems ? table.askAheadForNewItems() : nullptr;
}

bool LibraryHooks::TakeHashesReadAhead(const std::string& file, std::string& hash, std::string& openSubtitleHash)
{
  const Table& table = CurrentTable();
  return table.takeHashesReadAhead && table.takeHashesReadAhead(file, hash, openSubtitleHash);
}

void LibraryHooks::ScheduleRefreshForNewItems(const std::shared_ptr<LibrarySection>& section,
                                              const std::vector<int>& metadataItemIds)
{
  Installed(&Table::scheduleRefreshForNewItems, "scheduleRefreshForNewItems")(section, metadataItemIds);
}

bool LibraryHooks::RefreshMetadata(const Database& db, MetadataItem& item, const std::string& agent,
                                   const std::string& language, bool force, bool synchronous)
{
  return Installed(&Table::refreshMetadata, "refreshMetadata")(db, item, agent, language, force, synchronous);
}
