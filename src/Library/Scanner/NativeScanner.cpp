/*
 * Files one folder's media for the native scanners. The filter narrows the lists of files and
 * subfolders in place; scanDirectory then builds a media item with one part for each remaining
 * file, takes its hints and type from computeHints and hands it to the walk's filing. A file that
 * could not be examined turns the folder's result into -1, while the other files are still filed.
 * Stored items met again are erased from the caller's map, so what stays in it was not met by this
 * call.
 */
#include "Library/Scanner/NativeScanner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>

#include "CommonFiles.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Database/WriteBatch.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/FolderHandle.h"
#include "Library/Scanner/LitterFolders.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Scanner/PartHashPrefetch.h"
#include "Library/Scanner/ZarnIgnoreRules.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Log.h"
#include "PathUtils.h"
#include "ScannerVocabulary.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
// Entries are lower case and have no dot, and the lookup is exact: "MKV" or ".mkv" would not be
// found, so callers convert first.
const std::set<std::string>& VideoExts()
{
  static const std::set<std::string> exts = {
    "3g2", "3gp",  "asf", "asx",  "avc", "avi", "avs", "bivx", "bup", "divx", "dv",   "dvr-ms", "evo",
    "fli", "flv",  "m2t", "m2ts", "m2v", "m4v", "mkv", "mov",  "mp4", "mpeg", "mpg",  "mts",    "nsv",
    "nuv", "ogm",  "ogv", "tp",   "pva", "qt",  "rm",  "rmvb", "sdp", "svq3", "strm", "ts",     "ty",
    "vdr", "viv",  "vob", "vp3",  "wmv", "wpl", "wtv", "xsp",  "xvid", "webm"};
  return exts;
}

const std::set<std::string>& PhotoExts()
{
  static const std::set<std::string> exts = {"png", "jpg", "jpeg", "bmp", "gif", "ico", "tif", "tiff", "tga", "pcx",
                                             "dng", "nef", "cr2",  "crw", "orf", "arw", "erf", "3fr",  "dcr", "x3f",
                                             "mef", "raf", "mrw",  "pef", "sr2", "mpo", "jps", "rw2",  "jp2", "j2k"};
  return exts;
}

enum class FileCheck
{
  Keep,
  // Nothing to file here, yet the folder still counts as examined.
  Drop,
  // The file could not be examined: the folder is not scanned in full.
  Failed
};

// Whether the file is a non-empty regular file that can be opened for
// reading. Only a regular file is ever opened, and without waiting, so even a
// FIFO put in its place meanwhile cannot block the scan.
FileCheck CheckReadableRegularFile(FolderHandle& folder, const std::string& path)
{
  struct stat st;
  // This stat hands back the error number itself, 0 on success, whereas open below returns -1 and
  // leaves the reason in errno.
  if (int err = folder.stat(path, st))
  {
    // Gone, or a link to nowhere: nothing that could hold a photo.
    if (err == ENOENT || err == ELOOP || err == ENOTDIR)
      return FileCheck::Drop;
    Log::Out(LOG_LEVEL_ERROR, "Couldn't check for the existence of file %s: %s", path.c_str(), strerror(err));
    return FileCheck::Failed;
  }
  if (!S_ISREG(st.st_mode))
  {
    Log::Out(LOG_LEVEL_DEBUG, "Skipping '%s': not a regular file.", path.c_str());
    return FileCheck::Drop;
  }
  if (st.st_size == 0)
    return FileCheck::Drop;

  // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal, and
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  int fd = folder.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd == -1)
  {
    // Saved at once, because the logging below may overwrite errno.
    int err = errno;
    // The file vanished between stat and open, which is treated like one that was gone from the
    // start.
    if (err == ENOENT)
      return FileCheck::Drop;
    Log::Out(LOG_LEVEL_ERROR, "Error opening file '%s' - %s (%d)", path.c_str(), strerror(err), err);
    return FileCheck::Failed;
  }
  ::close(fd);
  return FileCheck::Keep;
}
} // namespace

NativeScanner::NativeScanner(const std::string& scannerName, const std::string& languageCode)
  : Scanner(scannerName, languageCode)
{
}

bool NativeScanner::isVirtual()
{
  return false;
}

bool NativeScanner::IsValidVideoExtension(const std::string& ext)
{
  return VideoExts().count(ext) > 0;
}

bool NativeScanner::IsValidPhotoExtension(const std::string& ext)
{
  return PhotoExts().count(ext) > 0;
}

// Both lists are replaced by their kept entries, in the same order. The result tells whether the
// examination succeeded, not whether anything was kept: after false the lists are still narrowed
// and usable.
bool NativeScanner::filter(const LibrarySectionPtr&, const SectionLocationPtr& location,
                           const std::string& relativePath, std::vector<std::string>& files,
                           std::vector<fs::path>& subdirs)
{
  // The folder's own rules and those of the location's root apply together; for "a/b" a rule file
  // in "a" is not read here.
  ZarnIgnoreRules rules;
  rules.addRules((fs::path(location->rootPath) / relativePath / ".zarnignore").string());
  rules.addRules((fs::path(location->rootPath) / ".zarnignore").string());

  bool examinedAll = true;
  FolderHandle folder;
  std::vector<std::string> outFiles;
  for (const std::string& file : files)
  {
    // Cheap tests on the name first: a file of another kind is never touched.
    const std::string ext = toLower(PathExtension(file));
    // The extension includes its dot, so a size of 1 or less means there is none to look up.
    if (ext.size() <= 1 || !isValidExtension(ext.substr(1)))
      continue;
    const std::string name = PathLastSegment(file);
    if (name.size() > 1 && name[0] == '.')
      continue;
    FileCheck check = CheckReadableRegularFile(folder, file);
    if (check == FileCheck::Failed)
      examinedAll = false;
    if (check != FileCheck::Keep)
      continue;
    if (rules.ignore(file))
      continue;
    outFiles.push_back(file);
  }

  std::vector<fs::path> outSubdirs;
  for (const fs::path& subdir : subdirs)
  {
    std::string name = subdir.filename().string();
    // The native scanners file photos: a folder of scans is theirs.
    if (LitterFolders::IsLitter(name, false))
    {
      // leftOutAsMedia answers from this same record.
      m_leftOut.tell(ScannerVocabulary::kLeftOutFolder, subdir.string());
      continue;
    }
    // Subfolders are matched by their path below the root: "Trip" inside "2019" is tested as
    // "2019/Trip", and directly under the root as "Trip", with no leading slash.
    if (rules.ignore(fs::path(relativePath.empty() ? name : relativePath + "/" + name)))
      continue;
    outSubdirs.push_back(subdir);
  }

  files.swap(outFiles);
  subdirs.swap(outSubdirs);
  return examinedAll;
}

bool NativeScanner::leftOutAsMedia(const std::string& path) const
{
  return m_leftOut.told(path);
}

// Gives the caller the narrowed lists without filing anything.
bool NativeScanner::filterDirectory(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                                    const std::string& relativeDir, std::vector<std::string>& files,
                                    std::vector<fs::path>& subdirs)
{
  return filter(section, location, relativeDir, files, subdirs);
}

int NativeScanner::scanDirectory(const Database& db, const LibrarySectionPtr& section,
                                 const SectionLocationPtr& location, const std::string& relativeDir,
                                 const std::vector<std::string>& inFiles, std::map<int, bool>* mediaItems,
                                 std::vector<fs::path>& subdirs, std::vector<int>* addedItems, WalkFiling& filing)
{
  // The caller's file list stays untouched, while subdirs is narrowed in place for the caller.
  std::vector<std::string> files = inFiles;
  bool examinedAll = filter(section, location, relativeDir, files, subdirs);
  // Holds the converted paths that the parts store, index for index with files, whose original
  // spelling is still what computeHints receives.
  std::vector<std::string> partFiles;
  partFiles.reserve(files.size());
  for (const std::string& fullPath : files)
    partFiles.push_back(precompose(utf8MacToUtf8(fullPath)));
  // The loop below moves the strings out of partFiles, so the whole list must be offered before it
  // starts.
  PartHashPrefetch::Offer(partFiles);

  // With three files, the lookahead is told 2, 1 and 0 files still to come.
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    const std::string& fullPath = files[i];
    // In a folder this scan just filed, the item's save is asked for ahead.
    ChangestampAllocator::Lookahead::Next(files.size() - i - 1);
    auto item = std::make_shared<MediaItem>();
    item->librarySectionId = section->id;
    item->sectionLocationId = location->id;
    fs::path relPath = fs::path(relativeDir) / PathLastSegment(fullPath);
    item->mediaParts.push_back(std::make_shared<MediaPart>(relPath, std::move(partFiles[i])));

    // Stays -1 unless the filing reports a new item, so only new ids reach addedItems.
    int newItemID = -1;
    std::map<std::string, std::string> hintDict;
    int metadataType = computeHints(fullPath, hintDict);
    MediaItemPtr stored = filing.assimilate(db, section, relativeDir, item, hintDict, metadataType, newItemID);
    if (addedItems && newItemID != -1)
      addedItems->push_back(newItemID);
    // Both the stored item and the map may be null.
    if (stored && mediaItems)
      mediaItems->erase(stored->id);

    WriteBatch::CommitCurrentIfDue();
    // Lets refresh tasks take a session between two files, when no gathered
    // writes are open on it.
    if (!WriteBatch::CurrentHolding())
      LongRunningOperation pause(db);
  }
  // Counts the files that passed the filter, not the items added. If ten files pass and an
  // eleventh could not be opened, the ten are filed but the result is -1; a fully examined folder
  // with nothing to file gives 0.
  return examinedAll ? static_cast<int>(files.size()) : -1;
}
