#pragma once
// A season of a TV show (metadata type 3).
// The finders load such items as plain MetadataItem objects; this class
// serves the code that makes and reorganises them.

#include "Library/MetadataItem.h"

class Season : public MetadataItem
{
public:
  Season();
  ~Season() override;
};
