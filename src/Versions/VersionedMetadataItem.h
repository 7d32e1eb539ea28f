#pragma once
// The record of one generated version of a metadata item's media, one row of
// versioned_metadata_items: which generator made it from which source media
// item into which media item, in which state, and how.
//
// A plain record; its operations run on the caller's Database and open no
// transaction. The state Pending is stored as NULL, so finding or destroying
// records by state matches NULL for it.

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/Database/Rows/RecordTypeConversion.h"

class Database;
class VersionedMetadataItem;

typedef std::shared_ptr<VersionedMetadataItem> VersionedMetadataItemPtr;

struct ProcessedItemState
{
  enum Enum
  {
    Pending = -1,
    Processed = 0,
    Completed = 1,
    Tombstoned = 404,
    Disabled = 406,
    Error = 500
  };
};

struct BackgroundProcessingJobContext
{
  enum Enum
  {
    Good = 1,
    SourceFileUnavailable = 501,
    SourceFileMetadataError = 502,
    ClientProfileError = 503,
    IOError = 504,
    TranscoderError = 505,
    MediaAnalysisError = 506,
    UnknownError = 507,
    DownloadFailed = 508,
    AccessDenied = 509,
    CannotTranscode = 510,
    CodecInstallError = 511
  };
};

struct PartDecision
{
  enum Enum
  {
    DirectPlay = 0,
    Transcode = 1,
    None = 2
  };
};

class VersionedMetadataItem
{
public:
  VersionedMetadataItem() = default;

  // Inserts (id 0 or less) or updates the row. An update that finds no row
  // (the record was destroyed) throws.
  void save(const Database& db);
  // Deletes the row; the object keeps its id.
  void destroy(const Database& db);

  // Both ids must be known (not -1).
  static VersionedMetadataItemPtr Find(const Database& db, int generatorID, int metadataItemID);
  static VersionedMetadataItemPtr FindByVersionMediaID(const Database& db, int versionMediaID);
  static void FindAllByMetadataItemID(const Database& db, int metadataItemID, PartDecision::Enum mediaDecision,
                                      std::vector<VersionedMetadataItemPtr>& items);
  static void FindAllBySelectedMediaID(const Database& db, int selectedMediaID,
                                       std::vector<VersionedMetadataItemPtr>& items);
  // Paged by Database::FormatOffsetAndLimit; a negative offset or limit is left out.
  static void FindAllGeneratorItemsByState(const Database& db, int generatorID,
                                           std::vector<VersionedMetadataItemPtr>& items,
                                           ProcessedItemState::Enum state, int offset, int limit);
  // The generated media item of the item for that target, or -1.
  static int GetVersionMediaID(const Database& db, int metadataItemID, int targetTagID);
  static void DestroyAllGeneratorItemsByState(const Database& db, int generatorID, ProcessedItemState::Enum state);

  int id = -1;
  int metadataItemID = -1;
  int generatorID = -1;
  int targetTagID = -1;
  ProcessedItemState::Enum state = ProcessedItemState::Error;
  BackgroundProcessingJobContext::Enum stateContext = BackgroundProcessingJobContext::UnknownError;
  int selectedMediaID = -1;
  int versionMediaID = -1;
  PartDecision::Enum mediaDecision = PartDecision::DirectPlay;
  int64_t fileSize = -1;
};

template <>
struct DatabaseRowConversion<VersionedMetadataItem>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, VersionedMetadataItem& record);
  static void WriteValues(soci::values& v, const VersionedMetadataItem& record);
};
