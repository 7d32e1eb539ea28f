// Taking one scanned media object into the library: match it with stored
// media, merge it or let it become new rows, file it under its metadata item,
// queue new media for analysis and remove media it replaces.
//
// A scan removes, at its end, every stored item that no assimilation handed
// back. So whenever an object was matched with a stored item that is not
// replaced by new rows (the assimilation failed, or the new rows were never
// written), that stored item is handed back all the same: its files were just
// seen, and losing it would lose what the library knew about them.
#include "Library/Media/MediaItem.h"

#include <unistd.h>

#include <stdexcept>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/DbType.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"
#include "Preferences.h"
#include "Progress.h"
#include "RunProblems.h"

namespace
{
int SelectId(const Database& db, const std::string& sql, const std::string& key, int first, int second)
{
  int id = -1;
  soci::indicator ind = soci::i_null;
  *db.get() << sql, soci::use(key), soci::use(first), soci::use(second), soci::into(id, ind);
  return db.get()->got_data() && ind == soci::i_ok ? id : -1;
}

// The stored item holding one of the scanned files (by path, else by a hash
// that matching already computed), for when a failure struck before matching
// could say which; only its id is filled. Empty when none is found or the
// database cannot say.
MediaItemPtr StoredItemOfScannedFiles(const Database& db, const MediaItem& scanned)
{
  try
  {
    for (const MediaPartPtr& part : scanned.mediaParts)
    {
      int id = SelectId(db,
                        "select media_items.id from media_items join media_parts on "
                        "media_parts.media_item_id=media_items.id where file=:file and "
                        "media_items.section_location_id=:location and display_offset=:offset limit 1",
                        part->file, scanned.sectionLocationId, scanned.displayOffset);
      if (id < 1 && !part->hash.empty())
        id = SelectId(db,
                      "select media_items.id from media_items join media_parts on "
                      "media_parts.media_item_id=media_items.id where hash=:hash and "
                      "media_items.library_section_id=:section and display_offset=:offset limit 1",
                      part->hash, scanned.librarySectionId, scanned.displayOffset);
      if (id > 0)
      {
        auto stored = std::make_shared<MediaItem>();
        stored->id = id;
        return stored;
      }
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Could not look up the stored media of a failed assimilation: %s", e.what());
  }
  return MediaItemPtr();
}

// A new file whose assimilation failed with nothing stored to hand back is
// lost to this scan: the user hears how many, not only the log.
MediaItemPtr NoteIfNotFiled(const MediaItem& scanned, const MediaItemPtr& handedBack)
{
  if (!handedBack)
    RunProblems::Note(RunProblem::FileNotFiled, scanned.mediaParts.front()->file);
  return handedBack;
}

// A file that holds nothing or cannot be read is filed all the same (a
// download may still be under way, a permission may be put right), but no
// analysis will ever find anything in it: the user hears of it when it is
// filed, and of an empty one on every scan (a scan that skips its folder
// tells too), as nothing else shows why it holds nothing.
void NoteDoubtfulFiles(const MediaItem& scanned, bool filedNow)
{
  for (const MediaPartPtr& part : scanned.mediaParts)
  {
    if (IsAbsoluteUrl(part->file))
      continue;
    if (::access(part->file.c_str(), R_OK) != 0)
    {
      if (filedNow)
        RunProblems::Note(RunProblem::UnreadableMediaFile, part->file);
    }
    else if (part->size == 0)
    {
      RunProblems::Note(RunProblem::EmptyMediaFile, part->file);
    }
  }
}

bool IndexGenerationWanted(const LibrarySection& section)
{
  return Preferences::Get().getStringValue("GenerateBIFBehavior") == "asap" &&
         section.extraDataMap.get("pr", "enableBIFGeneration", true);
}
} // namespace

MediaItemPtr MediaItem::AssimilateMediaItem(const Database& db, const LibrarySectionPtr& section,
                                            const std::string& relativeDir, const MediaItemPtr& scannedMediaItem,
                                            const std::map<std::string, std::string>& hintDict, int metadataType,
                                            int& newItemID, HashMatchMemo* copiesSeen,
                                            FolderMovieIndex* folderMovies)
{
  newItemID = -1;
  std::string title = TitleFromHints(hintDict);
  Progress::Line("Scanning %s", title.c_str());
  Log::Out(LOG_LEVEL_DEBUG, "      * Scanning %s", title.c_str());

  if (scannedMediaItem->mediaParts.empty())
  {
    Log::Out(LOG_LEVEL_WARNING, "The scanned media item %s had no parts, ignoring.", title.c_str());
    return MediaItemPtr();
  }

  // What the object was matched with: reused (dbMediaItem) or to be replaced
  // (itemToWhack). Known once matching is done.
  MediaItemPtr dbMediaItem;
  MediaItemPtr itemToWhack;
  bool matched = false;
  try
  {
    MetadataItemPtr muse;
    dbMediaItem = FindMatchingMediaItem(db, section, scannedMediaItem, muse, copiesSeen);
    matched = true;
    if (muse)
    {
      itemToWhack = dbMediaItem;
      dbMediaItem.reset();
    }

    std::map<std::string, std::string> scannedHints;
    MediaItemPtr mediaItem =
      SyncWithMediaItem(db, metadataType, section->sectionType, scannedMediaItem, dbMediaItem, scannedHints);
    // Hints read from the files win over the scanner's.
    scannedHints.insert(hintDict.begin(), hintDict.end());

    // A section's first scan dates each new item by its file.
    tm addedAt = Database::NullTm();
    if (IsTmNull(section->scannedAt))
      addedAt = scannedMediaItem->mediaParts.front()->updatedAt;

    MetadataItemPtr newItem = MetadataItem::SyncWithMediaItem(db, metadataType, mediaItem, scannedHints, muse, addedAt,
                                                               folderMovies);
    if (newItem)
      newItemID = newItem->id;

    if (mediaItem->id < 1)
    {
      // No row was written for the object: whatever it was to replace stays.
      Log::Out(LOG_LEVEL_WARNING, "The scanned media item %s could not be filed under a metadata item, ignoring.",
               title.c_str());
      return NoteIfNotFiled(*scannedMediaItem, itemToWhack);
    }

    if (!dbMediaItem)
      QueueBackgroundAnalysis(db, scannedMediaItem, metadataType, IndexGenerationWanted(*section),
                              section->arePhotoAutoTagsEnabled());
    NoteDoubtfulFiles(*scannedMediaItem, !dbMediaItem);

    if (itemToWhack)
      Destroy(db, itemToWhack->id);
    return dbMediaItem;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception assimilating media item in %s: %s", relativeDir.c_str(), e.what());
  }
  catch (...)
  {
    // Not a standard exception: there is no message to give, only the folder.
    Log::Out(LOG_LEVEL_ERROR, "Exception assimilating media item in %s", relativeDir.c_str());
  }

  if (dbMediaItem)
    return dbMediaItem;
  if (itemToWhack)
    return itemToWhack;
  return NoteIfNotFiled(*scannedMediaItem,
                        matched ? MediaItemPtr() : StoredItemOfScannedFiles(db, *scannedMediaItem));
}
