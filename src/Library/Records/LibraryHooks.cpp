#include "Library/Records/LibraryHooks.h"

#include <utility>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"

namespace
{
LibraryHooks::Table& CurrentTable()
{
  static LibraryHooks::Table table = LibraryHooks::Defaults();
  return table;
}
} // namespace

LibraryHooks::Table LibraryHooks::Defaults()
{
  Table table;
  table.assimilateMediaItem = MediaItem::AssimilateMediaItem;
  table.destroyMediaItem = MediaItem::Destroy;
  table.destroyMediaItemSoftly = MediaItem::DestroySoftly;
  table.buildLocationMap = MediaItem::BuildLocationMap;
  table.deleteRelatedItemsOfSection = MetadataRelation::DeleteAllByLibrarySection;
  table.scheduleRefreshForNewItems = [](const std::shared_ptr<LibrarySection>& section,
                                        const std::vector<int>& metadataItemIds) {
    section->scheduleRefreshForNewItems(metadataItemIds);
  };
  table.askAheadForNewItems = [] { return std::make_unique<ChangestampAllocator::Lookahead>(); };
  return table;
}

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
  return CurrentTable().assimilateMediaItem(db, section, sectionLocationId, rootPath, relativeDir, scannedMediaItem,
                                            hints, metadataType, newItemID);
}

void LibraryHooks::DestroyMediaItem(const Database& db, int mediaItemId)
{
  CurrentTable().destroyMediaItem(db, mediaItemId);
}

void LibraryHooks::DestroyMediaItemSoftly(const Database& db, int mediaItemId)
{
  CurrentTable().destroyMediaItemSoftly(db, mediaItemId);
}

std::map<int, bool> LibraryHooks::BuildLocationMap(const Database& db, int sectionLocationId)
{
  return CurrentTable().buildLocationMap(db, sectionLocationId);
}

void LibraryHooks::DeleteRelatedItemsOfSection(const Database& db, int librarySectionId)
{
  CurrentTable().deleteRelatedItemsOfSection(db, librarySectionId);
}

std::unique_ptr<ChangestampAllocator::Lookahead> LibraryHooks::AskAheadForNewItems()
{
  const Table& table = CurrentTable();
  return table.askAheadForNewItems ? table.askAheadForNewItems() : nullptr;
}

void LibraryHooks::ScheduleRefreshForNewItems(const std::shared_ptr<LibrarySection>& section,
                                              const std::vector<int>& metadataItemIds)
{
  CurrentTable().scheduleRefreshForNewItems(section, metadataItemIds);
}
