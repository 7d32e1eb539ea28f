#pragma once
// A TV show (metadata type 2): the top of its seasons and episodes.
// The finders load such items as plain MetadataItem objects; this class
// serves the code that makes and reorganises them.

#include "Library/MetadataItem.h"

class Show : public MetadataItem
{
public:
  Show();
  ~Show() override;
};
