#pragma once
// One account's own state of a metadata item: play progress, view and skip
// counts, rating, and the account's per-item preferences (namespace "pr" of
// its extra data). One row of metadata_item_settings, keyed by the account and
// the item's GUID rather than its row id, so the state follows the GUID: items
// that share a GUID share it, and it survives the item's removal and
// re-creation. Migrate moves it when an item's GUID changes.
//
// Every save takes a change stamp from the running server first; without one
// nothing is written. No operation here opens a transaction except
// FindOrCreateByGuid; a caller that needs Migrate to succeed or fail as a
// whole wraps it in its own.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "PreferenceProvider.h"

class Database;
class MetadataItemSetting;
typedef std::shared_ptr<MetadataItemSetting> MetadataItemSettingPtr;

class MetadataItemSetting : public PreferenceProvider<int>
{
public:
  MetadataItemSetting();
  MetadataItemSetting(const MetadataItemSetting&) = default;
  MetadataItemSetting& operator=(const MetadataItemSetting&) = default;
  ~MetadataItemSetting() override;

  // The item's preferences: the context is the item's metadata type (shows
  // and podcasts have five, artists one, every other type none).
  void getPreferenceStrings(HttpRequest& req, std::map<std::string, std::string>& titles,
                            std::map<std::string, std::string>& descrs,
                            std::map<std::string, std::vector<std::pair<std::string, std::string>>>& values)
    const override;
  // Stores the value in memory; the next save writes it.
  void setPreference(const std::string& name, const std::string& value, const int& ctx) override;
  void getPreferenceList(HttpRequest& req, std::vector<PreferencePtr>& prefs, const int& metadataType) override;

  // Takes a change stamp, then inserts (id 0 or less) or updates the row.
  void save(const Database& db);

  static void FindAllByGuid(const Database& db, std::vector<MetadataItemSettingPtr>& list, const std::string& guid);
  static MetadataItemSettingPtr FindByGuid(const Database& db, int accountID, const std::string& guid);
  // Inside a transaction when it has to create; created, when given, tells
  // whether this call created the setting.
  static MetadataItemSettingPtr FindOrCreateByGuid(const Database& db, int accountID, const std::string& guid,
                                                   bool* created = nullptr);
  // Moves every account's setting from one GUID to another, merging into a
  // setting the account already has under the new one.
  static void Migrate(const Database& db, const std::string& oldGUID, const std::string& newGUID);
  static void Destroy(const Database& db, int id);
  static void DestroyAllForAccount(const Database& db, int accountId);
  static void FindAllAccounts(const Database& db, std::vector<int>& accounts);

  // The columns under their aliases, for queries that join settings.
  static const char* ColumnList();

  int id = -1;
  int accountId = -1;
  std::string guid;
  double rating = -1.0;
  int viewOffset = 0;
  int viewCount = 0;
  int skipCount = 0;
  tm lastViewedAt{};
  tm lastSkippedAt{};
  tm createdAt{};
  tm updatedAt{};
  int64_t changedAt = -1;
  ExtraDataMap extraDataMap;
};

template <>
struct DatabaseRowConversion<MetadataItemSetting>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, MetadataItemSetting& record);
  static void WriteValues(soci::values& v, const MetadataItemSetting& record);
};
