/*
 * Decides whether a resolved path would be filed by the location's walk, by replaying that walk's
 * listing and filtering one folder at a time from the root. begin() must run first, since it sets
 * the two roots and drops the folders kept from the previous walk. After that each question
 * descends through the kept folders, reading those not met before.
 */
#include "Library/Scanner/FiledPaths.h"

#include <vector>

#include <boost/filesystem/path.hpp>

#include "Library/Scanner/FolderWalkAhead.h"
#include "Library/Scanner/Scanner.h"
#include "PathUtils.h"

namespace fs = boost::filesystem;

FiledPaths::FiledPaths(const std::shared_ptr<LibrarySection>& section,
                       const std::shared_ptr<SectionLocation>& location, const std::shared_ptr<Scanner>& scanner)
  : m_section(section), m_location(location), m_scanner(scanner)
{
}

void FiledPaths::begin(const std::string& realRoot, const std::string& walkRoot)
{
  m_realRoot = realRoot;
  m_walkRoot = walkRoot;
  m_folders.clear();
}

bool FiledPaths::filesUnderItsOwnPath(const std::string& realPath)
{
  // The root's final "/" makes this a test on whole components: "/media/TV/" does not match
  // "/media/TV2/a.mkv".
  if (m_realRoot.empty() || realPath.compare(0, m_realRoot.size(), m_realRoot) != 0)
    return false;
  std::string relative;
  std::string::size_type start = m_realRoot.size();
  // A pointer into m_folders stays good while folder() adds more entries, because a std::map does
  // not move its elements.
  const Kept* kept = &folder(relative);
  // With the root "/m/" and the path "/m/a/b/f.mkv" this reads "", "a" and "a/b", leaving start at
  // "f.mkv" for the final check. A folder its parent does not keep ends the descent before it is
  // read.
  for (std::string::size_type slash = realPath.find('/', start); slash != std::string::npos;
       start = slash + 1, slash = realPath.find('/', start))
  {
    const std::string name = realPath.substr(start, slash - start);
    if (kept->subfolders.count(name) == 0)
      return false;
    relative += (relative.empty() ? "" : "/") + name;
    kept = &folder(relative);
  }
  return kept->files.count(realPath.substr(start)) > 0;
}

const FiledPaths::Kept& FiledPaths::folder(const std::string& relative)
{
  auto found = m_folders.find(relative);
  if (found != m_folders.end())
    return found->second;
  // The entry is made before the listing, so a folder that fails stays kept as empty and is not
  // tried again during this walk.
  Kept& kept = m_folders[relative];
  // Listed as the walk lists it, so that the filter sees what it sees then.
  const fs::path path(relative.empty() ? m_walkRoot : m_walkRoot + "/" + relative);
  std::vector<std::string> files;
  std::vector<fs::path> subdirs;
  if (!FolderWalkAhead(m_walkRoot, true).list(path, files, subdirs) ||
      !m_scanner->filterDirectory(m_section, m_location, relative, files, subdirs))
    return kept;
  for (const std::string& file : files)
    kept.files.insert(PathLastSegment(file));
  for (const fs::path& subdir : subdirs)
    kept.subfolders.insert(PathLastSegment(subdir.string()));
  return kept;
}
