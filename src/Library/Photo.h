#pragma once
// A photo (metadata type 13), below its photo album when it has one.
// Made empty by MetadataItem::Create (section -1, type -1); its type is set
// when it takes the scanner's hints.

#include <map>

#include "Library/MetadataItem.h"

class Photo : public MetadataItem
{
public:
  Photo();
  ~Photo() override;

  void syncWithHints(const std::map<std::string, std::string>& hints) override;
};
