#include "Library/Scanner/StoredFolders.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <soci/soci.h>
#include <sqlite3.h>

#include "Library/Database/Database.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Records/Dir.h"

namespace
{
const int64_t kUnpackableTime = std::numeric_limits<int64_t>::min();

// One row of the skip test's columns, fetched through SOCI.
struct PartRow
{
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

// One column of a row's identity: NULL apart from every text, and each text
// with its length, so that no two rows run into one key.
void AppendKeyField(std::string& key, const std::string& value, bool present)
{
  if (!present)
  {
    key += 'N';
    return;
  }
  key += 'V';
  key += std::to_string(value.size());
  key += ':';
  key += value;
}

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
  m_rows.clear();
  m_parts.clear();
  m_parts.shrink_to_fit();
  m_items.clear();
  m_items.shrink_to_fit();
  m_texts.clear();
  m_texts.shrink_to_fit();
}

// A row of the load's query.
struct StoredFolders::LoadedRow
{
  int directoryId = 0;
  Part part;
  bool hasFile = false;
  std::string updatedText;
  bool hasDeletedAt = false;
  std::string deletedText;
  bool hasItem = false;
  int itemId = 0;
  int locationId = -1;
};

void StoredFolders::load(const Database& db, int librarySectionId)
{
  clear();
  // Taken first: a write made while the rows are read makes them stale.
  m_writeCount = Database::WriteCount();
  loadFolders(db, librarySectionId);
  loadParts(db, librarySectionId);
  m_loaded = true;
}

void StoredFolders::loadFolders(const Database& db, int librarySectionId)
{
  for (std::shared_ptr<Dir>& dir : Dir::FindAllInSection(db, librarySectionId, ""))
  {
    m_folderIds.insert(dir->id);
    const std::string path = dir->path;
    m_folders[path].push_back(std::move(dir));
  }
  for (auto& entry : m_folders)
    std::stable_sort(entry.second.begin(), entry.second.end(),
                     [](const auto& a, const auto& b) { return a->id < b->id; });
}

void StoredFolders::loadParts(const Database& db, int librarySectionId)
{
  // Every part of the section's folders with its media item, in one pass:
  // folder after folder in the order of the index the query walks (nothing
  // is sorted), each folder's parts in the order the per-folder query gives
  // them. The rows are read off SQLite's statement: SOCI's conversion of
  // each column of each row took as long as SQLite's reading them.
  SqliteCachedStatement query(*db.get(), "select media_parts.directory_id, media_parts.file, media_parts.size, "
                                         "media_parts.updated_at, media_parts.deleted_at, media_items.id, "
                                         "media_items.section_location_id from directories join media_parts on "
                                         "media_parts.directory_id=directories.id left join media_items on "
                                         "media_items.id=media_parts.media_item_id where "
                                         "directories.library_section_id=? order by directories.path, "
                                         "directories.id");
  query.bind(1, librarySectionId);
  sqlite3_stmt* statement = query.get();
  // Only the current folder's rows are remembered for the distinct test.
  std::unordered_set<std::string> seen;
  std::string key;
  LoadedRow row;
  FolderRows* folder = nullptr;
  while (query.step())
  {
    const int directoryId = sqlite3_column_int(statement, 0);
    if (!folder || directoryId != row.directoryId)
    {
      row.directoryId = directoryId;
      folder = &m_rows[directoryId];
      folder->firstPart = m_parts.size();
      folder->firstItem = m_items.size();
      seen.clear();
    }
    Part& part = row.part;
    part = Part();
    row.hasFile = query.text(1, part.file);
    part.hasSize = !query.isNull(2);
    part.size = part.hasSize ? sqlite3_column_int64(statement, 2) : 0;
    part.hasUpdatedAt = query.text(3, row.updatedText);
    if (part.hasUpdatedAt)
      RowValues::ReadStoredTime(row.updatedText.c_str(), part.updatedAt);
    row.hasDeletedAt = query.text(4, row.deletedText);
    if (row.hasDeletedAt)
    {
      tm deletedAt = Database::NullTm();
      RowValues::ReadStoredTime(row.deletedText.c_str(), deletedAt);
      part.deleted = !Database::TmIsNull(deletedAt);
    }
    row.hasItem = !query.isNull(5);
    row.itemId = row.hasItem ? sqlite3_column_int(statement, 5) : 0;
    row.locationId = query.isNull(6) ? -1 : sqlite3_column_int(statement, 6);
    keepRow(row, *folder, seen, key);
  }
}

void StoredFolders::keepRow(const LoadedRow& row, FolderRows& folder, std::unordered_set<std::string>& seen,
                            std::string& key)
{
  // One media item per part, as the per-folder query of the items gives them.
  if (row.hasItem)
  {
    m_items.emplace_back(row.itemId, row.locationId);
    ++folder.itemCount;
  }
  // SQLite would make the parts distinct in a temporary B-tree, which took
  // longer than reading them (several milliseconds for 2,000 parts); a row
  // equal to one read before in the same folder is dropped here instead,
  // compared on the stored values themselves as DISTINCT compares them.
  key.clear();
  AppendKeyField(key, row.part.file, row.hasFile);
  AppendKeyField(key, std::to_string(row.part.size), row.part.hasSize);
  AppendKeyField(key, row.updatedText, row.part.hasUpdatedAt);
  AppendKeyField(key, row.deletedText, row.hasDeletedAt);
  if (!seen.insert(key).second)
    return;
  m_parts.push_back(pack(row.part, folder));
  ++folder.partCount;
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

bool StoredFolders::parts(int directoryId, std::vector<Part>& parts) const
{
  if (!current() || !isStoredFolder(directoryId))
    return false;
  auto found = m_rows.find(directoryId);
  if (found != m_rows.end())
  {
    const FolderRows& folder = found->second;
    parts.reserve(parts.size() + folder.partCount);
    for (std::size_t i = folder.firstPart; i < folder.firstPart + folder.partCount; ++i)
      parts.push_back(unpack(m_parts[i], folder));
  }
  return true;
}

StoredFolders::PackedPart StoredFolders::pack(const Part& part, FolderRows& folder)
{
  // The folder's parts are files in it: their path up to the last slash is
  // the folder's, kept once. A part stored elsewhere keeps its whole text.
  const std::size_t slash = part.file.rfind('/');
  const std::size_t prefixLength = slash == std::string::npos ? 0 : slash + 1;
  if (folder.prefixLength == 0 && prefixLength > 0)
  {
    folder.prefixOffset = m_texts.size();
    folder.prefixLength = static_cast<uint32_t>(prefixLength);
    m_texts.append(part.file, 0, prefixLength);
  }
  const bool nameOnly = prefixLength > 0 && prefixLength == folder.prefixLength &&
                        part.file.compare(0, prefixLength, m_texts, folder.prefixOffset, prefixLength) == 0;
  const std::size_t skipped = nameOnly ? prefixLength : 0;

  PackedPart packed;
  packed.textOffset = m_texts.size();
  packed.textLength = static_cast<uint32_t>(part.file.size() - skipped);
  m_texts.append(part.file, skipped, std::string::npos);
  packed.flags = static_cast<uint8_t>((part.hasSize ? kHasSize : 0) | (part.deleted ? kDeleted : 0) |
                                      (nameOnly ? kNameOnly : 0));
  packed.size = part.size;
  if (part.hasUpdatedAt)
  {
    packed.updatedAt = PackTime(part.updatedAt);
    if (packed.updatedAt != kUnpackableTime)
      packed.flags |= kHasUpdatedAt;
  }
  return packed;
}

StoredFolders::Part StoredFolders::unpack(const PackedPart& packed, const FolderRows& folder) const
{
  Part part;
  if ((packed.flags & kNameOnly) != 0)
  {
    part.file.reserve(folder.prefixLength + packed.textLength);
    part.file.assign(m_texts, folder.prefixOffset, folder.prefixLength);
  }
  part.file.append(m_texts, packed.textOffset, packed.textLength);
  part.hasSize = (packed.flags & kHasSize) != 0;
  part.size = packed.size;
  part.hasUpdatedAt = (packed.flags & kHasUpdatedAt) != 0;
  if (part.hasUpdatedAt)
    part.updatedAt = UnpackTime(packed.updatedAt);
  part.deleted = (packed.flags & kDeleted) != 0;
  return part;
}

// Seconds and minutes in 6 bits each, hour and day in 5, month in 4, the
// year (tm_year, any int) above them. Fields out of those ranges (not a
// reading the database gives) do not fit: such a time is kept as "no time",
// and the skip test, which could never match it with a clock reading
// either, looks at the folder's files.
int64_t StoredFolders::PackTime(const tm& time)
{
  if (time.tm_sec < 0 || time.tm_sec > 63 || time.tm_min < 0 || time.tm_min > 63 || time.tm_hour < 0 ||
      time.tm_hour > 31 || time.tm_mday < 0 || time.tm_mday > 31 || time.tm_mon < 0 || time.tm_mon > 15)
    return kUnpackableTime;
  const uint64_t clock = static_cast<uint64_t>(time.tm_sec) | static_cast<uint64_t>(time.tm_min) << 6 |
                         static_cast<uint64_t>(time.tm_hour) << 12 | static_cast<uint64_t>(time.tm_mday) << 17 |
                         static_cast<uint64_t>(time.tm_mon) << 22;
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(time.tm_year)) << 26 | clock);
}

tm StoredFolders::UnpackTime(int64_t packed)
{
  tm time{};
  const uint64_t bits = static_cast<uint64_t>(packed);
  time.tm_sec = static_cast<int>(bits & 63);
  time.tm_min = static_cast<int>(bits >> 6 & 63);
  time.tm_hour = static_cast<int>(bits >> 12 & 31);
  time.tm_mday = static_cast<int>(bits >> 17 & 31);
  time.tm_mon = static_cast<int>(bits >> 22 & 15);
  time.tm_year = static_cast<int>(packed >> 26);
  return time;
}

bool StoredFolders::mediaItems(int directoryId, int sectionLocationId, std::vector<int>& ids) const
{
  if (!current() || !isStoredFolder(directoryId))
    return false;
  auto found = m_rows.find(directoryId);
  if (found == m_rows.end())
    return true;
  const FolderRows& folder = found->second;
  for (std::size_t i = folder.firstItem; i < folder.firstItem + folder.itemCount; ++i)
    if (m_items[i].second == sectionLocationId)
      ids.push_back(m_items[i].first);
  return true;
}

bool StoredFolders::isStoredFolder(int directoryId) const
{
  return m_folderIds.count(directoryId) != 0;
}
