#pragma once
// The folder walk of one section location for a section scan. It keeps one
// `directories` row per folder, lets a folder whose stored media still match
// its files go without handing them to the scanner (its subfolders are still
// visited), hands every other folder to the section's scanner, takes what it
// sees out of the scan's maps of unseen media items and folders, and notes
// each folder's modification time.
//
// Completeness is what protects media: the section scan removes what was not
// seen only after a complete scan. A folder that is gone ("no such file or
// folder") counts as done, so what it held is removed; any other file-system
// error (permission, I/O, a stale mount) makes the walk incomplete, so
// nothing below that folder can be taken for gone. A location whose root is
// missing or empty is offline: it is marked unavailable and its media kept.
//
// Runs on the scanning thread with its Database; between folders it gives
// the session back to the pool for a moment, so refresh tasks get one. The
// stack is explicit: deep trees do not deepen the call stack.
//
// Links to folders are followed, but no folder is walked twice in one walk
// and no file is handed to the scanner twice through links (WalkedFolders):
// a link loop ends, and a second path to a folder or a file files nothing a
// second time. Only regular files are handed to the scanner; a FIFO, socket
// or device is logged and left alone.
//
// What the walk asks for ahead of its work (stamps, hashes, the next folder
// scanned ahead) is its WalkLookahead's business, not the steps'. What the
// scanner makes of each folder is filed through the walk's WalkFiling, which
// the section scan hands it.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Library/Scanner/FiledPaths.h"
#include "Library/Scanner/Scanner.h"
#include "Library/Scanner/StoredFolders.h"
#include "Library/Scanner/WalkLookahead.h"
#include "Library/Scanner/WalkedFolders.h"

class Database;
class FolderHandle;
class Dir;
class LibrarySection;
class SectionLocation;
class WalkFiling;

class ScannerOperation
{
public:
  // A folder still to visit, with the row of its parent folder (none for the
  // walk's first folder).
  typedef WalkLookahead::FolderStack DirectoryStack;
  // Per relative path: (directory id, newest modification time seen, seconds since the epoch).
  typedef std::map<std::string, std::pair<int, int64_t>> DirectoryTimes;

  // What the scanner finds goes to filing, which outlives the walk.
  ScannerOperation(const std::shared_ptr<LibrarySection>& section, const std::shared_ptr<SectionLocation>& location,
                   const std::shared_ptr<Scanner>& scanner, bool refreshing, WalkFiling& filing);
  ScannerOperation(const ScannerOperation&) = delete;
  ScannerOperation& operator=(const ScannerOperation&) = delete;

  // Walks the location from theRootPath (a folder scan) or from its root.
  // True when no folder failed and the walk was not cancelled, and when the
  // location is offline. The location is saved available when walked and
  // unavailable when offline; marking it scanned is the section scan's, which
  // alone knows whether the whole scan finished.
  bool scan(const Database& db, std::map<int, bool>* directories, std::map<int, bool>* mediaItems,
            DirectoryTimes& directoryTimes, const std::string& theRootPath);
  // Takes the top folder off the stack and handles it: its directory id, or
  // 0 when the folder failed.
  int scanDirectory(const Database& db, DirectoryStack& stack, std::map<int, bool>* directories,
                    std::map<int, bool>* mediaItems, DirectoryTimes& directoryTimes, bool virtualScanner);
  // Whether every file the scanner keeps matches a stored part of the folder
  // (name, size, time, none marked deleted, as many as stored) and, in a
  // photo section, every item of the folder is filed in its album. On true
  // subdirs becomes the scanner's filtered list.
  // The files' states are read through the folder's handle; emptyFiles gets
  // the kept files that are empty (complete only on true).
  bool canSkipDirectory(const Database& db, int directoryID, const std::string& relativeDir,
                        const std::vector<std::string>& files, std::vector<boost::filesystem::path>& subdirs,
                        FolderHandle& folder, std::vector<std::string>& emptyFiles);
  // How many folders the walk looked up in what it read of the library at
  // its start, rather than in the database.
  std::size_t storedLookups() const { return m_storedLookups; }

  // The path of strDir below rootPath, components joined by "/"; "" for the
  // root. Only the numbers of components count.
  static std::string ComputeRelativeDirectory(const std::string& rootPath, const std::string& strDir);
  // A subfolder and its state, when it could be read.
  struct Subfolder
  {
    boost::filesystem::path path;
    std::optional<struct stat> state;
    time_t modified() const { return state ? state->st_mtime : 0; }
  };
  // Puts subfolders in the order the walk pushes them on its stack: the last
  // is entered first. byName: see visitsByName.
  static void OrderForTheStack(std::vector<Subfolder>& subfolders, bool byName);
  // The entries of an open folder as the walk takes them. With `linked` the
  // listing is the walk's own: the subfolders and files that are links go
  // there too, and it logs what it adds and what it ignores; without, it
  // logs nothing and may run on any thread. Throws fs::filesystem_error.
  static void ListEntries(const boost::filesystem::path& folder, int descriptor, std::vector<std::string>& files,
                          std::vector<boost::filesystem::path>& subdirs, std::set<std::string>* linked);

private:
  // The steps of the walk (scan).
  // Reads the section's folders and parts for a whole location's walk, then
  // asks whether the scanner is virtual; a virtual scanner walks nothing and
  // the rows are let go. Returns whether it is.
  bool readStoredFolders(const Database& db, const std::string& theRootPath);
  // When the walk's root is offline: marks the location unavailable, keeps
  // its media and folders from removal and notes it for the run; true then.
  bool keepIfOffline(const Database& db, const boost::filesystem::path& pathroot, const std::string& root,
                     const std::string& theRootPath, std::map<int, bool>* directories,
                     std::map<int, bool>* mediaItems);
  // The location is reached: saved available, when it was not.
  void markAvailable(const Database& db);
  // Starts the walk's record of the folders and links it meets from root.
  void beginWalk(const std::string& root, bool virtualScanner);
  // The stack with the walk's first folder: the root, or the folder scanned
  // with the row of its parent.
  DirectoryStack firstFolder(const Database& db, const boost::filesystem::path& pathroot,
                             const std::string& theRootPath);
  // Visits every folder on the stack, and those reached through links after
  // them, with the walk's writes gathered and its look-ahead running; true
  // when none failed, none lost its writes and the walk was not cancelled.
  bool walkFolders(const Database& db, DirectoryStack& stack, const std::string& root,
                   std::map<int, bool>* directories, std::map<int, bool>* mediaItems, DirectoryTimes& directoryTimes,
                   bool virtualScanner);
  // Keeps the location's items and folders from removal; how many items.
  std::size_t takeOfflineLocationOutOfMaps(const Database& db, std::map<int, bool>* directories,
                                           std::map<int, bool>* mediaItems);
  // Lists the folder through its open descriptor, or, with -1, opens it by
  // its path.
  void listFolder(const boost::filesystem::path& folder, int descriptor, std::vector<std::string>& files,
                  std::vector<boost::filesystem::path>& subdirs);
  // Leaves out the files reached through a link (folderThroughLink: all of
  // them) that the walk files under another path, and notes those named like
  // media for the run's summary.
  void dropFilesFiledElsewhere(const std::string& relDir, std::vector<std::string>& files, bool folderThroughLink);
  // Reads each subfolder's state once, through the folder's handle, and puts
  // the subfolders in the order of the walk; states[i] is then the state of
  // subdirs[i], empty when it could not be read.
  void orderSubdirectories(std::vector<boost::filesystem::path>& subdirs, FolderHandle& folder,
                           std::vector<std::optional<struct stat>>& states);
  // The steps of one folder's visit (scanDirectory).
  // Its row: from what was read at the walk's start, else found or made
  // (created tells which).
  std::shared_ptr<Dir> folderRow(const Database& db, const std::string& relDir, const std::shared_ptr<Dir>& parent,
                                 bool& created);
  // Notes the folder's modification time when it is the newest seen for it.
  void noteFolderTime(const std::string& relDir, int directoryID, time_t modified, DirectoryTimes& directoryTimes);
  // The folder is unchanged: its media count as seen, and its files are not
  // handed to the scanner.
  void skipUnchangedFolder(const Database& db, int directoryID, const std::string& relDir,
                           std::map<int, bool>* mediaItems, std::vector<std::string>& files);
  // Hands the folder to the scanner: the scanner's result (-1 for a failure).
  int scanFolder(const Database& db, const DirectoryStack& stack, WalkLookahead::Folder& ahead, int directoryID,
                 const std::string& relDir, bool created, const std::vector<std::string>& files,
                 std::vector<boost::filesystem::path>& subdirs, std::map<int, bool>* mediaItems);
  // Of the subfolders listed that the scanner passed by as never scanned
  // (leftOutAsMedia: a recycle bin an earlier build walked into), keeps what
  // the library holds below each while its file is there: the items and
  // their folders are taken out of the maps of what is unseen.
  void keepWhatLeftOutFoldersHold(const Database& db, const std::shared_ptr<Dir>& row, const std::string& relDir,
                                  const std::vector<boost::filesystem::path>& listed,
                                  const std::vector<boost::filesystem::path>& entered,
                                  std::map<int, bool>* directories, std::map<int, bool>* mediaItems);
  // Pushes the subfolders in the walk's order, those reached through a link
  // kept for the end and those walked already left out. throughLink: the
  // folder was entered through a link, and so are its subfolders.
  void pushSubfolders(DirectoryStack& stack, WalkLookahead::Folder& ahead, const std::shared_ptr<Dir>& row,
                      bool created, bool throughLink, std::vector<boost::filesystem::path>& subdirs,
                      FolderHandle& folder);
  // Whether the walk enters subfolders in name order (a first scan, but for
  // music) rather than the most recently modified first.
  bool visitsByName() const;
  // Moves the next folder reached through a link, not walked yet, onto the
  // stack; false when none is left.
  bool takeLinkedFolder(DirectoryStack& stack);

  std::shared_ptr<LibrarySection> m_section;
  std::shared_ptr<SectionLocation> m_location;
  std::shared_ptr<Scanner> m_scanner;
  bool m_refreshing;
  WalkFiling& m_filing;
  // Links to folders wait until the folders reached without one are walked.
  WalkedFolders m_walked;
  // Whether a link's target in the location is filed under its own path.
  FiledPaths m_filedPaths;
  DirectoryStack m_linkedFolders;
  // The subfolders and files of the folder being listed that are links.
  std::set<std::string> m_linkedEntries;
  // The section's folders and parts as stored when a whole location's walk
  // began: an unchanged folder is looked up here, not in the database.
  StoredFolders m_stored;
  // What the walk asks for ahead of its work.
  WalkLookahead m_ahead;
  std::size_t m_storedLookups = 0;
};

// The order of a first scan's subfolders: ASCII letters compared upper-cased,
// other bytes as signed bytes (so bytes from 0x80 sort first), a prefix first.
bool PathComesBeforePathIgnoringCase(const boost::filesystem::path& lhs, const boost::filesystem::path& rhs);
