#pragma once
// One entry of an account's view history (a row of metadata_item_views): a
// copy of what the viewed item looked like at that moment, so the history
// stays readable when the item changes or goes away.
//
// In the scanner only Migrate runs (a GUID change moves the history along,
// inside the caller's transaction); the rest serves the server that shares
// the library model. No operation opens a transaction or takes a lock of its
// own; database errors pass to the caller unchanged.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"

class Database;
class ItemViewUser;
class MetadataItemView;
typedef std::shared_ptr<MetadataItemView> MetadataItemViewPtr;

namespace soci
{
class values;
}

// The viewing user of a history element. Nothing in this program makes one;
// a view only carries it and writes it as its element's child.
class ItemViewUser : public MediaObject
{
public:
  ItemViewUser() = default;
  ~ItemViewUser() override;
  std::string className() const override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  int id = -1;
  std::string title;
  std::string thumb;
};

class MetadataItemView : public MediaObject
{
public:
  MetadataItemView();
  MetadataItemView(const MetadataItemView&) = default;
  MetadataItemView& operator=(const MetadataItemView&) = default;
  ~MetadataItemView() override;

  // The element is named after the viewed item's metadata type.
  std::string className() const override;
  // Always written with a body (the user when set), never as an empty element.
  void serialize(const SerializationFormatterPtr& formatter) override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Inserts (id 0 or less, stamping viewedAt with now) or updates the row.
  void save(const Database& db);

  static void DestroyAllForAccount(const Database& db, int accountID);
  static void DestroyAllByGUID(const Database& db, int accountID, const std::string& guid);
  // Moves every account's history of guid to newGUID.
  static void Migrate(const Database& db, const std::string& guid, const std::string& newGUID);
  // Appends the history of an account (all for -1) in a section (all for 0
  // or less) between two times in seconds since the epoch (0: no bound; a
  // negative time counts back from now): newest first without a bound,
  // oldest first with one. Each record carries the ids and update times of
  // the item that now holds its GUID in its section, and of its parents.
  static void FindAllByAccountAndTimeRange(const Database& db, std::vector<MetadataItemViewPtr>& views,
                                           int accountID, int sectionID, int64_t from, int64_t to);

  int id = -1;
  int accountId = -1;
  std::string guid;
  int metadataType = -1;
  int librarySectionId = -1;
  std::string grandparentGUID;
  std::string grandparentTitle;
  int parentIndex = -1;
  std::string parentTitle;
  int index = -1;
  std::string title;
  tm originallyAvailableAt{};
  std::string thumbUrl;
  tm viewedAt{};
  // Filled only by the history query, from the item that carries the GUID now.
  int itemID = -1;
  tm itemUpdatedAt{};
  int parentItemID = -1;
  tm parentItemUpdatedAt{};
  int grandparentItemID = -1;
  tm grandparentItemUpdatedAt{};
  std::shared_ptr<ItemViewUser> user;
};

template <>
struct DatabaseRowConversion<MetadataItemView>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, MetadataItemView& record);
  static void WriteValues(soci::values& v, const MetadataItemView& record);
};
