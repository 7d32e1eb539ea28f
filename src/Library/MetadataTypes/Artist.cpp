#include "Library/MetadataTypes/Artist.h"

#include <vector>

#include <soci/soci.h>

#include "Library/Database/AfterCommit.h"
#include "Library/Database/Database.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"

int Artist::Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src)
{
  Log::Out(LOG_LEVEL_DEBUG, "Merging artist '%s' %d into %d", src->title.c_str(), src->id, dst->id);
  const int dstID = dst->id;
  const int srcID = src->id;
  const int sectionID = dst->librarySectionId;
  // All or nothing: a failure half way leaves no album moved.
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (const MetadataItemPtr& album : src->findChildren(db))
    {
      // Only the parent changes: the album keeps its row, stamp and guid.
      int albumID = album->id;
      *db.get() << "update metadata_items set parent_id=? where id=?", soci::use(dstID), soci::use(albumID);
      AfterCommit::Run(db, [=] {
        LibraryTimeline_ChangeItemState(sectionID, albumID, METADATA_ALBUM, 9, "deleted", "", srcID, -1);
        LibraryTimeline_ChangeItemState(sectionID, albumID, METADATA_ALBUM, 0, "created", "", -1, -1);
      });
    }
    MetadataItem::Destroy(db, srcID);
  });
  return dstID;
}
