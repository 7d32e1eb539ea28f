#pragma once
// A comma-separated list built item by item; the list text is the string base.
// Items are neither quoted nor escaped: callers quote what needs quoting.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Log.h"

class CslBuilder : public std::string
{
public:
  CslBuilder() = default;

  // Appends "," (unless the list text is still empty) and the item.
  void add(std::string_view value);
  void add(int value);
  void add(std::int64_t value);
  // Members in ascending order.
  void add(const std::set<int>& values);
  // Elements in order, duplicates kept.
  void add(const std::vector<int>& values);
  // The item's metadata id; an item without one ("ratingKey" missing or not
  // a number) is logged at WARNING, adds nothing and gives false. A template
  // so that this foundation class needs nothing of the server client's items.
  template <class Item>
  bool add(const std::shared_ptr<Item>& item)
  {
    const int id = item ? item->getMetadataId() : -1;
    if (id == -1)
    {
      Log::Out(LOG_LEVEL_WARNING, "Ignoring item without ratingKey attribute");
      return false;
    }
    add(id);
    return true;
  }

  // Items appended so far, empty items included.
  int count() const { return m_count; }

private:
  int m_count = 0;
};
