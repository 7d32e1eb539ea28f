/*
 * Loads, creates, saves and checks the passwords of the rows in the accounts table. The finders
 * run one shared select, whose columns ReadValues turns into an Account; save sends the object
 * back through WriteValues and then tells the observers. FindOrCreate makes a missing account
 * under an id the caller picks, and FindOrCreateWithCache keeps its results in a process-wide map
 * guarded by a mutex. Save hands out shared_from_this, so an account must be owned by a shared_ptr
 * before it is saved.
 */
#include "Library/Records/Account.h"

#include <utility>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Crypto/CryptoHash.h"
#include "CslBuilder.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Server/ServerNotifications.h"
#include "SerializationFormatter.h"

using namespace RowValues;

ListObservable<Account> Account::g_observers;
std::mutex Account::g_cacheMutex;
// Read and written only with g_cacheMutex held. The map shares ownership, so callers asking for
// the same id and name get the same object.
std::map<int, AccountPtr> Account::g_cachedAccounts;

namespace
{
// ReadValues looks columns up by these aliases, so the two must change together. The text ends at
// the table name so that finders can append their own where clause.
const char* const kSelect =
  "select accounts.id as 'accounts_id', accounts.name as 'accounts_name', accounts.hashed_password as "
  "'accounts_hashed_password', accounts.salt as 'accounts_salt', accounts.created_at as 'accounts_created_at', "
  "accounts.updated_at as 'accounts_updated_at', accounts.default_audio_language as "
  "'accounts_default_audio_language', accounts.default_subtitle_language as 'accounts_default_subtitle_language', "
  "accounts.auto_select_subtitle as 'accounts_auto_select_subtitle', accounts.auto_select_audio as "
  "'accounts_auto_select_audio' from accounts";

// The id is left out, so the database picks one, which save then reads back.
const char* const kInsert =
  "insert into accounts (name,hashed_password,salt,created_at,updated_at,default_audio_language,"
  "default_subtitle_language,auto_select_subtitle,auto_select_audio) values (:accounts_name,"
  ":accounts_hashed_password,:accounts_salt,:accounts_created_at,:accounts_updated_at,"
  ":accounts_default_audio_language,:accounts_default_subtitle_language,:accounts_auto_select_subtitle,"
  ":accounts_auto_select_audio)";

// Rewrites every column but the id, so a save from an older copy overwrites newer values in the
// row.
const char* const kUpdate =
  "update accounts set name=:accounts_name,hashed_password=:accounts_hashed_password,salt=:accounts_salt,"
  "created_at=:accounts_created_at,updated_at=:accounts_updated_at,"
  "default_audio_language=:accounts_default_audio_language,"
  "default_subtitle_language=:accounts_default_subtitle_language,"
  "auto_select_subtitle=:accounts_auto_select_subtitle,auto_select_audio=:accounts_auto_select_audio "
  "where id=:accounts_id";

// Turns an empty result into a null pointer, which is how the single-row finders report no match.
AccountPtr FirstOf(std::vector<AccountPtr> accounts)
{
  return accounts.empty() ? AccountPtr() : accounts.front();
}
} // namespace

Account::Account() : createdAt(Database::NullTm()), updatedAt(Database::NullTm()) {}

// The shared-from-this link belongs to the object, not to its value.
Account::Account(const Account& other)
  : MediaObject(other), std::enable_shared_from_this<Account>(), id(other.id), salt(other.salt),
    defaultAudioLanguage(other.defaultAudioLanguage), defaultSubtitleLanguage(other.defaultSubtitleLanguage),
    autoSelectAudio(other.autoSelectAudio), subtitleMode(other.subtitleMode), createdAt(other.createdAt),
    updatedAt(other.updatedAt), name(other.name), hashedPassword(other.hashedPassword)
{
}

Account& Account::operator=(const Account& other)
{
  MediaObject::operator=(other);
  id = other.id;
  salt = other.salt;
  defaultAudioLanguage = other.defaultAudioLanguage;
  defaultSubtitleLanguage = other.defaultSubtitleLanguage;
  autoSelectAudio = other.autoSelectAudio;
  subtitleMode = other.subtitleMode;
  createdAt = other.createdAt;
  updatedAt = other.updatedAt;
  name = other.name;
  hashedPassword = other.hashedPassword;
  return *this;
}

Account::~Account() = default;

std::string Account::className() const
{
  return "Account";
}

// The password hash and salt are not written out here. The key is built from the id: account 3
// gives "/accounts/3".
void Account::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "id", id);
  serializeAttribute(formatter, "key", "/accounts/" + std::to_string(id));
  serializeAttribute(formatter, "name", name);
  serializeAttribute(formatter, "defaultAudioLanguage", defaultAudioLanguage);
  serializeAttribute(formatter, "autoSelectAudio", autoSelectAudio);
  serializeAttribute(formatter, "defaultSubtitleLanguage", defaultSubtitleLanguage);
  serializeAttribute(formatter, "subtitleMode", subtitleMode);
}

AccountPtr Account::Find(const Database& db, int accountId)
{
  Account row;
  soci::statement st =
    (db.get()->prepare << std::string(kSelect) + " where id=?", soci::into(row), soci::use(accountId));
  return FirstOf(Database::GetList(st, row));
}

// Both sides are lowered, so "Anna" finds "anna". When several rows match, the first one the
// database returns is taken, as no order is asked for.
AccountPtr Account::FindByName(const Database& db, const std::string& accountName)
{
  Account row;
  soci::statement st = (db.get()->prepare << std::string(kSelect) + " where lower(name)=lower(?)", soci::into(row),
                        soci::use(accountName));
  return FirstOf(Database::GetList(st, row));
}

void Account::FindAll(const Database& db, std::vector<AccountPtr>& accounts)
{
  Account row;
  soci::statement st = (db.get()->prepare << std::string(kSelect), soci::into(row));
  Database::GetList(st, accounts, row);
}

// Opens its own Database instead of taking the caller's. A bound parameter stands for one value,
// so the integer ids are joined into the query text.
void Account::FindAllByID(std::vector<AccountPtr>& accounts, const std::set<int>& ids)
{
  Database db;
  CslBuilder list;
  list.add(ids);
  Account row;
  soci::statement st =
    (db.get()->prepare << std::string(kSelect) + " where id in (" + list + ") order by id", soci::into(row));
  Database::GetList(st, accounts, row);
}

// An account that exists is renamed when the given name differs; one that doesn't is inserted and
// then moved to the requested id.
AccountPtr Account::FindOrCreate(const Database& db, int accountId, const std::string& accountName)
{
  AccountPtr account = Find(db, accountId);
  if (account)
  {
    // An empty name means the caller has none to give, so the stored one is kept.
    if (!accountName.empty() && accountName != account->name)
    {
      account->name = accountName;
      account->save(db);
    }
    return account;
  }

  db.runTransaction(__FILE__, __LINE__, [&] {
    // Another writer may have created it since the first look.
    account = Find(db, accountId);
    // Leaves only the lambda; the account just found is what the function returns.
    if (account)
      return;
    account = std::make_shared<Account>();
    account->defaultAudioLanguage = COCOA_GetSystemPreferredLanguage();
    account->defaultSubtitleLanguage = account->defaultAudioLanguage;
    account->subtitleMode = 1;
    account->autoSelectAudio = true;
    account->name = accountName;
    // The insert puts the database's id into the account. With 7 requested and 3 assigned, taken
    // is 3 and the update below moves row 3 to 7.
    account->save(db);
    // The caller's id, not the one the database chose.
    const int taken = account->id;
    *db.get() << "update accounts set id=? where id=?", soci::use(accountId), soci::use(taken);
    // Keeps the object in step with its row, since a later save updates by this id.
    account->id = accountId;
  });
  return account;
}

// A cached account serves only when its name equals the given one. With "Ann" cached, asking for
// "Bob" goes to the database, renames the row and replaces the entry. The lock is held through the
// database work, so two threads cannot both create the account. It is not recursive: nothing
// called from here may call this function again on the same thread.
AccountPtr Account::FindOrCreateWithCache(int accountId, const std::string& accountName)
{
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto cached = g_cachedAccounts.find(accountId);
  if (cached != g_cachedAccounts.end() && cached->second->name == accountName)
    return cached->second;
  Database db;
  AccountPtr account = FindOrCreate(db, accountId, accountName);
  g_cachedAccounts[accountId] = account;
  return account;
}

void Account::NotifyAdd(const Database& db, const AccountPtr& account)
{
  g_observers.notifyAdd(db, account);
}

void Account::NotifyUpdate(const Database& db, const AccountPtr& account)
{
  g_observers.notifyUpdate(db, account);
}

// An id of zero or less means the account has no row yet and is inserted; a positive id updates
// that row. Observers are told after the statement has run.
void Account::save(const Database& db)
{
  updatedAt = Database::Now();
  if (id <= 0)
  {
    createdAt = updatedAt;
    *db.get() << kInsert, soci::use(std::as_const(*this));
    // Must be read on the same connection before another insert, which would replace the value.
    id = static_cast<int>(db.getLastRowID());
    NotifyAdd(db, shared_from_this());
    return;
  }
  *db.get() << kUpdate, soci::use(std::as_const(*this));
  NotifyUpdate(db, shared_from_this());
}

// The name has to be set first, because the hash is computed from it. An empty password removes
// the password. Nothing reaches the database until save.
void Account::setNameAndPassword(const std::string& newName, const std::string& password)
{
  name = newName;
  hashedPassword = password.empty() ? std::string() : computeHashedPassword(password);
}

// The result is SHA1 over the lower-cased name followed by the text of the password's own SHA1. A
// stored hash therefore matches only under the name it was made with, apart from ASCII case:
// "Anna" and "anna" give the same hash, "Ann" another.
std::string Account::computeHashedPassword(const std::string& password) const
{
  std::string lowerName = name;
  for (char& c : lowerName)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return CryptoHash::GetText(ALG_SHA1, lowerName + CryptoHash::GetText(ALG_SHA1, password));
}

// An account without a password matches nothing, not even an empty password.
bool Account::verifyPassword(const std::string& password) const
{
  return hasPassword() && computeHashedPassword(password) == hashedPassword;
}

bool Account::hasPassword() const
{
  return !hashedPassword.empty();
}

void DatabaseRowConversion<Account>::ReadValues(const soci::values& v, soci::indicator, Account& a)
{
  a.id = ReadInt(v, "accounts_id", -1);
  a.name = ReadText(v, "accounts_name");
  a.hashedPassword = ReadText(v, "accounts_hashed_password");
  a.salt = ReadText(v, "accounts_salt");
  a.defaultAudioLanguage = ReadText(v, "accounts_default_audio_language");
  a.defaultSubtitleLanguage = ReadText(v, "accounts_default_subtitle_language");
  // The column's name suggests a flag, but it holds the subtitle mode as a number.
  a.subtitleMode = ReadInt(v, "accounts_auto_select_subtitle", 0);
  a.autoSelectAudio = ReadFlag(v, "accounts_auto_select_audio");
  a.createdAt = ReadTime(v, "accounts_created_at");
  a.updatedAt = ReadTime(v, "accounts_updated_at");
}

// Each placeholder in kInsert and kUpdate takes its value from the entry of the same name here, so
// a new column needs both.
void DatabaseRowConversion<Account>::WriteValues(soci::values& v, const Account& a)
{
  WriteInt(v, "accounts_id", a.id, a.id <= 0);
  WriteText(v, "accounts_name", a.name);
  WriteText(v, "accounts_hashed_password", a.hashedPassword);
  WriteText(v, "accounts_salt", a.salt);
  WriteText(v, "accounts_default_audio_language", a.defaultAudioLanguage);
  WriteText(v, "accounts_default_subtitle_language", a.defaultSubtitleLanguage);
  WriteInt(v, "accounts_auto_select_subtitle", a.subtitleMode, a.subtitleMode < 0);
  WriteInt(v, "accounts_auto_select_audio", a.autoSelectAudio ? 1 : 0, false);
  WriteTime(v, "accounts_created_at", a.createdAt);
  WriteTime(v, "accounts_updated_at", a.updatedAt);
}
