#pragma once
// A movie (metadata type 1): a leaf item without parents, the simplest type.
// Made empty by MetadataItem::Create (section -1, type -1); it becomes a
// movie when it takes the scanner's hints, and its save is the record's own.

#include <map>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"

class Movie : public MetadataItem
{
public:
  Movie();
  ~Movie() override;

  // The common hints, then type 1 and the sort form of the new title, which
  // replaces whatever sort title the item had; marks the object as a local,
  // provisional item (in memory only).
  void syncWithHints(const std::map<std::string, std::string>& hints) override;
  void save(const Database& db) override;

  // Gives every media item of the movie but the first found on disk a new
  // movie of its own (a copy of this one with its tags), and each generated
  // version the movie of its source. Counts only, unless perform. The number
  // of media items the movie held; the moves are all or nothing.
  static int Split(const Database& db, const MetadataItemPtr& item, bool perform);
  // Reads the movie's bundle ("Info.xml" in the combined folder file) into
  // item: fields, poster and art, people, genres, countries, collections,
  // reviews and chapters, and its media items' bundle data. Saves nothing
  // (tags excepted, which setTags writes); true when anything changed.
  // Throws for a missing, oversized or unparsable document before any change.
  static bool Load(const Database& db, MetadataItem& item, const std::string& file);
};
