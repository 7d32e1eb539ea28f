/*
 * Gives the walk's assimilations a small real effect in the database. The constructor installs an
 * onAssimilate hook, which assimilate() runs after it has recorded the call and set the new item
 * id to -1. The hook looks the file up by path: a known one is undeleted and returned under its
 * old id, a new one gets its folder, metadata, media item and part rows. AlbumOf supplies the
 * parent of photos and clips.
 */
#include "tests/support/StoringWalkFiling.h"

#include <sys/stat.h>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/Dir.h"
#include "MetadataType.h"

namespace zarn_test
{
namespace
{
// The album chain of a photo or clip in the folder, found or made level by
// level as the program files one: the walk skips a photo folder only while
// its items are filed in its album. -1 for a root folder's item and for
// every other type.
int AlbumOf(const Database& db, int sectionId, int metadataType, const std::string& folder)
{
  if ((metadataType != METADATA_PHOTO && metadataType != METADATA_CLIP) || folder.empty())
    return -1;
  int album = -1;
  std::string::size_type start = 0;
  // For "2020/Rome" the first pass handles "2020" under parent -1, the second "Rome" under the id
  // just found or made; the id of "Rome" is returned.
  while (start <= folder.size())
  {
    const std::string::size_type slash = folder.find('/', start);
    const std::string level = folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The parent is part of the match, so equal titles under different albums stay apart; ifnull
    // lets -1 match the null parent of a top-level album.
    int found = -1;
    soci::indicator ind = soci::i_null;
    *db.get() << "select id from metadata_items where library_section_id=:s and metadata_type=:t and title=:n and "
                 "ifnull(parent_id, -1)=:p",
      soci::use(sectionId), soci::use(static_cast<int>(METADATA_PHOTO_ALBUM)), soci::use(level), soci::use(album),
      soci::into(found, ind);
    if (!db.get()->got_data() || ind != soci::i_ok)
    {
      soci::indicator parentInd = album == -1 ? soci::i_null : soci::i_ok;
      *db.get() << "insert into metadata_items (library_section_id, metadata_type, title, parent_id) values "
                   "(:s, :t, :n, :p)",
        soci::use(sectionId), soci::use(static_cast<int>(METADATA_PHOTO_ALBUM)), soci::use(level),
        soci::use(album, parentInd);
      // Read at once, since a later insert on this connection replaces the last row id.
      found = static_cast<int>(db.getLastRowID());
    }
    album = found;
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return album;
}
} // namespace

StoringWalkFiling::StoringWalkFiling()
{
  onAssimilate = [this](const Database& db, const Assimilation& a, int& newItemID) {
    const MediaPartPtr& part = a.item->mediaParts.at(0);
    auto result = std::make_shared<MediaItem>();
    soci::indicator ind = soci::i_null;
    int existing = -1;
    *db.get() << "select media_item_id from media_parts where file=:f", soci::use(part->file),
      soci::into(existing, ind);
    if (db.get()->got_data() && ind == soci::i_ok)
    {
      // Seen again: a media item marked deleted comes back, as assimilation
      // brings it back.
      *db.get() << "update media_items set deleted_at=null where id=:i", soci::use(existing);
      *db.get() << "update media_parts set deleted_at=null where media_item_id=:i", soci::use(existing);
      // newItemID stays at -1 and stored is unchanged: nothing new was filed.
      result->id = existing;
      return result;
    }

    struct stat st;
    // Checked before the first insert, so a file that is gone adds no rows and yields null.
    if (::stat(part->file.c_str(), &st) != 0)
      return std::shared_ptr<MediaItem>();
    int sectionId = a.item->librarySectionId;
    DirPtr dir = Dir::FindOrCreateRecursively(db, sectionId, part->relativePath.parent_path().string());
    std::string updatedAt = Database::TimeString(Database::ToTm(st.st_mtime));
    long long size = st.st_size;
    // Each row needs the id of the one before it: metadata item, media item, part. A file directly
    // in the root has an empty parent path, so its album is -1 and its parent_id null.
    db.runTransaction(__FILE__, __LINE__, [&] {
      int album = AlbumOf(db, sectionId, a.metadataType, part->relativePath.parent_path().string());
      soci::indicator albumInd = album == -1 ? soci::i_null : soci::i_ok;
      *db.get() << "insert into metadata_items (library_section_id, metadata_type, parent_id) values (:s, :t, :p)",
        soci::use(sectionId), soci::use(a.metadataType), soci::use(album, albumInd);
      newItemID = static_cast<int>(db.getLastRowID());
      *db.get() << "insert into media_items (library_section_id, section_location_id, metadata_item_id) values "
                   "(:s, :l, :m)",
        soci::use(sectionId), soci::use(a.item->sectionLocationId), soci::use(newItemID);
      result->id = static_cast<int>(db.getLastRowID());
      *db.get() << "insert into media_parts (media_item_id, directory_id, file, size, updated_at, created_at) "
                   "values (:i, :d, :f, :z, :u, :c)",
        soci::use(result->id), soci::use(dir->id), soci::use(part->file), soci::use(size), soci::use(updatedAt),
        soci::use(updatedAt);
    });
    // Comes after the transaction, so an insert that throws is not counted.
    ++stored;
    return result;
  };
}
} // namespace zarn_test
