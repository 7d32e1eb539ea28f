#include "Library/Scanner/FolderWalkAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "Library/Scanner/FolderHandle.h"
#include "Library/Scanner/ScannerOperation.h"

namespace fs = boost::filesystem;

FolderWalkAhead::FolderWalkAhead(std::string rootPath, bool byName) : m_rootPath(std::move(rootPath)), m_byName(byName)
{
}

bool FolderWalkAhead::list(const fs::path& folder, std::vector<std::string>& files,
                           std::vector<fs::path>& subdirs) const
{
  try
  {
    FolderHandle handle;
    if (!handle.openFolder(folder.string()))
      return false;
    ScannerOperation::ListEntries(folder, handle.descriptor(), files, subdirs, nullptr);
    std::sort(files.begin(), files.end());
    return true;
  }
  catch (const std::exception&)
  {
    return false;
  }
}

std::string FolderWalkAhead::relativeDir(const fs::path& folder) const
{
  return ScannerOperation::ComputeRelativeDirectory(m_rootPath, folder.string());
}

fs::path FolderWalkAhead::firstSubfolder(const std::vector<fs::path>& subdirs) const
{
  if (subdirs.empty())
    return fs::path();
  if (m_byName)
    return *std::min_element(subdirs.begin(), subdirs.end(), PathComesBeforePathIgnoringCase);
  // The walk sorts them by time, stably, and takes the last: of the most
  // recent ones, the last listed. A folder whose state cannot be read counts
  // as the oldest.
  const fs::path* first = nullptr;
  time_t newest = 0;
  for (const fs::path& subdir : subdirs)
  {
    struct stat state;
    const time_t modified = ::stat(subdir.c_str(), &state) == 0 ? state.st_mtime : 0;
    if (first == nullptr || modified >= newest)
    {
      first = &subdir;
      newest = modified;
    }
  }
  return *first;
}
