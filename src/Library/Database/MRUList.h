#pragma once
// A bounded list of the most recently inserted entries, with a hash index on
// the entry's key: inserting puts an entry at the front (replacing one of the
// same key), the least recently inserted entry beyond the capacity leaves, and
// lookups never reorder. Not locked: its owner locks.

#include <cstddef>
#include <string>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

template <class T>
class MRUList
{
public:
  explicit MRUList(std::size_t maxItems) : m_maxItems(maxItems) {}

  void insert(const T& item)
  {
    auto& byKey = m_itemList.template get<1>();
    auto existing = byKey.find(item.key());
    if (existing != byKey.end())
      byKey.erase(existing);
    m_itemList.push_front(item);
    while (m_itemList.size() > m_maxItems)
      m_itemList.pop_back();
  }

  bool find(const std::string& key, T& item) const
  {
    const auto& byKey = m_itemList.template get<1>();
    auto found = byKey.find(key);
    if (found == byKey.end())
      return false;
    item = *found;
    return true;
  }

  void clear() { m_itemList.clear(); }
  std::size_t size() const { return m_itemList.size(); }

private:
  typedef boost::multi_index_container<
    T, boost::multi_index::indexed_by<
         boost::multi_index::sequenced<>,
         boost::multi_index::hashed_unique<boost::multi_index::const_mem_fun<T, std::string, &T::key>>>>
    ItemList;

  ItemList m_itemList;
  std::size_t m_maxItems;
};
