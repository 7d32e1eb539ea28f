#include "Library/MetadataTypes/Track.h"

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/Album.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// A hint's text; absent and empty are alike.
std::string Text(const std::map<std::string, std::string>& hints, const char* name)
{
  auto found = hints.find(name);
  return found == hints.end() ? std::string() : found->second;
}

void ReadInt(const std::map<std::string, std::string>& hints, const char* name, int& target)
{
  auto found = hints.find(name);
  if (found != hints.end())
    safe_lexical_cast(found->second, target);
}

// The section's artist whose title or sort title is the name, ignoring the
// case of ASCII letters; "%" and "_" in a name match only themselves.
MetadataItemPtr FindArtist(const Database& db, int sectionId, const std::string& name, const std::string& sortName)
{
  // A pattern that is a bare parameter makes SQLite prepare the statement
  // again for every new value (to weigh an index for the pattern's prefix,
  // which this query never takes): the pattern is an expression instead.
  static const std::string sql =
    "select " + MetadataItem::SelectList() +
    " from metadata_items where metadata_type=? and library_section_id=? and (title like (? || '') escape '\\'"
    " or title_sort like (? || '') escape '\\') limit 1";
  SqliteCachedStatement statement(*db.get(), sql);
  statement.bind(1, static_cast<int>(METADATA_ARTIST));
  statement.bind(2, sectionId);
  statement.bind(3, Database::LikePattern(name, DbWildcardType::None, false));
  statement.bind(4, Database::LikePattern(sortName, DbWildcardType::None, false));
  return MetadataItem::LoadFirst(statement);
}
} // namespace

Track::Track()
{
  index = -1;
}

Track::~Track() = default;

void Track::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_TRACK;

  const std::string hintGuid = Text(hints, "guid");
  if (!hintGuid.empty())
  {
    guid = hintGuid;
    hash = getMetadataBundleHash();
  }
  albumGUID = Text(hints, "album_guid");
  artistGUID = Text(hints, "artist_guid");
  albumThumbURL = Text(hints, "album_thumb_url");
  artistThumbURL = Text(hints, "artist_thumb_url");
  ReadInt(hints, "year", albumYear);

  // An album artist files the track; the track's own artist is then kept as
  // its original title.
  artist = Text(hints, "album_artist");
  if (artist.empty())
    artist = Text(hints, "artist");
  else
    originalTitle = Text(hints, "artist");
  album = Text(hints, "album");
  ReadInt(hints, "index", index);
  ReadInt(hints, "disc", discNumber);
  absoluteIndex = discNumber;
}

MetadataItemPtr Track::findOrCreateArtist(const Database& db)
{
  MetadataItemPtr found = FindArtist(db, librarySectionId, artist, NormalizeForSorting(artist));
  if (!found)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Creating artist '%s'", artist.c_str());
    auto created = std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
    created->librarySectionId = librarySectionId;
    created->metadataType = METADATA_ARTIST;
    created->title = artist;
    created->userThumbUrl = artistThumbURL;
    created->addedAt = addedAt;
    if (!artistGUID.empty())
    {
      created->guid = artistGUID;
      created->hash = created->getMetadataBundleHash();
    }
    created->save(db);
    return created;
  }

  Log::Out(LOG_LEVEL_DEBUG, "Found existing artist by name %d", found->id);
  // Only a "local://" guid gives way: an agent's stays, and so does an empty one.
  if (!artistGUID.empty() && found->guid.compare(0, 8, "local://") == 0)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Updating existing artist with guid: %s", artistGUID.c_str());
    if (found->userThumbUrl.empty())
      found->userThumbUrl = artistThumbURL;
    found->guid = artistGUID;
    found->hash = found->getMetadataBundleHash();
    found->save(db);
  }
  return found;
}

void Track::save(const Database& db)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    if (parentId == -1)
    {
      MetadataItemPtr artistItem = findOrCreateArtist(db);
      int directoryId = -1;
      if (currentMediaItem && !currentMediaItem->mediaParts.empty())
        directoryId = currentMediaItem->mediaParts.front()->directoryId;
      MetadataItemPtr albumItem = Album::FindOrCreate(db, artistItem, album, absoluteIndex, index, directoryId,
                                                      albumGUID, albumThumbURL, albumYear);
      parentId = albumItem->id;
    }
    MetadataItem::save(db);
  });
}
