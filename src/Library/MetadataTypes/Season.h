#pragma once
// Operations on seasons of TV shows (metadata type 3). A season is a plain
// MetadataItem whose parent is its show and whose index is its number; the
// finders load it as such, so this class holds static operations only.

#include "Library/MetadataItem/MetadataItem.h"

class Season
{
public:
  Season() = delete;

  // The show's child with that index, or a new season (empty title,
  // provisional guid). Looks once without the write lock and again under it
  // before creating, so two threads never create the same season twice.
  static MetadataItemPtr FindOrCreate(const Database& db, const MetadataItemPtr& show, int index);
  // Picks the season's poster and art from its document (file + ".xml" in
  // its show's bundle: "seasons/<index>") and saves it. Throws for a
  // missing or broken document, before anything changes.
  static void Load(const Database& db, const MetadataItemPtr& season, const std::string& file);
};
