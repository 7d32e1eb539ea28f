/*
 * Builds a media part from its file and relative path, with all three dates null until something
 * sets them.
 */
#include "Library/MediaPart.h"

#include "Library/MediaPartSetting.h"

MediaPart::MediaPart(const boost::filesystem::path& relativePath, const std::string& file)
  : file(file), createdAt(Database::NullTm()), updatedAt(Database::NullTm()), deletedAt(Database::NullTm()),
    relativePath(relativePath)
{
}

MediaPart::~MediaPart() = default;

std::string MediaPart::className() const
{
  return "Part";
}
