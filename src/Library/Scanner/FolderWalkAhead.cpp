#include "Library/Scanner/FolderWalkAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>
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
  std::vector<ScannerOperation::Subfolder> ordered;
  ordered.reserve(subdirs.size());
  for (const fs::path& subdir : subdirs)
  {
    // Times count only when the walk orders by them.
    struct stat state;
    const bool known = !m_byName && ::stat(subdir.c_str(), &state) == 0;
    ordered.push_back(ScannerOperation::Subfolder{subdir, known ? std::optional<struct stat>(state) : std::nullopt});
  }
  ScannerOperation::OrderForTheStack(ordered, m_byName);
  return ordered.back().path;
}
