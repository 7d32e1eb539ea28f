// Matching a scanned media object with the media the library stores: first by
// file path (same file, location and display offset), then by content (a
// stored part of the same size and hash in the section). A content match is a
// rename unless the old file is still there (then it is a copy; a second name
// of the same file, a hard link, counts as still there); in a show section it
// is never a move from another show. A stored item found is then checked
// against the scanned hints: media that now belong to another title are to be
// replaced, and so is a photo found under a new name or filed in the album of
// another folder than its own.
//
// A rename is written only once it is known that the stored item stays: an
// item to be replaced keeps its old path until it goes, and the rows written
// for the file in its place are its move. Written before, a run stopped in
// between left the part at its new path under the old item (a photo in the
// album of a folder that is gone), and every later scan found it there by
// path and left it so.
//
// Hashing reads the file, so it is done only for a scanned part that has a
// stored part of the same size; the path query, which touches no file, comes
// first.
#include "Library/Media/MediaItem.h"

#include <optional>

#include <boost/filesystem/operations.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Scanner/FileIdentity.h"
#include "Library/Scanner/HashMatchMemo.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/PhotoAlbum.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"
#include "PathUtils.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
std::string Hint(const std::map<std::string, std::string>& hints, const std::string& name)
{
  auto found = hints.find(name);
  return found == hints.end() ? std::string() : found->second;
}

// The stored part takes the renamed file's path and folder, keeping its id
// and with it its streams and the accounts' stream choices; the item takes
// the scanned location. One transaction: the part's path never lands without
// its folder and location.
void WriteMove(const Database& db, MediaItem& stored, int storedPartID, const MediaItem& scannedItem,
               const MediaPart& scanned)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    stored.sectionLocationId = scannedItem.sectionLocationId;
    if (MediaPartPtr part = stored.getMediaPart(storedPartID))
    {
      part->file = scanned.file;
      part->relativePath = scanned.relativePath;
      part->directoryId = part->createDirectories(db, stored.librarySectionId);
    }
    stored.save(db);
  });
}

// The stored item's metadata item as matching needs it: whether its row is
// there, its type, index and parent. One read serves the episode check, the
// album check and the orphan check.
struct StoredMetadataRow
{
  bool exists = false;
  int type = -1;
  std::string index;
  int parentId = -1;
};

StoredMetadataRow ReadMetadataRow(const Database& db, int metadataItemID)
{
  StoredMetadataRow row;
  int type = -1;
  int index = -1;
  int parentId = -1;
  soci::indicator typeInd = soci::i_null;
  soci::indicator indexInd = soci::i_null;
  soci::indicator parentInd = soci::i_null;
  *db.get() << "select metadata_type,`index`,parent_id from metadata_items where id=:id", soci::use(metadataItemID),
    soci::into(type, typeInd), soci::into(index, indexInd), soci::into(parentId, parentInd);
  row.exists = db.get()->got_data();
  if (row.exists && typeInd == soci::i_ok)
    row.type = type;
  if (row.exists && indexInd == soci::i_ok)
    row.index = std::to_string(index);
  if (row.exists && parentInd == soci::i_ok && parentId > 0)
    row.parentId = parentId;
  return row;
}

// Whether a photo or clip found by its path is filed in the album of another
// folder than the one it lies in: a move of its folder whose filing was cut
// short, or a part a build before wrote at its new path without moving the
// item. Filed again as a renamed photo is, it lands in its own folder's album.
bool FiledInAnotherFolderAlbum(const Database& db, const StoredMetadataRow& stored, const MediaItem& scanned)
{
  if (stored.type != METADATA_PHOTO && stored.type != METADATA_CLIP)
    return false;
  const MediaPart& part = *scanned.mediaParts.front();
  if (PhotoAlbum::FilesFolder(db, stored.parentId, part.relativePath.parent_path().string()))
    return false;
  Log::Out(LOG_LEVEL_INFO, "[%s] is filed in the album of another folder; filing it in its own.", part.file.c_str());
  return true;
}

// The whole row of a part that matching chose.
MediaPartPtr LoadMatchedPart(const Database& db, const MediaPart::HashMatch& match)
{
  MediaPartPtr part = MediaPart::FindWithoutStreams(db, match.id);
  if (!part)
  {
    // Gone between the two reads: what matching read of it stands in.
    part = std::make_shared<MediaPart>("", match.file);
    part->id = match.id;
    part->mediaItemId = match.mediaItemId;
  }
  return part;
}

// The stored item of a part whose file is gone or is the scanned file: the
// one the scanned file moved from, unless it belongs to another show.
MediaItemPtr TakeForMove(const Database& db, const MediaPart::HashMatch& candidate, const MediaPart& scanned,
                         const std::string& show)
{
  MediaItemPtr storedItem = MediaItem::Find(db, candidate.mediaItemId);
  if (!storedItem)
    return storedItem;
  const std::string storedShow = Hint(storedItem->getHintDictionary(), "show");
  if (!show.empty() && !storedShow.empty() && storedShow != show)
  {
    Log::Out(LOG_LEVEL_INFO, "Not taking [%s] for a move of [%s]: it belongs to the show '%s', not '%s'.",
             candidate.file.c_str(), scanned.file.c_str(), storedShow.c_str(), show.c_str());
    return MediaItemPtr();
  }
  Log::Out(LOG_LEVEL_DEBUG, "We found a hash match for [%s] which was [%s].", scanned.file.c_str(),
           candidate.file.c_str());
  return storedItem;
}

// Whether the stored episode's index differs from the scanned "episode" hint.
bool EpisodeIndexDiffers(const StoredMetadataRow& stored, const std::string& episodeHint)
{
  if (stored.type != METADATA_EPISODE || stored.index.empty() || episodeHint.empty() || stored.index == episodeHint)
    return false;
  Log::Out(LOG_LEVEL_WARNING, "Strange, the database episode index %s is different from the media hint episode %s.",
           stored.index.c_str(), episodeHint.c_str());
  return true;
}
} // namespace

MediaItemPtr MediaItem::FindMatchingMediaItem(const Database& db, const LibrarySectionPtr& section,
                                              const MediaItemPtr& mediaItem, MetadataItemPtr& museItem,
                                              HashMatchMemo* copiesSeen)
{
  museItem.reset();
  const std::map<std::string, std::string>& hints = mediaItem->getHintDictionary();
  MediaItemPtr result;
  bool rename = false;
  int movedPartId = -1;
  MediaPartPtr movedTo;

  MediaItemPtr dbMediaItem = FindByPathAndOffset(db, mediaItem);
  if (dbMediaItem)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Path matched, we're reusing media item %d", dbMediaItem->id);
    result = dbMediaItem;
  }
  else
  {
    MediaPartPtr matchingPart;
    MediaPartPtr scannedPart;
    const std::string show = section->sectionType == METADATA_SHOW ? Hint(hints, "show") : std::string();
    dbMediaItem = FindByHash(db, mediaItem, matchingPart, scannedPart, show, copiesSeen);
    if (!dbMediaItem)
    {
      Log::Out(LOG_LEVEL_DEBUG, "No match for hash.");
    }
    else if (matchingPart->exists() && (!IsSameFile(matchingPart->file, scannedPart->file) ||
                                        FileIdentity::IsSecondName(matchingPart->file, scannedPart->file)))
    {
      const std::string extension = toLower(PathExtension(matchingPart->file));
      if (extension == ".ifo" || extension == ".bup")
        Log::Out(LOG_LEVEL_DEBUG, "Found a hash match but it's on an IFO file so we're ignoring.");
      else
        Log::Out(LOG_LEVEL_WARNING, "Duplicate media part detected [%s], but we'll scan it anyway.",
                 matchingPart->file.c_str());
    }
    else
    {
      Log::Out(LOG_LEVEL_INFO, "Part rename detected [%s] was renamed [%s]", matchingPart->file.c_str(),
               scannedPart->file.c_str());
      rename = true;
      movedPartId = matchingPart->id;
      movedTo = scannedPart;
      result = dbMediaItem;
    }
  }

  StoredMetadataRow storedRow;
  if (dbMediaItem)
    storedRow = ReadMetadataRow(db, dbMediaItem->metadataItemId);

  if (dbMediaItem && dbMediaItem->proxyType == ProxyType::Normal)
  {
    bool changed = false;
    std::vector<std::string> critical;
    MetadataItem::GetCriticalHints(section->sectionType, critical);
    const std::map<std::string, std::string>& stored = dbMediaItem->getHintDictionary();
    for (const std::string& name : critical)
    {
      std::string scannedValue = Hint(hints, name);
      std::string storedValue = Hint(stored, name);
      if (scannedValue != storedValue)
      {
        Log::Out(LOG_LEVEL_DEBUG, "Hint %s didn't match ('%s' != '%s') for DB media item %d", name.c_str(),
                 scannedValue.c_str(), storedValue.c_str(), dbMediaItem->id);
        changed = true;
        break;
      }
    }
    if (!changed)
      changed = EpisodeIndexDiffers(storedRow, Hint(hints, "episode"));
    if (section->sectionType == METADATA_PHOTO && !changed)
      changed = rename || (result && FiledInAnotherFolderAlbum(db, storedRow, *mediaItem));
    if (changed && result)
      museItem = MetadataItem::Find(db, result->metadataItemId);
  }

  // The result, when set, is dbMediaItem.
  if (result && !storedRow.exists)
  {
    Log::Out(LOG_LEVEL_WARNING, "ARRGH! Orphaned media item %d (parent claimed to be %d), deleting.", result->id,
             result->metadataItemId);
    Destroy(db, result->id);
    result.reset();
  }

  if (rename && result && !museItem)
    WriteMove(db, *result, movedPartId, *mediaItem, *movedTo);
  return result;
}

MediaItemPtr MediaItem::FindByPathAndOffset(const Database& db, const MediaItemPtr& mediaItem)
{
  for (const MediaPartPtr& part : mediaItem->mediaParts)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Looking for path match for [%s]", part->file.c_str());
    // Every filed file is looked for here first: off the session's cache.
    static const std::string query = "select media_items.id from media_items join media_parts on "
                                     "media_parts.media_item_id=media_items.id where file=:file and "
                                     "media_items.section_location_id=:location and display_offset=:offset";
    int id = -1;
    {
      SqliteCachedStatement statement(*db.get(), query);
      statement.bind(1, part->file);
      statement.bind(2, mediaItem->sectionLocationId);
      statement.bind(3, mediaItem->displayOffset);
      if (statement.step() && !statement.isNull(0))
        id = static_cast<int>(statement.int64(0));
    }
    if (id == -1)
      continue;
    MediaItemPtr found = Find(db, id);
    if (found)
      return found;
  }
  return MediaItemPtr();
}

MediaItemPtr MediaItem::FindByHash(const Database& db, const MediaItemPtr& mediaItem, MediaPartPtr& matchingPart,
                                   MediaPartPtr& mediaItemMatchingPart, const std::string& show,
                                   HashMatchMemo* copiesSeen)
{
  mediaItem->turboAnalyze();
  for (const MediaPartPtr& part : mediaItem->mediaParts)
  {
    const int section = mediaItem->librarySectionId;
    const MediaPartPtr sameSize = MediaPart::FindMatchBySize(
      db, section, part, copiesSeen ? copiesSeen->sizeMatchHint(section, part->size) : -1);
    if (!sameSize)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Skipping hash check, no size match for %lld bytes.",
               static_cast<long long>(part->size));
      continue;
    }
    if (copiesSeen)
      copiesSeen->noteSizeMatch(section, part->size, sameSize->id);
    if (part->hash.empty())
      part->computeHashes();
    // A file that could not be hashed matches nothing: an empty hash says
    // nothing about the content.
    if (part->hash.empty())
      continue;

    Log::Out(LOG_LEVEL_DEBUG, "Checking by hash to see if we can find a match with %s (display offset: %d, not part %d)",
             part->hash.c_str(), mediaItem->displayOffset, part->id);
    // Files of one content can be stored more than once (copies, hard links,
    // or episodes made alike): the part this file moved from is one whose own
    // file is gone, and in a show section one of the same show. Taking the
    // first of them attached a file that was renamed during a scan to another
    // show's episode.
    // Copies are told apart by one status read each, against the scanned
    // file's read once; during a scan the copies already checked are kept
    // (HashMatchMemo), so each is read once and not once per later copy.
    const FileIdentity scanned = FileIdentity::Read(part->file, false);
    HashMatchMemo::Lease known;
    if (copiesSeen && part->id < 1)
      known = copiesSeen->acquire(mediaItem->librarySectionId, mediaItem->displayOffset, part->hash);
    std::optional<MediaPart::HashMatch> copy;
    int readAfter = 0;
    int refused = -1;
    if (known && known->throughId > 0)
    {
      copy = known->first;
      readAfter = known->throughId;
      const HashMatchMemo::Copy* same = known.sameFile(scanned);
      MediaPart::HashMatch candidate;
      MediaPartPtr storedPart;
      if (same)
      {
        candidate.id = same->id;
        candidate.mediaItemId = same->mediaItemId;
        storedPart = LoadMatchedPart(db, candidate);
        candidate.mediaItemId = storedPart->mediaItemId;
        candidate.file = storedPart->file;
      }
      // A kept copy under a second name of the scanned file is a copy still.
      if (same && !FileIdentity::IsSecondName(candidate.file, part->file))
      {
        if (MediaItemPtr storedItem = TakeForMove(db, candidate, *part, show))
        {
          matchingPart = storedPart;
          mediaItemMatchingPart = part;
          return storedItem;
        }
        // Refused (another show's): the copies are read again in order, so
        // that the duplicate is reported against a copy and not this file.
        refused = candidate.id;
        copy.reset();
        readAfter = 0;
        known = HashMatchMemo::Lease();
      }
    }
    const std::vector<MediaPart::HashMatch> candidates =
      MediaPart::FindHashMatches(db, mediaItem->librarySectionId, part, mediaItem->displayOffset, readAfter);
    bool recording = static_cast<bool>(known);
    for (const MediaPart::HashMatch& candidate : candidates)
    {
      if (candidate.id == refused)
        continue;
      const FileIdentity stored = FileIdentity::Read(candidate.file, true);
      if (stored.exists &&
          (!stored.sameFileAs(scanned) || FileIdentity::IsSecondName(candidate.file, part->file)))
      {
        if (!copy)
          copy = candidate;
        if (recording)
          known.addCopy(candidate, stored);
        continue;
      }
      recording = false;
      if (MediaItemPtr storedItem = TakeForMove(db, candidate, *part, show))
      {
        matchingPart = LoadMatchedPart(db, candidate);
        mediaItemMatchingPart = part;
        return storedItem;
      }
    }
    // Only copies: the caller reports the duplicate and files this one anew.
    if (copy)
    {
      matchingPart = LoadMatchedPart(db, *copy);
      mediaItemMatchingPart = part;
      return Find(db, matchingPart->mediaItemId);
    }
  }
  return MediaItemPtr();
}
