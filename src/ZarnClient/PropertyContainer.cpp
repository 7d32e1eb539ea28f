/*
 * Keeps attributes as text in a map ordered by name and converts them on demand. The string read
 * that returns bool decides what counts as present: the default, typed and first-of reads and
 * CopyProperty go through it, so an empty value falls through to the default or the next name. The
 * one-argument get and has look at the map directly and still see an empty entry.
 */
#include "ZarnClient/PropertyContainer.h"

#include "Log.h"
#include "SerializationFormatter.h"
#include "UnicodeUtils.h"

bool PropertyContainer::get(const std::string& name, std::string& value) const
{
  auto it = m_map.find(name);
  if (it == m_map.end() || it->second.empty())
  {
    value.clear();
    return false;
  }
  value = it->second;
  return true;
}

std::string PropertyContainer::get(const std::string& name) const
{
  auto it = m_map.find(name);
  return it == m_map.end() ? std::string() : it->second;
}

std::string PropertyContainer::get(const std::string& name, const char* defaultValue) const
{
  // Building a std::string from a null pointer is undefined, so a null default becomes "".
  return get(name, std::string(defaultValue ? defaultValue : ""));
}

std::string PropertyContainer::get(const std::string& name, const std::string& defaultValue) const
{
  std::string value;
  return get(name, value) ? value : defaultValue;
}

template <typename T>
bool PropertyContainer::getNumber(const std::string& name, T& value) const
{
  value = 0;
  std::string text;
  if (!get(name, text))
    return false;
  if (safe_lexical_cast(text, value))
    return true;
  // Zeroed again so that the caller gets 0 whatever the failed conversion left behind.
  value = 0;
  Log::Out(LOG_LEVEL_ERROR, "%s - invalid %s value: %s", "get", name.c_str(), text.c_str());
  return false;
}

bool PropertyContainer::get(const std::string& name, int& value) const
{
  return getNumber(name, value);
}

bool PropertyContainer::get(const std::string& name, long& value) const
{
  return getNumber(name, value);
}

bool PropertyContainer::get(const std::string& name, long long& value) const
{
  return getNumber(name, value);
}

bool PropertyContainer::get(const std::string& name, unsigned long& value) const
{
  return getNumber(name, value);
}

bool PropertyContainer::getFirstOf(const std::string& name1, const std::string& name2, std::string& value) const
{
  // A failed get clears value, so when both names fail nothing from before the call survives in
  // it.
  return get(name1, value) || get(name2, value);
}

bool PropertyContainer::getFirstOf(const std::string& name1, const std::string& name2, const std::string& name3,
                                   std::string& value) const
{
  return get(name1, value) || get(name2, value) || get(name3, value);
}

void PropertyContainer::copyFromMap(const PropertyMap& map)
{
  for (const auto& entry : map)
    if (!has(entry.first))
      set(entry.first, entry.second);
}

void PropertyContainer::emitAttributes(const std::shared_ptr<SerializationFormatter>& formatter) const
{
  for (const auto& entry : m_map)
    formatter->emitAttribute(entry.first, SerializableAttribute(entry.second));
}

void CopyProperty(const PropertyContainerPtr& source, const PropertyContainerPtr& destination,
                  const std::string& name, const std::string& destName)
{
  std::string value;
  // Unlike copyFromMap, this overwrites a value the destination already has; when the source has
  // nothing to give, that value stays.
  if (source && destination && source->get(name, value))
    destination->set(destName.empty() ? name : destName, value);
}
