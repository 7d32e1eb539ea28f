/*
 * Converts metadata types to a list of numbers and class names to their type.
 */
#include "MetadataType.h"

#include <utility>

#include "Log.h"
#include "UnicodeUtils.h"

std::string MetadataTypeList(std::initializer_list<MetadataType> types, const char* separator)
{
  std::string text;
  // The text is empty only before the first number, so no separator leads or trails; an empty list
  // gives "".
  for (MetadataType type : types)
    text += (text.empty() ? "" : separator) + std::to_string(type);
  return text;
}

int ParseMetadataType(const std::string& name)
{
  // Types without a row here, such as METADATA_TRAILER, cannot be reached by name and end in the
  // -1 below.
  static const std::pair<const char*, int> kClassNames[] = {
    {"Movie", METADATA_MOVIE}, {"Episode", METADATA_EPISODE},        {"Track", METADATA_TRACK},
    {"Photo", METADATA_PHOTO}, {"Season", METADATA_SEASON},          {"Show", METADATA_SHOW},
    {"Album", METADATA_ALBUM}, {"PhotoAlbum", METADATA_PHOTO_ALBUM}, {"Artist", METADATA_ARTIST},
    {"Clip", METADATA_CLIP},   {"Playlist", METADATA_PLAYLIST}};
  for (const auto& entry : kClassNames)
    if (EqualsNoCaseAscii(name, entry.first))
      return entry.second;
  Log::Out(LOG_LEVEL_ERROR, "Unknown metadata type: %s", name.c_str());
  return -1;
}
