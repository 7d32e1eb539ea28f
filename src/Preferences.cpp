#include "Preferences.h"

#include <cassert>
#include <cstdlib>

#include <boost/lexical_cast.hpp>

#include "HTTP/HttpRequest.h"
#include "LinuxPreferences.h"
#include "Log.h"
#include "ServerEventManager.h"
#include "UnicodeUtils.h"
#include "ZarnClient/QueryStringParser.h"

Preferences::Preferences()
{
  if (const char* overrides = getenv("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES"))
    m_defaultPrefs = std::make_shared<QueryStringParser>(std::string(overrides));
}

Preferences::~Preferences() = default;

Preferences& Preferences::Get()
{
  // The store and its definitions never change once made: later calls skip
  // the store's once-flag, its shared owner and the definitions' lock.
  static std::atomic<Preferences*> s_complete{nullptr};
  if (Preferences* complete = s_complete.load(std::memory_order_acquire))
    return *complete;

  Preferences& prefs = *LinuxPreferences::Get();
  // A log line written while the store itself is being made can come back
  // here on the same thread; it gets the store as it stands, and the
  // definitions are made by the outer call.
  if (!LinuxPreferences::IsBeingCreatedOnThisThread() && prefs.initialize())
    s_complete.store(&prefs, std::memory_order_release);
  return prefs;
}

bool Preferences::initialize()
{
  std::lock_guard<std::recursive_mutex> lock(m_initMutex);
  if (m_initialized)
    return m_defined;
  // Set before the first definition: every Preference constructor comes back
  // through Get() on this thread for its environment override.
  m_initialized = true;
  makeDefinitions();
  m_defined = true;
  // What was read while the table was incomplete (a log line's switches,
  // defined or not yet) is read again.
  m_changes.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool Preferences::getBoolValue(const std::string& key) const
{
  bool fallback = hasPref(key) ? findPref(key)->getDefaultBoolValue() : false;
  return getBoolValueWithDefault(key, fallback);
}

std::string Preferences::getStringValue(const std::string& key) const
{
  std::string fallback = hasPref(key) ? findPref(key)->getDefaultTextValue() : std::string();
  return getStringValueWithDefault(key, fallback);
}

int Preferences::getIntValue(const std::string& key) const
{
  int fallback = hasPref(key) ? findPref(key)->getDefaultIntValue() : 0;
  return getIntValueWithDefault(key, fallback);
}

double Preferences::getDoubleValue(const std::string& key) const
{
  double fallback = hasPref(key) ? findPref(key)->getDefaultDoubleValue() : 0.0;
  return getDoubleValueWithDefault(key, fallback);
}

bool Preferences::setValue(const std::string& key, const std::string& value)
{
  PreferencePtr pref = findPref(key);
  if (!pref)
    return false;

  switch (pref->getType())
  {
  case PREF_TYPE_BOOL:
  {
    if (value.empty())
      return clearValue(key);
    const std::string lower = toLower(value);
    return setBoolValue(key, lower == "true" || lower == "1");
  }
  case PREF_TYPE_TEXT:
    return setStringValue(key, value);
  case PREF_TYPE_INT:
    if (value.empty())
      return clearValue(key);
    return setIntValue(key, boost::lexical_cast<int>(value));
  case PREF_TYPE_DOUBLE:
    if (value.empty())
      return clearValue(key);
    return setDoubleValue(key, boost::lexical_cast<double>(value));
  }
  return false;
}

bool Preferences::setStringValue(const std::string& key, const std::string& value)
{
  Log::Out(LOG_LEVEL_WARNING, "WARNING: no platform-specific preference store, not setting %s to %s", key.c_str(),
           value.c_str());
  return false;
}

bool Preferences::setBoolValue(const std::string& key, bool value)
{
  Log::Out(LOG_LEVEL_WARNING, "WARNING: no platform-specific preference store, not setting %s to %s", key.c_str(),
           value ? "true" : "false");
  return false;
}

bool Preferences::setIntValue(const std::string& key, int value)
{
  Log::Out(LOG_LEVEL_WARNING, "WARNING: no platform-specific preference store, not setting %s to %d", key.c_str(),
           value);
  return false;
}

bool Preferences::setDoubleValue(const std::string& key, double value)
{
  Log::Out(LOG_LEVEL_WARNING, "WARNING: no platform-specific preference store, not setting %s to %f", key.c_str(),
           value);
  return false;
}

void Preferences::addPreference(const PreferencePtr& preference)
{
  // Only the definition step adds, under m_initMutex; afterwards the map and
  // the list are read-only, which is what lets readers go without a lock.
  m_preferences[preference->getKey()] = preference;
  m_preferenceList.push_back(preference);
}

bool Preferences::hasPref(const std::string& key) const
{
  return m_preferences.find(key) != m_preferences.end();
}

PreferencePtr Preferences::findPref(const std::string& key) const
{
  auto it = m_preferences.find(key);
  if (it == m_preferences.end())
  {
    Log::Out(LOG_LEVEL_WARNING, "Preferences: cannot find unknown pref %s", key.c_str());
    return PreferencePtr();
  }
  return it->second;
}

void Preferences::notifyObservers(const std::string& key)
{
  // Counted before any observer hears of it: one that logs must find its
  // line decided by the new value.
  m_changes.fetch_add(1, std::memory_order_acq_rel);
  ServerEventManager::Get().notifyPreferenceModified(key);
}

void Preferences::setPreference(const std::string& name, const std::string&, const int&)
{
  Log::Out(LOG_LEVEL_ERROR, "Preferences: setPreference is not supported (%s)", name.c_str());
  assert(!"Preferences::setPreference is not supported");
  std::abort();
}

void Preferences::getPreferenceList(HttpRequest& req, std::vector<PreferencePtr>& prefs, const int&)
{
  const bool admin = req.isAdmin();
  const bool signedIn = !getStringValue("ZarnOnlineToken").empty();
  for (const auto& pref : m_preferenceList)
  {
    if (pref->getFlags() & PREF_FLAGS_NO_SERIALIZATION)
      continue;
    if ((pref->getFlags() & PREF_FLAGS_SIGNED_IN) && !signedIn)
      continue;
    if (!admin && pref->getKey() != "collectUsageData")
      continue;
    prefs.push_back(pref);
  }
}

std::string Preferences::getDefaultValueFromEnvironment(const std::string& key) const
{
  if (!m_defaultPrefs)
    return std::string();
  auto it = m_defaultPrefs->find(key);
  return it == m_defaultPrefs->end() ? std::string() : it->second;
}
