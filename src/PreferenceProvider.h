#pragma once
// The interface of every object that can list, describe and change a set of
// preferences (the registry, a library section's settings, per-item settings).
// Each implementation gives the context argument its own meaning.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Preference.h"

struct HttpRequest;

template <typename Context>
class PreferenceProvider
{
public:
  PreferenceProvider() = default;
  PreferenceProvider(const PreferenceProvider&) = default;
  PreferenceProvider& operator=(const PreferenceProvider&) = default;
  virtual ~PreferenceProvider() = default;

  // Labels, summaries and enumerated choices by key, in the request's language.
  virtual void getPreferenceStrings(HttpRequest& req, std::map<std::string, std::string>& titles,
                                    std::map<std::string, std::string>& descrs,
                                    std::map<std::string, std::vector<std::pair<std::string, std::string>>>& values)
      const = 0;
  virtual void setPreference(const std::string& name, const std::string& value, const Context& ctx) = 0;
  // Appends the preferences the request may see.
  virtual void getPreferenceList(HttpRequest& req, std::vector<PreferencePtr>& prefs, const Context& ctx) = 0;
};
