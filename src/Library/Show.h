#pragma once
// Operations on TV shows (metadata type 2), the top of their seasons and
// episodes. A show is a plain MetadataItem with no parent; the finders load it
// as such, and a scan creates it when it saves the show's first episode
// (Episode::save), so this class holds static operations only.

#include "Library/MetadataItem.h"

class Show
{
public:
  Show() = delete;
};
