/*
 * Turns scanner hints into a movie and splits a movie that holds several media items. The split
 * runs in one transaction and two passes: normal media items get their new movies first, then the
 * other versions follow their source through a map from media item id to new movie. The ids
 * gathered on the way feed the cache and timeline notices, which are handed to AfterCommit once
 * the transaction block is done.
 */
#include "Library/MetadataTypes/Movie.h"

#include <map>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/AfterCommit.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Server/ServerNotifications.h"

Movie::Movie() = default;

Movie::~Movie() = default;

void Movie::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_MOVIE;
  // Must come after the common hints, so that the sort form is built from the new title and not
  // the previous one.
  titleSort = NormalizeForSorting(title);
  provisional = true;
  local = true;
}

void Movie::save(const Database& db)
{
  MetadataItem::save(db);
}

int Movie::Split(const Database& db, const MetadataItemPtr& item, bool perform)
{
  const int count = static_cast<int>(item->mediaItems.size());
  if (!perform)
    return count;

  // A movie of a section matched by the personal-media agent has a guid of
  // its own; a copy carrying it would be the same item twice.
  int sectionType = -1;
  std::string agent;
  {
    soci::indicator typeInd = soci::i_null, agentInd = soci::i_null;
    int sectionID = item->librarySectionId;
    *db.get() << "select section_type,agent from library_sections where id=?", soci::into(sectionType, typeInd),
      soci::into(agent, agentInd), soci::use(sectionID);
    // A missing section row or a null column falls back to -1 or an empty agent, so ownGuids below
    // comes out false.
    if (!db.get()->got_data() || typeInd != soci::i_ok)
      sectionType = -1;
    if (!db.get()->got_data() || agentInd != soci::i_ok)
      agent.clear();
  }
  const bool ownGuids = sectionType == METADATA_MOVIE && agent == "vud.udozadi.dorevu.reve";

  std::vector<int> newIDs;
  db.runTransaction(__FILE__, __LINE__, [&] {
    item->reload(db, true, false, 1);
    std::map<int, MediaItemPtr> mediaByID;
    std::map<int, MetadataItemPtr> newMovieOfSource;
    std::vector<MediaItemPtr> versions;
    bool firstKept = false;
    for (const MediaItemPtr& mediaItem : item->mediaItems)
    {
      // The first, kept media item is entered too, so that a version made from it can find its
      // source.
      mediaByID[mediaItem->id] = mediaItem;
      // Set aside until the loop ends: its source may come later in the list and have no new movie
      // yet.
      if (mediaItem->proxyType != ProxyType::Normal)
      {
        versions.push_back(mediaItem);
        continue;
      }
      if (!firstKept)
      {
        firstKept = true;
        item->deletedAt = mediaItem->deletedAt;
        continue;
      }
      // Copied as a plain MetadataItem. The id of -1 makes the save store a new row, and the lists
      // are emptied because their entries belong to the original.
      MetadataItemPtr movie = std::make_shared<MetadataItem>(static_cast<const MetadataItem&>(*item));
      movie->id = -1;
      movie->mediaItemCount = 1;
      movie->deletedAt = mediaItem->deletedAt;
      movie->mediaItems.clear();
      movie->tags.clear();
      movie->children.clear();
      if (ownGuids)
        movie->guid.clear();
      movie->save(db);
      // Needs the id that the save has just given the new movie.
      movie->cloneTags(db, item->id);
      newIDs.push_back(movie->id);
      mediaItem->metadataItemId = movie->id;
      mediaItem->save(db);
      newMovieOfSource[mediaItem->id] = movie;
    }
    // Counts the kept media item; versions that stay are added below. With normal items A, B and
    // C, a version of A and a version of B, the item ends with 2, B's movie with 2 and C's with 1.
    item->mediaItemCount = 1;

    for (const MediaItemPtr& version : versions)
    {
      MediaItemPtr source = MediaItem::GetSourceMediaItem(db, version, mediaByID);
      // A version stays with the item when no source is found or when its source is the kept media
      // item, which has no entry in this map.
      auto movie = source ? newMovieOfSource.find(source->id) : newMovieOfSource.end();
      if (movie == newMovieOfSource.end())
      {
        ++item->mediaItemCount;
        continue;
      }
      ++movie->second->mediaItemCount;
      movie->second->save(db);
      version->metadataItemId = movie->second->id;
      version->save(db);
    }
    item->save(db);
    UpdateDeletionState(db, item->id, "media_items where metadata_item_id");
  });

  // Plain values are copied out so that the callback does not depend on the item.
  const int sectionID = item->librarySectionId;
  const int itemID = item->id;
  const int type = item->metadataType;
  AfterCommit::Run(db, [&db, newIDs, sectionID, itemID, type] {
    for (int newID : newIDs)
    {
      if (MetadataItemPtr movie = Find(db, newID))
        movie->notifyCacheOfChange(db, itemID, true);
      LibraryTimeline_ChangeItemState(sectionID, newID, type, 0, "created", "", -1, -1);
      LibraryTimeline_ChangeItemState(sectionID, newID, type, 1, "", "", -1, -1);
    }
    LibraryTimeline_ChangeItemState(sectionID, itemID, type, 3, "", "", -1, -1);
    LibraryTimeline_ChangeItemState(sectionID, itemID, type, 5, "idle", "", -1, -1);
  });
  return count;
}
