#pragma once
// The library's metadata types: the numbers stored in metadata_items.metadata_type
// and library_sections.section_type, and sent to the server. They never change.
// Code that needs a type number includes this header and names the type; it never
// spells the number itself.

// The metadata types that have a name of their own; 42 (a playlist kind) has none.
enum MetadataType
{
  METADATA_MOVIE = 1,
  METADATA_SHOW = 2,
  METADATA_SEASON = 3,
  METADATA_EPISODE = 4,
  METADATA_TRAILER = 5,
  METADATA_ARTIST = 8,
  METADATA_ALBUM = 9,
  METADATA_TRACK = 10,
  METADATA_CLIP = 12,
  METADATA_PHOTO = 13,
  METADATA_PHOTO_ALBUM = 14,
  METADATA_PLAYLIST = 15,
  METADATA_DIRECTORY = 16,
  METADATA_PODCAST = 17,
  METADATA_COMMON = 50
};

#include <initializer_list>
#include <string>

// The numbers of types as SQL text, joined by separator: "1,2,8", or with
// ", " "1, 4, 10".
std::string MetadataTypeList(std::initializer_list<MetadataType> types, const char* separator = ",");

// The type of a class name ("Movie", "PhotoAlbum", ...), compared without
// regard to ASCII case; -1 (logged at ERROR) for a name that is none.
int ParseMetadataType(const std::string& name);
