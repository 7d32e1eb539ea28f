#pragma once
// The folders and files one walk has met through links, by device and inode,
// so that links are followed without ever filing anything twice: a link to
// an ancestor ("parent -> ..", "self -> .") would otherwise repeat the tree
// forever, and a second path to a folder or a file would file its media
// twice.
//
// Folders reached without a link come first: a link to a folder is only
// followed once the rest of the walk is done, so the real path of a folder
// always wins, whatever the order of the listing. The ancestors of the walk's
// first folder count as entered from the start: a link up and out of the
// location is a loop too.
//
// Files: a file reached through a link (a link to a file, or any file of a
// folder entered through a link) is the same file as the one its real path
// names, and is handed to the scanner once. A link to a file that the walk
// files under the file's own path (FiledPaths: it lies in a folder the walk
// enters, and the scanner keeps it) is never filed, whichever the walk meets
// first, so that every scan files the same paths. Any other file reached
// through a link (outside the location, or in it where the walk files
// nothing: a hidden or ignored folder, a file the scanner leaves out) is
// filed through the first such path the walk meets. (A folder entered
// through a link is one the walk did not enter by its real path, so its
// files are not held to the location's paths.) A link that leads nowhere is
// let through, as a link to an offline disk must not make its media look
// gone. Files reached without a link are not looked at: that costs no
// system call, and a hard link is a name of its own.
//
// One walk, one thread; no locks.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

class WalkedFolders
{
public:
  // Enters the walk's first folder and marks its ancestors; locationRoot is
  // the root of the location the walk belongs to (the same folder, or one
  // above it for a walk of a folder of the location).
  void begin(const std::string& firstFolder, const std::string& locationRoot);

  // Whether a subfolder met by its name in a listing may be walked, given its
  // state (links followed; null when it could not be read): true the first
  // time its device and inode are seen. A folder whose state cannot be read
  // is let through, so that the walk reports the error where it reads it.
  // throughLink: the folder listing it was entered through a link, and so is
  // this one.
  bool enter(const struct stat* state, bool throughLink);
  // The same for a subfolder that is a link, by its path.
  bool enterThroughLink(const std::string& folder);
  // Whether the folder (its state) was entered through a link, or below one.
  bool enteredThroughLink(const struct stat& folder) const;

  // Whether a file reached through a link may be handed to the scanner;
  // isLink: the file's own entry is the link. filedUnderItsOwnPath answers,
  // for a link's target in the location (its real path), whether the walk
  // files it by that path; it is asked only for such targets.
  bool enterFileThroughLink(const std::string& file, bool isLink,
                            const std::function<bool(const std::string&)>& filedUnderItsOwnPath);
  // The location's root with every link resolved, ending in "/"; empty when
  // it could not be resolved.
  const std::string& locationRoot() const { return m_locationRoot; }

private:
  typedef std::pair<dev_t, ino_t> Identity;
  static bool Identify(const std::string& folder, Identity& identity);

  std::set<Identity> m_entered;
  std::set<Identity> m_throughLinks;
  std::set<Identity> m_files;
  // The location's root with every link resolved, ending in "/".
  std::string m_locationRoot;
};
