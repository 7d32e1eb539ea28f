/*
 * Constructs media items with all five times set to the null time, since tm members have no
 * initial value of their own.
 */
#include "Library/MediaItem.h"

#include "Library/Database.h"
#include "Library/MediaItemSetting.h"

MediaItem::MediaItem(const MediaPartPtr& mediaPart)
  : beginsAt(Database::NullTm()), endsAt(Database::NullTm()), createdAt(Database::NullTm()),
    updatedAt(Database::NullTm()), deletedAt(Database::NullTm())
{
  if (mediaPart)
    mediaParts.push_back(mediaPart);
}

MediaItem::~MediaItem() = default;

std::string MediaItem::className() const
{
  return "Media";
}
