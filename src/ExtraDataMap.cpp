/*
 * Keeps a record's namespaced attributes in one sorted map and converts between that map, a
 * percent-encoded query text and serialiser output. load fills the map and save writes it back; in
 * between, the typed getters read through ReadTyped, and the setters end in the string overload of
 * set. The namespace operations work by splitting keys at their first colon. Serialisation first
 * flattens the entries to bare names, then emits each with the type that the virtual type map
 * gives it.
 */
#include "ExtraDataMap.h"

#include <cassert>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "Log.h"
#include "UnicodeUtils.h"

// Left empty, so without an override of getAttributeTypeMap every attribute is treated as a
// String.
const std::map<std::string, ExtraData::Type> ExtraDataMap::g_defaultMap;

namespace
{
template <class T>
bool ReadTyped(const extra_data_map& map, const std::string& key, T& value)
{
  auto it = map.find(key);
  // A missing key returns before value is touched; the overloads with a default rely on this and
  // pass a variable already holding it.
  if (it == map.end())
    return false;
  return safe_lexical_cast(it->second, value);
}

// The text of a floating-point value decides how many decimals are written:
// "23.976" keeps 4 places (its length past the point, the point included).
int FloatPrecision(const std::string& value)
{
  std::string::size_type dot = value.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(value.size() - dot);
}
} // namespace

std::string ExtraDataMap::makeKey(const std::string& ns, const std::string& name)
{
  return ns + ":" + name;
}

// A key such as ":x" gives true with an empty ns, while "x" gives false, so callers must look at
// the result to tell the two apart.
bool ExtraDataMap::KeyNamespace(const std::string& key, std::string& ns)
{
  std::string::size_type colon = key.find(':');
  if (colon == std::string::npos)
  {
    ns.clear();
    return false;
  }
  ns = key.substr(0, colon);
  return true;
}

bool ExtraDataMap::load(const std::string& extraData)
{
  m_map.clear();
  if (extraData.empty())
    return false;

  bool clean = true;
  std::string::size_type start = 0;
  // The bound is inclusive so that the piece after a trailing '&' is seen too: "a=1&" yields "a=1"
  // and then an empty piece, which counts as malformed. The last piece sets start to size + 1,
  // which ends the loop.
  while (start <= extraData.size())
  {
    std::string::size_type amp = extraData.find('&', start);
    if (amp == std::string::npos)
      amp = extraData.size();
    std::string piece = extraData.substr(start, amp - start);
    // Advanced before the checks below, because their continue would otherwise repeat the same
    // piece forever.
    start = amp + 1;

    std::string::size_type eq = piece.find('=');
    // Exactly one raw '=' is required: "a=b=c" is skipped, as an '=' inside a value has to arrive
    // encoded.
    if (eq == std::string::npos || piece.find('=', eq + 1) != std::string::npos)
    {
      Log::Out(LOG_LEVEL_WARNING, "Ignoring malformed extra data pair '%s'", piece.c_str());
      clean = false;
      continue;
    }
    std::string key, value;
    // A malformed escape keeps what was decoded before it.
    UrlDecode(std::string_view(piece).substr(0, eq), key, true);
    UrlDecode(std::string_view(piece).substr(eq + 1), value, true);
    // When a key occurs twice, the later pair wins.
    m_map[key] = value;
  }
  return clean;
}

std::string ExtraDataMap::save() const
{
  std::string out;
  for (const auto& entry : m_map)
  {
    // Each entry appends at least its '=', so out is empty only before the first one.
    if (!out.empty())
      out += '&';
    out += UrlEncode(entry.first);
    out += '=';
    out += UrlEncode(entry.second);
  }
  return out;
}

bool ExtraDataMap::has(const std::string& ns, const std::string& name) const
{
  return m_map.count(makeKey(ns, name)) > 0;
}

// Returns an empty text both for a missing entry and for one stored empty; has tells them apart.
std::string ExtraDataMap::get(const std::string& ns, const std::string& name) const
{
  auto it = m_map.find(makeKey(ns, name));
  return it == m_map.end() ? std::string() : it->second;
}

void ExtraDataMap::set(const std::string& ns, const std::string& name, const std::string& value)
{
  assert(!ns.empty() && !name.empty());
  m_map[makeKey(ns, name)] = value;
}

void ExtraDataMap::del(const std::string& ns, const std::string& name)
{
  assert(!ns.empty() && !name.empty());
  m_map.erase(makeKey(ns, name));
}

bool ExtraDataMap::get(const std::string& ns, const std::string& name, bool& value) const
{
  return ReadTyped(m_map, makeKey(ns, name), value);
}

bool ExtraDataMap::get(const std::string& ns, const std::string& name, int& value) const
{
  return ReadTyped(m_map, makeKey(ns, name), value);
}

bool ExtraDataMap::get(const std::string& ns, const std::string& name, long& value) const
{
  return ReadTyped(m_map, makeKey(ns, name), value);
}

bool ExtraDataMap::get(const std::string& ns, const std::string& name, std::string& value) const
{
  return ReadTyped(m_map, makeKey(ns, name), value);
}

// Overload resolution picks between this and the bool& version: a literal or const argument is a
// default and lands here, while a modifiable bool variable is an output and gets the found flag
// instead. The int pair works the same way.
bool ExtraDataMap::get(const std::string& ns, const std::string& name, const bool& defaultValue) const
{
  bool value = defaultValue;
  ReadTyped(m_map, makeKey(ns, name), value);
  return value;
}

int ExtraDataMap::get(const std::string& ns, const std::string& name, const int& defaultValue) const
{
  int value = defaultValue;
  ReadTyped(m_map, makeKey(ns, name), value);
  return value;
}

// Takes string literals, which would otherwise convert to bool in preference to std::string. A
// null default counts as empty.
std::string ExtraDataMap::get(const std::string& ns, const std::string& name, const char* defaultValue) const
{
  std::string value = defaultValue ? defaultValue : "";
  ReadTyped(m_map, makeKey(ns, name), value);
  return value;
}

std::string ExtraDataMap::getWithDefault(const std::string& ns, const std::string& name,
                                         const std::string& value) const
{
  std::string result = value;
  ReadTyped(m_map, makeKey(ns, name), result);
  return result;
}

// value is a by-value copy, so it serves as both default and result without affecting the caller.
int ExtraDataMap::getWithDefault(const std::string& ns, const std::string& name, int value) const
{
  ReadTyped(m_map, makeKey(ns, name), value);
  return value;
}

long ExtraDataMap::getWithDefault(const std::string& ns, const std::string& name, long value) const
{
  ReadTyped(m_map, makeKey(ns, name), value);
  return value;
}

void ExtraDataMap::set(const std::string& ns, const std::string& name, bool value)
{
  set(ns, name, std::string(value ? "1" : "0"));
}

void ExtraDataMap::set(const std::string& ns, const std::string& name, int value)
{
  set(ns, name, std::to_string(value));
}

void ExtraDataMap::set(const std::string& ns, const std::string& name, long value)
{
  set(ns, name, std::to_string(value));
}

// Without this overload a string literal would pick set(bool) and be stored as "1". Null is stored
// as an empty text.
void ExtraDataMap::set(const std::string& ns, const std::string& name, const char* value)
{
  set(ns, name, std::string(value ? value : ""));
}

void ExtraDataMap::set(const std::string& ns, const std::string& name, char* value)
{
  set(ns, name, static_cast<const char*>(value));
}

// Mirrors one entry: when other lacks it, it is removed here too, so no stale value stays behind.
void ExtraDataMap::copyFrom(const ExtraDataMap& other, const std::string& ns, const std::string& name)
{
  if (other.has(ns, name))
    set(ns, name, other.get(ns, name));
  else
    del(ns, name);
}

void ExtraDataMap::clearNamespace(const std::string& ns)
{
  // Matching keys are collected first, since erasing inside the range loop would invalidate its
  // iterator.
  std::vector<std::string> doomed;
  for (const auto& entry : m_map)
  {
    std::string keyNs;
    bool hasColon = KeyNamespace(entry.first, keyNs);
    // A key without a colon also matches when its whole text is ns: clearing "ab" drops "ab:x" and
    // "ab", but keeps "abc:x".
    if ((hasColon && keyNs == ns) || (!hasColon && entry.first == ns))
      doomed.push_back(entry.first);
  }
  for (const auto& key : doomed)
    m_map.erase(key);
}

// Only the first colon separates: "a:b:c" gives ns "a" and name "b:c"; without one the whole text
// is the name. pairName must not be the same string as either output, as both are cleared before
// it is read.
void ExtraDataMap::Split(const std::string& pairName, std::string& ns, std::string& name)
{
  ns.clear();
  name.clear();
  std::string::size_type colon = pairName.find(':');
  if (colon == std::string::npos)
  {
    name = pairName;
    return;
  }
  ns = pairName.substr(0, colon);
  name = pairName.substr(colon + 1);
}

void ExtraDataMap::copyToNot(ExtraDataMap& dest, const std::string& notNs) const
{
  for (const auto& entry : m_map)
  {
    std::string ns, name;
    Split(entry.first, ns, name);
    if (ns == notNs)
      continue;
    // A loaded key without a namespace or a name cannot be made by set; it is
    // copied under the same key so nothing is lost.
    dest.m_map[entry.first] = entry.second;
  }
}

// On equal keys the source's value wins; entries found only here stay.
void ExtraDataMap::mergeFrom(const ExtraDataMap& source)
{
  for (const auto& entry : source.m_map)
    m_map[entry.first] = entry.second;
}

// Adds to outMap without clearing it. An empty desiredNs selects the keys whose namespace part is
// empty, including those without a colon.
void ExtraDataMap::extractMap(const std::string& desiredNs, std::map<std::string, std::string>& outMap) const
{
  for (const auto& entry : m_map)
  {
    std::string ns, name;
    Split(entry.first, ns, name);
    if (ns == desiredNs)
      outMap[name] = entry.second;
  }
}

// source must be a different object, because the namespace is cleared here before source is read.
void ExtraDataMap::replaceNamespaceWith(const ExtraDataMap& source, const std::string& ns)
{
  clearNamespace(ns);
  for (const auto& entry : source.m_map)
  {
    std::string keyNs;
    if (KeyNamespace(entry.first, keyNs) && keyNs == ns)
      m_map[entry.first] = entry.second;
  }
}

void ExtraDataMap::serialize(std::map<std::string, std::string>& map, const std::string& ns) const
{
  for (const auto& entry : m_map)
  {
    std::string keyNs;
    bool hasColon = KeyNamespace(entry.first, keyNs);
    // Tested before the ns filter, so asking for "pv" explicitly still yields none of its entries.
    if (hasColon && keyNs == "pv")
      continue;
    if (!ns.empty() && hasColon && keyNs != ns)
      continue;
    std::string name = hasColon ? entry.first.substr(entry.first.find(':') + 1) : entry.first;
    // Names lose their namespace here, so equal names collide and the later key in map order wins:
    // of "a:x" and "b:x", the value of "b:x" remains.
    map[name] = entry.second;
  }
}

void ExtraDataMap::serialize(const SerializationFormatterPtr& out, const std::string& ns) const
{
  std::map<std::string, std::string> attributes;
  serialize(attributes, ns);
  const std::map<std::string, ExtraData::Type>& types = getAttributeTypeMap();

  for (const auto& attribute : attributes)
  {
    const std::string& name = attribute.first;
    const std::string& value = attribute.second;
    if (!shouldSerializeAttribute(out, name, value))
      continue;

    std::string text = value;
    if (out->hasTypeSpecificFormatting())
    {
      auto typeIt = types.find(name);
      ExtraData::Type type = typeIt == types.end() ? ExtraData::String : typeIt->second;
      // From here a non-empty text means "still to be written as a string". The typed cases emit
      // directly and leave it empty, so the attribute is not written twice.
      text.clear();
      try
      {
        switch (type)
        {
        case ExtraData::Int:
        {
          int number = 0;
          if (!safe_lexical_cast(value, number))
            throw std::invalid_argument("not an integer");
          out->emitAttribute(name, number);
          break;
        }
        case ExtraData::Float:
        {
          double number = 0;
          if (!safe_lexical_cast(value, number))
            throw std::invalid_argument("not a number");
          // Rounding through float drops digits beyond single precision: "23.976" becomes about
          // 23.9759998, which at 4 places reads 23.9760.
          out->emitFloatAttribute(name, static_cast<double>(static_cast<float>(number)), FloatPrecision(value));
          break;
        }
        case ExtraData::Bool:
        {
          bool flag = false;
          if (!safe_lexical_cast(value, flag))
            throw std::invalid_argument("not a boolean");
          out->emitAttribute(name, flag);
          break;
        }
        case ExtraData::String: text = value; break;
        }
      }
      catch (const std::exception& e)
      {
        Log::Out(LOG_LEVEL_WARNING,
                 "Caught exception trying to convert extra data attribute '%s' with type %d and value '%s' ~ %s",
                 name.c_str(), static_cast<int>(type), value.c_str(), e.what());
        // A value that does not fit its type is still written, as plain text: "abc" declared Int
        // comes out as the string "abc".
        text = value;
      }
    }
    // Attributes with an empty value are left out of the output.
    if (!text.empty())
      out->emitAttribute(name, text);
  }
}

const std::map<std::string, ExtraData::Type>& ExtraDataMap::getAttributeTypeMap() const
{
  return g_defaultMap;
}

// The base class lets every attribute through; an override can filter by formatter, name or value.
bool ExtraDataMap::shouldSerializeAttribute(const SerializationFormatterPtr&, const std::string&,
                                            const std::string&) const
{
  return true;
}
