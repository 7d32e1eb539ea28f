#include "tests/support/StoringWalkFiling.h"

#include <sys/stat.h>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/Dir.h"

namespace zarn_test
{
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
      result->id = existing;
      return result;
    }

    struct stat st;
    if (::stat(part->file.c_str(), &st) != 0)
      return std::shared_ptr<MediaItem>();
    int sectionId = a.item->librarySectionId;
    DirPtr dir = Dir::FindOrCreateRecursively(db, sectionId, part->relativePath.parent_path().string());
    std::string updatedAt = Database::TimeString(Database::ToTm(st.st_mtime));
    long long size = st.st_size;
    db.runTransaction(__FILE__, __LINE__, [&] {
      *db.get() << "insert into metadata_items (library_section_id, metadata_type) values (:s, :t)",
        soci::use(sectionId), soci::use(a.metadataType);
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
    ++stored;
    return result;
  };
}
} // namespace zarn_test
