#pragma once
// A photo album (metadata type 14): a folder of photos and further albums.
// The finders load such items as plain MetadataItem objects; this class
// serves the code that makes and reorganises them.

#include "Library/MetadataItem.h"

class PhotoAlbum : public MetadataItem
{
public:
  PhotoAlbum();
  ~PhotoAlbum() override;
};
