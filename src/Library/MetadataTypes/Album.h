#pragma once
// Operations on music albums (metadata type 9). An album is a plain
// MetadataItem whose parent is its artist; the finders load it as such, so
// this class holds static operations only.
//
// Albums are told apart by a key made from their name (CleanupAlbumName), so
// that punctuation, case and a short bracketed suffix ("[Disc 2]") do not
// split one album in two; two albums of one name are kept apart when a track
// from another folder repeats a disc and track number the album already has.

#include <string>

#include "Library/MetadataItem/MetadataItem.h"

class Album
{
public:
  Album() = delete;

  // The artist's album whose key is the name's and which the track may join
  // (ShouldMerge), else a new album with the name, year and cover given.
  // A provisional album takes albumGUID when one is given. Never empty.
  static MetadataItemPtr FindOrCreate(const Database& db, const MetadataItemPtr& artist, const std::string& name,
                                      int disc, int index, int directoryID, const std::string& albumGUID,
                                      const std::string& albumThumbURL, int albumYear);
  // The id of the album, of those that the tracks with a file in the folder
  // are filed under, whose key is the name's: the first such track's (in the
  // order their files were filed), whatever the album's artist. -1 when none.
  static int FindInFolder(const Database& db, int directoryID, const std::string& name);
  // Whether a track with these numbers, found in that folder, may join the
  // album: always when a number is unknown (-1) or a track of the album has a
  // file in the folder; otherwise only when the album lacks that disc and
  // track number.
  static bool ShouldMerge(const Database& db, int albumID, int directoryID, int disc, int index);
  // The comparison key of an album name.
  static std::string CleanupAlbumName(const std::string& name);
  // Moves src's tracks under dst and destroys src; dst's id. An album merged
  // into itself is left alone.
  static int Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src);
  // Reads the album's bundle ("Info.xml" in the combined folder file) into
  // the album (LoadAlbumData) and each stored track (Track::Load), matched
  // to the document's track entries by guid or, failing that, by track
  // number; tracks matched by number get the album's guid with their number.
  // Saves every track and the album; true when the album changed.
  static bool Load(const Database& db, MetadataItem* item, const std::string& file);
  // The album's own fields, images and tags from the parsed document.
  static bool LoadAlbumData(const Database& db, XmlDocument& doc, const std::shared_ptr<XmlNode>& root,
                            MetadataItem* item, const std::string& path);
};
