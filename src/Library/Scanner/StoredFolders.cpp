#include "Library/Scanner/StoredFolders.h"

#include <algorithm>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Scanner/Dir.h"

namespace
{
// One fetched row of the skip test's columns.
struct PartRow
{
  int directoryId = -1;
  std::string file;
  long long size = 0;
  std::tm updatedAt = Database::NullTm();
  std::tm deletedAt = Database::NullTm();
  soci::indicator fileInd = soci::i_null;
  soci::indicator sizeInd = soci::i_null;
  soci::indicator updatedInd = soci::i_null;
  soci::indicator deletedInd = soci::i_null;

  StoredFolders::Part part() const
  {
    StoredFolders::Part part;
    if (fileInd != soci::i_null)
      part.file = file;
    part.hasSize = sizeInd != soci::i_null;
    part.size = part.hasSize ? size : 0;
    part.hasUpdatedAt = updatedInd != soci::i_null;
    if (part.hasUpdatedAt)
      part.updatedAt = updatedAt;
    part.deleted = deletedInd != soci::i_null && !Database::TmIsNull(deletedAt);
    return part;
  }
};
} // namespace

void StoredFolders::ReadFolderParts(const Database& db, int directoryId, std::vector<Part>& parts)
{
  PartRow row;
  soci::statement st =
    (db.get()->prepare << "SELECT distinct(file),size,updated_at,deleted_at FROM media_parts where directory_id=?",
     soci::use(directoryId), soci::into(row.file, row.fileInd), soci::into(row.size, row.sizeInd),
     soci::into(row.updatedAt, row.updatedInd), soci::into(row.deletedAt, row.deletedInd));
  st.execute();
  while (st.fetch())
    parts.push_back(row.part());
}

void StoredFolders::clear()
{
  m_loaded = false;
  m_folders.clear();
  m_folderIds.clear();
  m_parts.clear();
  m_items.clear();
}

void StoredFolders::load(const Database& db, int librarySectionId)
{
  clear();
  // Taken first: a write made while the rows are read makes them stale.
  m_writeCount = Database::WriteCount();

  for (std::shared_ptr<Dir>& dir : Dir::FindAllInSection(db, librarySectionId, ""))
  {
    m_folderIds.insert(dir->id);
    const std::string path = dir->path;
    m_folders[path].push_back(std::move(dir));
  }
  for (auto& entry : m_folders)
    std::stable_sort(entry.second.begin(), entry.second.end(),
                     [](const auto& a, const auto& b) { return a->id < b->id; });

  {
    // The skip test's rows of every folder of the section: distinct per
    // folder, in the order the per-folder query gives them.
    PartRow row;
    soci::statement st =
      (db.get()->prepare << "select distinct media_parts.directory_id, media_parts.file, media_parts.size, "
                            "media_parts.updated_at, media_parts.deleted_at from media_parts join directories on "
                            "directories.id=media_parts.directory_id where directories.library_section_id=:section",
       soci::use(librarySectionId), soci::into(row.directoryId), soci::into(row.file, row.fileInd),
       soci::into(row.size, row.sizeInd), soci::into(row.updatedAt, row.updatedInd),
       soci::into(row.deletedAt, row.deletedInd));
    st.execute();
    while (st.fetch())
      m_parts[row.directoryId].push_back(row.part());
  }

  {
    int directoryId = -1;
    int itemId = -1;
    int locationId = -1;
    soci::indicator locationInd;
    soci::statement st =
      (db.get()->prepare << "select media_parts.directory_id, media_items.id, media_items.section_location_id from "
                            "media_items join media_parts on media_parts.media_item_id=media_items.id join "
                            "directories on directories.id=media_parts.directory_id where "
                            "directories.library_section_id=:section",
       soci::use(librarySectionId), soci::into(directoryId), soci::into(itemId),
       soci::into(locationId, locationInd));
    st.execute();
    while (st.fetch())
      m_items[directoryId].emplace_back(itemId, locationInd == soci::i_null ? -1 : locationId);
  }

  m_loaded = true;
}

bool StoredFolders::current() const
{
  return m_loaded && Database::WriteCount() == m_writeCount;
}

std::shared_ptr<Dir> StoredFolders::findFolder(const std::string& path, int parentId) const
{
  if (!current())
    return std::shared_ptr<Dir>();
  auto found = m_folders.find(path);
  if (found == m_folders.end())
    return std::shared_ptr<Dir>();
  for (const std::shared_ptr<const Dir>& dir : found->second)
    if (parentId == -1 || dir->parentDirectoryId == parentId)
      return std::make_shared<Dir>(*dir);
  return std::shared_ptr<Dir>();
}

const std::vector<StoredFolders::Part>* StoredFolders::parts(int directoryId) const
{
  if (!current() || !isStoredFolder(directoryId))
    return nullptr;
  static const std::vector<Part> kNone;
  auto found = m_parts.find(directoryId);
  return found == m_parts.end() ? &kNone : &found->second;
}

bool StoredFolders::mediaItems(int directoryId, int sectionLocationId, std::vector<int>& ids) const
{
  if (!current() || !isStoredFolder(directoryId))
    return false;
  auto found = m_items.find(directoryId);
  if (found != m_items.end())
    for (const auto& item : found->second)
      if (item.second == sectionLocationId)
        ids.push_back(item.first);
  return true;
}

bool StoredFolders::isStoredFolder(int directoryId) const
{
  return m_folderIds.count(directoryId) != 0;
}
