/*
 * Starts a part setting with both of its dates at the database's null time.
 */
#include "Library/MediaPartSetting.h"

#include "Library/Database.h"
#include "Library/MediaStream.h"

MediaPartSetting::MediaPartSetting() : createdAt(Database::NullTm()), updatedAt(Database::NullTm()) {}

MediaPartSetting::~MediaPartSetting() = default;
