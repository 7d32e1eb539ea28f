#pragma once
// One entry of an account's view history (a row of metadata_item_views): a
// copy of what the viewed item looked like at that moment, so the history
// stays readable when the item changes or goes away.

#include <ctime>
#include <memory>
#include <string>

#include "MediaObject.h"

class Database;
class ItemViewUser;
class MetadataItemView;
typedef std::shared_ptr<MetadataItemView> MetadataItemViewPtr;

class MetadataItemView : public MediaObject
{
public:
  MetadataItemView();
  MetadataItemView(const MetadataItemView&) = default;
  MetadataItemView& operator=(const MetadataItemView&) = default;
  ~MetadataItemView() override;

  // The element is named after the viewed item's metadata type.
  std::string className() const override;

  // Inserts the record (dated now) when it has no id yet, else updates its
  // row; no transaction of its own.
  void save(const Database& db);
  // Deletes an account's history of one GUID.
  static void DestroyAllByGUID(const Database& db, int accountID, const std::string& guid);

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
