// Media items leave the library for good (Destroy), softly so that a later
// scan can bring them back (DestroySoftly, resuscitate), or with their files
// (destroyFiles). Versions generated from a media item go with it.
//
// Files are precious: a file is deleted only once the removal of its rows is
// committed (so a rolled-back removal never leaves rows without files), only
// when it lies inside one of the library's section locations, and the folders
// it leaves empty are removed up to, never including, a location's root.
#include "Library/Media/MediaItem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "DirectoryLockManager.h"
#include "Library/Database/AfterCommit.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "UnicodeUtils.h"
#include "Versions/VersionedMetadataItem.h"

namespace fs = boost::filesystem;

namespace
{
// Whether path lies strictly below root, compared element by element after
// resolving "." and ".." in the text, so "Root/../etc" is not inside Root.
bool IsStrictlyInside(const fs::path& path, const fs::path& root)
{
  fs::path p = path.lexically_normal();
  fs::path r = root.lexically_normal();
  if (r.empty() || p.empty())
    return false;
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi)
  {
    // A trailing separator of the root is an empty (or ".") last element.
    if ((ri->empty() || *ri == ".") && std::next(ri) == r.end())
      break;
    if (pi == p.end() || *pi != *ri)
      return false;
  }
  while (pi != p.end() && (pi->empty() || *pi == "."))
    ++pi;
  return pi != p.end();
}

// The roots of every section location of the library.
std::vector<fs::path> KnownLocationRoots(const Database& db)
{
  std::vector<fs::path> roots;
  soci::rowset<std::string> rows =
    (db.get()->prepare << "select root_path from section_locations where root_path is not null and root_path<>''");
  for (const std::string& root : rows)
    roots.push_back(pathify(root));
  return roots;
}

bool IsInsideKnownLocation(const fs::path& file, const std::vector<fs::path>& roots)
{
  for (const fs::path& root : roots)
    if (IsStrictlyInside(file, root))
      return true;
  return false;
}

bool SymlinkOrFileExists(const fs::path& file)
{
  boost::system::error_code ec;
  return fs::exists(fs::symlink_status(file, ec));
}

// Whether the file could be removed now: a file (never a folder tree) whose
// folder lets us unlink entries. Gives the reason when not.
bool CanDeleteFile(const fs::path& file, std::string& reason)
{
  boost::system::error_code ec;
  fs::file_status status = fs::symlink_status(file, ec);
  if (fs::is_directory(status))
  {
    reason = "it is a folder";
    return false;
  }
  fs::path folder = file.parent_path();
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
  {
    reason = strerror(errno);
    return false;
  }
  return true;
}

// Removes folder when it is empty, then its parents while they become empty,
// stopping below root.
void PruneEmptyFolders(fs::path folder, const fs::path& root)
{
  while (!folder.empty() && IsStrictlyInside(folder, root) && DeleteDirectoryIfEmpty(folder, false))
    folder = folder.parent_path();
}

// Removes folder when it is empty, lies inside a location (never a root) and
// nobody holds it locked.
void DeleteVersionFolderIfEmpty(const fs::path& folder, const std::vector<fs::path>& roots)
{
  if (folder.empty() || !IsInsideKnownLocation(folder, roots) || DirectoryLockManager::Get().isLocked(folder))
    return;
  DeleteDirectoryIfEmpty(folder, false);
}

const char* const kMediaItemsOfMetadataItem = "media_items where metadata_item_id";
} // namespace

void MediaItem::Destroy(const Database& db, int itemID)
{
  int survivingMetadataItem = -1;
  int sectionID = -1;
  int metadataType = -1;

  db.runTransaction(__FILE__, __LINE__, [&] {
    const bool verbose = Database::IsConfigVerbose();
    if (verbose)
      Log::Out(LOG_LEVEL_DEBUG, "Deleting media item %d.", itemID);

    MediaItem row;
    soci::statement st = (db.get()->prepare << std::string("select ") + SelectColumns() +
                                                 " from media_items where id=:id",
                          soci::use(itemID), soci::into(row));
    st.execute(true);

    if (row.metadataItemId > 0)
    {
      int count = 0;
      *db.get() << "select count(*) from media_items where metadata_item_id=:id", soci::use(row.metadataItemId),
        soci::into(count);
      int remaining = std::max(count - 1, 0);
      *db.get() << "update metadata_items set media_item_count=:count where id=:id", soci::use(remaining),
        soci::use(row.metadataItemId);
      int type = MetadataItem::GetMetadataType(db, row.metadataItemId);
      if (verbose)
        Log::Out(LOG_LEVEL_DEBUG, "Was connected to metadata item %d, count is now %d.", row.metadataItemId,
                 remaining);
      if (remaining > 0)
      {
        survivingMetadataItem = row.metadataItemId;
        sectionID = row.librarySectionId;
        metadataType = type;
      }
      else
      {
        MetadataItem::Destroy(db, row.metadataItemId);
      }
    }

    // The per-account choices of the parts and the item go with them: nothing
    // else would ever remove them.
    *db.get() << "delete from media_part_settings where media_part_id in "
                 "(select id from media_parts where media_item_id=:id)",
      soci::use(itemID);
    *db.get() << "delete from media_item_settings where media_item_id=:id", soci::use(itemID);
    *db.get() << "delete from media_items where id=:id", soci::use(itemID);
    *db.get() << "delete from media_parts where media_item_id=:id", soci::use(itemID);
    *db.get() << "delete from media_streams where media_item_id=:id", soci::use(itemID);

    if (row.proxyType == ProxyType::Normal)
      DestroyOrphanedProxies(db, itemID);
    else if (row.proxyType == ProxyType::Version)
      DisableVersionRecord(db, itemID);
  });

  if (survivingMetadataItem < 1)
    return;
  MetadataItem::UpdateDeletionState(db, survivingMetadataItem, kMediaItemsOfMetadataItem);
  AfterCommit::Run(db, [=] {
    LibraryTimeline_ChangeItemState(sectionID, survivingMetadataItem, metadataType, 3, "loading", "", -1, -1);
    LibraryTimeline_ChangeItemState(sectionID, survivingMetadataItem, metadataType, 5, "idle", "", -1, -1);
  });
}

void MediaItem::DestroySoftly(const Database& db, int itemID)
{
  tm now = Database::Now();
  Log::Out(LOG_LEVEL_DEBUG, "Soft-deleting media item %d.", itemID);

  MediaItemPtr item = Find(db, itemID);
  if (!item)
    return;

  // The same content still present elsewhere means the media moved: keeping
  // this copy for a return would only duplicate it. An empty hash says
  // nothing about the content, and another part of this item, a part marked
  // deleted or a part whose file is gone too is no copy to rely on.
  for (const MediaPartPtr& part : item->mediaParts)
  {
    if (part->hash.empty())
      continue;
    soci::rowset<std::string> files =
      (db.get()->prepare << "select media_parts.file from media_parts join media_items on "
                            "media_items.id=media_parts.media_item_id where media_parts.hash=:hash and "
                            "media_items.library_section_id=:section and media_items.display_offset=:offset and "
                            "media_items.id<>:id and media_parts.deleted_at is null and "
                            "media_items.deleted_at is null",
       soci::use(part->hash), soci::use(item->librarySectionId), soci::use(item->displayOffset),
       soci::use(itemID));
    std::vector<std::string> candidates(files.begin(), files.end());
    for (const std::string& file : candidates)
    {
      if (file.empty() || !FileExists(pathify(file)))
        continue;
      Log::Out(LOG_LEVEL_DEBUG, "Found a matching part for item %d, performing a hard delete instead.", itemID);
      Destroy(db, itemID);
      return;
    }
  }

  if (item->deletedAt.tm_year != 0)
    return;
  db.runTransaction(__FILE__, __LINE__, [&] {
    *db.get() << "update media_items set deleted_at=:at where id=:id", soci::use(now), soci::use(itemID);
    *db.get() << "update media_parts set deleted_at=:at where media_item_id=:id", soci::use(now), soci::use(itemID);
    MetadataItem::UpdateDeletionState(db, item->metadataItemId, kMediaItemsOfMetadataItem);
  });
}

void MediaItem::resuscitate(const Database& db)
{
  if (deletedAt.tm_year == 0)
    return;
  Log::Out(LOG_LEVEL_DEBUG, "Bringing back media item %d to life.", id);
  *db.get() << "update media_items set deleted_at=null where id=:id", soci::use(id);
  deletedAt = Database::NullTm();
  MetadataItem::UpdateDeletionState(db, metadataItemId, kMediaItemsOfMetadataItem);
}

bool MediaItem::destroyFiles(const Database& db)
{
  const std::vector<fs::path> roots = KnownLocationRoots(db);
  SectionLocationPtr location;
  if (proxyType == ProxyType::Normal)
    location = SectionLocation::Find(db, sectionLocationId);
  const bool episode = proxyType != ProxyType::Normal && MetadataItem::GetMetadataType(db, metadataItemId) == METADATA_EPISODE;

  bool anyDone = false;
  std::vector<std::function<void()>> diskWork;
  for (const MediaPartPtr& part : mediaParts)
  {
    fs::path file = pathify(part->file);
    const bool present = !part->file.empty() && !IsAbsoluteUrl(part->file) && SymlinkOrFileExists(file);
    if (present)
    {
      std::string reason;
      if (!IsInsideKnownLocation(file, roots))
      {
        Log::Out(LOG_LEVEL_WARNING, "Not deleting %s: it lies outside every section location.", part->file.c_str());
        continue;
      }
      if (!CanDeleteFile(file, reason))
      {
        Log::Out(LOG_LEVEL_ERROR, "Couldn't delete the file %s: %s", part->file.c_str(), reason.c_str());
        continue;
      }
    }
    anyDone = true;

    std::vector<fs::path> sidecars;
    if (proxyType != ProxyType::Normal)
      for (const MediaStreamPtr& stream : part->mediaStreams)
        if (stream->index == -1 && stream->url.compare(0, 7, "file://") == 0)
          sidecars.push_back(pathify(stream->url.substr(7)));

    fs::path root = location ? pathify(location->rootPath) : fs::path();
    const bool normal = proxyType == ProxyType::Normal;
    diskWork.push_back([file, present, sidecars, root, normal, episode, roots] {
      // Never a recursive removal: a folder put in the file's place stays.
      if (present)
        DeleteFile(file, false);
      if (normal)
      {
        if (!root.empty() && IsStrictlyInside(file, root))
          PruneEmptyFolders(file.parent_path(), root);
        return;
      }
      for (const fs::path& sidecar : sidecars)
        if (IsInsideKnownLocation(sidecar, roots))
          DeleteFile(sidecar, false);
      DeleteVersionFolderIfEmpty(file.parent_path(), roots);
      if (episode)
        DeleteVersionFolderIfEmpty(file.parent_path().parent_path(), roots);
    });
  }

  if (!anyDone)
    return false;

  const int itemID = id;
  db.runTransaction(__FILE__, __LINE__, [&] {
    Destroy(db, itemID);
    for (const std::function<void()>& work : diskWork)
      AfterCommit::Run(db, work);
  });
  return true;
}

void MediaItem::DestroyOrphanedProxies(const Database& db, int mediaItemID)
{
  std::vector<VersionedMetadataItemPtr> records;
  VersionedMetadataItem::FindAllBySelectedMediaID(db, mediaItemID, records);
  for (const VersionedMetadataItemPtr& record : records)
  {
    MediaItemPtr version = Find(db, record->versionMediaID);
    if (!version)
      continue;
    // A record that names media found on disk (or the source itself) is
    // damaged: following it would delete a user's own files.
    if (version->proxyType != ProxyType::Version)
    {
      Log::Out(LOG_LEVEL_WARNING, "Version record %d names media item %d, which is no generated version; keeping it.",
               record->id, version->id);
      continue;
    }
    version->destroyFiles(db);
  }
}

void MediaItem::DisableVersionRecord(const Database& db, int mediaItemID)
{
  VersionedMetadataItemPtr record = VersionedMetadataItem::FindByVersionMediaID(db, mediaItemID);
  if (record)
    DisableVersionRecord(db, record);
}

void MediaItem::DisableVersionRecord(const Database& db, const VersionedMetadataItemPtr& record)
{
  record->state = ProcessedItemState::Disabled;
  record->save(db);
}

MediaItemPtr MediaItem::GetSourceMediaItem(const Database& db, const MediaItemPtr& item,
                                           const std::map<int, MediaItemPtr>& mediaItemIDToMediaItem)
{
  std::set<int> visited;
  MediaItemPtr current = item;
  while (current)
  {
    if (current->proxyType == ProxyType::Normal)
      return current;
    // Only a generated version leads anywhere; anything else is no source.
    if (current->proxyType != ProxyType::Version)
      return MediaItemPtr();
    if (!visited.insert(current->id).second)
    {
      Log::Out(LOG_LEVEL_WARNING, "The version records of media item %d form a cycle; it has no source.", item->id);
      return MediaItemPtr();
    }
    VersionedMetadataItemPtr record = VersionedMetadataItem::FindByVersionMediaID(db, current->id);
    if (!record || record->selectedMediaID == -1)
      return MediaItemPtr();
    if (mediaItemIDToMediaItem.empty())
    {
      current = Find(db, record->selectedMediaID);
    }
    else
    {
      auto found = mediaItemIDToMediaItem.find(record->selectedMediaID);
      current = found == mediaItemIDToMediaItem.end() ? MediaItemPtr() : found->second;
    }
  }
  return MediaItemPtr();
}
