// What filing scanned media under metadata items asks of a media item: the
// folder rows of its parts, the hashes they lack, and the show another
// episode of the same top-level folder already belongs to.

#include <set>
#include <string>
#include <vector>

#include "Library/Database.h"
#include "Library/Dir.h"
#include "Library/MediaItem.h"
#include "Library/MetadataItem.h"
#include "Library/Scanner/SectionLocation.h"
#include "Log.h"

namespace
{
// Depth first: the folder's own rooted item before any child's. visited keeps
// a damaged folder table whose parents form a loop from sending it round.
MetadataItemPtr SearchDescendents(const Database& db, const DirPtr& dir, int metadataType, std::set<int>& visited)
{
  if (!dir || !visited.insert(dir->id).second)
    return MetadataItemPtr();
  Log::Out(LOG_LEVEL_DEBUG, "Checking descendants of %s", dir->path.c_str());
  MetadataItemPtr rooted = MetadataItem::FindRootedInDirectory(db, dir->id);
  if (rooted)
  {
    Log::Out(LOG_LEVEL_DEBUG, " -> FOUND metadata item (%s)", MetadataItem::GetType(rooted->metadataType).c_str());
    if (rooted->metadataType == metadataType)
    {
      Log::Out(LOG_LEVEL_DEBUG, " -> We found a local media item with rooted metadata in %s\n", dir->path.c_str());
      return rooted;
    }
  }
  for (const DirPtr& child : Dir::FindChildren(db, dir->id))
  {
    Log::Out(LOG_LEVEL_DEBUG, " -> Searching down into %s", child->path.c_str());
    MetadataItemPtr found = SearchDescendents(db, child, metadataType, visited);
    if (found)
      return found;
  }
  return MetadataItemPtr();
}
} // namespace

MetadataItemPtr MediaItem::findSiblingAncestor(const Database& db, int, int ancestorType)
{
  SectionLocationPtr location = SectionLocation::Find(db, sectionLocationId);
  if (!location || mediaParts.empty())
    return MetadataItemPtr();

  const std::string& file = mediaParts.front()->file;
  std::string root = location->rootPath;
  if (root.empty() || root.back() != '/')
    root += '/';
  // A file outside its location's root names no folder of it.
  if (file.size() <= root.size() || file.compare(0, root.size(), root) != 0)
    return MetadataItemPtr();
  std::string relative = file.substr(root.size());
  Dir::CanonicalizePath(relative);
  std::size_t slash = relative.find('/', 1);
  if (slash != std::string::npos)
    relative.erase(slash);

  DirPtr top = Dir::FindByPathAndParent(db, librarySectionId, -1, relative);
  std::set<int> visited;
  return top ? SearchDescendents(db, top, ancestorType, visited) : MetadataItemPtr();
}

void MediaItem::computeHashes(const Database& db, bool force)
{
  for (const MediaPartPtr& part : mediaParts)
  {
    if (!force && !part->hash.empty())
      continue;
    part->computeHashes();
    part->save(db);
  }
}

void MediaItem::createDirectories(const Database& db)
{
  for (const MediaPartPtr& part : mediaParts)
    if (part->directoryId == -1)
      part->directoryId = part->createDirectories(db, librarySectionId);
}
