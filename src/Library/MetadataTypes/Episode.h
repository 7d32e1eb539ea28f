#pragma once
// A TV episode (metadata type 4), below its season (3) and show (2).
//
// The scanner only ever recognises episodes: the first save of a new episode
// finds or creates its show (by the folder other episodes of it lie in, else
// by name) and its season, and joins an episode already stored at the same
// place of that season, so a second file of an episode becomes a second
// media item of one row. The show, season and episode numbers the scanner
// gave live only in memory and steer that first save.
//
// Made empty by MetadataItem::Create (section -1, type -1); it becomes an
// episode when it takes the scanner's hints.

#include <map>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"

class Episode : public MetadataItem
{
public:
  Episode();
  ~Episode() override;

  // The common hints, then type 4 and "show", "season" and "episode"; an
  // absent or non-integer number keeps the current one (the episode number
  // the current index), and the index becomes the episode number.
  void syncWithHints(const std::map<std::string, std::string>& hints) override;
  // Without a parent: show, season and a stored episode of the same place
  // first, all in one transaction with the row's own write.
  void save(const Database& db) override;
  // Reads the episode's document (file: its season's "episodes" folder in
  // the show's bundle; the name is getIndexString() + ".xml") into item,
  // gives it episodeGUID, picks its thumbnail and saves it. The guid moves
  // with the item's settings and views in the transaction of that save.
  // True when anything changed. A missing document is a warning; an
  // unparsable one throws, and nothing is saved.
  static bool Load(const Database& db, const std::string& episodeGUID, MetadataItem& item, const std::string& file);

  std::string show;
  int season = -1;
  int episode = -1;

private:
  MetadataItemPtr findOrCreateShow(const Database& db);
};
