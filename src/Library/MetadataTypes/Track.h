#pragma once
// A music track (metadata type 10), below its album (9) and artist (8).
//
// What the scanner's hints say about the track's artist and album lives in
// the fields below only between syncWithHints and the first save, which finds
// or creates the artist by name (or sort name) and the album under it by its
// cleaned-up name, and files the track under that album. A track that only
// its folders name joins its folder's album of that name first, whoever its
// artist is: a library filed by an earlier build, which took a lone folder
// for the artist too, keeps one album when a track is added to it. What is
// stored of a track is its row: track number in index, disc number in
// absoluteIndex, the track's own artist (when an album artist files it) in
// originalTitle.
//
// Made empty by MetadataItem::Create (section -1, type -1); it becomes a track
// when it takes the scanner's hints.

#include <map>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"

class Track : public MetadataItem
{
public:
  Track();
  ~Track() override;

  void syncWithHints(const std::map<std::string, std::string>& hints) override;
  // Without a parent: artist and album first, in one transaction with the
  // row's own write. A track with a parent touches no artist or album.
  void save(const Database& db) override;
  // Reads one track entry of its album's bundle document into track: name,
  // rating count, sort title, moods, and its media items' bundle data
  // (folder: where the entry's own files lie). Saves nothing; true when the
  // fields or moods changed.
  static bool Load(const Database& db, XmlDocument& doc, const MetadataItemPtr& track,
                   const std::shared_ptr<XmlNode>& entry, const std::string& folder);

  std::string artist;
  std::string album;
  std::string albumGUID;
  std::string artistGUID;
  std::string albumThumbURL;
  std::string artistThumbURL;
  int albumYear = -1;
  int discNumber = 1;
  // Only the track's folders named its artist and album (the hint
  // "named_by_folders"): the save files it under the album that the tracks
  // stored from its folder are filed under, when that album has the name.
  bool namedByFolders = false;

private:
  MetadataItemPtr findOrCreateArtist(const Database& db);
};
