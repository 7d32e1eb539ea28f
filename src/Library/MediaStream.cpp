/*
 * Starts a media stream with null creation and update dates and reports its class name.
 */
#include "Library/MediaStream.h"

#include "Library/Database.h"

MediaStream::MediaStream() : createdAt(Database::NullTm()), updatedAt(Database::NullTm()) {}

MediaStream::~MediaStream() = default;

std::string MediaStream::className() const
{
  return "Stream";
}
