#pragma once
// A video clip of a photo library (metadata type 12); it sits where photos do,
// so it is a kind of photo.
// Made empty by MetadataItem::Create (section -1, type -1); its type is set
// when it takes the scanner's hints.

#include <map>

#include "Library/Photo.h"

class Clip : public Photo
{
public:
  Clip();
  ~Clip() override;

  void syncWithHints(const std::map<std::string, std::string>& hints) override;
};
