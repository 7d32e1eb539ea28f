#pragma once
// The definition of one setting: key, type, default (as text), presentation
// flags and group. Current values live in the preference store, not here;
// a PreferenceSynthetic carries its own value for settings kept elsewhere.
// A preference serialises as one "Setting" element of a preference list.

#include <cstdint>
#include <memory>
#include <string>

#include "MediaObject.h"

enum PreferenceType : int32_t
{
  PREF_TYPE_BOOL = 0,
  PREF_TYPE_TEXT = 1,
  PREF_TYPE_INT = 2,
  PREF_TYPE_DOUBLE = 3
};

enum PreferenceFlags : int32_t
{
  PREF_FLAGS_NONE = 0,
  PREF_FLAGS_NO_SERIALIZATION = 1,
  PREF_FLAGS_ADVANCED = 2,
  PREF_FLAGS_HIDDEN = 4,
  PREF_FLAGS_SIGNED_IN = 16
};

PreferenceFlags operator|(PreferenceFlags a, PreferenceFlags b);
PreferenceFlags operator&(PreferenceFlags a, PreferenceFlags b);

class Preference;
class PreferenceSynthetic;
typedef std::shared_ptr<Preference> PreferencePtr;
typedef std::shared_ptr<PreferenceSynthetic> PreferenceSyntheticPtr;

class Preference : public MediaObject
{
public:
  // Each constructor ends by applying the environment's default override for
  // the key (which reaches the registry through Preferences::Get()).
  Preference(const std::string& key, bool defaultValue, PreferenceFlags flags, const std::string& group);
  Preference(const std::string& key, const char* defaultValue, PreferenceFlags flags, const std::string& group);
  Preference(const std::string& key, const std::string& defaultValue, PreferenceFlags flags,
             const std::string& group);
  // Narrower integers (an unsigned 16-bit port) are promoted to this one.
  Preference(const std::string& key, int defaultValue, PreferenceFlags flags, const std::string& group);
  Preference(const std::string& key, double defaultValue, PreferenceFlags flags, const std::string& group);
  ~Preference() override = default;

  std::string className() const override { return "Setting"; }
  void doSerialize(const SerializationFormatterPtr& formatter) override;
  // A text-built copy with this one's type; label, summary and choices are not copied.
  virtual PreferencePtr clone() const;
  virtual bool synthetic() const { return false; }
  virtual std::string value() const { return std::string(); }

  std::string getKey() const { return key; }
  PreferenceType getType() const { return type; }
  PreferenceFlags getFlags() const { return flags; }
  void setFlags(PreferenceFlags newFlags) { flags = newFlags; }
  std::string getTypeName() const;
  std::string getGroup() const { return group; }
  std::string getName() const { return name; }
  std::string getSummary() const { return summary; }
  std::string getEnumValues() const { return enumValues; }
  // The default as text, after the environment override.
  std::string getDefaultValue() const { return defaultValue; }

  std::string getDefaultValueFromEnvironment() const;
  std::string getDefaultTextValue() const;
  int getDefaultIntValue() const;
  double getDefaultDoubleValue() const;
  bool getDefaultBoolValue() const;

  std::string name;
  std::string summary;
  std::string enumValues;

protected:
  std::string key;
  std::string defaultValue;
  PreferenceType type;
  PreferenceFlags flags;
  std::string group;

private:
  void overrideDefaultValue();
};

class PreferenceSynthetic : public Preference
{
public:
  PreferenceSynthetic(const std::string& key, bool defaultValue, bool value, PreferenceFlags flags);
  PreferenceSynthetic(const std::string& key, int defaultValue, int value, PreferenceFlags flags);
  PreferenceSynthetic(const std::string& key, const std::string& defaultValue, const std::string& value,
                      PreferenceFlags flags);
  // Keeps text literals away from the bool constructor.
  PreferenceSynthetic(const std::string& key, const char* defaultValue, const char* value, PreferenceFlags flags);

  PreferencePtr clone() const override;
  bool synthetic() const override { return true; }
  std::string value() const override { return m_value; }

private:
  std::string m_value;
};
