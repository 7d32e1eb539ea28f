#pragma once
// The open-ended attributes of a library record: namespaced keys ("ns:name") to
// text values, stored in the record's extra_data column as a query text of
// percent-encoded pairs.

#include <cstddef>
#include <map>
#include <string>

#include "SerializationFormatter.h"

namespace ExtraData
{
enum Type
{
  String = 0,
  Int = 1,
  Float = 2,
  Bool = 3
};
}

typedef std::map<std::string, std::string> extra_data_map;

class ExtraDataMap
{
public:
  ExtraDataMap() = default;
  ExtraDataMap(const ExtraDataMap&) = default;
  ExtraDataMap& operator=(const ExtraDataMap&) = default;
  virtual ~ExtraDataMap() = default;

  bool empty() const { return m_map.empty(); }
  std::size_t size() const { return m_map.size(); }
  extra_data_map::const_iterator begin() const { return m_map.begin(); }
  extra_data_map::const_iterator end() const { return m_map.end(); }
  void clear() { m_map.clear(); }

  // Replaces the entries by those of a column text. A malformed pair is logged
  // and skipped, the well-formed ones are kept: dropping them all would make the
  // record's next save wipe its extra data. False for an empty text or when a
  // pair was skipped.
  bool load(const std::string& extraData);
  std::string save() const;

  bool has(const std::string& ns, const std::string& name) const;
  std::string get(const std::string& ns, const std::string& name) const;
  void set(const std::string& ns, const std::string& name, const std::string& value);
  void del(const std::string& ns, const std::string& name);

  bool get(const std::string& ns, const std::string& name, bool& value) const;
  bool get(const std::string& ns, const std::string& name, int& value) const;
  bool get(const std::string& ns, const std::string& name, long& value) const;
  bool get(const std::string& ns, const std::string& name, std::string& value) const;
  bool get(const std::string& ns, const std::string& name, const bool& defaultValue) const;
  int get(const std::string& ns, const std::string& name, const int& defaultValue) const;
  std::string get(const std::string& ns, const std::string& name, const char* defaultValue) const;
  std::string getWithDefault(const std::string& ns, const std::string& name, const std::string& value) const;
  int getWithDefault(const std::string& ns, const std::string& name, int value) const;
  long getWithDefault(const std::string& ns, const std::string& name, long value) const;

  void set(const std::string& ns, const std::string& name, bool value);
  void set(const std::string& ns, const std::string& name, int value);
  void set(const std::string& ns, const std::string& name, long value);
  void set(const std::string& ns, const std::string& name, const char* value);
  void set(const std::string& ns, const std::string& name, char* value);

  void copyFrom(const ExtraDataMap& other, const std::string& ns, const std::string& name);
  void clearNamespace(const std::string& ns);
  static void Split(const std::string& pairName, std::string& ns, std::string& name);
  void copyToNot(ExtraDataMap& dest, const std::string& notNs) const;
  void mergeFrom(const ExtraDataMap& source);
  void extractMap(const std::string& desiredNs, std::map<std::string, std::string>& outMap) const;
  void replaceNamespaceWith(const ExtraDataMap& source, const std::string& ns);

  // Entries of namespace "pv" are private and never serialised; with a non-empty
  // ns only that namespace (and keys without one) is.
  void serialize(std::map<std::string, std::string>& map, const std::string& ns) const;
  void serialize(const SerializationFormatterPtr& out, const std::string& ns) const;

protected:
  virtual const std::map<std::string, ExtraData::Type>& getAttributeTypeMap() const;
  virtual bool shouldSerializeAttribute(const SerializationFormatterPtr& formatter, const std::string& name,
                                        const std::string& value) const;

private:
  static std::string makeKey(const std::string& ns, const std::string& name);
  // The text before the first ":", and whether the key has one.
  static bool KeyNamespace(const std::string& key, std::string& ns);

  extra_data_map m_map;
  static const std::map<std::string, ExtraData::Type> g_defaultMap;
};
