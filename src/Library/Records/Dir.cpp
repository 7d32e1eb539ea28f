/*
 * Loads, stores and deletes the folder rows of library sections, and remembers per thread which
 * folder a scan is working on. The list queries and one-row look-ups share one select text, whose
 * column aliases are the names the row conversion reads back. Look-ups by path feed the
 * find-or-create calls, which insert through save inside a transaction, and a nested relative path
 * is built by repeating that step from the root row downwards. Id maps, soft deletion and the time
 * flush run their own SQL and touch no loaded object. The folder in hand is a thread-local stack
 * of scope objects, consulted without the database.
 */
#include "Library/Records/Dir.h"

#include <utility>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Media/MediaItem.h"
#include "Log.h"
#include "SerializationFormatter.h"

using namespace RowValues;

// One folder row, read the same way from SOCI's row object and, on the direct
// load of many rows, from the SQLite statement itself.
void DatabaseRowConversion<Dir>::Read(const DatabaseRow& row, Dir& dir)
{
  dir.id = row.integer("directories_id", -1);
  dir.librarySectionId = row.integer("directories_library_section_id", -1);
  dir.parentDirectoryId = row.integer("directories_parent_directory_id", -1);
  dir.path = row.text("directories_path");
  // Required: a row without a creation time is refused with the database error.
  if (row.isNull("directories_created_at"))
    throw soci::soci_error("Null value not allowed for this type");
  dir.createdAt = row.time("directories_created_at");
  dir.updatedAt = row.time("directories_updated_at");
  dir.deletedAt = row.time("directories_deleted_at");
}

// The names given here are the placeholders of the two statements in save, and Read asks for the
// same names. A new column therefore has to be added here, in Read, in kSelect and in both
// statements. The insert has no directories_id placeholder, since the database assigns that value.
void DatabaseRowConversion<Dir>::Write(DatabaseRowWriter& row, const Dir& dir)
{
  row.integer("directories_id", dir.id, dir.id <= 0);
  row.integer("directories_library_section_id", dir.librarySectionId, dir.librarySectionId <= 0);
  row.integer("directories_parent_directory_id", dir.parentDirectoryId, dir.parentDirectoryId <= 0);
  row.text("directories_path", dir.path);
  row.anyTime("directories_created_at", dir.createdAt);
  row.time("directories_updated_at", dir.updatedAt);
  row.time("directories_deleted_at", dir.deletedAt);
}

namespace
{
// Ends after the table name so that each caller can append its own where clause. The aliases must
// stay equal to the names used in Read.
const std::string kSelect =
  "select directories.id as 'directories_id', directories.library_section_id as 'directories_library_section_id', "
  "directories.parent_directory_id as 'directories_parent_directory_id', directories.path as 'directories_path', "
  "directories.created_at as 'directories_created_at', directories.updated_at as 'directories_updated_at', "
  "directories.deleted_at as 'directories_deleted_at' from directories";

// Walks and their ends read every folder of a section: the rows after the
// first are read straight from the statement rather than through SOCI's copy
// of each column.
std::vector<DirPtr> LoadList(soci::statement& st, Dir& row)
{
  return DatabaseRow::GetList(st, row);
}

// Runs a query with one integer parameter and one integer result column. The map serves as a set:
// every value is true, an id that comes twice is kept once, and no rows give an empty map.
std::map<int, bool> SelectIdMap(const Database& db, const std::string& sql, int key)
{
  std::map<int, bool> ids;
  int id = 0;
  soci::statement st = (db.get()->prepare << sql, soci::use(key), soci::into(id));
  st.execute();
  // Each fetch overwrites id, the variable bound to the result column, so it has to be stored
  // before the next turn.
  while (st.fetch())
    ids[id] = true;
  return ids;
}
} // namespace

// The three times have no initialisers in the class, so they would hold indeterminate values if
// they were not set to the null time here.
Dir::Dir(int sectionId, const std::string& dirPath)
  : librarySectionId(sectionId), path(dirPath), createdAt(Database::NullTm()), updatedAt(Database::NullTm()),
    deletedAt(Database::NullTm())
{
}

Dir::~Dir() = default;

std::string Dir::className() const
{
  return "Directory";
}

void Dir::doSerialize(const SerializationFormatterPtr& formatter)
{
  // For section 2 and folder id 15 the key is "/library/sections/2/folder?parent=15".
  serializeAttribute(formatter, "key",
                     "/library/sections/" + std::to_string(librarySectionId) + "/folder?parent=" + std::to_string(id));
  serializeAttribute(formatter, "title", label);
}

std::string Dir::leaf() const
{
  // "A/B/C" gives "C". A path without a slash, the empty root path included, is returned whole.
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Dir::save(const Database& db)
{
  // A positive id means the row exists. The update rewrites every column but the id, so the object
  // should hold a fully loaded row: a stale or unset field replaces what is stored.
  if (id > 0)
  {
    static const std::string update =
      "update directories set library_section_id=:directories_library_section_id,"
      "parent_directory_id=:directories_parent_directory_id,path=:directories_path,"
      "created_at=:directories_created_at,updated_at=:directories_updated_at,"
      "deleted_at=:directories_deleted_at where id=:directories_id";
    DatabaseRowWriter::Run(*db.get(), update, *this);
    return;
  }
  // Replaces whatever creation time the object held. updatedAt is written as it stands and is not
  // stamped by either branch.
  createdAt = Database::Now();
  static const std::string insert =
    "insert into directories (library_section_id,parent_directory_id,path,created_at,updated_at,"
    "deleted_at) values (:directories_library_section_id,:directories_parent_directory_id,"
    ":directories_path,:directories_created_at,:directories_updated_at,:directories_deleted_at)";
  DatabaseRowWriter::Run(*db.get(), insert, *this);
  // Must follow the insert directly on the same handle, because a further insert would change the
  // last row id. From here on a second save takes the update branch.
  id = static_cast<int>(db.getLastRowID());
}

// The one-row look-ups (a first scan asks for every folder it files into)
// read their row straight off a statement of the session's cache.
DirPtr Dir::Find(const Database& db, int id)
{
  static const std::string sql = kSelect + " where id=:id";
  SqliteCachedStatement statement(*db.get(), sql);
  statement.bind(1, id);
  Dir row;
  DirPtr dir = DatabaseRow::GetFirst(statement, row);
  // An empty result and a row without a positive id both come back as an empty pointer, so callers
  // test only the pointer.
  return dir && dir->id > 0 ? dir : DirPtr();
}

DirPtr Dir::FindByPathAndParent(const Database& db, int sectionID, int parentDirectoryID, const std::string& path)
{
  static const std::string anyParent = kSelect + " where library_section_id=? and path=? order by path";
  static const std::string ofParent =
    kSelect + " where library_section_id=? and path=? and parent_directory_id=? order by path";
  // Two texts are needed because the parent test is left out altogether for -1. The choice here
  // and the binding of the third parameter below must use the same condition, as only ofParent has
  // a third placeholder.
  SqliteCachedStatement statement(*db.get(), parentDirectoryID == -1 ? anyParent : ofParent);
  statement.bind(1, sectionID);
  statement.bind(2, path);
  if (parentDirectoryID != -1)
    statement.bind(3, parentDirectoryID);
  Dir row;
  DirPtr dir = DatabaseRow::GetFirst(statement, row);
  return dir && dir->id > 0 ? dir : DirPtr();
}

DirPtr Dir::FindOrCreate(const Database& db, int librarySectionID, const std::string& path, bool& created,
                         int parentID)
{
  created = false;
  // The common case, an existing row, is settled here without opening a transaction.
  DirPtr dir = FindByPathAndParent(db, librarySectionID, parentID, path);
  if (dir)
    return dir;

  db.runTransaction(__FILE__, __LINE__, [&] {
    // Another writer may have made the row since the first look.
    dir = FindByPathAndParent(db, librarySectionID, parentID, path);
    // Leaves only the lambda. dir is captured by reference, so the outer function returns the row
    // found here, with created still false.
    if (dir)
      return;
    created = true;
    dir = std::make_shared<Dir>(librarySectionID, path);
    // A folder without a given parent keeps the default of -1, as the root row does.
    if (parentID != -1)
      dir->parentDirectoryId = parentID;
    dir->save(db);
  });
  return dir;
}

DirPtr Dir::FindOrCreateRecursively(const Database& db, int librarySectionID, const std::string& relPath)
{
  std::string canonical = relPath;
  CanonicalizePath(canonical);

  bool created = false;
  // Parent -1 leaves the parent untested, so the root is matched by section and empty path alone.
  DirPtr current = FindByPathAndParent(db, librarySectionID, -1, "");
  if (!current)
    current = FindOrCreate(db, librarySectionID, "", created, -1);
  if (canonical.empty())
    return current;

  // Empty components are kept: "A//B" has a level "A/" of its own.
  std::string::size_type start = 0;
  // Each turn handles one level and uses the row it got as parent of the next. "A/B" first finds
  // or makes "A" under the root, then "A/B" under "A", and stops as no slash is left.
  while (true)
  {
    std::string::size_type slash = canonical.find('/', start);
    std::string component = canonical.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The root's path is empty, so joining it with a slash would turn "A" into "/A" and miss the
    // stored row.
    std::string next = current->path.empty() ? component : current->path + "/" + component;
    current = FindOrCreate(db, librarySectionID, next, created, current->id);
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return current;
}

void Dir::FindAllChildren(const Database& db, int parentDirectoryID, std::vector<DirPtr>& dirs)
{
  // The buffer the statement reads each result into. It is declared before the statement, so it
  // outlives it.
  Dir row;
  soci::statement st =
    (db.get()->prepare << kSelect + " where parent_directory_id=:parent", soci::use(parentDirectoryID), soci::into(row));
  Database::GetList(st, dirs, row);
}

std::vector<DirPtr> Dir::FindChildren(const Database& db, int id)
{
  std::vector<DirPtr> dirs;
  FindAllChildren(db, id, dirs);
  return dirs;
}

std::vector<DirPtr> Dir::FindAllInSection(const Database& db, int librarySectionID, const std::string& conditions)
{
  Dir row;
  soci::statement st = (db.get()->prepare << kSelect + " where library_section_id=:section" +
                                               Database::AddConditions(conditions),
                        soci::use(librarySectionID), soci::into(row));
  return LoadList(st, row);
}

std::map<int, bool> Dir::BuildSectionMap(const Database& db, int librarySectionID)
{
  return SelectIdMap(db, "select id from directories where library_section_id=?", librarySectionID);
}

std::map<int, bool> Dir::BuildLocationMap(const Database& db, int sectionLocationID)
{
  // The join yields one row per media part, so a folder with many files would be repeated without
  // the distinct.
  return SelectIdMap(db,
                     "select distinct(directories.id) from directories join media_parts on "
                     "media_parts.directory_id=directories.id join media_items on "
                     "media_items.id=media_parts.media_item_id where section_location_id=?",
                     sectionLocationID);
}

void Dir::DestroySoftly(const Database& db, int id)
{
  // The row stays and only gets a deletion time. Find and FindByPathAndParent do not test that
  // column, so they still return it.
  std::tm now = Database::Now();
  *db.get() << "update directories set deleted_at=? where id=?", soci::use(now), soci::use(id);
}

void Dir::Destroy(const Database& db, int id)
{
  // One id per part: an item with two parts here is named twice, and the
  // second destruction finds nothing left.
  std::vector<int> mediaItemIds;
  {
    // The inner block ends the select statement before the transaction starts deleting from the
    // tables it reads.
    int mediaItemId = 0;
    soci::statement st = (db.get()->prepare << "select media_items.id from media_items join media_parts on "
                                               "media_parts.media_item_id=media_items.id where directory_id=?",
                          soci::use(id), soci::into(mediaItemId));
    st.execute();
    while (st.fetch())
      mediaItemIds.push_back(mediaItemId);
  }

  // The items and the folder row go in one transaction, so a failure part way does not leave the
  // folder half removed.
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (int mediaItemId : mediaItemIds)
      MediaItem::Destroy(db, mediaItemId);
    // Looked up only to log the path. The delete below runs whether or not the row was found.
    if (DirPtr dir = Find(db, id))
      Log::Out(LOG_LEVEL_DEBUG, "Deleting directory [%s] (%d)", dir->path.c_str(), id);
    *db.get() << "delete from directories where id=?", soci::use(id);
  });
}

void Dir::FlushTimeCache(const Database& db, int librarySectionID)
{
  // Only the table is changed. A Dir loaded earlier still holds its old updatedAt, and saving it
  // would write that time back.
  Log::Out(LOG_LEVEL_DEBUG, "Flushing directory modification time cache.");
  *db.get() << "update directories set updated_at=null where library_section_id=?", soci::use(librarySectionID);
}

void Dir::CanonicalizePath(std::string&)
{
}

namespace
{
// Top of this thread's stack of folders in hand, null when there is none. Being thread-local, it
// needs no lock, and one thread's scan does not see another's folder.
thread_local const Dir::InHand* t_folderInHand = nullptr;
} // namespace

// m_outer takes the previous top in the initialiser list, before the body replaces it. The pointer
// refers to this very object, which is why copying is disabled.
Dir::InHand::InHand(int librarySectionId, const std::string& path, int id)
  : m_librarySectionId(librarySectionId), m_path(path), m_id(id), m_outer(t_folderInHand)
{
  t_folderInHand = this;
}

Dir::InHand::~InHand()
{
  // Restores the enclosing folder. This holds only if scopes end in reverse order of their start
  // and on the thread that began them.
  t_folderInHand = m_outer;
}

bool Dir::FolderInHand(int librarySectionId, const std::string& path, int& id)
{
  // Only the innermost folder is compared, and outer ones are not searched. On a mismatch id is
  // left untouched, so the caller must check the result before using it.
  const InHand* folder = t_folderInHand;
  if (!folder || folder->m_librarySectionId != librarySectionId || folder->m_path != path)
    return false;
  id = folder->m_id;
  return true;
}
