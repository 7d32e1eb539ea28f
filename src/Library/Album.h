#pragma once
// A music album (metadata type 9), below its artist.
// The finders load such items as plain MetadataItem objects; this class
// serves the code that makes and reorganises them.

#include "Library/MetadataItem.h"

class Album : public MetadataItem
{
public:
  Album();
  ~Album() override;
};
