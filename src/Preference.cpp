/*
 * Builds one setting from a typed default, keeps that default as text whatever its type, and
 * converts it back to a number or bool on request. Construction fixes the key and type first, then
 * lets an environment value replace the default if it fits the type. Serialisation joins this
 * definition to a current value, read by key from the Preferences registry, or from the object
 * itself when it is synthetic. Since the text form is shared, the type field decides how the
 * default may be read.
 */
#include "Preference.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

#include "Log.h"
#include "Preferences.h"
#include "UnicodeUtils.h"

// Or-ing two plain enum values gives an int, which does not convert back by itself, hence the
// casts. PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN is 1 | 4 = 5, which no enumerator names
// but the int32_t base can hold.
PreferenceFlags operator|(PreferenceFlags a, PreferenceFlags b)
{
  return static_cast<PreferenceFlags>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}

PreferenceFlags operator&(PreferenceFlags a, PreferenceFlags b)
{
  return static_cast<PreferenceFlags>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}

Preference::Preference(const std::string& key, bool defaultValue, PreferenceFlags flags, const std::string& group)
    : key(key), defaultValue(defaultValue ? "true" : "false"), type(PREF_TYPE_BOOL), flags(flags), group(group)
{
  overrideDefaultValue();
}

// A pointer converts to bool in preference to std::string, so without this overload a default such
// as "veryfast" would select the bool constructor and become "true". Null counts as empty text.
Preference::Preference(const std::string& key, const char* defaultValue, PreferenceFlags flags,
                       const std::string& group)
    : Preference(key, std::string(defaultValue ? defaultValue : ""), flags, group)
{
}

Preference::Preference(const std::string& key, const std::string& defaultValue, PreferenceFlags flags,
                       const std::string& group)
    : key(key), defaultValue(defaultValue), type(PREF_TYPE_TEXT), flags(flags), group(group)
{
  overrideDefaultValue();
}

Preference::Preference(const std::string& key, int defaultValue, PreferenceFlags flags, const std::string& group)
    : key(key), defaultValue(std::to_string(defaultValue)), type(PREF_TYPE_INT), flags(flags), group(group)
{
  overrideDefaultValue();
}

// lexical_cast writes 16.0 as "16" and keeps a value like 1e-7, which the six fixed decimals of
// std::to_string would turn into "0.000000".
Preference::Preference(const std::string& key, double defaultValue, PreferenceFlags flags, const std::string& group)
    : key(key), defaultValue(boost::lexical_cast<std::string>(defaultValue)), type(PREF_TYPE_DOUBLE), flags(flags),
      group(group)
{
  overrideDefaultValue();
}

void Preference::overrideDefaultValue()
{
  const std::string text = getDefaultValueFromEnvironment();
  // Empty text means no override, so the environment cannot blank out a text default.
  if (text.empty())
    return;

  bool accepted = false;
  switch (type)
  {
  case PREF_TYPE_BOOL:
    if (boost::algorithm::iequals(text, "true") || boost::algorithm::iequals(text, "false"))
    {
      // Letter case is ignored on input but lower case is stored, because getDefaultBoolValue
      // compares with "true" exactly.
      defaultValue = boost::algorithm::iequals(text, "true") ? "true" : "false";
      accepted = true;
    }
    break;
  case PREF_TYPE_INT:
  {
    int number = 0;
    // Only the success of the conversion counts; the number is dropped and the text itself is
    // stored below.
    accepted = safe_lexical_cast(text, number);
    break;
  }
  case PREF_TYPE_DOUBLE:
  {
    double number = 0;
    accepted = safe_lexical_cast(text, number);
    break;
  }
  case PREF_TYPE_TEXT:
  default:
    accepted = true;
    break;
  }

  if (!accepted)
  {
    Log::Out(LOG_LEVEL_WARNING, "Preferences: invalid default value: %s=%s", key.c_str(), text.c_str());
    return;
  }
  // A bool was already stored in its lower-case form, which the raw text would overwrite here.
  if (type != PREF_TYPE_BOOL)
    defaultValue = text;
}

void Preference::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "id", key);
  serializeAttribute(formatter, "label", name);
  serializeAttribute(formatter, "default", defaultValue);
  serializeAttribute(formatter, "summary", summary);
  serializeAttribute(formatter, "type", getTypeName());
  if (synthetic())
  {
    serializeAttribute(formatter, "value", value());
  }
  else
  {
    Preferences& prefs = Preferences::Get();
    switch (type)
    {
    case PREF_TYPE_TEXT: serializeAttribute(formatter, "value", prefs.getStringValue(key)); break;
    case PREF_TYPE_INT: serializeAttribute(formatter, "value", prefs.getIntValue(key)); break;
    case PREF_TYPE_DOUBLE: serializeAttribute(formatter, "value", prefs.getDoubleValue(key)); break;
    case PREF_TYPE_BOOL:
      serializeAttribute(formatter, "value", std::string(prefs.getBoolValue(key) ? "true" : "false"));
      break;
    }
  }
  // With flags 5, 5 & 4 gives hidden and 5 & 2 gives not advanced. PREF_FLAGS_NO_SERIALIZATION is
  // not tested in this method.
  serializeAttribute(formatter, "hidden", (flags & PREF_FLAGS_HIDDEN) != 0);
  serializeAttribute(formatter, "advanced", (flags & PREF_FLAGS_ADVANCED) != 0);
  serializeAttribute(formatter, "group", group);
  if (!enumValues.empty())
    serializeAttribute(formatter, "enumValues", enumValues);
}

PreferencePtr Preference::clone() const
{
  auto copy = std::make_shared<Preference>(key, defaultValue, flags, group);
  // The string constructor marks the copy as text; without this, an int's copy would return 0 from
  // getDefaultIntValue.
  copy->type = type;
  return copy;
}

std::string Preference::getTypeName() const
{
  switch (type)
  {
  case PREF_TYPE_BOOL: return "bool";
  case PREF_TYPE_INT: return "int";
  case PREF_TYPE_DOUBLE: return "double";
  case PREF_TYPE_TEXT:
  default: return "text";
  }
}

std::string Preference::getDefaultValueFromEnvironment() const
{
  return Preferences::Get().getDefaultValueFromEnvironment(key);
}

std::string Preference::getDefaultTextValue() const
{
  return type == PREF_TYPE_TEXT ? defaultValue : std::string();
}

int Preference::getDefaultIntValue() const
{
  // The type is tested first because lexical_cast throws on text that is not a number.
  return type == PREF_TYPE_INT ? boost::lexical_cast<int>(defaultValue) : 0;
}

double Preference::getDefaultDoubleValue() const
{
  return type == PREF_TYPE_DOUBLE ? boost::lexical_cast<double>(defaultValue) : 0.0;
}

bool Preference::getDefaultBoolValue() const
{
  return type == PREF_TYPE_BOOL && defaultValue == "true";
}

// The environment can change the default but not m_value, which is set from the argument after the
// base is built.
PreferenceSynthetic::PreferenceSynthetic(const std::string& key, bool defaultValue, bool value,
                                         PreferenceFlags flags)
    : Preference(key, defaultValue, flags, std::string()), m_value(value ? "true" : "false")
{
}

PreferenceSynthetic::PreferenceSynthetic(const std::string& key, int defaultValue, int value, PreferenceFlags flags)
    : Preference(key, defaultValue, flags, std::string()), m_value(std::to_string(value))
{
}

PreferenceSynthetic::PreferenceSynthetic(const std::string& key, const std::string& defaultValue,
                                         const std::string& value, PreferenceFlags flags)
    : Preference(key, defaultValue, flags, std::string()), m_value(value)
{
}

PreferenceSynthetic::PreferenceSynthetic(const std::string& key, const char* defaultValue, const char* value,
                                         PreferenceFlags flags)
    : PreferenceSynthetic(key, std::string(defaultValue ? defaultValue : ""), std::string(value ? value : ""), flags)
{
}

PreferencePtr PreferenceSynthetic::clone() const
{
  auto copy = std::make_shared<PreferenceSynthetic>(key, defaultValue, m_value, flags);
  copy->name = name;
  copy->summary = summary;
  copy->enumValues = enumValues;
  copy->type = type;
  copy->group = group;
  return copy;
}
