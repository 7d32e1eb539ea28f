#pragma once
// A local user of the media server (a row of accounts): a name, an optional
// password digest and the user's language and stream-choice defaults.
//
// The process-wide account cache is read and written only under
// g_cacheMutex. Observers in g_observers hear of added and updated accounts
// after the transaction that wrote them commits.

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Library/Database/ListObservable.h"
#include "MediaObject.h"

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
