#pragma once
// The scanners that run inside the program rather than as a scanner module.
// NativeScanner filters a folder (extensions, readable regular files, hidden
// names, ".zarnignore" rules, folders never scanned) and makes one media item
// per kept file; a subclass says which extensions it takes and what each file
// is (NativePhotoScanner: photos and video clips).
//
// The filter never blocks and never opens what is not a regular file: it
// tests the extension and the name first, then the file's type, and opens a
// regular file without waiting (a FIFO or a device is left alone). A file
// that is gone is simply out; a file that cannot be examined for any other
// reason (permission, I/O, a stale mount) fails the folder, so the scan is
// incomplete and nothing stored for that folder is removed.
//
// Runs on the scanning thread; the extension and folder tables are read-only
// once built. Nothing is kept between folders but the folders told as never
// scanned, each told once a scan.

#include <map>
#include <string>
#include <vector>

#include "Library/Scanner/LeftOutTeller.h"
#include "Library/Scanner/Scanner.h"

class NativeScanner : public Scanner
{
public:
  NativeScanner(const std::string& scanner, const std::string& language);

  bool isVirtual() override;
  // The number of kept files, or -1 when a file could not be examined (the
  // kept files are taken in all the same, and subdirs is filtered).
  int scanDirectory(const Database& db, const LibrarySectionPtr& section, const SectionLocationPtr& location,
                    const std::string& relativeDir, const std::vector<std::string>& inFiles,
                    std::map<int, bool>* mediaItems, std::vector<boost::filesystem::path>& subdirs,
                    std::vector<int>* addedItems, WalkFiling& filing) override;
  // False when a file could not be examined.
  bool filterDirectory(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                       const std::string& relativeDir, std::vector<std::string>& files,
                       std::vector<boost::filesystem::path>& subdirs) override;
  // The folders never scanned that this scan passed by.
  bool leftOutAsMedia(const std::string& path) const override;

  // ext is lower case, without the dot.
  virtual bool isValidExtension(const std::string& ext) = 0;
  // The metadata type of the file's media item; fills the hints.
  virtual int computeHints(const std::string& file, std::map<std::string, std::string>& hints) = 0;

  // Keeps, in order, the files and subfolders that pass. False when a file
  // could not be examined (it is left out, the others are kept).
  bool filter(const LibrarySectionPtr& section, const SectionLocationPtr& location, const std::string& relativePath,
              std::vector<std::string>& files, std::vector<boost::filesystem::path>& subdirs);

  static bool IsValidVideoExtension(const std::string& ext);
  static bool IsValidPhotoExtension(const std::string& ext);

private:
  LeftOutTeller m_leftOut;
};
