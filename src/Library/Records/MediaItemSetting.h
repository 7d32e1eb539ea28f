#pragma once
// One account's free settings text for one media item, one row of
// media_item_settings. Unlike the other per-account records it takes no change
// stamp; save opens no transaction of its own.

#include <ctime>
#include <memory>
#include <string>

#include "Library/Database/Rows/RecordTypeConversion.h"

class Database;
class MediaItemSetting;

typedef std::shared_ptr<MediaItemSetting> MediaItemSettingPtr;

class MediaItemSetting
{
public:
  MediaItemSetting();
  MediaItemSetting(const MediaItemSetting&) = default;
  MediaItemSetting& operator=(const MediaItemSetting&) = default;
  virtual ~MediaItemSetting();

  // The 6 columns as select-list terms under their "media_item_settings_"
  // aliases, for the item queries that join an account's settings.
  static const char* SelectColumns();

  // Inserts (id 0 or less) or updates the row. An update that finds no row
  // (the media item and its settings were deleted meanwhile) throws.
  void save(const Database& db);

  int id = -1;
  int accountId = -1;
  int mediaItemId = -1;
  std::string settings;
  tm createdAt;
  tm updatedAt;
};

template <>
struct DatabaseRowConversion<MediaItemSetting>
{
  static void Read(const DatabaseRow& row, MediaItemSetting& setting);
  static void WriteValues(soci::values& v, const MediaItemSetting& setting);
};
