#pragma once
// What the walk does with what its scanners find: a scanned media item is
// taken into the library (MediaItem::AssimilateMediaItem), the items a
// folder's scan created are handed to the refresh while a section scans with
// refreshing (LibrarySection::scheduleRefreshForNewItems), and the stamps of
// the saves a new folder brings are asked for ahead (a
// ChangestampAllocator::Lookahead).
//
// The scan makes one and hands it to the walk of each location
// (ScannerOperation), which hands it on to the scanner with each folder.
// This class is the program's filing; tests stand in for it with a subclass
// (a recorder, a filing of their own, a failure on demand).
//
// It holds what matching by content learns of the stored copies of a content
// (HashMatchMemo) for as long as it lives, so that each copy is checked once
// and not once per later copy; a second scan, with a filing of its own,
// checks them afresh. It holds too the index of the movies of the folders it
// files (FolderMovieIndex), where a new movie finds the one it is another
// version of, and tells the index of each media item it wrote or matched.
//
// Threads: the walk's thread.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Library/Scanner/FolderMovieIndex.h"
#include "Library/Scanner/HashMatchMemo.h"
#include "Library/Server/ChangestampAllocator.h"

class Database;
class LibrarySection;
class MediaItem;

class WalkFiling
{
public:
  WalkFiling() = default;
  virtual ~WalkFiling() = default;
  WalkFiling(const WalkFiling&) = delete;
  WalkFiling& operator=(const WalkFiling&) = delete;

  // The stored media item the scanned one was matched with (also when taking
  // it in failed, so that a scan keeps it), or an empty pointer; sets
  // newItemID to the id of a metadata item it created, else -1. relativeDir
  // names the folder in what is logged.
  virtual std::shared_ptr<MediaItem> assimilate(const Database& db, const std::shared_ptr<LibrarySection>& section,
                                                const std::string& relativeDir,
                                                const std::shared_ptr<MediaItem>& scannedMediaItem,
                                                const std::map<std::string, std::string>& hints, int metadataType,
                                                int& newItemID);
  // Schedules the refresh of the metadata items a folder created.
  virtual void scheduleRefreshForNewItems(const std::shared_ptr<LibrarySection>& section,
                                          const std::vector<int>& metadataItemIds);
  // For the span of the scan of a folder under which nothing is stored yet:
  // every item its files make is new, and the save of each asks for its
  // stamp ahead (the scanners call ChangestampAllocator::Lookahead::Next
  // before each item). Empty when the filing saves nothing.
  virtual std::unique_ptr<ChangestampAllocator::Lookahead> askAheadForNewItems();

private:
  HashMatchMemo m_copiesSeen;
  FolderMovieIndex m_folderMovies;
};
