#pragma once
// The folders one walk has entered, by device and inode, so that links to
// folders are followed without ever walking a folder twice: a link to an
// ancestor ("parent -> ..", "self -> .") would otherwise repeat the tree
// forever, and a second path to a folder would file its media twice.
//
// Folders reached without a link come first: a link is only followed once
// the rest of the walk is done, so the real path of a folder always wins,
// whatever the order of the listing. The ancestors of the walk's first
// folder count as entered from the start: a link up and out of the location
// is a loop too.
//
// One walk, one thread; no locks.

#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

class WalkedFolders
{
public:
  // Enters the walk's first folder and marks its ancestors.
  void begin(const std::string& firstFolder);

  // Whether the folder (a link to one included) may be walked: true the first
  // time its device and inode are seen. A folder whose state cannot be read
  // is let through, so that the walk reports the error where it reads it.
  bool enter(const std::string& folder);
  // The same with the folder's state already read (links followed); null
  // when it could not be read.
  bool enter(const struct stat* state);

private:
  typedef std::pair<dev_t, ino_t> Identity;
  static bool Identify(const std::string& folder, Identity& identity);

  std::set<Identity> m_entered;
};
