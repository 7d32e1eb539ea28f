// Maps of the stored media in a scan's scope, so that a complete scan can tell
// which media it did not see, and the search of a folder tree for the item
// that the folder's media belong to.
#include "Library/Media/MediaItem.h"

#include <set>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Dir.h"
#include "Library/Records/SectionLocation.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
std::map<int, bool> SelectIdMap(const Database& db, const char* sql, int id)
{
  std::map<int, bool> ids;
  soci::rowset<int> rows = (db.get()->prepare << sql, soci::use(id));
  for (int itemID : rows)
    ids.emplace_hint(ids.end(), itemID, true);
  return ids;
}
} // namespace

std::map<int, bool> MediaItem::BuildSectionMap(const Database& db, int librarySectionID)
{
  return SelectIdMap(db, "select id from media_items where library_section_id=:id", librarySectionID);
}

std::map<int, bool> MediaItem::BuildLocationMap(const Database& db, int sectionLocationID)
{
  return SelectIdMap(db, "select id from media_items where section_location_id=:id", sectionLocationID);
}

void MediaItem::BuildSectionMap(const Database& db, const SectionLocationPtr& location, const DirPtr& dir,
                                const fs::path& thePath, std::map<int, bool>& mediaItems,
                                std::map<int, bool>& directories, bool inside)
{
  if (!dir || !location)
    return;
  const fs::path root = pathify(location->rootPath);

  // An explicit stack: a deep folder tree must not deepen the call stack.
  std::vector<std::pair<DirPtr, bool>> pending{{dir, inside}};
  std::set<int> visited;
  std::vector<int> ids;
  while (!pending.empty())
  {
    DirPtr current = pending.back().first;
    bool within = pending.back().second;
    pending.pop_back();
    // A damaged folder table whose parents form a loop is walked once.
    if (!visited.insert(current->id).second)
      continue;

    if (!within)
    {
      fs::path folder = current->path.empty() ? root : root / pathify(current->path);
      within = folder == thePath;
    }
    if (within)
    {
      ids.clear();
      FindAllByDirectoryAndSectionLocation(db, ids, current->id, location->id);
      if (!ids.empty())
      {
        for (int id : ids)
          mediaItems[id] = true;
        directories[current->id] = true;
      }
    }

    std::vector<DirPtr> children;
    Dir::FindAllChildren(db, current->id, children);
    // Reversed onto the stack, so children are visited in the order given.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      pending.emplace_back(*child, within);
  }
}

namespace
{
// visited keeps a damaged folder table whose parents form a loop from
// sending the search round for ever.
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

MetadataItemPtr searchDescendents(const Database& db, const DirPtr& dir, int metadataType)
{
  std::set<int> visited;
  return SearchDescendents(db, dir, metadataType, visited);
}

MetadataItemPtr MediaItem::findSiblingAncestor(const Database& db, int, int ancestorType)
{
  SectionLocationPtr location = SectionLocation::Find(db, sectionLocationId);
  if (!location || mediaParts.empty())
    return MetadataItemPtr();

  // A file that does not lie below its location's root names no folder of
  // it: there is nothing to search.
  const std::string& file = mediaParts.front()->file;
  std::string root = location->rootPath;
  if (root.empty() || root.back() != '/')
    root += '/';
  if (file.size() <= root.size() || file.compare(0, root.size(), root) != 0)
    return MetadataItemPtr();
  std::string relative = file.substr(root.size());
  Dir::CanonicalizePath(relative);

  std::string::size_type slash = relative.find('/', 1);
  if (slash != std::string::npos)
    relative = relative.substr(0, slash);

  DirPtr top = Dir::FindByPathAndParent(db, librarySectionId, -1, relative);
  if (!top)
    return MetadataItemPtr();
  return searchDescendents(db, top, ancestorType);
}
