#pragma once
// How the walk of one location lists its folders and in which order it
// enters their subfolders, for a scanner that scans folders ahead of the
// walk (Scanner::WalkAhead). It holds copies of what it needs, so any
// thread may use it while the walk goes on.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Library/Scanner/Scanner.h"

class FolderWalkAhead : public Scanner::WalkAhead
{
public:
  // byName: the walk enters subfolders in ascending name order (ignoring
  // case); otherwise the most recently modified first.
  FolderWalkAhead(std::string rootPath, bool byName);

  bool list(const boost::filesystem::path& folder, std::vector<std::string>& files,
            std::vector<boost::filesystem::path>& subdirs) const override;
  std::string relativeDir(const boost::filesystem::path& folder) const override;
  boost::filesystem::path firstSubfolder(const std::vector<boost::filesystem::path>& subdirs) const override;

private:
  std::string m_rootPath;
  bool m_byName;
};
