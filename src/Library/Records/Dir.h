#pragma once
// One scanned folder of a library section, one row of `directories`.
//
// A folder's path is relative to the root of its section location, so rows
// are keyed by (section, path, parent), not by location: the root of every
// location of a section is the one row with the empty path, and folders with
// the same relative path in two locations share one row. Media parts point at
// their folder's row through media_parts.directory_id.
//
// updatedAt caches the folder's last-write time as noted by the last complete
// scan (null until then, and after FlushTimeCache); no scanning decision reads
// it back. deletedAt marks a row whose folder went missing; the folder walk
// clears it when the folder comes back.
//
// No lock of its own: writes are serialised by the database's transactions.
// FindOrCreate looks a row up before and again inside its write transaction,
// so two threads never insert the same folder twice.

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"

class Database;
class Dir;
typedef std::shared_ptr<Dir> DirPtr;

class Dir : public MediaObject
{
public:
  explicit Dir(int librarySectionId = -1, const std::string& path = std::string());
  Dir(const Dir&) = default;
  Dir& operator=(const Dir&) = default;
  ~Dir() override;

  std::string className() const override;
  // "key" "/library/sections/<section>/folder?parent=<id>" and "title" (the label).
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Inserts (stamping createdAt) or updates all columns; no transaction of its own.
  void save(const Database& db);
  // The last component of path; "" for the root row.
  std::string leaf() const;

  static DirPtr Find(const Database& db, int id);
  // With parentDirectoryID -1 the parent is not tested at all (the root row
  // is found whatever its parent column holds).
  static DirPtr FindByPathAndParent(const Database& db, int sectionID, int parentDirectoryID,
                                    const std::string& path);
  // created tells whether a row was inserted; a row marked deleted is
  // returned as it is.
  static DirPtr FindOrCreate(const Database& db, int librarySectionID, const std::string& path, bool& created,
                             int parentID);
  // The row of a relative path, creating the root row and every missing level.
  static DirPtr FindOrCreateRecursively(const Database& db, int librarySectionID, const std::string& relPath);
  // Appends without clearing dirs.
  static void FindAllChildren(const Database& db, int parentDirectoryID, std::vector<DirPtr>& dirs);
  static std::vector<DirPtr> FindChildren(const Database& db, int id);
  // conditions is trusted SQL ("deleted_at is not null", "parent_directory_id is null" or "").
  static std::vector<DirPtr> FindAllInSection(const Database& db, int librarySectionID,
                                              const std::string& conditions);
  static std::map<int, bool> BuildSectionMap(const Database& db, int librarySectionID);
  // The folders that hold parts of media items of that location.
  static std::map<int, bool> BuildLocationMap(const Database& db, int sectionLocationID);

  static void DestroySoftly(const Database& db, int id);
  // Removes the folder's media items and its row, not its children's rows.
  static void Destroy(const Database& db, int id);
  static void FlushTimeCache(const Database& db, int librarySectionID);
  // Unchanged on this platform.
  static void CanonicalizePath(std::string& path);

  // The folder that a scan files on this thread, found or made before its
  // files: a part of a file in it takes the row's id (FolderInHand) instead
  // of looking its path up level by level. Folder rows are deleted only once
  // a scan's walk is over, so the row outlives the scope.
  class InHand
  {
  public:
    InHand(int librarySectionId, const std::string& path, int id);
    ~InHand();
    InHand(const InHand&) = delete;
    InHand& operator=(const InHand&) = delete;

  private:
    friend class Dir;
    const int m_librarySectionId;
    const std::string m_path;
    const int m_id;
    const InHand* const m_outer;
  };
  // The id of the innermost folder in hand on this thread, when it is the
  // section's row of that relative path.
  static bool FolderInHand(int librarySectionId, const std::string& path, int& id);

  int id = -1;
  int librarySectionId = -1;
  int parentDirectoryId = -1;
  std::string path;
  tm createdAt;
  tm updatedAt;
  tm deletedAt;
};

template <>
struct DatabaseRowConversion<Dir>
{
  // A NULL created_at fails the load with the database error.
  static void Read(const DatabaseRow& row, Dir& dir);
  static void Write(DatabaseRowWriter& row, const Dir& dir);
};
