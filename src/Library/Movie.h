#pragma once
// A movie (metadata type 1): a leaf item without parents.
// Made empty by MetadataItem::Create (section -1, type -1); its type is set
// when it takes the scanner's hints.

#include <map>

#include "Library/MetadataItem.h"

class Movie : public MetadataItem
{
public:
  Movie();
  ~Movie() override;

  void syncWithHints(const std::map<std::string, std::string>& hints) override;
};
