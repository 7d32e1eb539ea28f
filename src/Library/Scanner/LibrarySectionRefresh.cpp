// Metadata refresh of a section: which items need the agents again, and the
// refresh tasks on g_refreshPool. Each selected item is a task of its own, so
// the agents work on as many items at once as the pool has threads (four
// outside a scan that refreshes as it goes); the caller lends its database
// session back while it waits for the last of them.
//
// Whatever happens to an item (it vanished, the database failed, its match
// threw), its task still counts towards the result its caller waits on: a
// refresh must never leave the run hanging.

#include "Library/Records/LibrarySection.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "AsyncResult.h"
#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/PhotoAlbum.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"

namespace
{
const char* const kUnmatchedMovies =
  "(metadata_items.updated_at is null or metadata_items.guid like 'local://%' or metadata_items.guid='')";
const char* const kNeverRefreshed = "metadata_items.refreshed_at is null";
const char* const kUnmatched = "(metadata_items.guid like 'local://%' or metadata_items.guid='')";
const char* const kAlbumsWithoutCover = "(length(user_thumb_url)=0 or length(user_art_url)=0)";

// Completes the result once every task of a section refresh has run. A task
// that is dropped unrun (the pool destroyed with work queued) completes it
// too, through the destructor: a waiting section refresh is released even by
// an error no handler here expected. The count is explicit: the pool may keep
// a finished task's copy alive for a while, so its destruction says nothing.
class Completion
{
public:
  Completion(ErrorCodeAsyncResultPtr result, std::size_t tasks) : m_result(std::move(result)), m_left(tasks)
  {
    if (tasks == 0)
      complete();
  }
  ~Completion() { complete(); }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  void taskDone()
  {
    if (m_left.fetch_sub(1) == 1)
      complete();
  }

private:
  void complete()
  {
    if (!m_completed.exchange(true))
      m_result->complete(SUCCESS);
  }

  ErrorCodeAsyncResultPtr m_result;
  std::atomic<std::size_t> m_left;
  std::atomic<bool> m_completed{false};
};

void RefreshMetadata(int id, const std::string& agent, const std::string& language, bool force)
{
  MetadataItemPtr item;
  try
  {
    Database db;
    item = MetadataItem::Find(db, id);
    if (!item)
      return;
    item->refreshMetadata(db, item->getAgent(agent), item->getLanguage(language), force, false);
  }
  catch (const std::exception& e)
  {
    // An item that could not even be loaded is named by its id.
    const std::string name = item ? item->getTitle() : std::to_string(id);
    Log::Out(LOG_LEVEL_ERROR, "Error refreshing item %s (%s)", name.c_str(), e.what());
  }
}

void RefreshMetadatas(const std::vector<int>& ids, const std::string& agent, const std::string& language, bool force,
                      const ErrorCodeAsyncResultPtr& result)
{
  auto completion = std::make_shared<Completion>(result, ids.size());
  for (int id : ids)
    g_refreshPool.schedule([id, agent, language, force, completion] {
      RefreshMetadata(id, agent, language, force);
      completion->taskDone();
    });
}

void ScheduleRefresh(int id, const std::string& agent, const std::string& language)
{
  g_refreshPool.schedule([id, agent, language] { RefreshMetadata(id, agent, language, true); });
}

// Shows and artists: the first rule that fits decides.
bool TopItemNeedsRefresh(const Database& db, const MetadataItem& item, int sectionType)
{
  const std::string typeName = MetadataItem::GetType(item.metadataType);
  if (item.isProvisional() || Database::TmIsNull(item.refreshedAt))
  {
    Log::Out(LOG_LEVEL_DEBUG, "The %s '%s' needs refreshing, no match yet.", typeName.c_str(), item.title.c_str());
    return true;
  }
  if (!item.findGrandchildren(db, kNeverRefreshed, 0).empty())
  {
    Log::Out(LOG_LEVEL_DEBUG, "The %s '%s' has leaves which have never been refreshed, we'll refresh.",
             typeName.c_str(), item.title.c_str());
    return true;
  }
  if (sectionType == METADATA_SHOW && !item.findGrandchildren(db, kUnmatched, 0).empty())
  {
    Log::Out(LOG_LEVEL_DEBUG, "The %s '%s' has unmatched leaves, and show was matched, so we'll refresh.",
             typeName.c_str(), item.title.c_str());
    return true;
  }
  return false;
}

std::vector<int> SelectItemsToRefresh(const Database& db, const LibrarySection& section, bool force)
{
  std::vector<int> ids;
  const int type = section.sectionType;
  if (force)
  {
    MetadataItem::FindAllInSectionByType(db, ids, section.id, type, "");
    return ids;
  }
  switch (type)
  {
  case METADATA_MOVIE:
    MetadataItem::FindAllInSectionByType(db, ids, section.id, type, kUnmatchedMovies);
    break;
  case METADATA_PHOTO:
    if (section.arePhotoAutoTagsEnabled())
      MetadataItem::FindAllInSectionByType(
        db, ids, section.id, type,
        "metadata_items.metadata_type=" + std::to_string(METADATA_PHOTO) + " and (metadata_items.`index`<" +
          std::to_string(2) + " or metadata_items.guid like 'local://%' or metadata_items.guid='')");
    MetadataItem::FindAllInSectionByType(db, ids, section.id, type,
                                         "metadata_items.metadata_type=" + std::to_string(METADATA_CLIP) +
                                           " and (metadata_items.guid like 'local://%' or metadata_items.guid='')");
    break;
  case METADATA_SHOW:
  case METADATA_ARTIST:
  {
    std::vector<int> topIDs;
    MetadataItem::FindAllInSectionByType(db, topIDs, section.id, type, "");
    for (int id : topIDs)
    {
      MetadataItemPtr item = MetadataItem::Find(db, id);
      if (item && TopItemNeedsRefresh(db, *item, type))
        ids.push_back(id);
    }
    break;
  }
  default:
    break;
  }
  return ids;
}

void RepairPhotoAlbums(const Database& db, int sectionID)
{
  PhotoAlbum::RepairBrokenCovers(db, sectionID);
  std::vector<int> albumIDs;
  MetadataItem::FindAllInSectionByType(db, albumIDs, sectionID, METADATA_PHOTO_ALBUM, kAlbumsWithoutCover);
  for (int id : albumIDs)
    if (MetadataItemPtr album = MetadataItem::Find(db, id))
      PhotoAlbum::SetRandomCover(db, album);
}
} // namespace

void LibrarySection::refreshMetadata(const Database& db, bool force)
{
  Log::Out(LOG_LEVEL_DEBUG, "Refreshing section %d of type: %d", id, sectionType);
  const std::vector<int> idsToUpdate = SelectItemsToRefresh(db, *this, force);

  // The tasks refresh with force whatever the caller asked: these items
  // were chosen because they need it.
  ErrorCodeAsyncResultPtr result = std::make_shared<ErrorCodeAsyncResult>();
  RefreshMetadatas(idsToUpdate, agent, language, true, result);

  COCOA_DestructionBatchFlush(id);

  {
    // The refresh tasks need sessions of their own.
    LongRunningOperation waiting(db);
    result->waitForCompletion();
  }

  if (sectionType == METADATA_PHOTO)
    RepairPhotoAlbums(db, id);
}

void LibrarySection::scheduleRefreshForNewItems(const std::vector<int>& newIDs)
{
  if (newIDs.empty())
    return;
  Database db;
  for (int newID : newIDs)
  {
    MetadataItemPtr item = MetadataItem::Find(db, newID);
    if (!item)
      continue;
    if (item->metadataType == METADATA_MOVIE)
    {
      // A second version of a movie brings the movie back: once is enough.
      if (m_refreshedItems.insert(item->id).second)
        ScheduleRefresh(item->id, agent, language);
      continue;
    }
    if (item->metadataType != METADATA_TRACK || m_refreshedItems.count(item->parentId))
      continue;

    MetadataItemPtr album = MetadataItem::Find(db, item->parentId);
    if (!album)
      continue;
    bool artistScheduled = false;
    if (!m_refreshedItems.count(album->parentId))
    {
      MetadataItemPtr artist = MetadataItem::Find(db, album->parentId);
      if (artist && Database::TmIsNull(artist->refreshedAt))
      {
        ScheduleRefresh(artist->id, agent, language);
        artistScheduled = true;
      }
    }
    if (!artistScheduled)
      ScheduleRefresh(album->id, agent, language);
    m_refreshedItems.insert(album->parentId);
    m_refreshedItems.insert(album->id);
  }
}

void LibrarySection::waitForRefreshToFinish()
{
  g_refreshPool.stopAndWait();
}
