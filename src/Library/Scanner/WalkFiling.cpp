#include "Library/Scanner/WalkFiling.h"

#include "Library/Media/MediaItem.h"
#include "Library/Records/LibrarySection.h"

std::shared_ptr<MediaItem> WalkFiling::assimilate(const Database& db, const std::shared_ptr<LibrarySection>& section,
                                                  const std::string& relativeDir,
                                                  const std::shared_ptr<MediaItem>& scannedMediaItem,
                                                  const std::map<std::string, std::string>& hints, int metadataType,
                                                  int& newItemID)
{
  MediaItemPtr stored = MediaItem::AssimilateMediaItem(db, section, relativeDir, scannedMediaItem, hints, metadataType,
                                                       newItemID, &m_copiesSeen, &m_folderMovies);
  // Written anew, or the stored media it was matched with (revived, renamed
  // by its hints, moved here): either may be the version a later file of its
  // folder joins. Also after a failure, which may have left either changed.
  m_folderMovies.note(db, scannedMediaItem->id);
  if (stored && stored->id != scannedMediaItem->id)
    m_folderMovies.note(db, stored->id);
  return stored;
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
