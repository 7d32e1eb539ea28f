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
};
