#pragma once
// The operations that the records call but that the operations layer builds:
// taking a scanned media item into the library (assimilation), destroying a
// media item for good or softly, the ids of a location's media items,
// removing the items related to a section's items, handing a folder's new
// items to the refresh, refreshing one item through the server's agents, and
// handing a new part the hashes of its file that the walk read ahead.
//
// The records lie below those operations: they reach them only through this
// one table, which the program fills with the operations at its start
// (Defaults, defined by the front end). The program and the test and
// benchmark mains install Defaults before any work;
// until then the table is empty and a call through an empty entry throws
// std::logic_error naming it. Tests stand in for entries (a counting recorder,
// a failure on demand) the way notifications are captured. Install replaces
// the whole table and returns the previous one; install before a scan starts
// and restore after it (the table is not guarded for changes while scans run).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Library/Server/ChangestampAllocator.h"

class Database;
class LibrarySection;
class MediaItem;
class MetadataItem;

class LibraryHooks
{
public:
  using Assimilate = std::function<std::shared_ptr<MediaItem>(
    const Database& db, const std::shared_ptr<LibrarySection>& section, int sectionLocationId,
    const std::string& rootPath, const std::string& relativeDir, const std::shared_ptr<MediaItem>& scannedMediaItem,
    const std::map<std::string, std::string>& hints, int metadataType, int& newItemID)>;
  using DestroyById = std::function<void(const Database& db, int id)>;
  using IdMap = std::function<std::map<int, bool>(const Database& db, int id)>;
  using RefreshNewItems =
    std::function<void(const std::shared_ptr<LibrarySection>& section, const std::vector<int>& metadataItemIds)>;
  using NewItemsAhead = std::function<std::unique_ptr<ChangestampAllocator::Lookahead>()>;
  using RefreshItem = std::function<bool(const Database& db, MetadataItem& item, const std::string& agent,
                                         const std::string& language, bool force, bool synchronous)>;
  using TakeHashes =
    std::function<bool(const std::string& file, std::string& hash, std::string& openSubtitleHash)>;

  struct Table
  {
    Assimilate assimilateMediaItem;
    DestroyById destroyMediaItem;
    DestroyById destroyMediaItemSoftly;
    IdMap buildLocationMap;
    DestroyById deleteRelatedItemsOfSection;
    RefreshNewItems scheduleRefreshForNewItems;
    NewItemsAhead askAheadForNewItems;
    RefreshItem refreshMetadata;
    TakeHashes takeHashesReadAhead;
  };

  static Table Install(const Table& table);
  static Table Current();

  // The stored media item the scanned one was matched with (also when taking
  // it in failed, so that a scan keeps it), or an empty pointer; sets
  // newItemID to the id of a metadata item it created, else -1.
  static std::shared_ptr<MediaItem> AssimilateMediaItem(const Database& db,
                                                        const std::shared_ptr<LibrarySection>& section,
                                                        int sectionLocationId, const std::string& rootPath,
                                                        const std::string& relativeDir,
                                                        const std::shared_ptr<MediaItem>& scannedMediaItem,
                                                        const std::map<std::string, std::string>& hints,
                                                        int metadataType, int& newItemID);
  static void DestroyMediaItem(const Database& db, int mediaItemId);
  static void DestroyMediaItemSoftly(const Database& db, int mediaItemId);
  // Every media item of the location, those marked deleted included.
  static std::map<int, bool> BuildLocationMap(const Database& db, int sectionLocationId);
  // The items related to the section's items with their media and the
  // relation rows; runs inside the caller's transaction.
  static void DeleteRelatedItemsOfSection(const Database& db, int librarySectionId);
  // Schedules the refresh of the metadata items a folder created, while a
  // section scans with refreshing.
  static void ScheduleRefreshForNewItems(const std::shared_ptr<LibrarySection>& section,
                                         const std::vector<int>& metadataItemIds);
  // MetadataItem::refreshMetadata: the item's type chooses how it is refreshed.
  static bool RefreshMetadata(const Database& db, MetadataItem& item, const std::string& agent,
                              const std::string& language, bool force, bool synchronous);

  // For the span of the scan of a folder under which nothing is stored yet:
  // every item its files make is new, and the save of each asks for its
  // stamp ahead (ChangestampAllocator::Lookahead; the scanners call Next()
  // before each item). Empty when the table's assimilation saves nothing.
  static std::unique_ptr<ChangestampAllocator::Lookahead> AskAheadForNewItems();

  // The hashes of file read ahead on the walk's helper thread, handed out
  // once (the part then need not read the file on the filing thread). False,
  // and nothing set, when the caller must hash the file itself: nothing was
  // read ahead for it on this thread, or the table has no such entry.
  static bool TakeHashesReadAhead(const std::string& file, std::string& hash, std::string& openSubtitleHash);

  // The table of the operations layer: the program starts with it. Defined
  // by the program, which alone sees every operation it names
  // (Library/FrontEnd/LibraryHooksDefaults.cpp).
  static Table Defaults();
};
