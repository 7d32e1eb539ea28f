#pragma once
// A local user of the media server (a row of accounts): a name, an optional
// password digest and the user's language and stream-choice defaults.
//
// The password digest is the one the server shares: SHA-1 hex of the
// lower-cased name followed by the SHA-1 hex of the password, so the name is
// the digest's salt and the `salt` column plays no part. Changing it would
// lock every user out of the server.
//
// The process-wide account cache is read and written only under
// g_cacheMutex (not recursive: nothing called under it may take it again).
// Observers in g_observers hear of added and updated accounts after the
// transaction that wrote them commits.

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Library/Database/ListObservable.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"

class Database;
class Account;
typedef std::shared_ptr<Account> AccountPtr;

class Account : public MediaObject, public std::enable_shared_from_this<Account>
{
public:
  Account();
  Account(const Account& other);
  Account& operator=(const Account& other);
  ~Account() override;

  std::string className() const override;
  // "id", "key", "name", the languages and modes; never the digest, the salt
  // or the times.
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Empty when there is no row of that id.
  static AccountPtr Find(const Database& db, int id);
  // Names match without regard to the case of ASCII letters; the first row wins.
  static AccountPtr FindByName(const Database& db, const std::string& name);
  static void FindAll(const Database& db, std::vector<AccountPtr>& accounts);
  // In ascending id order, on a database handle of its own.
  static void FindAllByID(std::vector<AccountPtr>& accounts, const std::set<int>& ids);
  // The account of that id, renamed when name is not empty and differs; a
  // missing one is created with exactly that id (the languages of the system,
  // subtitles for foreign audio, audio chosen by language, no password).
  static AccountPtr FindOrCreate(const Database& db, int id, const std::string& name);
  // The same through the process-wide cache: an entry of the same id and name
  // is returned without touching the database.
  static AccountPtr FindOrCreateWithCache(int id, const std::string& name);

  static void NotifyAdd(const Database& db, const AccountPtr& account);
  static void NotifyUpdate(const Database& db, const AccountPtr& account);

  // Inserts (id 0 or less; both times set) or updates the row (the update
  // time set), and announces it. The account must be held by a shared pointer.
  void save(const Database& db);

  // Sets the name, then the digest of password under it (none when empty).
  void setNameAndPassword(const std::string& newName, const std::string& password);
  std::string computeHashedPassword(const std::string& password) const;
  bool verifyPassword(const std::string& password) const;
  bool hasPassword() const;

  int id = -1;
  std::string salt;
  std::string defaultAudioLanguage;
  std::string defaultSubtitleLanguage;
  bool autoSelectAudio = false;
  int subtitleMode = 0;
  tm createdAt{};
  tm updatedAt{};
  std::string name;
  std::string hashedPassword;

  static ListObservable<Account> g_observers;
  static std::mutex g_cacheMutex;
  static std::map<int, AccountPtr> g_cachedAccounts;
};

template <>
struct DatabaseRowConversion<Account>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, Account& record);
  static void WriteValues(soci::values& v, const Account& record);
};
