// Taking items out of the library (Destroy, DestroyFiles) and keeping the
// deletion state of containers in step with their members
// (UpdateDeletionState).
//
// Destroy removes a parent that it leaves without children, and so on up to
// the root; the parent's whole destruction, its notices included, runs before
// the child's notices, so the server hears of the show before the season and
// the season before the episode. Every notice and cache flush waits for the
// commit of the caller's transaction when there is one (AfterCommit).

#include <set>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "IServerEventSink.h"
#include "Library/Database/AfterCommit.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/MetadataCounterCache.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "ServerEventManager.h"
#include "Versions/VersionedMetadataItem.h"

namespace
{
// Rows of other tables that name the item and go with it. Its media rows are
// the media model's; its settings and views are keyed by GUID and outlive it.
const char* const kDependentDeletes[] = {
  "delete from metadata_items where id=?",
  "delete from taggings where metadata_item_id=?",
  "delete from play_queue_items where metadata_item_id=?",
  "delete from play_queue_generators where metadata_item_id=?",
  "delete from metadata_item_accounts where metadata_item_id=?",
  "delete from versioned_metadata_items where metadata_item_id=?",
};

bool KeepsItsParent(int metadataType)
{
  return metadataType == METADATA_PLAYLIST || metadataType == 42 || metadataType == METADATA_DIRECTORY;
}

int ReadParentId(const Database& db, int itemId)
{
  int parentId = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << "select parent_id from metadata_items where id=?", soci::into(parentId, ind), soci::use(itemId);
  return db.get()->got_data() && ind == soci::i_ok ? parentId : -1;
}
} // namespace

void MetadataItem::Destroy(const Database& db, int itemID)
{
  MetadataItemPtr item = Find(db, itemID);
  if (!item)
  {
    Log::Out(LOG_LEVEL_WARNING, "Asked to destroy a non-existent metadata item %d", itemID);
    AfterCommit::Run(db, [] { FlushQueryCache(); });
    return;
  }

  Log::Out(LOG_LEVEL_DEBUG, "Destroying metadata item %d (%s)", itemID, item->getTitle().c_str());
  const int parentID = item->parentId;
  int rootID = -1;

  db.runTransaction(__FILE__, __LINE__, [&] {
    if (item->metadataType == METADATA_EPISODE || item->metadataType == METADATA_TRACK)
      rootID = ReadParentId(db, parentID);
    MetadataRelation::DeleteAllByItemID(db, itemID);
    for (const char* statement : kDependentDeletes)
      *db.get() << statement, soci::use(itemID);
  });

  int siblings = 0;
  *db.get() << "select count(*) from metadata_items where parent_id=?", soci::into(siblings), soci::use(parentID);

  if (!KeepsItsParent(item->metadataType) && parentID != -1)
  {
    if (siblings == 0)
      Destroy(db, parentID);
    else
      UpdateDeletionState(db, parentID, "metadata_items where parent_id");
  }

  const int sectionID = item->librarySectionId;
  const int metadataType = item->metadataType;
  AfterCommit::Run(db, [=] {
    if (metadataType != METADATA_PHOTO && metadataType != METADATA_TRACK)
      MetadataCounterCache::Get()->clear();
    LibraryTimeline_ChangeItemState(sectionID, itemID, metadataType, 9, "deleted", "", parentID, rootID);
    ServerEventManager::Get().notifyLibrarySectionChanged(sectionID, LibrarySectionItemsDeleted, 0, 1);
    FlushQueryCache();
  });
}

void MetadataItem::UpdateDeletionState(const Database& db, int id, const std::string& query)
{
  // A walk up the parents, not a recursion: a damaged library whose parents
  // form a loop must not take the program down, so every item is seen once.
  std::set<int> visited;
  std::string memberQuery = query;
  for (int containerID = id; containerID != -1 && visited.insert(containerID).second;
       memberQuery = "metadata_items where parent_id")
  {
    MetadataItemPtr container = Find(db, containerID);
    if (!container)
      return;

    int deadCount = 0;
    *db.get() << "select count(*) from " + memberQuery + "=? and deleted_at is not null", soci::into(deadCount),
      soci::use(containerID);
    if (Database::GetConfig()->verbose())
      Log::Out(LOG_LEVEL_DEBUG, "Updating deletion state for metadata item %d, is has a dead item count of %d.",
               containerID, deadCount);

    const bool markedDeleted = !IsTmNull(container->deletedAt);
    const int sectionID = container->librarySectionId;
    if (deadCount > 0 && !markedDeleted)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Marking item %d as deleted.", containerID);
      tm now = Database::Now();
      *db.get() << "update metadata_items set deleted_at=? where id=?", soci::use(now), soci::use(containerID);
      AfterCommit::Run(db, [=] { LibraryTimeline_ToggleItemActivity(sectionID, containerID); });
    }
    else if (deadCount == 0 && markedDeleted)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Marking item %d as alive and well.", containerID);
      *db.get() << "update metadata_items set deleted_at=null where id=?", soci::use(containerID);
      AfterCommit::Run(db, [=] { LibraryTimeline_ToggleItemActivity(sectionID, containerID); });
    }

    // The climb goes on to the root even when nothing changed on the way.
    containerID = container->parentId;
  }
}

bool MetadataItem::DestroyFiles(const Database& db, const MetadataItemPtr& item, int mediaItemID, bool disableProxies)
{
  if (!item)
    return false;

  bool result = true;
  switch (item->metadataType)
  {
  case METADATA_SHOW:
  case METADATA_ARTIST:
  {
    const std::vector<MetadataItemPtr> grandchildren = item->findGrandchildren(db, "", 0);
    for (const MetadataItemPtr& grandchild : grandchildren)
    {
      if (!result)
        break;
      result = DestroyFiles(db, grandchild, -1, disableProxies);
    }
    if (grandchildren.empty())
    {
      // Nothing below holds media: the empty containers go as rows. The
      // last child takes the item with it as its emptied parent.
      const std::vector<MetadataItemPtr> children = item->findChildren(db);
      for (const MetadataItemPtr& child : children)
        Destroy(db, child->id);
      if (children.empty())
        Destroy(db, item->id);
    }
    return result;
  }
  case METADATA_ALBUM:
  case METADATA_SEASON:
    for (const MetadataItemPtr& child : item->findChildren(db))
    {
      if (!result)
        break;
      result = DestroyFiles(db, child, -1, disableProxies);
    }
    return result;
  default: break;
  }

  if (!IsLeafType(item->metadataType))
    return true;

  item->reload(db, true, false, 1);
  // Copied: the removals below must not change the list they walk.
  const std::vector<MediaItemPtr> mediaItems = item->mediaItems;
  int deleted = 0;
  for (const MediaItemPtr& mediaItem : mediaItems)
  {
    if (mediaItemID != -1 && mediaItem->id != mediaItemID)
      continue;
    if (disableProxies && mediaItem->proxyType == ProxyType::Normal)
      continue;
    if (mediaItem->destroyFiles(db))
      ++deleted;
  }

  if (disableProxies && mediaItemID == -1)
  {
    std::vector<VersionedMetadataItemPtr> records;
    VersionedMetadataItem::FindAllByMetadataItemID(db, item->id, PartDecision::DirectPlay, records);
    for (const VersionedMetadataItemPtr& record : records)
      MediaItem::DisableVersionRecord(db, record);
  }
  return deleted > 0 || mediaItems.empty();
}
