#pragma once
// The process-wide preference registry: one definition per key (in a map for
// lookup and in a list in definition order), typed reads that answer with the
// stored value or the definition's default, writes from text, and the default
// overrides of ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES.
//
// Where values are stored is up to the platform store derived from it
// (LinuxPreferences). Preferences::Get() is the one way in; it makes all the
// definitions on first use, exactly once, before any other thread sees them.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Preference.h"
#include "PreferenceProvider.h"
#include "Serializable.h"

class QueryStringParser;
struct HttpRequest;

class Preferences : public Serializable, public PreferenceProvider<int>
{
public:
  // The registry with every definition made. Nested calls from the thread that
  // is making the definitions return at once (the table is then incomplete).
  // Once it is complete, a call takes no lock: the log asks on every line.
  static Preferences& Get();

  // Counts the stored values' changes, and the completion of the
  // definitions: a value read while the count stood may be used again while
  // it stands (what the log does with its switches for every line).
  std::uint64_t changeCount() const { return m_changes.load(std::memory_order_acquire); }

  virtual ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  std::string className() const override { return "MediaContainer"; }

  // Never fail and never log; an undefined key falls back to the zero value.
  virtual bool getBoolValue(const std::string& key) const;
  virtual std::string getStringValue(const std::string& key) const;
  virtual int getIntValue(const std::string& key) const;
  virtual double getDoubleValue(const std::string& key) const;

  virtual bool getBoolValueWithDefault(const std::string& key, bool defaultValue) const = 0;
  virtual std::string getStringValueWithDefault(const std::string& key, const std::string& defaultValue) const = 0;
  virtual int getIntValueWithDefault(const std::string& key, int defaultValue) const = 0;
  virtual double getDoubleValueWithDefault(const std::string& key, double defaultValue) const = 0;

  // Sets a defined key from text by its type; false for an undefined key.
  // A malformed int or double text throws boost::bad_lexical_cast.
  virtual bool setValue(const std::string& key, const std::string& value);
  virtual bool setStringValue(const std::string& key, const std::string& value);
  virtual bool setBoolValue(const std::string& key, bool value);
  virtual bool setIntValue(const std::string& key, int value);
  virtual bool setDoubleValue(const std::string& key, double value);
  virtual bool clearValue(const std::string& key) = 0;

  virtual void addPreference(const PreferencePtr& preference);
  virtual bool hasPref(const std::string& key) const;
  // Logs a WARNING and returns an empty pointer for an undefined key.
  virtual PreferencePtr findPref(const std::string& key) const;
  virtual void notifyObservers(const std::string& key);

  // Makes a definition from a default of type bool, const char*, int,
  // unsigned short (widened to int) or double.
  template <typename T>
  void addPreference(const std::string& key, T defaultValue, PreferenceFlags flags, const std::string& group)
  {
    addPreference(std::make_shared<Preference>(key, defaultValue, flags, group));
  }

  // Labels, summaries and choices of the server's preferences in the
  // request's language (PreferenceTexts.cpp). The stored values are not read;
  // choice lists are appended to, never cleared.
  void getPreferenceStrings(HttpRequest& req, std::map<std::string, std::string>& titles,
                            std::map<std::string, std::string>& descrs,
                            std::map<std::string, std::vector<std::pair<std::string, std::string>>>& values)
    const override;
  // Not supported by the registry: values are set through setValue and the
  // typed setters. A call is a programming error and ends the process.
  void setPreference(const std::string& name, const std::string& value, const int& ctx) override;
  // Appends, in definition order, the preferences the request may see; a
  // request without administrator access sees only "collectUsageData".
  void getPreferenceList(HttpRequest& req, std::vector<PreferencePtr>& prefs, const int& ctx) override;

  // The override text of ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES for the key, or "".
  std::string getDefaultValueFromEnvironment(const std::string& key) const;

  // The definitions in definition order.
  const std::vector<PreferencePtr>& getPreferences() const { return m_preferenceList; }

protected:
  Preferences();

  std::map<std::string, PreferencePtr> m_preferences;
  std::vector<PreferencePtr> m_preferenceList;
  std::shared_ptr<QueryStringParser> m_defaultPrefs;
  std::recursive_mutex m_initMutex;
  bool m_initialized = false;
  // Every definition is made (guarded by m_initMutex).
  bool m_defined = false;
  std::atomic<std::uint64_t> m_changes{0};

private:
  // Makes the definitions once; whether they are all made (false for a call
  // nested in their making).
  bool initialize();
  // The fixed table of every server preference, in its order.
  void makeDefinitions();
};
