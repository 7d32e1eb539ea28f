#include "Library/Records/Account.h"

ListObservable<Account> Account::g_observers;
std::mutex Account::g_cacheMutex;
std::map<int, AccountPtr> Account::g_cachedAccounts;

Account::Account() = default;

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
