#include "Library/MetadataTypes/PhotoAlbum.h"

#include <vector>

#include <boost/lexical_cast.hpp>
#include <soci/soci.h>

#include "CommonMachine.h"
#include "Library/Database/Database.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MetadataType.h"

namespace
{
// IsCoverReference and ParseUrlToId count its five characters as a literal 5, so a change of
// length has to reach both.
const char* const kCoverPrefix = "id://";

bool IsCoverReference(const std::string& url)
{
  return url.compare(0, 5, kCoverPrefix) == 0;
}

std::string CoverReference(int itemId)
{
  return kCoverPrefix + std::to_string(itemId) + "/thumb";
}

bool ItemExists(const Database& db, int itemId)
{
  // The value read is not used; got_data tells whether the select gave a row.
  int found = -1;
  *db.get() << "select id from metadata_items where id=?", soci::into(found), soci::use(itemId);
  return db.get()->got_data();
}

// Whether a cover reference still names an item. A reference whose id is no
// number names none: it is cleared like one whose item is gone, rather than
// stopping the repair of every album of the section at each refresh.
bool CoverStillValid(const Database& db, int albumId, const std::string& url)
{
  int itemId = -1;
  try
  {
    itemId = PhotoAlbum::ParseUrlToId(url);
  }
  catch (const boost::bad_lexical_cast&)
  {
    Log::Out(LOG_LEVEL_WARNING, "Clearing the malformed cover reference '%s' of album %d.", url.c_str(), albumId);
    return false;
  }
  // ParseUrlToId answers -1 for a reference without a closing slash, which counts as broken
  // without a query.
  return itemId != -1 && ItemExists(db, itemId);
}

// Clears the reference when it is a cover reference that names no item.
bool ClearIfBroken(const Database& db, int albumId, std::string& url)
{
  // Other kinds of URL are left alone, and because this test comes first they do not reach the id
  // parser.
  if (!IsCoverReference(url) || CoverStillValid(db, albumId, url))
    return false;
  url.clear();
  return true;
}

// The levels of a folder's path below its location's root, as the folder's
// rows are made: an empty component is a level of its own ("A//B").
std::vector<std::string> FolderLevels(const std::string& folder)
{
  std::vector<std::string> levels;
  // The root itself has no levels; without this return the loop would give it one empty level.
  if (folder.empty())
    return levels;
  std::string::size_type start = 0;
  while (true)
  {
    // "2020/Summer" gives "2020" and "Summer"; a trailing slash, as in "A/", gives "A" and an
    // empty level.
    const std::string::size_type slash = folder.find('/', start);
    levels.push_back(folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos)
      return levels;
    start = slash + 1;
  }
}

// Fills an empty reference with a random photo or clip below the album.
bool FillIfEmpty(const Database& db, const MetadataItemPtr& album, std::string& url)
{
  if (!url.empty())
    return false;
  MetadataItemPtr cover = PhotoAlbum::FindRandomDescendentPhotoOrVideo(db, album);
  if (!cover)
    return false;
  url = CoverReference(cover->id);
  return true;
}
} // namespace

PhotoAlbum::PhotoAlbum(int librarySectionID, int parentID, const std::string& name)
  : MetadataItem(-1, -1, MediaItemPtr())
{
  librarySectionId = librarySectionID;
  parentId = parentID;
  title = name;
  metadataType = METADATA_PHOTO_ALBUM;
}

PhotoAlbum::~PhotoAlbum() = default;

MetadataItemPtr PhotoAlbum::Find(const Database& db, int librarySectionID, const std::string& name, int parentID)
{
  // There are two texts because SQL's "parent_id=?" matches no row when the parent is null, so
  // albums at the top need "is null".
  static const std::string atTop = "select " + SelectList() +
                                   " from metadata_items where library_section_id=? and metadata_type=? and "
                                   "parent_id is null and title=?";
  static const std::string inParent = "select " + SelectList() +
                                      " from metadata_items where library_section_id=? and metadata_type=? and "
                                      "parent_id=? and title=?";
  SqliteCachedStatement statement(*db.get(), parentID == -1 ? atTop : inParent);
  int parameter = 1;
  statement.bind(parameter++, librarySectionID);
  statement.bind(parameter++, static_cast<int>(METADATA_PHOTO_ALBUM));
  // The number of values bound has to follow the text chosen above: four with a parent, three
  // without.
  if (parentID != -1)
    statement.bind(parameter++, parentID);
  statement.bind(parameter, name);
  MetadataItemPtr album = LoadFirst(statement);
  return album && album->id > 0 ? album : MetadataItemPtr();
}

MetadataItemPtr PhotoAlbum::FindOrCreate(const Database& db, int librarySectionID, const std::string& name,
                                         int parentID)
{
  // Looking first outside the transaction lets an album that exists be returned without opening
  // one.
  MetadataItemPtr album = Find(db, librarySectionID, name, parentID);
  if (album)
    return album;
  db.runTransaction(__FILE__, __LINE__, [&] {
    album = Find(db, librarySectionID, name, parentID);
    if (album)
      return;
    album = std::make_shared<PhotoAlbum>(librarySectionID, parentID, name);
    album->save(db);
  });
  return album;
}

void PhotoAlbum::RepairBrokenCovers(const Database& db, int librarySectionID)
{
  // The ids are collected before any album is loaded or saved, so no write happens while the
  // select is still being stepped.
  std::vector<int> ids;
  int id = -1;
  soci::statement st =
    (db.get()->prepare << "select metadata_items.id from metadata_items  where library_section_id=? and "
                          "metadata_type=" + std::to_string(METADATA_PHOTO_ALBUM) +
                            " and  (user_thumb_url like 'id://%' or user_art_url like 'id://%')",
     soci::into(id), soci::use(librarySectionID));
  // With false, execute fetches nothing yet; the loop's first fetch then delivers the first row.
  // With true that row would be overwritten before it was stored.
  st.execute(false);
  while (st.fetch())
    ids.push_back(id);

  for (int albumId : ids)
  {
    MetadataItemPtr album = MetadataItem::Find(db, albumId);
    // The album may have gone since its id was read.
    if (!album)
      continue;
    bool cleared = ClearIfBroken(db, albumId, album->userThumbUrl);
    // The call stands left of the || so that the art is checked even when the thumb was already
    // cleared.
    cleared = ClearIfBroken(db, albumId, album->userArtUrl) || cleared;
    if (cleared)
      album->save(db);
  }
}

void PhotoAlbum::SetRandomCover(const Database& db, const MetadataItemPtr& album)
{
  Log::Out(LOG_LEVEL_DEBUG, "Setting a random cover for album %d.", album->id);
  bool changed = FillIfEmpty(db, album, album->userThumbUrl);
  // As in the repair, the call comes first so that a filled thumb does not skip the art. The two
  // draws are separate and may pick different items.
  changed = FillIfEmpty(db, album, album->userArtUrl) || changed;
  if (!changed)
    return;
  // Set before the save so that the new time is stored with the covers; the server is told after
  // that.
  album->updatedAt = Database::Now();
  album->save(db);
  LibraryTimeline_ChangeItemState(album->librarySectionId, album->id, album->metadataType, 5, "", "", -1, -1);
}

MetadataItemPtr PhotoAlbum::FindRandomDescendentPhotoOrVideo(const Database& db, const MetadataItemPtr& album)
{
  std::vector<int> ids;
  MetadataItem::FindAllIDsRecursive(db, ids, METADATA_PHOTO, album->id, "length(user_thumb_url)>0", 25);
  if (ids.empty())
    return MetadataItemPtr();
  // The upper bound is the last index, which is why an empty list has to return earlier.
  return MetadataItem::Find(db, ids[RandomInt(0, static_cast<int>(ids.size()) - 1)]);
}

int PhotoAlbum::ParseUrlToId(const std::string& url)
{
  std::size_t slash = url.size() > 5 ? url.find('/', 5) : std::string::npos;
  if (slash == std::string::npos)
    return -1;
  return boost::lexical_cast<int>(url.substr(5, slash - 5));
}

// For "2020/Summer" the album must be titled "Summer", its parent "2020", and that parent must
// have none. The levels are walked in reverse because rows link upwards only.
bool PhotoAlbum::FilesFolder(const Database& db, int albumId, const std::string& folder)
{
  static const std::string sql = "select parent_id, title, metadata_type, user_fields from metadata_items where id=?";
  const std::vector<std::string> levels = FolderLevels(folder);
  // From the folder's own level up: one row read per level, and the loop ends
  // with the levels, whatever the parents' links.
  for (auto level = levels.rbegin(); level != levels.rend(); ++level)
  {
    // The albums ended before the folder's levels did, so the album lies too high.
    if (albumId < 1)
      return false;
    std::string title, userFields;
    int parentId = -1;
    {
      // Parameters count from 1 and columns from 0. The inner block ends the statement's use
      // before the next level binds the same text again.
      SqliteCachedStatement statement(*db.get(), sql);
      statement.bind(1, albumId);
      if (!statement.step())
        return false;
      if (statement.isNull(2) || statement.int64(2) != METADATA_PHOTO_ALBUM)
        return true;
      parentId = statement.isNull(0) ? -1 : static_cast<int>(statement.int64(0));
      statement.text(1, title);
      statement.text(3, userFields);
    }
    if (title != *level && ParseLockedFields(userFields).count(MetadataItem::TITLE) == 0)
      return false;
    albumId = parentId;
  }
  // With the levels used up, no parent may be left, or the album lies deeper than the folder. For
  // the root folder the loop does not run, so just an item without an album passes.
  return albumId < 1;
}

bool PhotoAlbum::FilesFolderItems(const Database& db, int directoryId, const std::string& folder)
{
  static const std::string sql = "select distinct metadata_items.parent_id from media_parts join media_items on "
                                 "media_items.id=media_parts.media_item_id join metadata_items on "
                                 "metadata_items.id=media_items.metadata_item_id where media_parts.directory_id=? "
                                 "and metadata_items.metadata_type in (?, ?)";
  // The album ids are read to the end first, as FilesFolder runs statements of its own. A null
  // parent is kept as -1, which passes for the root folder alone; a directory without photos or
  // clips gives an empty list and true.
  std::vector<int> albums;
  {
    SqliteCachedStatement statement(*db.get(), sql);
    statement.bind(1, directoryId);
    statement.bind(2, static_cast<int>(METADATA_PHOTO));
    statement.bind(3, static_cast<int>(METADATA_CLIP));
    while (statement.step())
      albums.push_back(statement.isNull(0) ? -1 : static_cast<int>(statement.int64(0)));
  }
  for (int albumId : albums)
    if (!FilesFolder(db, albumId, folder))
      return false;
  return true;
}
