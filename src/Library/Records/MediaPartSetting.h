#pragma once
// One account's choice of audio and subtitle stream for one media part, one row
// of media_part_settings. A subtitle id of 0 means subtitles off, -1 (for
// either stream) no choice. Every save takes a new change stamp from the
// running server before it writes, so a save fails without the server.
//
// A record is used by one thread at a time. FindOrCreateByMediaPart looks a
// second time inside the process-wide write transaction, so two threads never
// create two rows for one account and part.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaStreamType.h"

class Database;
class MediaPartSetting;
class MediaStream;

typedef std::shared_ptr<MediaPartSetting> MediaPartSettingPtr;

class MediaPartSetting
{
public:
  MediaPartSetting();
  MediaPartSetting(const MediaPartSetting&) = default;
  MediaPartSetting& operator=(const MediaPartSetting&) = default;
  virtual ~MediaPartSetting();

  // The 9 columns as select-list terms under their "media_part_settings_"
  // aliases, for the item queries that join an account's settings.
  static const char* SelectColumns();

  // The account's setting for the part with its chosen streams loaded, or empty.
  static MediaPartSettingPtr FindByMediaPart(const Database& db, int accountID, int mediaPartID);
  // As FindByMediaPart; a missing setting is created and saved.
  static MediaPartSettingPtr FindOrCreateByMediaPart(const Database& db, int accountID, int mediaPartID);
  static void DestroyAllForAccount(const Database& db, int accountID);
  // Whether the stream may be chosen for the part as that type; -1 (no choice) always may.
  static bool IsStreamValidForPart(const Database& db, int mediaPartID, int mediaStreamID,
                                   MediaStreamType streamType);

  // Stores the record with a new change stamp. An update that finds no row
  // (the part and its settings were deleted meanwhile) throws.
  void save(const Database& db);
  // Applies "audioStreamID" and "subtitleStreamID" of a request. Every value
  // is checked before any is applied: false (or, for a value that is no
  // number, std::invalid_argument) leaves the record as it was. Not saved.
  bool load(const Database& db, const std::map<std::string, std::string>& parameters);

  int id = -1;
  int accountId = -1;
  int mediaPartId = -1;
  int selectedAudioStreamId = -1;
  int selectedSubtitleStreamId = -1;
  std::string settings;
  tm createdAt;
  tm updatedAt;
  int64_t changedAt = -1;
  std::shared_ptr<MediaStream> selectedAudioStream;
  std::shared_ptr<MediaStream> selectedSubtitleStream;
};

template <>
struct DatabaseRowConversion<MediaPartSetting>
{
  static void Read(const DatabaseRow& row, MediaPartSetting& setting);
  static void WriteValues(soci::values& v, const MediaPartSetting& setting);
};
