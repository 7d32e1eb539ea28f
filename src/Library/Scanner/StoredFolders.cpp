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
  m_parts.clear();
  m_fileTexts.clear();
  m_fileTexts.shrink_to_fit();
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
    // folder, in the order the per-folder query gives them. SQLite would make
    // them distinct in a temporary B-tree, which took longer than reading
    // them (several milliseconds for 2,000 parts); a row equal to one read
    // before in the same folder is dropped here instead, compared on the
    // stored values themselves as DISTINCT compares them. The folders come
    // one after the other (in the order of the index the query walks, so
    // nothing is sorted), and only the current folder's rows are remembered.
    // The rows are read off SQLite's statement: SOCI's conversion of each
    // column of each row took as long as SQLite's reading them.
    SqliteCachedStatement query(*db.get(), "select media_parts.directory_id, media_parts.file, media_parts.size, "
                                           "media_parts.updated_at, media_parts.deleted_at from media_parts join "
                                           "directories on directories.id=media_parts.directory_id where "
                                           "directories.library_section_id=? order by directories.path, "
                                           "directories.id");
    query.bind(1, librarySectionId);
    sqlite3_stmt* row = query.get();
    std::unordered_set<std::string> seen;
    std::string key;
    std::string updatedText;
    std::string deletedText;
    int currentFolder = 0;
    // The current folder's rows gather here and go to the map once, at their
    // count: a folder's vector in the map grown row by row was reallocated
    // and copied at every doubling, for every folder of the section.
    std::vector<PackedPart> folderParts;
    const auto keepFolder = [&] {
      if (!folderParts.empty())
      {
        std::vector<PackedPart>& kept = m_parts[currentFolder];
        kept.insert(kept.end(), folderParts.begin(), folderParts.end());
      }
      folderParts.clear();
    };
    while (query.step())
    {
      const int directoryId = sqlite3_column_int(row, 0);
      if (directoryId != currentFolder)
      {
        keepFolder();
        seen.clear();
        currentFolder = directoryId;
      }
      Part part;
      const bool hasFile = query.text(1, part.file);
      part.hasSize = !query.isNull(2);
      part.size = part.hasSize ? sqlite3_column_int64(row, 2) : 0;
      part.hasUpdatedAt = query.text(3, updatedText);
      if (part.hasUpdatedAt)
        RowValues::ReadStoredTime(updatedText.c_str(), part.updatedAt);
      const bool hasDeletedAt = query.text(4, deletedText);
      if (hasDeletedAt)
      {
        tm deletedAt = Database::NullTm();
        RowValues::ReadStoredTime(deletedText.c_str(), deletedAt);
        part.deleted = !Database::TmIsNull(deletedAt);
      }
      key.clear();
      AppendKeyField(key, part.file, hasFile);
      AppendKeyField(key, std::to_string(part.size), part.hasSize);
      AppendKeyField(key, updatedText, part.hasUpdatedAt);
      AppendKeyField(key, deletedText, hasDeletedAt);
      if (seen.insert(key).second)
        folderParts.push_back(pack(part));
    }
    keepFolder();
  }

  {
    SqliteCachedStatement query(*db.get(), "select media_parts.directory_id, media_items.id, "
                                           "media_items.section_location_id from media_items join media_parts on "
                                           "media_parts.media_item_id=media_items.id join directories on "
                                           "directories.id=media_parts.directory_id where "
                                           "directories.library_section_id=?");
    query.bind(1, librarySectionId);
    sqlite3_stmt* row = query.get();
    while (query.step())
      m_items[sqlite3_column_int(row, 0)].emplace_back(sqlite3_column_int(row, 1),
                                                       query.isNull(2) ? -1 : sqlite3_column_int(row, 2));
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

bool StoredFolders::parts(int directoryId, std::vector<Part>& parts) const
{
  if (!current() || !isStoredFolder(directoryId))
    return false;
  auto found = m_parts.find(directoryId);
  if (found != m_parts.end())
  {
    parts.reserve(parts.size() + found->second.size());
    for (const PackedPart& packed : found->second)
      parts.push_back(unpack(packed));
  }
  return true;
}

StoredFolders::PackedPart StoredFolders::pack(const Part& part)
{
  PackedPart packed;
  packed.fileOffset = m_fileTexts.size();
  packed.fileLength = static_cast<uint32_t>(part.file.size());
  m_fileTexts.append(part.file);
  packed.flags = static_cast<uint8_t>((part.hasSize ? kHasSize : 0) | (part.deleted ? kDeleted : 0));
  packed.size = part.size;
  if (part.hasUpdatedAt)
  {
    packed.updatedAt = PackTime(part.updatedAt);
    if (packed.updatedAt != kUnpackableTime)
      packed.flags |= kHasUpdatedAt;
  }
  return packed;
}

StoredFolders::Part StoredFolders::unpack(const PackedPart& packed) const
{
  Part part;
  part.file.assign(m_fileTexts, packed.fileOffset, packed.fileLength);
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
