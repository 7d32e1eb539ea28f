#pragma once
// Operations on TV shows (metadata type 2), the top of their seasons and
// episodes. A show is a plain MetadataItem with no parent; the finders load it
// as such, and a scan creates it when it saves the show's first episode
// (Episode::save), so this class holds static operations only.

#include <map>
#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"

class Show
{
public:
  Show() = delete;

  // Moves src's seasons and episodes under dst: each season joins dst's
  // season of its index (created when missing), each episode that dst
  // already has is merged into dst's copy, the others are re-parented; src's
  // seasons are destroyed, and src with its last one. dst's id.
  static int Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src);

  // Divides a show (or an artist) into one new item per top-level folder of
  // its files, each with copies of exactly the children and grandchildren
  // whose files lie below that folder. Appends the folders (joined to their
  // location root with fullPaths) to paths in ascending order and returns
  // their number; counts only, unless perform. All or nothing.
  static int Split(const Database& db, const MetadataItemPtr& item, std::vector<std::string>& paths, bool perform,
                   bool fullPaths);
  // Makes sure map holds a new copy (under parentID) of the child id: false,
  // with a warning, when the child cannot be loaded. noun names it in logs.
  static bool FindOrCreateChild(const Database& db, const std::string& noun, std::map<int, MetadataItemPtr>& map,
                                int parentID, int id);

  // Whether two spellings of a show's name name the same show: equal but for
  // letter case, punctuation, blanks and a leading article; one inside the
  // other ("The Office" and "Office US", or a name whose first letters a bad
  // cut took); or a slip of at most one letter in five ("Lsot" and "Lost").
  // The scanner modules compare names the same way.
  static bool NamesAgree(const std::string& a, const std::string& b);
};
