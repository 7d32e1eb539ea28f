#pragma once
// A photo (metadata type 13) of a photo section, filed in the photo album of
// its folder. Its first save finds or creates one album per folder between
// the section location's root folder and its own (PhotoAlbum), and takes the
// deepest as its parent; a photo in a root folder itself has none.
//
// Made empty by MetadataItem::Create (section -1, type -1); it becomes a photo
// when it takes the scanner's hints.

#include <map>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"

class Photo : public MetadataItem
{
public:
  Photo();
  ~Photo() override;

  // The common hints, then the type, and the in-memory marks of a local,
  // provisional item.
  void syncWithHints(const std::map<std::string, std::string>& hints) override;
  // Without a parent: the album chain of its folder first, in one transaction
  // with the row's own write.
  void save(const Database& db) override;

  // One photo of the section tagged with the tag (a tagging index of 1000 or
  // more; 1000 to 6000 preferred, then 6000 to 8000), chosen at random among
  // equals; condition is trusted SQL or empty.
  static MetadataItemPtr GetSimilarPhotoByTagID(const Database& db, int sectionID, int tagID,
                                                const std::string& condition);
};
