/*
 * Files a photo under a chain of albums that mirrors its folders, and picks a random photo by tag.
 * The first save walks from the photo's directory up towards the root, then creates or finds the
 * albums from the top down, each one the parent of the next. Album chain and photo row are written
 * in one transaction.
 */
#include "Library/MetadataTypes/Photo.h"

#include <vector>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/PhotoAlbum.h"
#include "Library/Records/Dir.h"

namespace
{
// The folders from the one below the root down to the item's own, as rows.
std::vector<DirPtr> FoldersBelowRoot(const Database& db, int directoryId)
{
  std::vector<DirPtr> folders;
  while (directoryId != -1)
  {
    DirPtr dir = Dir::Find(db, directoryId);
    // The root has no parent and is left out, so a photo lying directly in it yields an empty
    // list.
    if (!dir || dir->parentDirectoryId == -1)
      break;
    // The walk goes upwards, so inserting at the front puts the topmost folder first.
    folders.insert(folders.begin(), dir);
    directoryId = dir->parentDirectoryId;
  }
  return folders;
}
} // namespace

Photo::Photo() = default;

Photo::~Photo() = default;

void Photo::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_PHOTO;
  provisional = true;
  local = true;
}

void Photo::save(const Database& db)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    if (parentId == -1 && currentMediaItem && !currentMediaItem->mediaParts.empty())
    {
      int albumId = -1;
      // For "2011/Rome" below the root, "2011" is filed under -1 and gets, say, id 7; "Rome" is
      // filed under 7 and gets 9, which becomes the photo's parent.
      for (const DirPtr& folder : FoldersBelowRoot(db, currentMediaItem->mediaParts.front()->directoryId))
        albumId = PhotoAlbum::FindOrCreate(db, librarySectionId, folder->leaf(), albumId)->id;
      parentId = albumId;
    }
    MetadataItem::save(db);
  });
}

MetadataItemPtr Photo::GetSimilarPhotoByTagID(const Database& db, int sectionID, int tagID,
                                              const std::string& condition)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  int type = METADATA_PHOTO;
  *db.get() << "select " + SelectList() +
                 " from metadata_items join taggings on taggings.metadata_item_id = metadata_items.id where "
                 "metadata_items.library_section_id = ? and metadata_items.metadata_type = ? and taggings.tag_id = ? "
                 "and taggings.`index` >= 1000 " +
                 (condition.empty() ? std::string() : " and " + condition + " ") +
                 "order by (case when taggings.`index` between 1000 and 6000 then 1 else (case when "
                 "taggings.`index` between 6000 and 8000 then 2 else 3 end) end), random() limit 1",
    soci::into(row), soci::use(sectionID), soci::use(type), soci::use(tagID);
  // The row starts with id -1 and keeps it when nothing matches, which gives a null pointer.
  return row.id > 0 ? std::make_shared<MetadataItem>(row) : MetadataItemPtr();
}
