#pragma once
// What the library stores of a section's folders, read in two queries at the
// start of a walk: the `directories` rows, and per folder the stored parts
// that the skip test compares with the files on disk and the media items
// they belong to. An unchanged re-scan asks one question per folder three
// times over (its row, its parts, its media items); asking the database each
// time made it cost many times the walk itself.
//
// The answers stand only while nothing was written to the library by this
// process since the load (Database::WriteCount); once something was, every
// question returns "not known here" and the caller asks the database, as
// after a folder whose files went to the scanner. A folder created during
// the walk is likewise unknown here.
//
// The parts and their media items are read in one pass over the section's
// folders, folder after folder, and kept in that order in two arrays, each
// folder holding a range of them. They are kept packed (the stored time as
// its clock reading in one integer, the file as its name after the folder's
// path, which is kept once per folder): a section of a million files keeps
// a few tens of bytes per part for the length of the walk, not a record with
// a string and a whole `tm` each.
//
// One walk, one thread: no lock.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class Database;
class Dir;

class StoredFolders
{
public:
  // A stored part as the skip test reads it: one of the distinct
  // (file, size, updated_at, deleted_at) rows of its folder, NULLs noted.
  struct Part
  {
    std::string file;
    bool hasSize = false;
    long long size = 0;
    bool hasUpdatedAt = false;
    tm updatedAt{};
    // deleted_at is set and not the null time.
    bool deleted = false;
  };

  StoredFolders() = default;
  StoredFolders(const StoredFolders&) = delete;
  StoredFolders& operator=(const StoredFolders&) = delete;

  // The skip test's rows of one folder, asked of the database.
  static void ReadFolderParts(const Database& db, int directoryId, std::vector<Part>& parts);

  // Reads the section's folders and parts; what was loaded before is dropped.
  void load(const Database& db, int librarySectionId);
  // Drops everything: every question is answered "not known here".
  void clear();
  // Whether the answers still stand (loaded, and nothing written since).
  bool current() const;

  // The row Dir::FindByPathAndParent would return, as a new record; empty
  // when it is not known here. With parentId -1 the parent is not compared.
  std::shared_ptr<Dir> findFolder(const std::string& path, int parentId) const;
  // Appends the folder's distinct stored parts in the order the database
  // gives them; false when not known here (no part appended is an answer:
  // no parts).
  bool parts(int directoryId, std::vector<Part>& parts) const;
  // Appends the ids of the media items of the location that have a part in
  // the folder, one per part; false when not known here.
  bool mediaItems(int directoryId, int sectionLocationId, std::vector<int>& ids) const;

  std::size_t folderCount() const { return m_folderIds.size(); }

private:
  // A Part as kept between the load and the walk's questions.
  struct PackedPart
  {
    std::size_t textOffset = 0; // into m_texts
    uint32_t textLength = 0;
    uint8_t flags = 0;
    long long size = 0;
    int64_t updatedAt = 0; // PackTime
  };
  enum PackedFlag : uint8_t
  {
    kHasSize = 1,
    kHasUpdatedAt = 2,
    kDeleted = 4,
    // The text is the file's name: the folder's path comes before it.
    kNameOnly = 8
  };
  // A folder's share of the arrays, and the path its parts' files begin with.
  struct FolderRows
  {
    std::size_t prefixOffset = 0; // into m_texts
    uint32_t prefixLength = 0;
    std::size_t firstPart = 0;
    std::size_t partCount = 0;
    std::size_t firstItem = 0;
    std::size_t itemCount = 0;
  };
  // One row of the load's query: a part, and its media item when it has one.
  struct LoadedRow;

  void loadFolders(const Database& db, int librarySectionId);
  void loadParts(const Database& db, int librarySectionId);
  // Keeps the row's media item, and its part unless the folder has that
  // part's row already (the skip test reads them distinct).
  void keepRow(const LoadedRow& row, FolderRows& folder, std::unordered_set<std::string>& seen, std::string& key);
  bool isStoredFolder(int directoryId) const;
  PackedPart pack(const Part& part, FolderRows& folder);
  Part unpack(const PackedPart& packed, const FolderRows& folder) const;
  // The fields of a stored time that the skip test and the rows hold (the
  // clock reading from year down to second) in one integer, and back.
  static int64_t PackTime(const tm& time);
  static tm UnpackTime(int64_t packed);

  bool m_loaded = false;
  uint64_t m_writeCount = 0;
  // Folder rows by path; rows of one path in id order.
  std::unordered_map<std::string, std::vector<std::shared_ptr<const Dir>>> m_folders;
  std::unordered_set<int> m_folderIds;
  // Per folder with parts: its ranges of m_parts and m_items.
  std::unordered_map<int, FolderRows> m_rows;
  std::vector<PackedPart> m_parts;
  // (media item id, section location id) of each part, folder by folder.
  std::vector<std::pair<int, int>> m_items;
  std::string m_texts;
};
