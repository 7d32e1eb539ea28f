#pragma once
// A TV episode (metadata type 4), below its season and show.
// Made empty by MetadataItem::Create (section -1, type -1); its type is set
// when it takes the scanner's hints.

#include <map>
#include <string>

#include "Library/MetadataItem.h"

class Episode : public MetadataItem
{
public:
  Episode();
  ~Episode() override;

  void syncWithHints(const std::map<std::string, std::string>& hints) override;

  // From the scanner's hints: the show title and the season and episode numbers.
  std::string show;
  int season = -1;
  int episode = -1;
};
