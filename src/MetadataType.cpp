#include "MetadataType.h"

#include <utility>

#include "Log.h"

namespace
{
bool EqualsNoAsciiCase(const std::string& a, const char* b)
{
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
  {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return i == a.size() && !b[i];
}
} // namespace

int ParseMetadataType(const std::string& name)
{
  static const std::pair<const char*, int> kClassNames[] = {
    {"Movie", METADATA_MOVIE}, {"Episode", METADATA_EPISODE},        {"Track", METADATA_TRACK},
    {"Photo", METADATA_PHOTO}, {"Season", METADATA_SEASON},          {"Show", METADATA_SHOW},
    {"Album", METADATA_ALBUM}, {"PhotoAlbum", METADATA_PHOTO_ALBUM}, {"Artist", METADATA_ARTIST},
    {"Clip", METADATA_CLIP},   {"Playlist", METADATA_PLAYLIST}};
  for (const auto& entry : kClassNames)
    if (EqualsNoAsciiCase(name, entry.first))
      return entry.second;
  Log::Out(LOG_LEVEL_ERROR, "Unknown metadata type: %s", name.c_str());
  return -1;
}
