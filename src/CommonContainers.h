#pragma once
// Membership tests and typed lookups in text-keyed maps.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "UnicodeUtils.h"

// Whether element equals some member of container (linear search).
template <typename Container, typename Element>
bool Contains(const Container& container, const Element& element)
{
  return std::find(std::begin(container), std::end(container), element) != std::end(container);
}

// Inserts item; true when it was not there before.
template <typename T, typename Compare, typename Alloc, typename Item>
bool InsertIfNotContains(std::set<T, Compare, Alloc>& set, Item&& item)
{
  return set.insert(std::forward<Item>(item)).second;
}

// The stored value, or the empty text when the key is absent. Keys match
// exactly (case-sensitive).
template <typename Compare, typename Alloc>
std::string FindInMap(const std::map<std::string, std::string, Compare, Alloc>& m, const std::string& key)
{
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// defaultValue when the key is absent or its value does not convert to the
// default's type (see safe_lexical_cast); with a text default the stored value
// comes back unchanged, even when empty.
template <typename Compare, typename Alloc, typename T>
T FindInMap(const std::map<std::string, std::string, Compare, Alloc>& m, const std::string& key, const T& defaultValue)
{
  auto it = m.find(key);
  if (it == m.end())
    return defaultValue;
  return safe_lexical_cast_default(it->second, defaultValue);
}

// A text default given as a literal ("x") yields a string.
template <typename Compare, typename Alloc>
std::string FindInMap(const std::map<std::string, std::string, Compare, Alloc>& m, const std::string& key,
                      const char* defaultValue)
{
  auto it = m.find(key);
  if (it == m.end())
    return defaultValue ? std::string(defaultValue) : std::string();
  return it->second;
}
