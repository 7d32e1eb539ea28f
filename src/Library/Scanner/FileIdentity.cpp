#include "Library/Scanner/FileIdentity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// The folder and the name of a path ("/" and the name for a file at the top).
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
  const std::string::size_type slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the folder's listing holds the name as it is, or as the walk makes
// the names it lists precomposed: a file system that ignores case answers
// for a name that differs from its entry's only in case, the listing does not.
bool ListsName(const std::string& folder, const std::string& name)
{
  DIR* listing = ::opendir(folder.c_str());
  if (!listing)
    return false;
  bool found = false;
  while (const dirent* entry = ::readdir(listing))
  {
    if (name == entry->d_name || name == precompose(utf8MacToUtf8(entry->d_name)))
    {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}
} // namespace

FileIdentity FileIdentity::Read(const std::string& file, bool logFailure)
{
  FileIdentity identity;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0)
  {
    if (logFailure && errno != ENOENT && errno != ENOTDIR)
      Log::Out(LOG_LEVEL_ERROR, "Couldn't check for the existence of file %s: %s", file.c_str(), strerror(errno));
    return identity;
  }
  identity.exists = true;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modified = st.st_mtime;
  return identity;
}

bool FileIdentity::IsSecondName(const std::string& storedFile, const std::string& scannedFile)
{
  if (storedFile == scannedFile)
    return false;
  // One link count: the file has no other name, so the stored path reaches
  // the scanned entry itself. Most files end here, before any listing.
  struct stat entry;
  if (::lstat(storedFile.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) || entry.st_nlink < 2)
    return false;
  std::string storedFolder, storedName, scannedFolder, scannedName;
  SplitPath(storedFile, storedFolder, storedName);
  SplitPath(scannedFile, scannedFolder, scannedName);
  struct stat storedFolderState, scannedFolderState;
  if (::stat(storedFolder.c_str(), &storedFolderState) != 0 || ::stat(scannedFolder.c_str(), &scannedFolderState) != 0)
    return false;
  // The same name in the same folder, the folder reached by two paths.
  if (storedFolderState.st_dev == scannedFolderState.st_dev && storedFolderState.st_ino == scannedFolderState.st_ino &&
      storedName == scannedName)
    return false;
  return ListsName(storedFolder, storedName);
}
