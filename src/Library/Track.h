#pragma once
// A music track (metadata type 10), below its album and artist.
// Made empty by MetadataItem::Create (section -1, type -1); its type is set
// when it takes the scanner's hints.

#include <map>
#include <string>

#include "Library/MetadataItem.h"

class Track : public MetadataItem
{
public:
  Track();
  ~Track() override;

  void syncWithHints(const std::map<std::string, std::string>& hints) override;

  // From the scanner's hints: where the track belongs.
  std::string artist;
  std::string album;
  std::string albumGUID;
  std::string artistGUID;
  std::string albumThumbURL;
  std::string artistThumbURL;
  int albumYear = -1;
  int discNumber = 1;
};
