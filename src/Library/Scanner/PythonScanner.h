#pragma once
// The scanner of every section whose scanner is a Python module: each folder
// the walk visits goes to the module's Scan function, and the media objects
// it fills in become media items handed to the library's assimilation.
//
// The module contract, seen from a module: Scan(path, files, mediaList,
// subdirs[, language][, root][, respect_tags]) with path relative to the
// location's root ("" for the root), files and subdirs as full paths, and an
// empty mediaList to append to. The optional arguments come only when Scan
// declares them, in that order. Each media object has a `type` ("Movie",
// "Episode", "Track", ...), `parts` (full paths) and, as hints, every other
// public attribute holding text or an integer (True and False as "1"/"0").
// The media list is read back after a scan call, the subfolder list after
// every successful call, and the file list after a filter call. Paths cross
// in the file-system encoding, so names that are not UTF-8 survive.
//
// A module that raises fails the folder: "Error in Python: <what>:" and the
// traceback go to the log and to standard output, scanDirectory returns -1
// and filterDirectory false, and nothing of the call is read back.
//
// Threads: each call takes the interpreter lock for its span; no Python
// object outlives a call. The scan calls it from one thread.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Library/Scanner/Scanner.h"

struct _object;
class MediaItem;
class PythonRef;

class PythonScanner : public Scanner
{
public:
  PythonScanner(const std::string& scanner, const std::string& language);

  // Whether the module imports and defines "Virtual", whatever its value.
  bool isVirtual() override;
  // The number of media objects the module returned (rejected ones
  // included), or -1 when the module could not be run for this folder.
  int scanDirectory(const Database& db, const LibrarySectionPtr& section, const SectionLocationPtr& location,
                    const std::string& relativeDir, const std::vector<std::string>& files,
                    std::map<int, bool>* mediaItems, std::vector<boost::filesystem::path>& subdirs,
                    std::vector<int>* newIDs) override;
  // Runs the section's filter module over copies of the lists; false (lists
  // untouched) when there is none or it fails.
  bool filterDirectory(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                       const std::string& relativeDir, std::vector<std::string>& files,
                       std::vector<boost::filesystem::path>& subdirs) override;

  // One media object of a module as a new media item with its parts and
  // hints, or an empty pointer when the object has no readable `type`.
  // Throws std::runtime_error "Couldn't convert Python string." for a part
  // that is not text, and what ApplyHintsToMediaItem throws. Call it with the
  // interpreter lock held.
  static std::shared_ptr<MediaItem> BuildFromPython(const Database& db, int librarySectionID, int sectionLocationID,
                                                    const std::string& relDir, _object* mediaObject,
                                                    std::map<std::string, std::string>& hintDict,
                                                    int& metadataType);

  // The module that filters a section's folders: "VideoFiles" for movies and
  // TV, "AudioFiles" for music, "PhotoFiles" for photos, the scanner itself
  // for the scanners with disc image support; empty for any other section.
  static std::string FilterModuleName(const LibrarySection& section);
  // The three filter modules of the section types.
  static const std::vector<std::string>& FilterModuleNames();

private:
  // The argument tuple of one Scan call and the lists inside it, released
  // after the caller has read them back.
  struct Call;

  bool scan(Call& call, const LibrarySectionPtr& section, const SectionLocationPtr& location,
            const std::string& moduleName, const std::string& language);
  // Takes out of mediaItems the stored media of a media object that could
  // not become a media item.
  static void keepStoredMediaOf(const Database& db, _object* mediaObject, const std::vector<std::string>& folderFiles,
                                std::map<int, bool>& mediaItems);
  static bool functionTakesArgument(_object* function, const std::string& name);
  static bool readFunctionTakesArgument(_object* function, const std::string& name);
  static void printPythonException(const std::string& msg);
};
