#include "Library/Scanner/WalkLookahead.h"

#include <dirent.h>

#include <algorithm>

#include "Library/Records/Dir.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Scanner/FolderEntries.h"
#include "Library/Scanner/FolderHandle.h"
#include "Library/Scanner/FolderWalkAhead.h"

namespace fs = boost::filesystem;

namespace
{
// At most this many files of the next folder are read ahead: enough for the
// folders of movies, episodes and albums, and little to waste when the walk
// turns out to need them no more.
const std::size_t kFilesReadAhead = 64;
} // namespace

WalkLookahead::WalkLookahead(const std::shared_ptr<LibrarySection>& section,
                             const std::shared_ptr<SectionLocation>& location,
                             const std::shared_ptr<Scanner>& scanner, WalkFiling& filing)
  : m_section(section), m_location(location), m_scanner(scanner), m_filing(filing)
{
}

WalkLookahead::~WalkLookahead()
{
  walkEnds();
}

void WalkLookahead::walkBegins(bool byName)
{
  m_walkAhead = std::make_shared<FolderWalkAhead>(m_location->rootPath, byName);
}

void WalkLookahead::walkEnds()
{
  m_hasher.dropAhead();
  m_stampAhead = {};
  m_newParents.clear();
}

WalkLookahead::Folder::Folder(WalkLookahead& walk) : m_walk(walk), m_handedOver(std::move(walk.m_stampAhead))
{
}

WalkLookahead::Folder::~Folder() = default;

void WalkLookahead::Folder::scanBegins(bool created, const std::vector<std::string>& files, bool hasSubfolders,
                                       const FolderStack& stack)
{
  // Nothing is stored under a folder this walk has just filed, so each item
  // its files make is new and saved: the stamp of each save is asked for
  // before the work that leads to it (the scanner module's, then each item's
  // matching and quick analysis) instead of after. Their parts are new too:
  // each is hashed before it is saved, and the files are read ahead from the
  // first one on, while the scanner works on the listing.
  if (created && !files.empty())
  {
    m_newItems = m_walk.m_filing.askAheadForNewItems();
    if (m_newItems)
      m_newItems->takeOver(std::move(m_handedOver));
    m_newParts.emplace(m_walk.m_hasher);
    PartHashPrefetch::Offer(files);
    // A folder without subfolders is followed by the one on top of the
    // stack, most often a new sibling: its files are read behind this
    // folder's, and the stamp of its first save is asked for once this
    // folder's last save has taken its own, so that neither is waited for
    // when its turn comes.
    if (!hasSubfolders && m_walk.offerNextFolderAhead(stack) && m_newItems)
      m_newItems->askForTheNextOne();
  }
  // Not taken over: a save of this folder takes it, or it is dropped.
  m_handedOver = {};
}

void WalkLookahead::Folder::scanEnds()
{
  if (m_newItems)
    m_walk.m_stampAhead = m_newItems->handOver();
  m_newParts.reset();
  m_newItems.reset();
}

void WalkLookahead::Folder::pushesSubfolders(bool created, int directoryId)
{
  // No row can hang below a row this walk has just made.
  if (created)
    m_walk.m_newParents.insert(directoryId);
}

bool WalkLookahead::offerNextFolderAhead(const FolderStack& stack)
{
  if (stack.empty())
    return false;
  const fs::path& folder = stack.back().first;
  const std::shared_ptr<Dir>& parent = stack.back().second;
  if (!parent || m_newParents.count(parent->id) == 0)
    return false;
  // The scanner may scan it, and what it leads into, meanwhile: at its turn
  // the walk's own listing must match the one the scanner made.
  m_scanner->offerFolderAhead(m_section, m_location, folder, m_walkAhead);
  FolderHandle handle;
  if (!handle.openFolder(folder.string()))
    return false;
  // Names only: the folder's own listing, at its turn, decides what the
  // scanner sees; a file offered here and not listed then is dropped.
  FolderEntries entries(handle.descriptor());
  const std::string prefix = folder.string() + (folder.string().back() == '/' ? "" : "/");
  std::vector<std::string> files;
  while (files.size() < kFilesReadAhead)
  {
    const char* name = nullptr;
    unsigned char type = DT_UNKNOWN;
    entries.next(name, type);
    if (!name)
      break;
    if (type == DT_REG && name[0] != '.')
      files.push_back(prefix + name);
  }
  std::sort(files.begin(), files.end());
  m_hasher.offerAhead(files);
  return !files.empty();
}
