#include "Library/Scanner/ScannerOperation.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "CommonTime.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Database/WriteBatch.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataTypes/PhotoAlbum.h"
#include "Library/Records/Dir.h"
#include "Library/Scanner/FolderEntries.h"
#include "Library/Scanner/FolderHandle.h"
#include "Library/Scanner/LeftOutTeller.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/Scanner.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MetadataType.h"
#include "Progress.h"
#include "RunProblems.h"
#include "ScannerVocabulary.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
// How long the walk's gathered writes wait for their commit at most, give or
// take one item: other writers wait that long for the write lock, and the
// server that long to see the items.
constexpr std::chrono::milliseconds kGatherWrites{50};

bool IsGone(const boost::system::error_code& code)
{
  return code == boost::system::errc::no_such_file_or_directory;
}

// Size and modification time of a file, following links; throws the
// file-system error when they cannot be read.
void SizeAndTime(FolderHandle& folder, const std::string& file, int64_t& size, time_t& modified)
{
  struct stat st;
  if (int err = folder.stat(file, st))
    throw fs::filesystem_error("Cannot read the size and time of the file", fs::path(file),
                               boost::system::error_code(err, boost::system::system_category()));
  size = st.st_size;
  modified = st.st_mtime;
}

std::vector<std::string> SplitAtSlash(const std::string& text)
{
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true)
  {
    std::string::size_type slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  if (!parts.empty() && parts.back().empty())
    parts.pop_back();
  return parts;
}

boost::system::error_code ErrnoCode()
{
  return boost::system::error_code(errno, boost::system::system_category());
}

// What a listed entry is to the walk. Only regular files (a link to one
// included) are media: a FIFO, socket or device named like a media file
// would block, or never end, whatever opened it.
enum class EntryKind
{
  File,
  LinkedFile,
  Folder,
  LinkedFolder,
  NotMedia
};

const char* NotMediaKind(mode_t mode)
{
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  return "neither a file nor a folder";
}

// The listing's own type answers without a look-up; a link, or a file system
// that gives no type, is looked up. A link to nowhere (missing, looping or
// through a file) stays a file entry, as a link to a disk that is offline
// must not make its media look gone; nothing opens it. An entry whose state
// cannot be read for any other reason might be a folder on a failing disk,
// and must not be taken for gone: that is an error.
EntryKind ClassifyEntry(const std::string& path, unsigned char type, const char*& notMedia)
{
  switch (type)
  {
  case DT_DIR: return EntryKind::Folder;
  case DT_REG: return EntryKind::File;
  case DT_FIFO: notMedia = "a FIFO"; return EntryKind::NotMedia;
  case DT_SOCK: notMedia = "a socket"; return EntryKind::NotMedia;
  case DT_CHR:
  case DT_BLK: notMedia = "a device"; return EntryKind::NotMedia;
  default: break;
  }
  struct stat st;
  bool link = type == DT_LNK;
  if (!link)
  {
    if (::lstat(path.c_str(), &st) != 0)
    {
      if (errno == ENOENT)
        return EntryKind::File;
      throw fs::filesystem_error("Cannot read the state of a folder entry", fs::path(path), ErrnoCode());
    }
    link = S_ISLNK(st.st_mode);
  }
  if (link && ::stat(path.c_str(), &st) != 0)
  {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
      return EntryKind::File;
    throw fs::filesystem_error("Cannot read the state of a folder entry", fs::path(path), ErrnoCode());
  }
  if (S_ISDIR(st.st_mode))
    return link ? EntryKind::LinkedFolder : EntryKind::Folder;
  if (S_ISREG(st.st_mode))
    return link ? EntryKind::LinkedFile : EntryKind::File;
  notMedia = NotMediaKind(st.st_mode);
  return EntryKind::NotMedia;
}

char UpperAscii(char c)
{
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

ScannerOperation::ScannerOperation(const std::shared_ptr<LibrarySection>& section,
                                   const std::shared_ptr<SectionLocation>& location,
                                   const std::shared_ptr<Scanner>& scanner, bool refreshing, WalkFiling& filing)
  : m_section(section), m_location(location), m_scanner(scanner), m_refreshing(refreshing), m_filing(filing),
    m_filedPaths(section, location, scanner), m_ahead(section, location, scanner, filing)
{
}

std::string ScannerOperation::ComputeRelativeDirectory(const std::string& rootPath, const std::string& strDir)
{
  std::vector<std::string> rootPaths = SplitAtSlash(pathify(rootPath).string());
  std::vector<std::string> dirPaths = SplitAtSlash(strDir);
  if (dirPaths.size() <= rootPaths.size())
    return std::string();
  std::string relative;
  for (std::size_t i = rootPaths.size(); i < dirPaths.size(); ++i)
  {
    if (i > rootPaths.size())
      relative += '/';
    relative += dirPaths[i];
  }
  return relative;
}

bool PathComesBeforePathIgnoringCase(const fs::path& lhs, const fs::path& rhs)
{
  const std::string& a = lhs.string();
  const std::string& b = rhs.string();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<signed char>(UpperAscii(x)) < static_cast<signed char>(UpperAscii(y));
  });
}

// ---------------------------------------------------------------------------
// The walk of one location

bool ScannerOperation::scan(const Database& db, std::map<int, bool>* directories, std::map<int, bool>* mediaItems,
                            DirectoryTimes& directoryTimes, const std::string& theRootPath)
{
  const bool virtualScanner = readStoredFolders(db, theRootPath);
  Log::Out(LOG_LEVEL_DEBUG, "Performing a scan with '%s' (language: %s virtual: %d).", m_scanner->scanner.c_str(),
           m_scanner->language.c_str(), virtualScanner ? 1 : 0);

  fs::path pathroot;
  std::string root;
  if (!virtualScanner)
  {
    pathroot = pathify(theRootPath.empty() ? m_location->rootPath : theRootPath);
    root = pathroot.string();
    if (!root.empty() && root.back() == '/')
      root.pop_back();
    Log::Out(LOG_LEVEL_DEBUG, "  * Scanning %s\n", root.c_str());
    if (keepIfOffline(db, pathroot, root, theRootPath, directories, mediaItems))
      return true;
  }

  markAvailable(db);
  beginWalk(root, virtualScanner);
  DirectoryStack stack = firstFolder(db, pathroot, theRootPath);
  const bool complete = walkFolders(db, stack, root, directories, mediaItems, directoryTimes, virtualScanner);
  m_stored.clear();
  return complete;
}

void ScannerOperation::markAvailable(const Database& db)
{
  if (m_location->available)
    return;
  m_location->available = true;
  m_location->save(db);
}

bool ScannerOperation::readStoredFolders(const Database& db, const std::string& theRootPath)
{
  // A whole location is walked: its folders are looked up in one read of the
  // section's rows. A folder scan reads only what its own folders need. The
  // read comes first: asking whether the scanner is virtual imports its
  // module, for which the first scan of a run may wait on the interpreter's
  // start, and the read goes on meanwhile. A virtual scanner walks nothing
  // and the rows are let go.
  m_storedLookups = 0;
  if (theRootPath.empty())
    m_stored.load(db, m_location->librarySectionId);
  else
    m_stored.clear();

  const bool virtualScanner = m_scanner->isVirtual();
  if (virtualScanner)
    m_stored.clear();
  return virtualScanner;
}

bool ScannerOperation::keepIfOffline(const Database& db, const fs::path& pathroot, const std::string& root,
                                     const std::string& theRootPath, std::map<int, bool>* directories,
                                     std::map<int, bool>* mediaItems)
{
  const bool insideLibrary = !theRootPath.empty() && fs::path(theRootPath) != fs::path(m_location->rootPath);
  if (IsPathOnline(pathroot, insideLibrary))
    return false;
  Log::Out(LOG_LEVEL_DEBUG, "  * Marking media not available in %s", root.c_str());
  m_location->available = false;
  m_location->updatedAt = Database::Now();
  const std::size_t kept = takeOfflineLocationOutOfMaps(db, directories, mediaItems);
  // Its items are kept (an unmounted disk comes back), and the user hears
  // that the scan did not see them. An empty folder that never held any
  // is a new location yet to be filled, not a failure.
  boost::system::error_code unreadable;
  const bool emptyAndNew = kept == 0 && fs::is_empty(pathroot, unreadable) && !unreadable;
  RunProblems::Note(emptyAndNew ? RunProblem::EmptyLocation : RunProblem::LocationUnavailable, root);
  m_location->save(db);
  return true;
}

void ScannerOperation::beginWalk(const std::string& root, bool virtualScanner)
{
  m_linkedFolders.clear();
  if (virtualScanner)
    return;
  std::string walkRoot = pathify(m_location->rootPath).string();
  m_walked.begin(root.empty() ? std::string("/") : root, walkRoot);
  if (!walkRoot.empty() && walkRoot.back() == '/')
    walkRoot.pop_back();
  m_filedPaths.begin(m_walked.locationRoot(), walkRoot);
}

ScannerOperation::DirectoryStack ScannerOperation::firstFolder(const Database& db, const fs::path& pathroot,
                                                               const std::string& theRootPath)
{
  DirectoryStack stack;
  if (theRootPath.empty())
  {
    stack.emplace_back(pathroot, std::shared_ptr<Dir>());
    return stack;
  }
  DirPtr first = Dir::FindOrCreateRecursively(db, m_location->librarySectionId,
                                              ComputeRelativeDirectory(m_location->rootPath, theRootPath));
  stack.emplace_back(pathroot, Dir::Find(db, first->parentDirectoryId));
  return stack;
}

bool ScannerOperation::walkFolders(const Database& db, DirectoryStack& stack, const std::string& root,
                                   std::map<int, bool>* directories, std::map<int, bool>* mediaItems,
                                   DirectoryTimes& directoryTimes, bool virtualScanner)
{
  // What the walk asked for ahead of a folder it did not reach is let go
  // when it ends, however it ends.
  struct AheadOfTheWalk
  {
    WalkLookahead& ahead;
    ~AheadOfTheWalk() { ahead.walkEnds(); }
  } aheadOfTheWalk{m_ahead};
  m_ahead.walkBegins(visitsByName());

  bool incomplete = false;
  // The walk's writes (each new folder's row, each item filed) are gathered
  // into one transaction for a while instead of one commit each.
  WriteBatch batch(db, kGatherWrites);
  while (!stack.empty() || takeLinkedFolder(stack))
  {
    if (m_scanner->isCancelled())
    {
      Log::Out(LOG_LEVEL_DEBUG, "Scan was cancelled.");
      incomplete = true;
      break;
    }
    if (scanDirectory(db, stack, directories, mediaItems, directoryTimes, virtualScanner) == 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "We got an error scanning in %s", root.c_str());
      incomplete = true;
    }
    batch.commitIfDue();
    // Lets refresh tasks take a session between two folders, when no
    // gathered writes are open on it.
    if (!batch.holding())
      LongRunningOperation pause(db);
  }
  batch.commit();
  if (batch.lostBlocks() > 0)
  {
    // Folders whose items were lost must be looked into again: nothing is
    // removed and no folder time is written.
    Log::Out(LOG_LEVEL_ERROR, "The library lost the writes of %d items or folders of %s.", batch.lostBlocks(),
             root.c_str());
    incomplete = true;
  }
  return !incomplete;
}

std::size_t ScannerOperation::takeOfflineLocationOutOfMaps(const Database& db, std::map<int, bool>* directories,
                                                           std::map<int, bool>* mediaItems)
{
  std::map<int, bool> items = MediaItem::BuildLocationMap(db, m_location->id);
  Log::Out(LOG_LEVEL_DEBUG, "  * Taking %zu items out of the map (which has %zu items) for being unavailable.",
           items.size(), mediaItems->size());
  for (const auto& item : items)
    mediaItems->erase(item.first);

  std::map<int, bool> dirs = Dir::BuildLocationMap(db, m_location->id);
  Log::Out(LOG_LEVEL_DEBUG, "  * Taking %zu directories out of the map (which has %zu dirs) for being unavailable.",
           dirs.size(), directories->size());
  for (const auto& entry : dirs)
  {
    DirPtr dir = Dir::Find(db, entry.first);
    directories->erase(entry.first);
    if (!dir)
      continue;
    Log::Out(LOG_LEVEL_DEBUG, "    * Taking directory '%s' (%d) out of map.", dir->path.c_str(), dir->id);
    // The ancestors of a kept folder are kept too.
    std::set<int> climbed;
    while (dir->parentDirectoryId != -1 && climbed.insert(dir->parentDirectoryId).second)
    {
      int parentId = dir->parentDirectoryId;
      directories->erase(parentId);
      dir = Dir::Find(db, parentId);
      if (!dir)
        break;
      Log::Out(LOG_LEVEL_DEBUG, "    * Taking parent directory '%s' (%d) out of map.", dir->path.c_str(), dir->id);
    }
  }
  return items.size();
}

// ---------------------------------------------------------------------------
// One folder

int ScannerOperation::scanDirectory(const Database& db, DirectoryStack& stack, std::map<int, bool>* directories,
                                    std::map<int, bool>* mediaItems, DirectoryTimes& directoryTimes,
                                    bool virtualScanner)
{
  const fs::path folder = stack.back().first;
  const DirPtr parent = stack.back().second;
  stack.pop_back();
  WalkLookahead::Folder ahead(m_ahead);
  Log::Out(LOG_LEVEL_DEBUG, "    * Scanning directory %s (parent: %s)", folder.c_str(), parent ? "yes" : "no");

  const std::string relDir = ComputeRelativeDirectory(m_location->rootPath, folder.string());
  bool created = false;
  const DirPtr theDirectory = folderRow(db, relDir, parent, created);
  int result = theDirectory->id;

  try
  {
    // The folder is opened once: its time, its listing and the states of its
    // entries are read through that descriptor, each name resolved alone
    // rather than the whole path again. A folder that cannot be opened is
    // read by its path as before, so that its errors are the same.
    FolderHandle handle;
    struct stat folderState;
    const bool opened =
      !virtualScanner && handle.openFolder(folder.string()) && ::fstat(handle.descriptor(), &folderState) == 0;
    if (!virtualScanner)
      noteFolderTime(relDir, theDirectory->id, opened ? folderState.st_mtime : fs::last_write_time(folder),
                     directoryTimes);

    directories->erase(theDirectory->id);
    Log::Out(LOG_LEVEL_VERBOSE, "    * Taking directory '%s' (%d) out of the map (%zu left)",
             theDirectory->path.c_str(), theDirectory->id, directories->size());

    std::vector<std::string> files;
    std::vector<fs::path> subdirs;
    m_linkedEntries.clear();
    const bool throughLink = opened && m_walked.enteredThroughLink(folderState);
    if (!virtualScanner)
    {
      listFolder(folder, opened ? handle.descriptor() : -1, files, subdirs);
      // In name order, so that of two links to one file the same one is
      // filed by every scan.
      std::sort(files.begin(), files.end());
      dropFilesFiledElsewhere(relDir, files, throughLink);
    }

    // The subfolders as listed, before the filter passes any by: only a folder
    // an earlier scan walked can hold what a left-out subfolder kept.
    std::vector<fs::path> listed;
    if (!created && !subdirs.empty())
      listed = subdirs;

    std::vector<std::string> emptyFiles;
    if (!virtualScanner && !created &&
        canSkipDirectory(db, theDirectory->id, relDir, files, subdirs, handle, emptyFiles))
    {
      skipUnchangedFolder(db, theDirectory->id, relDir, mediaItems, files);
      // Every scan tells of an empty media file, as filing it does: one
      // that is skipped files it no more.
      for (const std::string& file : emptyFiles)
        RunProblems::Note(RunProblem::EmptyMediaFile, file);
    }

    if (!Database::TmIsNull(theDirectory->deletedAt))
    {
      theDirectory->deletedAt = Database::NullTm();
      theDirectory->save(db);
    }

    if ((virtualScanner || !files.empty() || !subdirs.empty()) &&
        scanFolder(db, stack, ahead, theDirectory->id, relDir, created, files, subdirs, mediaItems) == -1)
      result = 0;
    keepWhatLeftOutFoldersHold(db, theDirectory, relDir, listed, subdirs, directories, mediaItems);

    pushSubfolders(stack, ahead, theDirectory, created, throughLink, subdirs, handle);
  }
  catch (const fs::filesystem_error& e)
  {
    if (parent && IsGone(e.code()))
    {
      // The folder is gone: what it held counts as unseen.
      Log::Out(LOG_LEVEL_WARNING, "Error scanning directory, we'll skip and continue: %s", e.what());
    }
    else if (parent)
    {
      // Unreadable is not gone: nothing below this folder may be removed.
      Log::Out(LOG_LEVEL_ERROR, "File system error scanning directory %s, so the scan is incomplete: %s",
               folder.c_str(), e.what());
      RunProblems::Note(RunProblem::FolderUnreadable, folder.string() + ": " + e.code().message());
      result = 0;
    }
    else
    {
      Log::Out(LOG_LEVEL_WARNING, "Filesystem error (%s) during scanning: %d in %s", e.what(), e.code().value(),
               folder.c_str());
      RunProblems::Note(RunProblem::FolderUnreadable, folder.string() + ": " + e.code().message());
      result = 0;
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception caught scanning directory: [%s] (%s)\n", folder.c_str(), e.what());
    result = 0;
  }
  catch (...)
  {
    Log::Out(LOG_LEVEL_ERROR, "Weird exception caught scanning directory: [%s]\n", folder.c_str());
    result = 0;
  }

  if (m_section->sectionType == METADATA_ARTIST || m_section->sectionType == METADATA_MOVIE)
    COCOA_CreationBatchFlush(m_section->id);
  return result;
}

DirPtr ScannerOperation::folderRow(const Database& db, const std::string& relDir, const DirPtr& parent, bool& created)
{
  created = false;
  if (DirPtr stored = m_stored.findFolder(relDir, parent ? parent->id : -1))
  {
    ++m_storedLookups;
    return stored;
  }
  return Dir::FindOrCreate(db, m_location->librarySectionId, relDir, created, parent ? parent->id : -1);
}

void ScannerOperation::noteFolderTime(const std::string& relDir, int directoryID, time_t modified,
                                      DirectoryTimes& directoryTimes)
{
  auto noted = directoryTimes.find(relDir);
  if (noted != directoryTimes.end() && noted->second.second >= modified)
    return;
  Log::Out(LOG_LEVEL_VERBOSE, "    * Noting that '%s' was updated at %s", relDir.c_str(),
           CommonTime::TimeString(modified).c_str());
  directoryTimes[relDir] = std::make_pair(directoryID, static_cast<int64_t>(modified));
}

void ScannerOperation::skipUnchangedFolder(const Database& db, int directoryID, const std::string& relDir,
                                           std::map<int, bool>* mediaItems, std::vector<std::string>& files)
{
  std::vector<int> ids;
  if (!m_stored.mediaItems(directoryID, m_location->id, ids))
    MediaItem::FindAllByDirectoryAndSectionLocation(db, ids, directoryID, m_location->id);
  Log::Out(LOG_LEVEL_DEBUG, "Skipping over directory '%s', as nothing has changed; removing %zu media items from map.",
           relDir.c_str(), ids.size());
  if (!relDir.empty())
  {
    Progress::Line("Scanning %s", relDir.c_str());
    COCOA_UpdateProgressMessage("Scanning " + relDir);
  }
  for (int id : ids)
    mediaItems->erase(id);
  files.clear();
}

int ScannerOperation::scanFolder(const Database& db, const DirectoryStack& stack, WalkLookahead::Folder& ahead,
                                 int directoryID, const std::string& relDir, bool created,
                                 const std::vector<std::string>& files, std::vector<fs::path>& subdirs,
                                 std::map<int, bool>* mediaItems)
{
  ahead.scanBegins(created, files, !subdirs.empty(), stack);
  std::vector<int> addedItems;
  Dir::InHand inHand(m_location->librarySectionId, relDir, directoryID);
  const int n =
    m_scanner->scanDirectory(db, m_section, m_location, relDir, files, mediaItems, subdirs, &addedItems, m_filing);
  ahead.scanEnds();
  if (m_refreshing)
  {
    // The refresh runs on other threads, which read the new items.
    if (!addedItems.empty())
      WriteBatch::CommitCurrent();
    m_filing.scheduleRefreshForNewItems(m_section, addedItems);
  }
  return n;
}

void ScannerOperation::keepWhatLeftOutFoldersHold(const Database& db, const DirPtr& row, const std::string& relDir,
                                                  const std::vector<fs::path>& listed,
                                                  const std::vector<fs::path>& entered,
                                                  std::map<int, bool>* directories, std::map<int, bool>* mediaItems)
{
  if (listed.size() <= entered.size() || mediaItems == nullptr || directories == nullptr)
    return;
  const std::set<fs::path> kept(entered.begin(), entered.end());
  for (const fs::path& subdir : listed)
  {
    if (kept.count(subdir) != 0 || !m_scanner->leftOutAsMedia(subdir.string()))
      continue;
    const std::string relSub = relDir.empty() ? subdir.filename().string() : relDir + "/" + subdir.filename().string();
    // While the stored folders stand, one not among them was never filed.
    DirPtr stored = m_stored.findFolder(relSub, row->id);
    if (!stored && !m_stored.current())
      stored = Dir::FindByPathAndParent(db, m_location->librarySectionId, row->id, relSub);
    if (!stored)
      continue;
    // The folders below, each with the items whose file is still there.
    std::vector<DirPtr> below = {stored};
    std::vector<int> folders;
    bool anyKept = false;
    while (!below.empty())
    {
      DirPtr folder = below.back();
      below.pop_back();
      folders.push_back(folder->id);
      std::vector<int> ids;
      if (!m_stored.mediaItems(folder->id, m_location->id, ids))
        MediaItem::FindAllByDirectoryAndSectionLocation(db, ids, folder->id, m_location->id);
      for (int id : ids)
      {
        MediaItemPtr item = mediaItems->count(id) != 0 ? MediaItem::Find(db, id) : MediaItemPtr();
        const bool there = item && std::any_of(item->mediaParts.begin(), item->mediaParts.end(),
                                               [](const auto& part) { return part && FileExists(part->file); });
        if (there)
        {
          Log::Out(LOG_LEVEL_DEBUG, "Keeping media item %d below '%s', which this scan does not enter.", id,
                   subdir.c_str());
          mediaItems->erase(id);
          anyKept = true;
        }
      }
      for (DirPtr& child : Dir::FindChildren(db, folder->id))
        below.push_back(std::move(child));
    }
    if (anyKept)
      for (int id : folders)
        directories->erase(id);
  }
}

void ScannerOperation::pushSubfolders(DirectoryStack& stack, WalkLookahead::Folder& ahead, const DirPtr& row,
                                      bool created, bool throughLink, std::vector<fs::path>& subdirs,
                                      FolderHandle& folder)
{
  if (!subdirs.empty())
    ahead.pushesSubfolders(created, row->id);
  std::vector<std::optional<struct stat>> states;
  orderSubdirectories(subdirs, folder, states);
  for (std::size_t i = 0; i < subdirs.size(); ++i)
  {
    const fs::path& subdir = subdirs[i];
    if (m_linkedEntries.count(subdir.string()))
      m_linkedFolders.emplace_back(subdir, row);
    else if (m_walked.enter(states[i] ? &*states[i] : nullptr, throughLink))
      stack.emplace_back(subdir, row);
    else
      Log::Out(LOG_LEVEL_WARNING, "Not entering %s again: this scan has already walked it.", subdir.c_str());
  }
}

bool ScannerOperation::visitsByName() const
{
  return m_section->sectionType != METADATA_ARTIST && Database::TmIsNull(m_section->scannedAt);
}

bool ScannerOperation::takeLinkedFolder(DirectoryStack& stack)
{
  while (!m_linkedFolders.empty())
  {
    DirectoryStack::value_type next = std::move(m_linkedFolders.back());
    m_linkedFolders.pop_back();
    if (m_walked.enterThroughLink(next.first.string()))
    {
      stack.push_back(std::move(next));
      return true;
    }
    Log::Out(LOG_LEVEL_WARNING, "Not following the link %s: it leads to a folder this scan has already walked.",
             next.first.c_str());
  }
  return false;
}

void ScannerOperation::listFolder(const fs::path& folder, int descriptor, std::vector<std::string>& files,
                                  std::vector<fs::path>& subdirs)
{
  // A folder the walk could not open is tried again by its path: one that
  // has gone since is left out, any other failure is the folder's error.
  FolderHandle byPath;
  if (descriptor < 0)
  {
    boost::system::error_code code;
    fs::file_status folderStatus = fs::status(folder, code);
    if (code && !IsGone(code))
      throw fs::filesystem_error("Cannot read the folder", folder, code);
    if (!fs::exists(folderStatus))
      return;
    if (!byPath.openFolder(folder.string()))
      throw fs::filesystem_error("Cannot list the folder", folder, ErrnoCode());
    descriptor = byPath.descriptor();
  }
  ListEntries(folder, descriptor, files, subdirs, &m_linkedEntries);
}

void ScannerOperation::dropFilesFiledElsewhere(const std::string& relDir, std::vector<std::string>& files,
                                               bool folderThroughLink)
{
  if (!folderThroughLink && m_linkedEntries.empty())
    return;
  const auto filedUnderItsOwnPath = [this](const std::string& real) {
    return m_filedPaths.filesUnderItsOwnPath(real);
  };
  std::vector<std::string> kept, dropped;
  // The log line of each, for the run's summary to point at.
  std::map<std::string, std::uint64_t> lines;
  kept.reserve(files.size());
  for (std::string& file : files)
  {
    const bool isLink = m_linkedEntries.count(file) > 0;
    if ((isLink || folderThroughLink) && !m_walked.enterFileThroughLink(file, isLink, filedUnderItsOwnPath))
    {
      Log::Out(LOG_LEVEL_WARNING, "Not filing %s: it leads to a file this scan files under another path.",
               file.c_str());
      lines[file] = Log::LastLineOfThisThread();
      dropped.push_back(std::move(file));
    }
    else
    {
      kept.push_back(std::move(file));
    }
  }
  files.swap(kept);
  if (dropped.empty())
    return;
  // The user hears of those the scanner would have taken (a link to a poster
  // is no loss); a filter that fails leaves them all counted.
  std::vector<fs::path> noSubfolders;
  m_scanner->filterDirectory(m_section, m_location, relDir, dropped, noSubfolders);
  const LeftOutReasonWords words = LeftOutTeller::WordsOf(ScannerVocabulary::kLeftOutLink);
  for (const std::string& file : dropped)
    RunProblems::NoteLeftOut(words, file, lines[file]);
}

void ScannerOperation::ListEntries(const fs::path& folder, int descriptor, std::vector<std::string>& files,
                                   std::vector<fs::path>& subdirs, std::set<std::string>* linked)
{
  FolderEntries entries(descriptor);

  // Per-entry lines only when they will be written: a large folder would
  // otherwise queue one line per file for nothing.
  const bool logged = linked != nullptr;
  const bool debug = logged && Log::DebugEnabled();
  const std::string prefix = folder.string() + (folder.string().back() == '/' ? "" : "/");
  while (true)
  {
    const char* name = nullptr;
    unsigned char type = DT_UNKNOWN;
    errno = 0;
    entries.next(name, type);
    if (!name)
    {
      if (errno != 0)
        throw fs::filesystem_error("Cannot list the folder", folder, ErrnoCode());
      break;
    }
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
      continue;
    std::string path = prefix + name;
    const char* notMedia = "";
    switch (ClassifyEntry(path, type, notMedia))
    {
    case EntryKind::LinkedFolder:
      if (linked != nullptr)
        linked->insert(path);
      [[fallthrough]]; // a folder all the same
    case EntryKind::Folder:
      if (debug)
        Log::Out(LOG_LEVEL_DEBUG, "Adding subdirectory for scanner: %s", path.c_str());
      subdirs.emplace_back(path);
      break;
    case EntryKind::LinkedFile:
      if (linked != nullptr)
        linked->insert(path);
      [[fallthrough]]; // a file all the same
    case EntryKind::File:
      if (debug)
        Log::Out(LOG_LEVEL_DEBUG, "Adding file for scanner: %s", path.c_str());
      files.push_back(std::move(path));
      break;
    case EntryKind::NotMedia:
      if (logged)
        Log::Out(LOG_LEVEL_WARNING, "Ignoring %s: it is %s, not a media file.", path.c_str(), notMedia);
      break;
    }
  }
}

void ScannerOperation::orderSubdirectories(std::vector<fs::path>& subdirs, FolderHandle& folder,
                                           std::vector<std::optional<struct stat>>& states)
{
  std::vector<Subfolder> read;
  read.reserve(subdirs.size());
  for (fs::path& subdir : subdirs)
  {
    struct stat state;
    const bool known = folder.stat(subdir.string(), state) == 0;
    read.push_back(Subfolder{std::move(subdir), known ? std::optional<struct stat>(state) : std::nullopt});
  }
  OrderForTheStack(read, visitsByName());
  subdirs.clear();
  states.clear();
  for (Subfolder& subdir : read)
  {
    subdirs.push_back(std::move(subdir.path));
    states.push_back(std::move(subdir.state));
  }
}

void ScannerOperation::OrderForTheStack(std::vector<Subfolder>& subfolders, bool byName)
{
  if (byName)
  {
    // First scan: the stack hands them back in ascending name order.
    std::sort(subfolders.begin(), subfolders.end(), [](const Subfolder& a, const Subfolder& b) {
      return PathComesBeforePathIgnoringCase(a.path, b.path);
    });
    std::reverse(subfolders.begin(), subfolders.end());
  }
  else
  {
    // Later scans (and music always): the most recently modified is visited first.
    std::stable_sort(subfolders.begin(), subfolders.end(),
                     [](const Subfolder& a, const Subfolder& b) { return a.modified() < b.modified(); });
  }
}

// ---------------------------------------------------------------------------
// The skip test

bool ScannerOperation::canSkipDirectory(const Database& db, int directoryID, const std::string& relativeDir,
                                        const std::vector<std::string>& files, std::vector<fs::path>& subdirs,
                                        FolderHandle& folder, std::vector<std::string>& emptyFiles)
{
  emptyFiles.clear();
  std::vector<std::string> filteredFiles = files;
  std::vector<fs::path> filteredSubdirs = subdirs;
  try
  {
    if (!m_scanner->filterDirectory(m_section, m_location, relativeDir, filteredFiles, filteredSubdirs))
      return false;

    std::set<std::string> fileSet(filteredFiles.begin(), filteredFiles.end());
    std::vector<StoredFolders::Part> stored;
    if (!m_stored.parts(directoryID, stored))
      StoredFolders::ReadFolderParts(db, directoryID, stored);

    std::size_t count = 0;
    for (const StoredFolders::Part& part : stored)
    {
      const std::string& file = part.file;
      // A file the scanner now leaves out as named like media (an extra an
      // earlier build filed as a movie of its own) is still there, and the
      // scan keeps what the library holds of it: it keeps the folder from
      // being skipped only when it changed.
      const bool keptByFilter = fileSet.count(file) != 0;
      if (!keptByFilter &&
          (!m_scanner->leftOutAsMedia(file) || std::find(files.begin(), files.end(), file) == files.end()))
      {
        Log::Out(LOG_LEVEL_DEBUG, "File '%s' didn't exist, can't skip.", file.c_str());
        return false;
      }
      int64_t currentSize = 0;
      time_t modified = 0;
      SizeAndTime(folder, file, currentSize, modified);
      // A part's row holds no size of 0 (it is written as none): an empty
      // file's part has none, and an empty file kept its folder from ever
      // being skipped.
      const int64_t storedSize = part.hasSize ? part.size : 0;
      if (currentSize != storedSize)
      {
        Log::Out(LOG_LEVEL_DEBUG, "File '%s' changed size, can't skip.", file.c_str());
        return false;
      }
      if (!part.hasUpdatedAt || !CommonTime::SameLocalTime(modified, part.updatedAt))
      {
        Log::Out(LOG_LEVEL_DEBUG, "File '%s' changed write time, can't skip.", file.c_str());
        return false;
      }
      if (part.deleted)
      {
        Log::Out(LOG_LEVEL_DEBUG, "File '%s' was marked as deleted, can't skip.", file.c_str());
        return false;
      }
      if (keptByFilter)
      {
        ++count;
        if (currentSize == 0)
          emptyFiles.push_back(file);
      }
    }

    if (count != filteredFiles.size())
    {
      Log::Out(LOG_LEVEL_DEBUG, "Directory had %zu files, database had %zu files, can't skip.", filteredFiles.size(),
               count);
      return false;
    }
    // A photo section files each folder's photos in the folder's album: one
    // filed in another's (a move whose filing was cut short) is put right
    // only when its folder is looked into.
    if (m_section->sectionType == METADATA_PHOTO && !PhotoAlbum::FilesFolderItems(db, directoryID, relativeDir))
    {
      Log::Out(LOG_LEVEL_DEBUG, "Directory '%s' holds items filed in another folder's album, can't skip.",
               relativeDir.c_str());
      return false;
    }
    subdirs = filteredSubdirs;
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception caught determining whether we could skip '%s' ~ %s", relativeDir.c_str(),
             e.what());
    return false;
  }
}
