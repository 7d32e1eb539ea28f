#pragma once
// Which files of a location its walk files under their own paths, asked for
// the target of a link met in the location: the link is left out only when
// its target is filed by its own path, and is filed itself otherwise (a
// target in a hidden or ignored folder, or one the scanner leaves out, is
// filed through the link, as a file outside the location is).
//
// The answer is the walk's own: the target's folders are listed as the walk
// lists them and handed to the scanner's filter (Scanner::filterDirectory),
// from the root down, and the target must be among the files the filter
// keeps of its folder, each folder among the subfolders the filter keeps of
// its parent. A folder that cannot be listed or filtered files nothing.
// Each folder is read once per walk and only when a link leads into it, so a
// walk without such links pays nothing, and one full of them reads each
// target folder once more than the walk does.
//
// One walk, one thread (the walk's).

#include <map>
#include <memory>
#include <set>
#include <string>

class LibrarySection;
class SectionLocation;
class Scanner;

class FiledPaths
{
public:
  FiledPaths(const std::shared_ptr<LibrarySection>& section, const std::shared_ptr<SectionLocation>& location,
             const std::shared_ptr<Scanner>& scanner);

  // A walk begins: what was read is forgotten. realRoot is the location's
  // root with every link resolved, ending in "/" (empty when it could not be
  // resolved: nothing lies in it); walkRoot the same root as the walk names
  // it, without a final "/".
  void begin(const std::string& realRoot, const std::string& walkRoot);

  // Whether the walk files the file at realPath (links resolved) under that
  // path.
  bool filesUnderItsOwnPath(const std::string& realPath);

private:
  // What the walk keeps of one folder: names of files and subfolders.
  struct Kept
  {
    std::set<std::string> files;
    std::set<std::string> subfolders;
  };
  // The folder below the root (components joined by "/", "" for the root),
  // read on first use.
  const Kept& folder(const std::string& relative);

  std::shared_ptr<LibrarySection> m_section;
  std::shared_ptr<SectionLocation> m_location;
  std::shared_ptr<Scanner> m_scanner;
  std::string m_realRoot;
  std::string m_walkRoot;
  std::map<std::string, Kept> m_folders;
};
