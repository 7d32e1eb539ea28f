/*
 * Finds a show's season by its number, or creates one that takes its section and parent from the
 * show.
 */
#include "Library/MetadataTypes/Season.h"

#include "Library/Database/Database.h"
#include "Log.h"

MetadataItemPtr Season::FindOrCreate(const Database& db, const MetadataItemPtr& show, int index)
{
  MetadataItemPtr season = MetadataItem::FindChildWithIndex(db, show->id, index);
  if (season)
    return season;

  db.runTransaction(__FILE__, __LINE__, [&] {
    season = MetadataItem::FindChildWithIndex(db, show->id, index);
    if (season)
      return;
    Log::Out(LOG_LEVEL_DEBUG, "Creating season %d for show '%s'", index, show->title.c_str());
    season = std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
    season->librarySectionId = show->librarySectionId;
    // The show must have been saved before: its id becomes the parent here and is what both
    // lookups search by.
    season->parentId = show->id;
    season->index = index;
    season->metadataType = METADATA_SEASON;
    season->save(db);
  });
  return season;
}
