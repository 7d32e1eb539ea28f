#pragma once
// The scanner of every section whose scanner is a Python module: each folder
// the walk visits goes to the module's Scan function, and the media objects
// it fills in become media items handed to the library's assimilation.
//
// The module contract, seen from a module: Scan(path, files, mediaList,
// subdirs[, language][, root][, respect_tags][, section_type][, left_out])
// with path relative to the location's root ("" for the root), files and
// subdirs as full paths, and an empty mediaList to append to. The optional
// arguments come only when Scan declares them, in that order: section_type
// is the section's type as text ("movie", "show", "artist", "photo"), and
// left_out an empty list to which the module appends a (path, reason) pair
// for each file named like media that it leaves out ("extra": beside its
// movie, "extras folder": in a folder of extras, "sample").
// Each media object has a `type` ("Movie", "Episode", "Track", ...), `parts`
// (full paths) and, as hints, every other public attribute holding text or
// an integer (True and False as "1"/"0"). The media list is read back after
// a scan call, the subfolder list and left_out after every successful call,
// and the file list after a filter call. What is left out is logged, path by
// path, and counted by reason for the run's summary (RunProblems), each file
// once per scan; what the library holds of it is kept, as its file is still
// there. Paths cross in the file-system encoding, so names that are not
// UTF-8 survive.
//
// A module that raises fails the folder: "Error in Python: <what>:" and the
// traceback go to the log and to standard output, scanDirectory returns -1
// and filterDirectory false, and nothing of the call is read back.
//
// Threads: the scan calls it from one thread. Each call takes the
// interpreter lock for the module's work and for reading its answer back
// into items, and gives it back before the items are filed. A folder offered
// ahead (offerFolderAhead) is listed and scanned by the module on a thread
// of the scanner's own while the scan thread files the items of the folder
// before it, and so is the first subfolder the walk enters below it, and so
// on a few levels down. At a folder's turn the answer made ahead is taken
// only if it is for the same location and the walk's listing is the one the
// module was given; else the folder is scanned again. Nothing is logged
// ahead, and the module still sees each folder once, in the walk's order,
// unless the walk goes elsewhere than offered. No Python object outlives a
// call but the Scan functions the bridge asks what they declare
// (DeclaredArguments), which it holds until it ends.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Library/Scanner/DeclaredArguments.h"
#include "Library/Scanner/LeftOutTeller.h"
#include "Library/Scanner/Scanner.h"

struct _object;
class MediaItem;
class PythonRef;
class SingleJobThread;

class PythonScanner : public Scanner
{
public:
  PythonScanner(const std::string& scanner, const std::string& language);
  ~PythonScanner() override;

  // Whether the module imports and defines "Virtual", whatever its value.
  bool isVirtual() override;
  // The number of media objects the module returned (rejected ones
  // included), or -1 when the module could not be run for this folder.
  int scanDirectory(const Database& db, const LibrarySectionPtr& section, const SectionLocationPtr& location,
                    const std::string& relativeDir, const std::vector<std::string>& files,
                    std::map<int, bool>* mediaItems, std::vector<boost::filesystem::path>& subdirs,
                    std::vector<int>* newIDs, WalkFiling& filing) override;
  // Runs the section's filter module over copies of the lists; false (lists
  // untouched) when there is none or it fails.
  bool filterDirectory(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                       const std::string& relativeDir, std::vector<std::string>& files,
                       std::vector<boost::filesystem::path>& subdirs) override;
  bool leftOutAsMedia(const std::string& file) const override;

  void offerFolderAhead(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                        const boost::filesystem::path& folder, std::shared_ptr<const WalkAhead> walk) override;

  // One media object of a module as a new media item with its parts and
  // hints, or an empty pointer when the object has no readable `type`;
  // typed tells whether it had one, typeName is its text. Throws
  // std::runtime_error "Couldn't convert Python string." for a part that is
  // not text, and what ApplyHintsToMediaItem throws. Logs nothing. Call it
  // with the interpreter lock held.
  static std::shared_ptr<MediaItem> BuildFromPython(int librarySectionID, int sectionLocationID,
                                                    const std::string& relDir, _object* mediaObject,
                                                    std::map<std::string, std::string>& hintDict, bool& typed,
                                                    std::string& typeName);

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
  // The module a call runs and its optional arguments' values.
  struct Options
  {
    std::string module;
    std::string language;
    std::string root;
    bool respectTags = false;
    std::string sectionType;
  };
  // A file a module left out, and why.
  typedef std::pair<std::string, std::string> LeftOut;
  // One media object of a call, made into an item or not.
  struct Built;
  // What a call gave: its objects as items, the subfolders it left, and the
  // files of its objects' parts.
  struct Scanned;
  // A folder offered ahead, or followed into from one, and what the thread
  // ahead made of it.
  struct FolderAhead;

  bool scan(Call& call, const LibrarySectionPtr& section, const SectionLocationPtr& location,
            const std::string& moduleName, const std::string& language);
  static Options OptionsFor(const LibrarySection& section, const SectionLocation& location,
                            const std::string& moduleName, const std::string& language);
  // Runs the module's Scan; report says whether a failure is logged (and the
  // exception printed) or only cleared. Call it with the interpreter lock.
  bool run(Call& call, const Options& options, bool report);
  // Reads a call's answer back into C++. Logs nothing. Call it with the
  // interpreter lock.
  static Scanned Collect(Call& call, int sectionId, int locationId, const std::string& relativeDir,
                         const std::vector<std::string>& files, bool withPartFiles);

  // Starts the folder offered last on the thread ahead, unless it is the one
  // being scanned (relativeDir) or the thread has the next one already.
  void startAhead(const std::string& relativeDir);
  // The job of the thread ahead: lists the folder and runs the module over
  // it, then over the first subfolder the walk enters below it, and so on.
  void scanAhead(FolderAhead* ahead);
  // What the module answered ahead for this folder from this very listing,
  // if it did; any other answer ahead is dropped. Waits for the thread.
  std::optional<Scanned> takeAhead(int locationId, const std::string& relativeDir,
                                   const std::vector<std::string>& files,
                                   const std::vector<boost::filesystem::path>& subdirs);

  // The files whose stored media a media object that could not become a
  // media item stands for. Call it with the interpreter lock.
  static std::vector<std::string> FilesOfObject(_object* mediaObject, const std::vector<std::string>& folderFiles);
  // Takes out of mediaItems the stored media of those files (files seen on
  // disk that this scan did not file: its objects that could not become
  // items, what the module left out).
  static void keepStoredMediaOf(const Database& db, const std::vector<std::string>& files,
                                std::map<int, bool>& mediaItems);
  static void printPythonException(const std::string& msg);

  // Logs each file left out and notes it for the run's summary, once.
  void tellLeftOut(const std::vector<LeftOut>& leftOut);

  // What the modules' Scan functions declare, read once per function.
  DeclaredArguments m_declared;
  // The files this scan has told it left out.
  LeftOutTeller m_leftOut;
  // Offered, not started yet.
  std::unique_ptr<FolderAhead> m_offered;
  // The folder the thread ahead was given or went on to, the next one the
  // walk should reach; its fields are the thread's until it is done.
  std::unique_ptr<FolderAhead> m_ahead;
  std::unique_ptr<SingleJobThread> m_aheadThread;
};
