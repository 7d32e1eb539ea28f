// Filing scanned media under metadata items: the scanner's media assimilation
// calls SyncWithMediaItem once per scanned media object, on the thread that
// walks the folders. A media item already linked to an item changes that item
// at most by the title and year of a provisional one; otherwise a new item is
// made from the hints (seeded from the item the media belonged to before, when
// a critical hint moved them) and saved by its type's save, which finds or
// creates the show and season, artist and album, or photo albums above it.
//
// The new item's row and the media item's link are written in one
// transaction: a failure (no change stamp, a database error) leaves neither.
//
// A new movie's media whose folder already holds a live version of the same
// movie (media the scanner named alike: the critical hints agree) become
// another media item of that movie instead, as a second file of an episode
// joins its episode: "Film (2009) - 1080p.mkv" beside "Film (2009) -
// 2160p.mkv" is one movie. The folder bounds it: copies elsewhere, and films
// of one title in other years, stay apart. A scan finds that version through
// its filing's index of the folder's movies (FolderMovieIndex): reading the
// folder for each new movie made a folder's first scan grow with the square
// of its movies.

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/ScannerHints.h"
#include "Library/Scanner/FolderMovieIndex.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// The title and year of a linked item: the notice tells the server that a
// scan renamed an item nobody has matched yet.
bool SyncLinkedItem(const Database& db, int itemId, const std::map<std::string, std::string>& hints, bool& rowFound)
{
  std::string guid;
  std::string title;
  int year = -1;
  soci::indicator guidInd = soci::i_null, titleInd = soci::i_null, yearInd = soci::i_null;
  *db.get() << "select guid,title,year from metadata_items where id=?", soci::into(guid, guidInd),
    soci::into(title, titleInd), soci::into(year, yearInd), soci::use(itemId);
  rowFound = db.get()->got_data();
  if (!rowFound)
    return false;
  if (guidInd != soci::i_ok)
    guid.clear();
  if (titleInd != soci::i_ok)
    title.clear();
  if (yearInd != soci::i_ok)
    year = -1;
  if (!MetadataItem::IsProvisional(guid))
    return false;

  std::string name = ScannerHints::Text(hints, "name");
  int hintYear = safe_lexical_cast_default(ScannerHints::Text(hints, "year"), -1);
  if (title == name && year == hintYear)
    return false;
  *db.get() << "update metadata_items set title=?,year=? where id=?", soci::use(name), soci::use(hintYear),
    soci::use(itemId);
  return true;
}

// What the transaction writes into the media item object, to be given back
// when it rolls back.
struct MediaLinkState
{
  int id;
  int metadataItemId;
  std::vector<std::tuple<int, int, int>> parts; // id, media item id, directory id
};

MediaLinkState CaptureLink(const MediaItem& mediaItem)
{
  MediaLinkState state{mediaItem.id, mediaItem.metadataItemId, {}};
  for (const MediaPartPtr& part : mediaItem.mediaParts)
    state.parts.emplace_back(part->id, part->mediaItemId, part->directoryId);
  return state;
}

void RestoreLink(MediaItem& mediaItem, const MediaLinkState& state)
{
  mediaItem.id = state.id;
  mediaItem.metadataItemId = state.metadataItemId;
  for (std::size_t i = 0; i < mediaItem.mediaParts.size() && i < state.parts.size(); ++i)
    std::tie(mediaItem.mediaParts[i]->id, mediaItem.mediaParts[i]->mediaItemId, mediaItem.mediaParts[i]->directoryId) =
      state.parts[i];
}
} // namespace

void MetadataItem::GetCriticalHints(int type, std::vector<std::string>& hints)
{
  switch (type)
  {
  case METADATA_MOVIE: hints.insert(hints.end(), {"name", "year"}); break;
  case METADATA_SHOW: hints.insert(hints.end(), {"show", "episode", "season", "year", "released_at"}); break;
  case METADATA_PHOTO: hints.insert(hints.end(), {"name", "year", "released_at"}); break;
  default: break;
  }
}

namespace
{
// The new item in memory: the hints over a copy of the previous item, if any.
MetadataItemPtr NewItem(int type, const MediaItemPtr& mediaItem, const std::map<std::string, std::string>& hints,
                        const MetadataItemPtr& muse, const tm& addedAt)
{
  MetadataItemPtr item = MetadataItem::Create(type);
  if (muse)
    static_cast<MetadataItem&>(*item) = *muse;
  item->id = -1;
  item->parentId = -1;
  item->librarySectionId = mediaItem->librarySectionId;
  item->currentMediaItem = mediaItem;
  item->syncWithHints(hints);
  item->mediaItemCount = 1;
  item->deletedAt = Database::NullTm();

  std::string createdHint;
  if (!ScannerHints::Get(hints, "created_at", createdHint) || IsTmNull(item->createdAt))
    item->createdAt = mediaItem->createdAt;

  item->userThumbUrl.clear();
  item->userBannerUrl.clear();
  item->userArtUrl.clear();
  item->userMusicUrl.clear();

  if (!muse)
  {
    if (addedAt.tm_year != 0)
      item->extraDataMap.set("pv", "firstScanAddedAt",
                             std::to_string(static_cast<long long>(Database::ToTime(addedAt))));
    return item;
  }
  // What the user fixed on the previous item stays.
  if (muse->isFieldLocked(MetadataItem::TITLE))
    item->title = muse->title;
  if (muse->isFieldLocked(MetadataItem::TITLE_SORT))
    item->titleSort = muse->titleSort;
  item->addedAt = muse->addedAt;
  return item;
}

// The item's row, its guid, the media item's link and what moves over from
// the previous item, in one transaction.
void WriteNewItem(const Database& db, const MetadataItemPtr& item, const MediaItemPtr& mediaItem,
                  const MetadataItemPtr& muse)
{
  // The item's save inside asks for its stamp: asked before the write lock
  // is taken, every other thread would wait for the server's answer.
  ChangestampAllocator::Reservation stamp;
  db.runTransaction(__FILE__, __LINE__, [&] {
    mediaItem->createDirectories(db);
    item->save(db);

    // A seeded movie keeps the identity the copy gave it.
    if (!(muse && item->metadataType == METADATA_MOVIE))
    {
      item->updatedAt = Database::NullTm();
      if (item->isProvisional())
      {
        item->guid = item->buildProvisionalGuid();
        item->hash = item->getMetadataBundleHash();
      }
      *db.get() << "update metadata_items set updated_at=null,guid=?,hash=? where id=?", soci::use(item->guid),
        soci::use(item->hash), soci::use(item->id);
    }

    mediaItem->metadataItemId = item->id;
    mediaItem->save(db);

    if (muse)
    {
      int newId = item->id;
      int oldId = muse->id;
      for (const char* table : {"play_queue_items", "play_queue_generators", "metadata_relations"})
        *db.get() << std::string("update ") + table + " set metadata_item_id=? where metadata_item_id=?",
          soci::use(newId), soci::use(oldId);
    }
  });
}

// The id of the movie of the section with a live media item in the folder of
// this one's first part that the scanner named alike, or -1.
int FindMovieWithVersionBeside(const Database& db, const MediaItemPtr& mediaItem,
                               const std::map<std::string, std::string>& hints, FolderMovieIndex* folderMovies)
{
  // Only looked up: a filing that fails must leave no folder row behind, and
  // a folder without a row holds no media yet.
  if (mediaItem->mediaParts.empty())
    return -1;
  int directoryId = mediaItem->mediaParts.front()->findDirectory(db, mediaItem->librarySectionId);
  if (directoryId == -1)
    return -1;
  FolderMovieIndex forThisItem;
  FolderMovieIndex& index = folderMovies ? *folderMovies : forThisItem;
  return index.movieNamedAlike(db, mediaItem->librarySectionId, directoryId, hints, mediaItem->id);
}

// The media item's link to the movie and the movie's count of media, in one
// transaction; the count as the destruction of a media item keeps it.
void AddVersion(const Database& db, int movieId, const MediaItemPtr& mediaItem)
{
  Log::Out(LOG_LEVEL_DEBUG, "Filing the media as another version of movie %d", movieId);
  db.runTransaction(__FILE__, __LINE__, [&] {
    // A version's part belongs to its folder's row as a new movie's does: a
    // folder whose row holds fewer parts than it has files is never skipped
    // as unchanged, and a later scan would file the part under the root.
    mediaItem->createDirectories(db);
    *db.get() << "update metadata_items set media_item_count=ifnull(media_item_count,0)+1 where id=?",
      soci::use(movieId);
    mediaItem->metadataItemId = movieId;
    mediaItem->save(db);
  });
}
} // namespace

MetadataItemPtr MetadataItem::SyncWithMediaItem(const Database& db, int type, const MediaItemPtr& mediaItem,
                                                const std::map<std::string, std::string>& hints, MetadataItemPtr& muse,
                                                const tm& addedAt, FolderMovieIndex* folderMovies)
{
  // Only the type of the progress notice comes from it.
  MetadataItemPtr scratch = Create(type);
  if (!scratch)
    throw std::invalid_argument(StringFormat("Cannot file scanned media as metadata type %d", type));
  scratch->syncWithHints(hints);

  if (mediaItem->metadataItemId >= 1)
  {
    bool rowFound = false;
    if (SyncLinkedItem(db, mediaItem->metadataItemId, hints, rowFound))
    {
      LibraryTimeline_ChangeItemState(mediaItem->librarySectionId, mediaItem->metadataItemId, scratch->metadataType, 1,
                                      "", "", -1, -1);
      return MetadataItemPtr();
    }
    if (rowFound)
      return MetadataItemPtr();
    // Media linked to a row that is gone would stay invisible: file it anew.
    Log::Out(LOG_LEVEL_WARNING, "Media item %d was linked to the missing metadata item %d; filing it again.",
             mediaItem->id, mediaItem->metadataItemId);
  }

  const MediaLinkState linkBefore = CaptureLink(*mediaItem);
  const int movieId = type == METADATA_MOVIE && !muse ? FindMovieWithVersionBeside(db, mediaItem, hints, folderMovies)
                                                               : -1;
  if (movieId != -1)
  {
    try
    {
      AddVersion(db, movieId, mediaItem);
    }
    catch (...)
    {
      RestoreLink(*mediaItem, linkBefore);
      throw;
    }
    LibraryTimeline_ChangeItemState(mediaItem->librarySectionId, movieId, METADATA_MOVIE, 1, "", "", -1, -1);
    mediaItem->computeHashes(db, false);
    return Find(db, movieId);
  }

  MetadataItemPtr item = NewItem(type, mediaItem, hints, muse, addedAt);
  try
  {
    WriteNewItem(db, item, mediaItem, muse);
  }
  catch (...)
  {
    // The rows are rolled back: the media item must not point at them.
    RestoreLink(*mediaItem, linkBefore);
    throw;
  }

  if (muse)
    item->cloneTags(db, muse->id);
  mediaItem->computeHashes(db, false);
  return item;
}
