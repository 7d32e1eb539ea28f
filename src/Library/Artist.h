#pragma once
// A music artist (metadata type 8): the top of its albums and tracks.
// The finders load such items as plain MetadataItem objects; this class
// serves the code that makes and reorganises them.

#include "Library/MetadataItem.h"

class Artist : public MetadataItem
{
public:
  Artist();
  ~Artist() override;
};
