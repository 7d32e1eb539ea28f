#pragma once
// One version of a metadata item's media, one row of media_items: the files
// (parts) that together play the item, with what analysis found in them.
// A film kept in one file is one media item with one part; split over two
// files, one media item with two parts.
//
// A media item is never shared between threads: every task that works on one
// loads its own copy on its own Database. save opens no transaction; callers
// that write several rows wrap it in theirs.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <soci/type-conversion-traits.h>

#include "Library/ExtraDataMap.h"
#include "Library/MediaPart.h"
#include "MediaObject.h"
#include "ZarnClient/ZarnFwd.h"

class Database;
class MediaItem;
class MediaItemSetting;
class MetadataItem;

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

  // The item of ancestorType rooted in the top-level folder that holds this
  // item's first part; empty when none (or the file lies outside its location).
  MetadataItemPtr findSiblingAncestor(const Database& db, int siblingType, int ancestorType);
  // Computes and saves the hashes of the parts without one (all with force).
  void computeHashes(const Database& db, bool force);
  // Gives every part without a folder row the row of its folder.
  void createDirectories(const Database& db);

  // Analyses every part with the inspector of the item's type, stores what
  // changed and draws thumbnails and art (percentages from 0 to 100 place the
  // frames); false only when a part disappeared from the database meanwhile.
  bool buildMediaBundle(const Database& db, MetadataItem* item, bool force, double thumbPercent,
                        double artPercent, bool generateThumbs);
  // Builds the index-frame file of every part.
  void buildIndexFile(const Database& db, bool force, int maxWidth, int maxHeight, int secondsBetweenFrames);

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
};

namespace soci
{
class values;

template <>
struct type_conversion<MediaItem>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, MediaItem& item);
  static void to_base(const MediaItem& item, values& v, indicator& ind);
};
} // namespace soci
