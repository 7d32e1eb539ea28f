#pragma once
// One version of a metadata item's media, one row of media_items: the files
// (parts) that together play the item, with what analysis found in them.
// A film kept in one file is one media item with one part; split over two
// files, one media item with two parts.
//
// Everything a scanner finds enters the library through AssimilateMediaItem
// (on the scanning thread): matched with stored media by path, else by
// content, synced into the stored rows or saved as new ones, and queued for
// analysis after the scan. A scan keeps a map of the stored items in its
// scope (BuildSectionMap) and strikes out each one an assimilation hands
// back; what is left at the end of a complete scan is gone from disk.
//
// A media item is never shared between threads: every task that works on one
// loads its own copy on its own Database. save opens no transaction; callers
// that write several rows wrap it in theirs. The analysis queue and the items
// under analysis are AnalysisQueue's.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "ExtraDataMap.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "Library/Media/MediaPart.h"
#include "MediaObject.h"
#include "ZarnClient/ZarnFwd.h"

class AnalysisLookahead;
class Database;
class Dir;
class FolderMovieIndex;
class HashMatchMemo;
struct HttpRequest;
class LibrarySection;
class MediaItem;
class MediaItemSetting;
class MetadataItem;
class SectionLocation;
class VersionedMetadataItem;
class XmlDocument;

// 0 <= percent <= 100; false for NaN.
bool IsValidPercentage(double percent);

typedef std::shared_ptr<MediaItem> MediaItemPtr;
typedef std::shared_ptr<MediaItemSetting> MediaItemSettingPtr;
typedef std::shared_ptr<MetadataItem> MetadataItemPtr;

struct ProxyType
{
  enum Enum
  {
    Normal = -1,  // the media as found on disk
    Version = 42  // generated from another media item (versioned_metadata_items)
  };
};

class MediaItemExtraDataMap : public ExtraDataMap
{
public:
  MediaItemExtraDataMap() = default;
  MediaItemExtraDataMap(const MediaItemExtraDataMap&) = default;
  MediaItemExtraDataMap& operator=(const MediaItemExtraDataMap&) = default;
  ~MediaItemExtraDataMap() override = default;

  // The media item attributes of the analysis with their types.
  const std::map<std::string, ExtraData::Type>& getAttributeTypeMap() const override;
};

class MediaItem : public MediaObject
{
public:
  // A given part becomes the first of mediaParts; an empty one adds none.
  explicit MediaItem(const MediaPartPtr& mediaPart = MediaPartPtr());
  // Member-wise: the copy shares the part records, the setting and the hints.
  MediaItem(const MediaItem&) = default;
  MediaItem& operator=(const MediaItem&) = default;
  ~MediaItem() override;

  std::string className() const override;

  // --- The "Media" element of replies ----------------------------------------
  // The element with its attributes and, unless the request excludes "Part"
  // (then "partCount" tells how many there are), one "Part" child per part;
  // points each part's mediaItem at this item.
  void serialize(const SerializationFormatterPtr& formatter) override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;
  // "Original" (translated) for media found on disk; a version's target
  // ("sr:target"), else "Version"; "" for any other proxy type.
  std::string getTitle(const HttpRequest& req) const;
  // Whether the flag image of an audio codec exists; each name is tested on
  // disk once per request answered and remembered there, present or not.
  static bool checkMediaFlagExists(HttpRequest& req, const std::string& name);
  // "24p", "NTSC", "60p", "PAL" or "" for a frame rate.
  static std::string FpsToVideoFrameRate(double framesPerSecond);
  // The representative rate of such a name; 0 for any other text.
  static double VideoFrameRateToFps(const std::string& videoFrameRate);
  // The size class ("1080", "4k", "sd" ...) of a size; "" when a side is 0 or less.
  static std::string SizeToResolution(int width, int height);

  // The 32 columns as select-list terms under their "media_items_" aliases,
  // for the queries that load items with their children.
  static const char* SelectColumns();

  // Nothing of the remote media is read: the item has no parts.
  static MediaItemPtr Create(const ZarnMediaPtr& media, int librarySectionID, int sectionLocationID);

  // The item with its parts and their streams; empty when there is no such
  // item. Database errors are logged and thrown, never taken for "not found".
  static MediaItemPtr Find(const Database& db, int id);
  static MediaItemPtr FindBySectionAndPath(const Database& db, int librarySectionID, const std::string& path);
  // Appends one id per part of an item in that folder and location.
  static void FindAllByDirectoryAndSectionLocation(const Database& db, std::vector<int>& ids, int directoryID,
                                                   int sectionLocationID);
  static std::vector<MediaItemPtr> FindAllBySectionWithMediaParts(const Database& db, int sectionID);
  static void FindAllDeletedBySection(const Database& db, std::vector<MediaItemPtr>& items, int librarySectionID);
  static std::vector<MediaItemPtr> FindAllBySectionLocation(const Database& db, int sectionLocationID);
  // Items whose row satisfies the SQL condition (trusted text), without parts.
  static void FindAllWhereWithoutParts(const Database& db, std::vector<MediaItemPtr>& items,
                                       const std::string& condition);

  // Inserts (metadataItemId required) or updates the row, then saves every
  // part with the item's id. Times are written as they stand.
  void save(const Database& db);
  // Replaces the content by the stored row and parts. When the row is gone the
  // item is left as it was, id included, and false is returned.
  bool reload(const Database& db);

  // size, or the sum of the parts' sizes while size is 0.
  uint64_t getSize() const;
  MediaPartPtr getMediaPart(int mediaPartID) const;
  // Whether now lies in [beginsAt, endsAt], both read as UTC.
  bool isOnAir() const;

  static std::string TitleFromHints(const std::map<std::string, std::string>& hintDict);
  // The SQL condition that selects media of a resolution class ("720",
  // "4k", "sd"), with mediaPrefix before each column ("media_items.");
  // "width>0" for a name that is no class.
  static std::string ResolutionToConstraints(const std::string& resolution, const std::string& mediaPrefix);

  // --- Hints (MediaItemHints.cpp) ---------------------------------------------
  // hints parsed on first use and cached (later changes of hints are not seen).
  std::map<std::string, std::string>& getHintDictionary();
  // The hints of an agent match request; the item must have a part.
  void computeHints(const Database& db, std::map<std::string, std::string>& hints);

  // --- Destroying and restoring --------------------------------------------
  // Removes the item's rows (with its parts, streams and their per-account
  // settings), its metadata item when it was the last media, and its
  // versions; version files are deleted only once the removal is committed.
  static void Destroy(const Database& db, int itemID);
  // Marks the item and its parts deleted, or destroys it when a live stored
  // part elsewhere in the section has the same content.
  static void DestroySoftly(const Database& db, int itemID);
  void resuscitate(const Database& db);
  // Deletes the parts' files (only files inside a section location, after
  // the rows are gone) and the folders they leave empty below the location
  // root, then the item's rows; false, with nothing changed, when no part's
  // file can go.
  bool destroyFiles(const Database& db);
  static void DestroyOrphanedProxies(const Database& db, int mediaItemID);
  static void DisableVersionRecord(const Database& db, int mediaItemID);
  static void DisableVersionRecord(const Database& db, const std::shared_ptr<VersionedMetadataItem>& record);
  // Follows versions back to their source; empty when a link is missing or
  // the version records form a cycle. A non-empty map replaces the database.
  static MediaItemPtr GetSourceMediaItem(const Database& db, const MediaItemPtr& item,
                                         const std::map<int, MediaItemPtr>& mediaItemIDToMediaItem);

  // --- Maps of the media in a scan's scope ---------------------------------
  // Ids of every media item of the section (or location), deleted ones included.
  static std::map<int, bool> BuildSectionMap(const Database& db, int librarySectionID);
  static std::map<int, bool> BuildLocationMap(const Database& db, int sectionLocationID);
  // Adds the media items of the location lying in thePath or below it, and
  // the folders below it holding such items, walking the folder rows from dir.
  static void BuildSectionMap(const Database& db, const std::shared_ptr<SectionLocation>& location,
                              const std::shared_ptr<Dir>& dir, const boost::filesystem::path& thePath,
                              std::map<int, bool>& mediaItems, std::map<int, bool>& directories, bool inside);
  // The item of ancestorType rooted in the top-level folder that holds this
  // item's first part; empty when none (or the file lies outside its location).
  MetadataItemPtr findSiblingAncestor(const Database& db, int siblingType, int ancestorType);

  // --- Sidecar streams and lyrics ---------------------------------------------
  // Sidecar streams of every part (subtitles in the bundle, lyrics in xml).
  void loadFromBundle(const Database& db, const std::shared_ptr<MetadataItem>& item, const XmlDocument* xml);

  // Whether a part carries lyrics of the lyrics service, or lyrics found
  // beside the media; read from the streams in memory only.
  bool hasPremiumLyrics() const;
  bool hasLocalLyrics() const;

  int id = -1;
  int librarySectionId = -1;
  int sectionLocationId = -1;
  int typeId = -1;
  int metadataItemId = -1;
  std::string hints;
  int width = -1;
  int height = -1;
  uint64_t size = 0;
  int duration = -1;
  int bitrate = -1;
  int audioChannels = -1;
  int displayOffset = 0;
  std::string settings;
  std::string container;
  std::string audioCodec;
  std::string videoCodec;
  int interlaced = -1;
  int optimizedForStreaming = -1;
  double displayAspectRatio = 0.0;
  double sampleAspectRatio = 0.0;
  double framesPerSecond = 0.0;
  int mediaAnalysisVersion = 0;
  ProxyType::Enum proxyType = ProxyType::Normal;
  int channelId = -1;
  tm beginsAt;
  tm endsAt;
  std::string source;
  MediaItemExtraDataMap extraDataMap;
  tm createdAt;
  tm updatedAt;
  tm deletedAt;
  bool emitTitles = false;
  std::vector<MediaPartPtr> mediaParts;
  MediaItemSettingPtr mediaItemSetting;
  // The parsed hints; never stored.
  std::map<std::string, std::string> m_hintDict;

  // ===========================================================================
  // The members that the operations define, one section per defining folder:
  // declared here, where the callers of the media item look for them, and defined
  // outside the model, which never calls them.
  // ===========================================================================
  // ===== Library/AnalysisPipeline/ ===========================================
public:
  // --- Quick analysis and analysis queueing --------------------------------
  // Sizes and file times of every part, summed up in the item.
  void turboAnalyze();
  // In photo sections (with a known type) the parts' date hints too.
  void turboAnalyze(int metadataType, int sectionType, std::map<std::string, std::string>& hints);
  // The item's technical fields from its primary part (the last one that is
  // no .ifo, .strm or .bup file), which it returns; empty when there is none.
  MediaPartPtr setMediaAnalysisInfo();
  // Computes and saves the hashes of the parts without one (all with force).
  void computeHashes(const Database& db, bool force);
  // Queues the item for analysis after the scan (AnalysisQueue); db is not used.
  static void QueueBackgroundAnalysis(const Database& db, const MediaItemPtr& item, int metadataType,
                                      bool generateIndex, bool generateAutoTags);
  // Hands the queue to the analysis pools (photos to the giant pool, tracks
  // and artists to the big one, the rest to the little one); an item already
  // scheduled or running is not scheduled again.
  static void FlushPendingBackgroundAnalysis();
  // One task of the queue, on this thread (MediaAnalysis::AfterScan); never throws.
  static void PerformBackgroundAnalysis(int id, bool generateIndex, bool generateAutoTags);
  // Queues the section's media that no complete analysis of the current
  // version has reached (a run killed before or during it, an older
  // version), limited to the parts below folder when it is not empty. Media
  // whose last attempt with this version failed to read the file wait for a
  // change of the file or an explicit analysis.
  static void QueueUnanalysedMedia(const Database& db, const LibrarySection& section, const std::string& folder);
  // Stops the three analysis pools once their queued work is done.
  static void WaitForBackgroundAnalysis();

  // Analyses every part with the inspector of the item's type, stores what
  // changed, draws thumbnails and art (percentages from 0 to 100 place the
  // frames) and records the analysis; false only when a part disappeared
  // from the database meanwhile. What is asked for ahead meanwhile is the
  // look-ahead's choice (none: nothing). With noImageDrawn, it is told
  // whether the item was to get images and none could be drawn (its first
  // file unreadable, or no frame of it decoded).
  bool buildMediaBundle(const Database& db, MetadataItem* item, bool force, double thumbPercent,
                        double artPercent, bool generateThumbs, AnalysisLookahead* lookahead = nullptr,
                        bool* noImageDrawn = nullptr);
  // Whether a file can be an item's primary part: menus, playlists and
  // backups of a disc (.ifo, .strm, .bup) are parts, but not the one that plays.
  static bool CanBePrimary(const std::string& file);
  // Whether a metadata item's extra data holds the date of the scan that
  // first found it, which its first analysis moves into the item.
  static bool HasFirstScanDate(const ExtraDataMap& metadataExtraData);
  // Gives the item the date its first scan noted for it (and its parents an
  // earlier one), in one write; nothing when it has none.
  void saveFirstScanDate(const Database& db, MetadataItem& item);
  // Stores the version a complete analysis reached (the stored one when the
  // file could not be read) and that this version was tried.
  void recordAnalysis(const Database& db, int analysedVersion, int metadataType);
  // Builds the index-frame file of every part.
  void buildIndexFile(const Database& db, bool force, int maxWidth, int maxHeight, int secondsBetweenFrames);
  // Removes the index-frame file of every part; a failing part stops no other.
  void deleteIndexFile(const Database& db);

  // --- Thumbnails and art ---------------------------------------------------
  // What drawing an item's images leaves to write: whether its metadata item
  // is saved (an image was drawn, or it has none of a kind), and the address
  // of each kind it gets when it has none.
  struct DrawnImages
  {
    bool mustSave = false;
    // Whether any image was to be drawn now (without force, one that is
    // there whole is not), and whether any was written: a video without a
    // frame to decode gets none.
    bool tried = false;
    bool written = false;
    std::string thumbUrl;
    std::string artUrl;
    // Where they were drawn: the first part's bundle, and its address.
    boost::filesystem::path mediaBundle;
    std::string bundleUrl;
  };
  // Thumbnails (and, for movies, art) into the first part's bundle, and the
  // metadata item saved with their addresses (then this item is reloaded):
  // drawThumbnails, then saveThumbnailAddresses in a write of its own.
  void extractThumbnails(const Database& db, bool force, bool extraThumbs, double thumbPercent, double artPercent);
  // The drawing alone: the session goes back to the pool meanwhile, and
  // nothing is written. Nothing when the item gets no images (no parts, no
  // metadata item, a track, a first part without hash).
  std::optional<DrawnImages> drawThumbnails(const Database& db, bool force, bool extraThumbs, double thumbPercent,
                                            double artPercent);
  // The metadata item saved with what was drawn, in one write block; a
  // caller that opens its own block around it writes its rows in the same
  // transaction. Its stamp is the caller's to reserve before the write lock.
  void saveThumbnailAddresses(const Database& db, const DrawnImages& drawn);
  // Evenly spread (part index, percent in that part) placements.
  static std::vector<std::pair<size_t, int>> ComputeThumbnails(int numThumbnails, size_t numParts, int displayOffset);
  MediaPartPtr getPartForPercentage(double percent, double& partPercent) const;
  MediaPartPtr getPartForDuration(uint64_t duration, double& partPercent, double& secondPercentage) const;

  // --- Chapter images ---------------------------------------------------------
  // What became of each chapter's image: drawn now, there already (kept
  // without force), or neither. A media item that gets no chapter images (no
  // part, not a video) counts no chapters.
  struct ChapterImages
  {
    std::size_t chapters = 0;
    std::size_t drawn = 0;
    std::size_t kept = 0;
  };
  // Movies, episodes and clips: one image per chapter (in index order) at its
  // start + 2 s into "Chapters" of the first part's bundle, and the chapter's
  // address "/library/media/<id>/chapterImages/<index>"; force draws again.
  ChapterImages extractChapterThumbnails(const Database& db, bool force);
  // The image of the chapter-th chapter (from 1); empty without a bundle.
  boost::filesystem::path computeChapterPath(int chapter) const;
  // The addresses again from the image files on disk; only changed chapters are saved.
  void updateChapterThumbnailUrls(const Database& db);
  // Whether a chapter lacks an image and has not failed for good.
  bool needsChapterThumbnails(const Database& db);

  // ===== Library/Scanner/ ====================================================
public:
  // --- Taking scanned media into the library -------------------------------
  // The one door of everything a scanner finds: matches the scanned item with
  // stored media, merges it or lets it become new rows, links it to its
  // metadata item and queues new media for analysis. Sets newItemID to the id
  // of a metadata item it created, else -1. Returns the stored item the
  // object was merged into, empty when the object became new media. Never
  // throws: a failure is logged with relativeDir. When it fails, or the object
  // was to replace a stored item, the stored item it was matched with is
  // returned all the same (possibly holding no more than its id): a scan
  // must not take media whose files it has just seen for gone.
  // copiesSeen is what matching by content has learnt during the scan, or
  // none outside a scan (see FindByHash); folderMovies where the scan finds
  // the movie a new file is another version of, or none (see
  // MetadataItem::SyncWithMediaItem).
  static MediaItemPtr AssimilateMediaItem(const Database& db, const std::shared_ptr<LibrarySection>& section,
                                          const std::string& relativeDir, const MediaItemPtr& scannedMediaItem,
                                          const std::map<std::string, std::string>& hintDict, int metadataType,
                                          int& newItemID, HashMatchMemo* copiesSeen, FolderMovieIndex* folderMovies);

  // --- Matching scanned media with stored media ----------------------------
  // The stored item the scanned object is (by path and display offset, else
  // by content), or empty. museItem is set when the stored media now belongs
  // to another title and must be replaced. A file found by content under a
  // new path is a rename: the stored part takes the new path at once and
  // keeps its id, streams and stream choices. Database errors are thrown.
  static MediaItemPtr FindMatchingMediaItem(const Database& db, const std::shared_ptr<LibrarySection>& section,
                                            const MediaItemPtr& mediaItem, MetadataItemPtr& museItem,
                                            HashMatchMemo* copiesSeen);
  static MediaItemPtr FindByPathAndOffset(const Database& db, const MediaItemPtr& mediaItem);
  // Hashes only scanned parts that have a stored part of their size. Prefers
  // a stored part whose file is gone, and with show set, one whose item was
  // scanned under that show; a part of another show is never the match. With
  // only copies (files still there) found, returns the first of them. With
  // copiesSeen, the copies it checks and the size match it finds are kept
  // there for the next scanned files of the scan; without, nothing is kept.
  static MediaItemPtr FindByHash(const Database& db, const MediaItemPtr& mediaItem, MediaPartPtr& matchingPart,
                                 MediaPartPtr& mediaItemMatchingPart, const std::string& show,
                                 HashMatchMemo* copiesSeen);

  // --- Syncing a stored item with its scanned files ------------------------
  // Brings dbItem in line with the scanned files and returns it; without
  // dbItem returns the scanned item, turbo-analysed and unsaved. scannedHints
  // receives the date hints read from photo files.
  static MediaItemPtr SyncWithMediaItem(const Database& db, int metadataType, int sectionType,
                                        MediaItemPtr scannedItem, MediaItemPtr dbItem,
                                        std::map<std::string, std::string>& scannedHints);
  // Gives every part without a folder row the row of its folder.
  void createDirectories(const Database& db);
};

// The first metadata item of that type rooted in dir or below it, depth
// first; empty when none.
MetadataItemPtr searchDescendents(const Database& db, const std::shared_ptr<Dir>& dir, int metadataType);

template <>
struct DatabaseRowConversion<MediaItem>
{
  static void Read(const DatabaseRow& row, MediaItem& item);
  static void Write(DatabaseRowWriter& row, const MediaItem& item);
};
