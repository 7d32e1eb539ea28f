#include "Library/Scanner/WalkFiling.h"

#include "Library/Media/MediaItem.h"
#include "Library/Records/LibrarySection.h"

std::shared_ptr<MediaItem> WalkFiling::assimilate(const Database& db, const std::shared_ptr<LibrarySection>& section,
                                                  const std::string& relativeDir,
                                                  const std::shared_ptr<MediaItem>& scannedMediaItem,
                                                  const std::map<std::string, std::string>& hints, int metadataType,
                                                  int& newItemID)
{
  return MediaItem::AssimilateMediaItem(db, section, relativeDir, scannedMediaItem, hints, metadataType, newItemID,
                                        &m_copiesSeen);
}

void WalkFiling::scheduleRefreshForNewItems(const std::shared_ptr<LibrarySection>& section,
                                            const std::vector<int>& metadataItemIds)
{
  section->scheduleRefreshForNewItems(metadataItemIds);
}

std::unique_ptr<ChangestampAllocator::Lookahead> WalkFiling::askAheadForNewItems()
{
  return std::make_unique<ChangestampAllocator::Lookahead>();
}
