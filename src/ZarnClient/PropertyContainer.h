#pragma once
// The attributes of one element of a server reply, all kept as text under
// their XML names and converted only when read. An attribute present with an
// empty value reads as absent for every getter that reports success.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "MediaStreamType.h"

class SerializationFormatter;

class PropertyContainer
{
public:
  typedef std::map<std::string, std::string> PropertyMap;

  void set(const std::string& name, const std::string& value) { m_map[name] = value; }
  void set(const std::string& name, const char* value) { m_map[name] = value ? value : ""; }
  void set(const std::string& name, int value) { m_map[name] = std::to_string(value); }
  void set(const std::string& name, MediaStreamType value) { set(name, static_cast<int>(value)); }

  // True and the value when present and not empty; otherwise false and "".
  bool get(const std::string& name, std::string& value) const;
  // The stored value (possibly empty), or "".
  std::string get(const std::string& name) const;
  // The string read, or defaultValue when that fails (an empty value too).
  std::string get(const std::string& name, const char* defaultValue) const;
  std::string get(const std::string& name, const std::string& defaultValue) const;

  // Typed reads: false and 0 when absent (silently) or when the text is not a
  // whole in-range number (with an ERROR line naming the attribute).
  bool get(const std::string& name, int& value) const;
  bool get(const std::string& name, long& value) const;
  bool get(const std::string& name, long long& value) const;
  bool get(const std::string& name, unsigned long& value) const;
  // The typed read, or defaultValue. A template so that a call with an int or
  // long variable picks the out-parameter read above.
  template <typename T, typename = std::enable_if_t<std::is_same_v<T, int> || std::is_same_v<T, long>>>
  T get(const std::string& name, T defaultValue) const
  {
    T value = 0;
    return get(name, value) ? value : defaultValue;
  }

  bool has(const std::string& name) const { return m_map.count(name) != 0; }
  // True when the name was present.
  bool del(const std::string& name) { return m_map.erase(name) != 0; }
  size_t size() const { return m_map.size(); }

  // True at the first name whose string read succeeds, in the given order.
  bool getFirstOf(const std::string& name1, const std::string& name2, std::string& value) const;
  bool getFirstOf(const std::string& name1, const std::string& name2, const std::string& name3,
                  std::string& value) const;

  // Adds the other's attributes whose names are not present yet (present
  // ones keep their value, even an empty one).
  void copyNewProperties(const PropertyContainer& other) { copyFromMap(other.m_map); }
  void copyFromMap(const PropertyMap& map);

  const PropertyMap& getProperties() const { return m_map; }

  // Every attribute, ascending by name, as a text attribute of the open element.
  void emitAttributes(const std::shared_ptr<SerializationFormatter>& formatter) const;

protected:
  PropertyMap m_map;

private:
  template <typename T>
  bool getNumber(const std::string& name, T& value) const;
};

typedef std::shared_ptr<PropertyContainer> PropertyContainerPtr;

// Copies the source's value of name (when its string read succeeds) into the
// destination under destName, or under name when destName is empty.
void CopyProperty(const PropertyContainerPtr& source, const PropertyContainerPtr& destination,
                  const std::string& name, const std::string& destName);
