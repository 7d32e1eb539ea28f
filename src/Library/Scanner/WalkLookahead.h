#pragma once
// What the walk of one location asks for ahead of its work, in one place, so
// that the walk itself (ScannerOperation) reads as its steps. Only what is
// certainly coming is asked for: a folder whose row the walk has just made is
// new, and so is everything in it, while a stored folder may well be skipped
// as unchanged and nothing of it is read.
//
// - Stamps: every item of a new folder is new and saved, and each save needs
//   a change stamp from the server. The stamp of each save is asked for
//   before the work that leads to it (ChangestampAllocator::Lookahead); a
//   new folder without subfolders, followed by a new sibling, also asks for
//   that folder's first stamp and hands it over.
// - Hashes: each new part is hashed before it is saved. A new folder's files
//   are hashed on a helper thread (PartHasher, one per walk) from the first
//   one on, while the scanner works on the listing (PartHashPrefetch), and
//   the files of the new sibling that follows are read behind them.
// - The folder ahead: the scanner may scan that sibling on a thread of its
//   own meanwhile (Scanner::offerFolderAhead), knowing how this walk lists
//   and orders folders (FolderWalkAhead).
//
// Runs on the walk's thread. What was asked for ahead of a folder the walk
// did not reach is let go when the walk ends, however it ends.

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Library/Scanner/PartHashPrefetch.h"
#include "Library/Scanner/PartHasher.h"
#include "Library/Scanner/Scanner.h"
#include "Library/Server/ChangestampAllocator.h"

class Dir;
class LibrarySection;
class SectionLocation;
class WalkFiling;

class WalkLookahead
{
public:
  // The walk's stack of folders still to visit, each with its parent's row
  // (ScannerOperation::DirectoryStack): the last is visited next.
  typedef std::vector<std::pair<boost::filesystem::path, std::shared_ptr<Dir>>> FolderStack;

  // The stamps of new items are asked for through filing, which outlives
  // the look-ahead.
  WalkLookahead(const std::shared_ptr<LibrarySection>& section, const std::shared_ptr<SectionLocation>& location,
                const std::shared_ptr<Scanner>& scanner, WalkFiling& filing);
  ~WalkLookahead();
  WalkLookahead(const WalkLookahead&) = delete;
  WalkLookahead& operator=(const WalkLookahead&) = delete;

  // A walk begins; byName: it enters subfolders in name order.
  void walkBegins(bool byName);
  // It ends: everything asked for ahead and not taken is let go.
  void walkEnds();

  // One folder's turn, from the start of its visit to its end: it holds the
  // stamps the folder before it asked for this one's first saves, until a
  // save of this folder takes them or they are dropped.
  class Folder
  {
  public:
    explicit Folder(WalkLookahead& walk);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The scanner is about to get the folder's files (sorted) and its
    // subfolders. A folder whose row this walk just made (created) with
    // files gets the look-aheads, and when it has no subfolders the folder
    // on top of the stack gets its share too, when it is new.
    void scanBegins(bool created, const std::vector<std::string>& files, bool hasSubfolders,
                    const FolderStack& stack);
    // The scanner is done with the folder: the stamps asked for the next
    // folder are handed over to its turn; the rest is let go.
    void scanEnds();
    // The folder's subfolders go on the stack; those of a folder whose row
    // this walk just made are new too.
    void pushesSubfolders(bool created, int directoryId);

  private:
    WalkLookahead& m_walk;
    ChangestampAllocator::Handover m_handedOver;
    std::unique_ptr<ChangestampAllocator::Lookahead> m_newItems;
    std::optional<PartHashPrefetch> m_newParts;
  };

private:
  // Offers the folder on top of the stack ahead of its turn when it is
  // certainly new: to the scanner, and its files to the hasher; true when it
  // offered any file.
  bool offerNextFolderAhead(const FolderStack& stack);

  std::shared_ptr<LibrarySection> m_section;
  std::shared_ptr<SectionLocation> m_location;
  std::shared_ptr<Scanner> m_scanner;
  WalkFiling& m_filing;
  PartHasher m_hasher;
  // The stamps the folder just filed asked for the next one's first save.
  ChangestampAllocator::Handover m_stampAhead;
  // The folders with subfolders whose rows this walk made.
  std::unordered_set<int> m_newParents;
  // How this walk lists and goes on, for the scanner's scans ahead.
  std::shared_ptr<const Scanner::WalkAhead> m_walkAhead;
};
