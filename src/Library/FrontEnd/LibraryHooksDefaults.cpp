// The operations behind the records' hook table (Library/Records/LibraryHooks.h),
// as the program runs them.

#include "Library/Records/LibraryHooks.h"

#include <memory>
#include <vector>

#include "Library/ItemOperations/ItemRefresh.h"
#include "Library/Media/MediaItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Scanner/PartHashPrefetch.h"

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
  table.refreshMetadata = ItemRefresh::Refresh;
  table.takeHashesReadAhead = PartHashPrefetch::Take;
  return table;
}
