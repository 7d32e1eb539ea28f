#pragma once
// A scanner turns what one folder holds into media items and hands each to
// the media model. The folder walk (ScannerOperation) makes one call of
// scanDirectory per visited folder, and calls filterDirectory when it tests
// whether a folder is unchanged since the last scan. Backends: the native
// photo scanner (NativeScanner, NativePhotoScanner) and the bridge to the
// Python scanner modules (PythonScanner).
//
// Threads: everything runs on the scan thread except cancelScan, which any
// thread may call (the flag is atomic and is never cleared, so a cancelled
// scanner stays cancelled; the next scan makes a new one), and what a
// scanner prepares ahead for an offered folder, on a thread of its own.
//
// Contract of the operations, which the folder walk relies on:
// - isVirtual: a virtual scanner gets every folder of its own choosing with no
//   files or subfolders listed from disk, and its folders are never skipped.
// - scanDirectory: files are the folder's non-folder entries (full paths,
//   sorted by bytes), empty when the walk found the folder unchanged. The
//   scanner hands each media item it makes to the walk's filing (WalkFiling:
//   the assimilation), erases the id of every
//   stored item it gets back from mediaItems, appends the ids of created
//   metadata items to newIDs (which may be null) and leaves in subdirs exactly
//   the subfolders to visit. It returns the count it kept (0 or more), or -1
//   when the folder could not be scanned; subdirs may then be left as given.
// - filterDirectory: removes from copies of the lists what the scanner would
//   ignore. The files it keeps must be exactly those scanDirectory would turn
//   into media, since the walk compares them with the folder's stored parts.
//   It changes nothing else; false means it could not filter.
// - leftOutAsMedia: whether this scan's filter or scan left the file out
//   though it is named like media (an extra beside its movie, a sample), or
//   passed the folder by as never scanned (a recycle bin). Such a file is
//   still there: what the library holds of it stays, and it does not keep
//   its folder from being skipped; what it holds of such a folder's files
//   stays while each file is there. A file left out for any other reason
//   (an ignore rule, a hidden name) counts as gone.
// - offerFolderAhead: the folder the walk will most likely visit next, a new
//   one, named while the walk still works on another, with what the walk
//   would do to list it and to go on below it. A scanner may prepare the
//   scans of that folder, and of the new folders it leads into, meanwhile on
//   a thread of its own, provided what scanDirectory then does and logs for
//   each folder is what it would have done without the offer. An offer
//   commits nothing: the walk may go elsewhere.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class Database;
class LibrarySection;
class SectionLocation;
class MediaItem;
class WalkFiling;
using LibrarySectionPtr = std::shared_ptr<LibrarySection>;
using SectionLocationPtr = std::shared_ptr<SectionLocation>;
using MediaItemPtr = std::shared_ptr<MediaItem>;

class Scanner;
using ScannerPtr = std::shared_ptr<Scanner>;

class Scanner
{
public:
  // "Zarn Photo Scanner" is the native photo scanner; every other name is a
  // Python scanner module, whether or not one of that name exists.
  static ScannerPtr Create(const std::string& scanner, const std::string& language);
  Scanner(const std::string& scanner, const std::string& language);
  virtual ~Scanner() = default;
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  virtual bool isVirtual() = 0;
  virtual int scanDirectory(const Database& db, const LibrarySectionPtr& section, const SectionLocationPtr& location,
                            const std::string& relativeDir, const std::vector<std::string>& files,
                            std::map<int, bool>* mediaItems, std::vector<boost::filesystem::path>& subdirs,
                            std::vector<int>* newIDs, WalkFiling& filing) = 0;
  virtual bool filterDirectory(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                               const std::string& relativeDir, std::vector<std::string>& files,
                               std::vector<boost::filesystem::path>& subdirs) = 0;
  virtual bool leftOutAsMedia(const std::string& file) const;

  // What a scanner needs to scan folders ahead of the walk: how the walk
  // lists a folder and which subfolder it enters first. Safe on any thread;
  // logs nothing.
  class WalkAhead
  {
  public:
    virtual ~WalkAhead() = default;
    // The folder's files (full paths, sorted by bytes) and subfolders as the
    // walk's own listing gives them; false when it cannot be listed.
    virtual bool list(const boost::filesystem::path& folder, std::vector<std::string>& files,
                      std::vector<boost::filesystem::path>& subdirs) const = 0;
    // The folder's path below the location's root, as scanDirectory gets it.
    virtual std::string relativeDir(const boost::filesystem::path& folder) const = 0;
    // Of the subfolders a scan of a new folder leaves, the one the walk
    // enters first; empty when there is none.
    virtual boost::filesystem::path firstSubfolder(const std::vector<boost::filesystem::path>& subdirs) const = 0;
  };
  virtual void offerFolderAhead(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                                const boost::filesystem::path& folder, std::shared_ptr<const WalkAhead> walk);

  void cancelScan();
  bool isCancelled() const;

  // The stored hint text of a media item: key=value pairs in key order, values
  // percent-encoded, joined by "&"; "type", "display_offset" and
  // "named_by_folders" are left out.
  static std::string HintsToQueryString(const std::map<std::string, std::string>& hints);
  // Sets the item's hints from the dictionary and its display offset from
  // "display_offset"; an offset that is not a 32-bit integer throws
  // std::invalid_argument.
  static void ApplyHintsToMediaItem(const MediaItemPtr& mediaItem, const std::map<std::string, std::string>& hintDict);

  // The section's scanner name (for the Python bridge, the module's name).
  std::string scanner;
  // The section's language code.
  std::string language;

protected:
  std::atomic<bool> m_isCancelled;
};
