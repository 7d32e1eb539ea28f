#pragma once
// A video of a photo section (metadata type 12). It is filed like a photo,
// in the album of its folder, so it is a kind of photo and saves as one.
// Made empty by MetadataItem::Create (section -1, type -1); it becomes a clip
// when it takes the scanner's hints.

#include <map>
#include <string>

#include "Library/MetadataTypes/Photo.h"

class Clip : public Photo
{
public:
  Clip();
  ~Clip() override;

  void syncWithHints(const std::map<std::string, std::string>& hints) override;
};
