/*
 * Loads, saves and merges the rows that hold one account's state for one GUID, and presents the
 * per-item preferences kept in each row's extra data. Finders select the aliased columns into a
 * record through ReadValues. Saves go the other way through WriteValues, which feeds both the
 * insert and the update by parameter name. Preference calls touch the record in memory alone, so a
 * changed value reaches the database with the next save. The select list, the two write statements
 * and the two conversions share one set of prefixed names and have to change together.
 */
#include "Library/Records/MetadataItemSetting.h"

#include <algorithm>

#include <boost/locale/message.hpp>
#include <soci/soci.h>

#include "HTTP/HttpRequest.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/SociInput.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Log.h"
#include "MetadataType.h"
#include "Preference.h"

namespace
{
// Each alias is the name under which ReadValues looks the column up, and the table prefix keeps
// names such as id and guid apart from those of other tables in a join. A new column needs an
// entry here, in both write statements and in both conversions.
const char* const kColumns =
  "metadata_item_settings.id as 'metadata_item_settings_id', metadata_item_settings.account_id as "
  "'metadata_item_settings_account_id', metadata_item_settings.guid as 'metadata_item_settings_guid', "
  "metadata_item_settings.rating as 'metadata_item_settings_rating', metadata_item_settings.view_offset as "
  "'metadata_item_settings_view_offset', metadata_item_settings.view_count as "
  "'metadata_item_settings_view_count', metadata_item_settings.last_viewed_at as "
  "'metadata_item_settings_last_viewed_at', metadata_item_settings.created_at as "
  "'metadata_item_settings_created_at', metadata_item_settings.updated_at as "
  "'metadata_item_settings_updated_at', metadata_item_settings.skip_count as "
  "'metadata_item_settings_skip_count', metadata_item_settings.last_skipped_at as "
  "'metadata_item_settings_last_skipped_at', metadata_item_settings.extra_data as "
  "'metadata_item_settings_extra_data', metadata_item_settings.changed_at as "
  "'metadata_item_settings_changed_at'";

// The id is left out so that the database assigns it; save reads it back afterwards.
const char* const kInsert =
  "insert into metadata_item_settings (account_id,guid,rating,view_offset,view_count,last_viewed_at,created_at,"
  "updated_at,skip_count,last_skipped_at,extra_data,changed_at) values (:metadata_item_settings_account_id,"
  ":metadata_item_settings_guid,:metadata_item_settings_rating,:metadata_item_settings_view_offset,"
  ":metadata_item_settings_view_count,:metadata_item_settings_last_viewed_at,:metadata_item_settings_created_at,"
  ":metadata_item_settings_updated_at,:metadata_item_settings_skip_count,:metadata_item_settings_last_skipped_at,"
  ":metadata_item_settings_extra_data,:metadata_item_settings_changed_at)";

// Rewrites the whole row, created_at included. A record should therefore be loaded in full before
// it is changed and saved, or its default values replace what was stored.
const char* const kUpdate =
  "update metadata_item_settings set account_id=:metadata_item_settings_account_id,"
  "guid=:metadata_item_settings_guid,rating=:metadata_item_settings_rating,"
  "view_offset=:metadata_item_settings_view_offset,view_count=:metadata_item_settings_view_count,"
  "last_viewed_at=:metadata_item_settings_last_viewed_at,created_at=:metadata_item_settings_created_at,"
  "updated_at=:metadata_item_settings_updated_at,skip_count=:metadata_item_settings_skip_count,"
  "last_skipped_at=:metadata_item_settings_last_skipped_at,extra_data=:metadata_item_settings_extra_data,"
  "changed_at=:metadata_item_settings_changed_at where id=:metadata_item_settings_id";

// Reading and writing preferences both go through this group name, so a different value here would
// leave the choices already stored in extra data unfound.
const char* const kPreferences = "pr";

// One selectable answer: value is what gets stored and compared, text is the English wording that
// is translated for each request.
struct Choice
{
  const char* value;
  const char* text;
};

// The wording of one preference. The key has to match the one used in getPreferenceList, since it
// is all that ties a preference's value to its texts. Label and summary stay in English here and
// are translated when asked for.
struct PreferenceTexts
{
  const char* key;
  const char* label;
  const char* summary;
  std::vector<Choice> choices;
};

// The table is built on the first call and shared by all later ones. It holds untranslated text
// because requests with different locales read the same table.
const std::vector<PreferenceTexts>& AllPreferenceTexts()
{
  // In the unwatched policy the sign carries meaning: "3" keeps 3 episodes, while "-3" keeps the
  // episodes of the past 3 days, and "0" sets no limit. In the two sort preferences and
  // flattenSeasons, "-1" defers to the library.
  static const std::vector<PreferenceTexts> texts = {
    {"autoDeletionItemPolicyUnwatchedLibrary",
     "Keep",
     "Set the maximum number of unwatched episodes to keep for the show.",
     {{"0", "All episodes"},
      {"5", "5 episodes"},
      {"3", "3 episodes"},
      {"1", "1 episode"},
      {"-3", "Episodes from the past 3 days"},
      {"-7", "Episodes from the past 7 days"},
      {"-30", "Episodes from the past 30 days"}}},
    {"autoDeletionItemPolicyWatchedLibrary",
     "Delete episodes after watching",
     "Choose how quickly episodes are removed after the server admin has watched them.",
     {{"0", "Never"}, {"1", "After a day"}, {"7", "After a week"}}},
    {"flattenSeasons",
     "Seasons",
     "Choose whether to display seasons.",
     {{"-1", "Library default"}, {"0", "Show"}, {"1", "Hide"}}},
    {"episodeSort",
     "Episode sorting",
     "How to sort the episodes for this show.",
     {{"-1", "Library default"}, {"0", "Oldest first"}, {"1", "Newest first"}}},
    {"showOrdering", "Episode ordering", "How the episodes are named on disk.",
     {{"aired", "Airing order"}, {"dvd", "DVD order"}}},
    {"albumSort",
     "Album sorting",
     "How to sort the albums for an artist.",
     {{"-1", "Library default"}, {"0", "Newest first"}, {"1", "Oldest first"}, {"2", "By name"}}},
  };
  return texts;
}

// Looks the text up in the message catalogs of the request's locale. Boost returns the source text
// when there is no translation, so the English wording is also the fallback.
std::string Translate(const char* text, const HttpRequest& req)
{
  return boost::locale::translate(text).str(req.locale);
}
} // namespace

MetadataItemSetting::MetadataItemSetting() = default;

MetadataItemSetting::~MetadataItemSetting() = default;

const char* MetadataItemSetting::ColumnList()
{
  return kColumns;
}

// --- Preferences ------------------------------------------------------------

void MetadataItemSetting::getPreferenceStrings(
  HttpRequest& req, std::map<std::string, std::string>& titles, std::map<std::string, std::string>& descrs,
  std::map<std::string, std::vector<std::pair<std::string, std::string>>>& values) const
{
  // There is no metadata type to go by here, so texts for the whole table are returned;
  // getPreferenceList is what narrows the preferences to the item's type.
  for (const PreferenceTexts& texts : AllPreferenceTexts())
  {
    titles[texts.key] = Translate(texts.label, req);
    descrs[texts.key] = Translate(texts.summary, req);
    // Titles and descriptions are overwritten by key, but choices are appended to the list found
    // here. A map that is passed in twice ends up with each choice listed twice.
    auto& list = values[texts.key];
    for (const Choice& choice : texts.choices)
      list.emplace_back(choice.value, Translate(choice.text, req));
  }
}

// The context is not used: the value is stored as text under the given name, whatever the item's
// type.
void MetadataItemSetting::setPreference(const std::string& name, const std::string& value, const int&)
{
  extraDataMap.set(kPreferences, name, value);
}

void MetadataItemSetting::getPreferenceList(HttpRequest&, std::vector<PreferencePtr>& prefs, const int& metadataType)
{
  // Passes on both the default and the current value, the latter falling back to the default when
  // nothing is stored.
  auto intPref = [&](const char* key, int defaultValue) {
    int value = extraDataMap.getWithDefault(kPreferences, key, defaultValue);
    prefs.push_back(std::make_shared<PreferenceSynthetic>(key, defaultValue, value, PREF_FLAGS_NONE));
  };
  // The text counterpart of intPref, needed for values such as "aired" that are not numbers. The
  // stored value is asked for only after has confirmed it, so the default stands in for a missing
  // entry.
  auto textPref = [&](const char* key, const std::string& defaultValue) {
    std::string value = extraDataMap.has(kPreferences, key) ? extraDataMap.get(kPreferences, key) : defaultValue;
    prefs.push_back(std::make_shared<PreferenceSynthetic>(key, defaultValue, value, PREF_FLAGS_NONE));
  };

  if (metadataType == METADATA_SHOW || metadataType == METADATA_PODCAST)
  {
    // Podcasts start out keeping 3 episodes, shows keep all of them (0). Both defaults are among
    // the choices listed in AllPreferenceTexts.
    intPref("autoDeletionItemPolicyUnwatchedLibrary", metadataType == METADATA_PODCAST ? 3 : 0);
    intPref("autoDeletionItemPolicyWatchedLibrary", 0);
    intPref("flattenSeasons", -1);
    textPref("episodeSort", "-1");
    textPref("showOrdering", "aired");
  }
  else if (metadataType == METADATA_ARTIST)
  {
    textPref("albumSort", "-1");
  }
}

// --- Saving -----------------------------------------------------------------

void MetadataItemSetting::save(const Database& db)
{
  changedAt = ChangestampAllocator::Get().allocate();
  updatedAt = Database::Now();
  if (id > 0)
  {
    *db.get() << kUpdate, soci::use(AsInput(*this));
    return;
  }
  // Set for a first insert only, and equal to updatedAt, so a new row carries one identical time
  // in both columns.
  createdAt = updatedAt;
  *db.get() << kInsert, soci::use(AsInput(*this));
  // Must directly follow the insert, before another insert on the connection replaces the last row
  // id. With the id set, the next save of this record updates the row instead of adding a second
  // one.
  id = static_cast<int>(db.getLastRowID());
}

// --- Finders ----------------------------------------------------------------

void MetadataItemSetting::FindAllByGuid(const Database& db, std::vector<MetadataItemSettingPtr>& list,
                                        const std::string& guid)
{
  MetadataItemSetting row;
  // The statement binds this string and the row by reference, so both have to outlive the fetch in
  // GetList.
  std::string guidValue = guid;
  soci::statement st = (db.get()->prepare << std::string("select ") + kColumns +
                                                 " from metadata_item_settings where guid=?",
                        soci::into(row), soci::use(guidValue));
  Database::GetList(st, list, row);
}

MetadataItemSettingPtr MetadataItemSetting::FindByGuid(const Database& db, int accountID, const std::string& guid)
{
  MetadataItemSetting row;
  *db.get() << std::string("select ") + kColumns + " from metadata_item_settings where account_id=? and guid=?",
    soci::into(row), soci::use(accountID), soci::use(guid);
  // A fresh record starts with id -1, so finding that value after the query means that no row
  // matched.
  if (row.id == -1)
    return MetadataItemSettingPtr();
  return std::make_shared<MetadataItemSetting>(row);
}

MetadataItemSettingPtr MetadataItemSetting::FindOrCreateByGuid(const Database& db, int accountID,
                                                               const std::string& guid, bool* created)
{
  // Kept locally because the caller may pass no created pointer, and set only once the save has
  // gone through.
  bool createdHere = false;
  MetadataItemSettingPtr setting = FindByGuid(db, accountID, guid);
  if (!setting)
  {
    // Looked up again inside the transaction: another thread may have
    // created it between the two looks.
    db.runTransaction(__FILE__, __LINE__, [&] {
      setting = FindByGuid(db, accountID, guid);
      if (setting)
        return;
      auto fresh = std::make_shared<MetadataItemSetting>();
      fresh->accountId = accountID;
      fresh->guid = guid;
      fresh->save(db);
      // Assigned after the save, so that setting never refers to a record that was not written.
      setting = fresh;
      createdHere = true;
    });
  }
  if (created)
    *created = createdHere;
  return setting;
}

// --- Table-wide operations --------------------------------------------------

void MetadataItemSetting::Migrate(const Database& db, const std::string& oldGUID, const std::string& newGUID)
{
  Log::Out(LOG_LEVEL_DEBUG, "Migrating metadata settings from %s -> %s", oldGUID.c_str(), newGUID.c_str());
  std::vector<MetadataItemSettingPtr> oldSettings;
  // The old settings are collected before the loop starts, so the updates and deletes below do not
  // disturb a running query.
  FindAllByGuid(db, oldSettings, oldGUID);
  for (const MetadataItemSettingPtr& oldSetting : oldSettings)
  {
    // Looked up for each account separately: one account may already have a row under the new GUID
    // while another has none and simply keeps its row.
    MetadataItemSettingPtr newSetting = FindByGuid(db, oldSetting->accountId, newGUID);
    if (!newSetting)
    {
      Log::Out(LOG_LEVEL_DEBUG, " -> Simply giving existing setting new GUID.");
      oldSetting->guid = newGUID;
      oldSetting->save(db);
      continue;
    }

    Log::Out(LOG_LEVEL_DEBUG, " -> Merging over old setting into new one with metadata setting ID %d",
             newSetting->id);
    // Unrated is -1, so a real rating wins over none: old 7 and new -1 give 7.
    newSetting->rating = std::max(newSetting->rating, oldSetting->rating);
    newSetting->viewOffset = std::max(newSetting->viewOffset, oldSetting->viewOffset);
    // Views under the two GUIDs are separate events, so they add up: 2 and 3 become 5.
    newSetting->viewCount += oldSetting->viewCount;
    newSetting->skipCount += oldSetting->skipCount;
    time_t lastViewed = std::max(Database::ToTime(newSetting->lastViewedAt), Database::ToTime(oldSetting->lastViewedAt));
    // Neither was ever viewed: the merge stays unviewed rather than dated a
    // second before the epoch.
    newSetting->lastViewedAt = lastViewed == -1 ? Database::NullTm() : Database::ToTm(lastViewed);
    newSetting->save(db);
    // The old row goes only after the merged one is saved, so a failing save leaves it in place.
    // If both GUIDs are equal, the lookup returns the very row being migrated, and without this
    // check it would be deleted.
    if (newSetting->id != oldSetting->id)
      Destroy(db, oldSetting->id);
  }
}

void MetadataItemSetting::Destroy(const Database& db, int settingId)
{
  *db.get() << "delete from metadata_item_settings where id=?", soci::use(settingId);
}

void MetadataItemSetting::DestroyAllForAccount(const Database& db, int accountIdValue)
{
  *db.get() << "delete from metadata_item_settings where account_id=?", soci::use(accountIdValue);
}

// Adds to the list without clearing it. A null account becomes -1, because reading a null column
// as int would make SOCI throw.
void MetadataItemSetting::FindAllAccounts(const Database& db, std::vector<int>& accounts)
{
  soci::rowset<soci::row> rows = db.get()->prepare << "select distinct account_id from metadata_item_settings";
  for (const soci::row& row : rows)
    accounts.push_back(row.get_indicator(0) == soci::i_null ? -1 : row.get<int>(0));
}

// Each column has its own default for null, so a row with gaps still loads. The defaults overwrite
// whatever the record held before, which matters because one record is reused for successive rows.
void DatabaseRowConversion<MetadataItemSetting>::ReadValues(const soci::values& v, soci::indicator,
                                                            MetadataItemSetting& s)
{
  s.id = Database::RowId(v, "metadata_item_settings_id");
  s.accountId = Database::RowValue<int>(v, "metadata_item_settings_account_id", -1);
  s.guid = Database::RowValue<std::string>(v, "metadata_item_settings_guid", std::string());
  s.rating = Database::RowValue<double>(v, "metadata_item_settings_rating", -1.0);
  s.viewOffset = Database::RowValue<int>(v, "metadata_item_settings_view_offset", -1);
  s.viewCount = Database::RowValue<int>(v, "metadata_item_settings_view_count", 0);
  s.skipCount = Database::RowValue<int>(v, "metadata_item_settings_skip_count", -1);
  s.lastViewedAt = Database::RowValue<std::tm>(v, "metadata_item_settings_last_viewed_at", Database::NullTm());
  s.lastSkippedAt = Database::RowValue<std::tm>(v, "metadata_item_settings_last_skipped_at", Database::NullTm());
  s.createdAt = Database::RowValue<std::tm>(v, "metadata_item_settings_created_at", Database::NullTm());
  s.updatedAt = Database::RowValue<std::tm>(v, "metadata_item_settings_updated_at", Database::NullTm());
  s.extraDataMap.load(Database::RowValue<std::string>(v, "metadata_item_settings_extra_data", std::string()));
  s.changedAt = Database::RowValue<long long>(v, "metadata_item_settings_changed_at", -1);
}

// Turns the in-memory markers for "none" back into null. The id is needed by the update alone; the
// insert does not name it.
void DatabaseRowConversion<MetadataItemSetting>::WriteValues(soci::values& v, const MetadataItemSetting& s)
{
  v.set("metadata_item_settings_id", s.id, s.id > 0 ? soci::i_ok : soci::i_null);
  v.set("metadata_item_settings_account_id", s.accountId);
  v.set("metadata_item_settings_guid", s.guid);
  // Zero counts as no rating: 0.0 is stored as null and comes back as -1.0.
  v.set("metadata_item_settings_rating", s.rating, s.rating > 0.0 ? soci::i_ok : soci::i_null);
  // An offset of 0 is likewise stored as null and reads back as -1, so code that tests for
  // progress should ask for more than 0.
  v.set("metadata_item_settings_view_offset", s.viewOffset, s.viewOffset > 0 ? soci::i_ok : soci::i_null);
  // Unlike the offset, a count of 0 is a real value and is stored as such.
  v.set("metadata_item_settings_view_count", s.viewCount, s.viewCount >= 0 ? soci::i_ok : soci::i_null);
  v.set("metadata_item_settings_skip_count", s.skipCount, s.skipCount >= 0 ? soci::i_ok : soci::i_null);
  v.set("metadata_item_settings_last_viewed_at", s.lastViewedAt,
        Database::TmIsNull(s.lastViewedAt) ? soci::i_null : soci::i_ok);
  v.set("metadata_item_settings_last_skipped_at", s.lastSkippedAt,
        Database::TmIsNull(s.lastSkippedAt) ? soci::i_null : soci::i_ok);
  v.set("metadata_item_settings_created_at", s.createdAt, Database::TmIsNull(s.createdAt) ? soci::i_null : soci::i_ok);
  v.set("metadata_item_settings_updated_at", s.updatedAt, Database::TmIsNull(s.updatedAt) ? soci::i_null : soci::i_ok);
  v.set("metadata_item_settings_extra_data", s.extraDataMap.save());
  // SOCI picks its conversion by exact type, and int64_t is long rather than long long on some
  // platforms, hence the cast.
  v.set("metadata_item_settings_changed_at", static_cast<long long>(s.changedAt),
        s.changedAt >= 0 ? soci::i_ok : soci::i_null);
}
