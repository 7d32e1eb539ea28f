#include "Library/MetadataTypes/Album.h"

#include <utility>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Log.h"
#include "Serializable.h"

namespace
{
const char* const kTracksOfAlbum =
  "select metadata_items.id from metadata_items join media_items on media_items.metadata_item_id=metadata_items.id "
  "join media_parts on media_items.id=media_parts.media_item_id where parent_id=? and ";

bool AnyRow(const Database& db, const std::string& sql, int a, int b)
{
  int found = -1;
  *db.get() << sql + " limit 1", soci::into(found), soci::use(a), soci::use(b);
  return db.get()->got_data();
}

bool AnyRow(const Database& db, const std::string& sql, int a, int b, int c)
{
  int found = -1;
  *db.get() << sql + " limit 1", soci::into(found), soci::use(a), soci::use(b), soci::use(c);
  return db.get()->got_data();
}

// Every child of the artist, id and key, read before any is compared: the
// comparison asks the database again.
std::vector<std::pair<int, std::string>> ChildKeys(const Database& db, int artistId)
{
  std::vector<std::pair<int, std::string>> keys;
  SqliteCachedStatement statement(*db.get(), "select id,title from metadata_items where parent_id=?");
  statement.bind(1, artistId);
  std::string title;
  while (statement.step())
    keys.emplace_back(statement.isNull(0) ? -1 : static_cast<int>(statement.int64(0)),
                      statement.text(1, title) ? Album::CleanupAlbumName(title) : std::string());
  return keys;
}

} // namespace

MetadataItemPtr Album::FindOrCreate(const Database& db, const MetadataItemPtr& artist, const std::string& name,
                                    int disc, int index, int directoryID, const std::string& albumGUID,
                                    const std::string& albumThumbURL, int albumYear)
{
  const std::string key = CleanupAlbumName(name);
  MetadataItemPtr album;
  for (const auto& child : ChildKeys(db, artist->id))
  {
    if (child.second != key || !ShouldMerge(db, child.first, directoryID, disc, index))
      continue;
    Log::Out(LOG_LEVEL_DEBUG, "Matched album '%s' with '%s'", child.second.c_str(), name.c_str());
    album = MetadataItem::Find(db, child.first);
    if (album)
      break;
  }

  if (!album)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Creating album '%s' for artist '%s'", name.c_str(), artist->title.c_str());
    album = std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
    album->librarySectionId = artist->librarySectionId;
    album->parentId = artist->id;
    album->title = name;
    album->metadataType = METADATA_ALBUM;
    album->userThumbUrl = albumThumbURL;
    album->year = albumYear;
    if (!albumGUID.empty())
    {
      album->guid = albumGUID;
      album->hash = album->getMetadataBundleHash();
    }
    album->save(db);
    return album;
  }

  Log::Out(LOG_LEVEL_DEBUG, "Found existing album '%s' by name.", album->title.c_str());
  if (!albumGUID.empty() && album->isProvisional())
  {
    Log::Out(LOG_LEVEL_DEBUG, "Updating existing album with guid %s", albumGUID.c_str());
    if (album->userThumbUrl.empty())
      album->userThumbUrl = albumThumbURL;
    // In the transaction of the track's save: the album's settings and
    // views move with the album's row.
    album->setGuid(db, albumGUID);
    album->save(db);
  }
  return album;
}

int Album::FindInFolder(const Database& db, int directoryID, const std::string& name)
{
  // The folder's parts in the order they were filed (their index on the
  // folder keeps that order, so no sort), and the first whose album has the
  // key: a folder's tracks are mostly one album, so a track of a large
  // folder reads a row or two, not one for every track filed before it.
  SqliteCachedStatement statement(*db.get(), "select album.id, album.title from media_parts "
                                             "join media_items on media_items.id=media_parts.media_item_id "
                                             "join metadata_items track on track.id=media_items.metadata_item_id "
                                             "join metadata_items album on album.id=track.parent_id "
                                             "where media_parts.directory_id=? and track.metadata_type=? "
                                             "and album.metadata_type=? order by media_parts.id");
  statement.bind(1, directoryID);
  statement.bind(2, static_cast<int>(METADATA_TRACK));
  statement.bind(3, static_cast<int>(METADATA_ALBUM));
  const std::string key = CleanupAlbumName(name);
  std::string title;
  std::string keyOfTitle;
  long long lastId = -1;
  while (statement.step())
  {
    const long long id = statement.int64(0);
    if (id == lastId)
      continue; // the same album as the row before: its key was no match
    lastId = id;
    keyOfTitle = statement.text(1, title) ? CleanupAlbumName(title) : std::string();
    if (keyOfTitle == key)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Matched album '%s' of the track's folder with '%s'", title.c_str(), name.c_str());
      return static_cast<int>(id);
    }
  }
  return -1;
}

bool Album::ShouldMerge(const Database& db, int albumID, int directoryID, int disc, int index)
{
  if (albumID == -1 || directoryID == -1 || disc == -1)
    return true;
  if (AnyRow(db, std::string(kTracksOfAlbum) + "directory_id=?", albumID, directoryID))
    return true;
  return !AnyRow(db, std::string(kTracksOfAlbum) + "absolute_index=? and metadata_items.`index`=?", albumID, disc,
                 index);
}

std::string Album::CleanupAlbumName(const std::string& name)
{
  std::string key = name;
  boost::algorithm::erase_all(key, ":");
  boost::algorithm::erase_all(key, "-");
  boost::algorithm::replace_all(key, "  ", " ");
  boost::algorithm::to_lower(key);
  std::size_t bracket = key.find('[');
  // A short bracketed tail ("[Disc 2]") marks a part of the album; a long one
  // is part of its name.
  if (bracket != std::string::npos && key.size() - bracket < bracket)
    key.erase(bracket);
  key = Serializable::NormalizeForSorting(key);
  boost::algorithm::trim(key);
  return key;
}

int Album::Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src)
{
  if (dst->id == src->id)
    return dst->id;
  Log::Out(LOG_LEVEL_DEBUG, "Merging album ID=%d into album ID=%d", src->id, dst->id);
  // All or nothing: a failure half way leaves no track moved.
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (const MetadataItemPtr& track : src->findChildren(db))
    {
      Log::Out(LOG_LEVEL_DEBUG, "Setting track %d's parent to be %d.", track->id, dst->id);
      track->parentId = dst->id;
      track->save(db);
    }
    MetadataItem::Destroy(db, src->id);
  });
  return dst->id;
}
