#pragma once
// A photo album (metadata type 14): one folder of a photo section. Albums
// mirror the folders below each root folder of the section: an album's title
// is its folder's name and its parent the album of the folder above (none
// directly below a root). Albums are told apart by section, parent and exact
// title only, so same-named folders below two roots of a section share one.
//
// An album's thumb and art may name another item's thumbnail ("id://<id>/
// thumb"). After a refresh of a photo section, references to items that are
// gone are cleared and albums without covers draw new ones at random.
//
// The finders load albums as plain MetadataItem objects.

#include <string>

#include "Library/MetadataItem/MetadataItem.h"

class PhotoAlbum : public MetadataItem
{
public:
  PhotoAlbum(int librarySectionID, int parentID, const std::string& name);
  ~PhotoAlbum() override;

  // The album of that name below parentID (-1: directly below a root).
  static MetadataItemPtr Find(const Database& db, int librarySectionID, const std::string& name, int parentID);
  // As Find, creating the album when there is none; looks again under the
  // write lock before creating, so two savers never make the same album.
  static MetadataItemPtr FindOrCreate(const Database& db, int librarySectionID, const std::string& name, int parentID);
  // Clears the cover references of the section's albums whose item is gone.
  static void RepairBrokenCovers(const Database& db, int librarySectionID);
  // Fills an empty thumb and an empty art, each with a photo or clip drawn
  // from below the album, and tells the server when anything was set.
  static void SetRandomCover(const Database& db, const MetadataItemPtr& album);
  // A photo or clip with a thumbnail among the first 25 items reached below
  // the album (the album itself counts), drawn at random; empty when none.
  static MetadataItemPtr FindRandomDescendentPhotoOrVideo(const Database& db, const MetadataItemPtr& album);
  // Whether albumId (-1: none) is the album a photo or clip of the folder is
  // filed in: the folder's path relative to its location's root ("" for the
  // root) names one album per level, each titled as its folder, the top one
  // without a parent. A title the user fixed (locked) stands for its folder's
  // name. Something other than an album on the way leaves the question open:
  // true, nothing is to be put right.
  static bool FilesFolder(const Database& db, int albumId, const std::string& folder);
  // Whether every photo and clip with a part in the folder's row (folder its
  // path) is filed in the folder's album, as FilesFolder tells.
  static bool FilesFolderItems(const Database& db, int directoryId, const std::string& folder);
  // The id of a cover reference ("id://42/thumb" gives 42), -1 when the text
  // holds no "/" after its fifth character. An id part that is no integer
  // throws boost::bad_lexical_cast.
  static int ParseUrlToId(const std::string& url);
};
