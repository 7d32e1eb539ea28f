#pragma once
// Operations on music artists (metadata type 8), the top of their albums and
// tracks. An artist is a plain MetadataItem with no parent whose title is the
// artist's name; the finders load it as such, and a scan creates it when it
// saves the artist's first track (Track::save), so this class holds static
// operations only.

#include "Library/MetadataItem/MetadataItem.h"

class Artist
{
public:
  Artist() = delete;

  // Moves src's albums under dst as they are (two albums of one name may
  // then stand side by side) and destroys src. dst's id.
  static int Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src);
  // Reads the artist's bundle ("Info.xml" in the combined folder file):
  // fields, poster, art and theme, genres, collections, countries, similar
  // artists and concerts. Saves nothing; true when anything changed.
  static bool Load(const Database& db, MetadataItem* item, const std::string& file);
};
