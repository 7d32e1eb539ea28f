/*
 * Starts a setting with both dates at the database's null time.
 */
#include "Library/MediaItemSetting.h"

#include "Library/Database.h"

MediaItemSetting::MediaItemSetting() : createdAt(Database::NullTm()), updatedAt(Database::NullTm()) {}

MediaItemSetting::~MediaItemSetting() = default;
