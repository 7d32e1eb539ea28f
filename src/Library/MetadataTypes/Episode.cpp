#include "Library/MetadataTypes/Episode.h"

#include <map>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "HTTP/RequestHandler.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/Season.h"
#include "Library/MetadataTypes/Show.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
void ReadInt(const std::map<std::string, std::string>& hints, const char* name, int& target)
{
  auto found = hints.find(name);
  if (found != hints.end())
    safe_lexical_cast(found->second, target);
}

// The show of that title in the section (and of that year, unless -1). The
// title is bound, never part of the statement's text.
MetadataItemPtr FindShowByName(const Database& db, int sectionId, int year, const std::string& title)
{
  MetadataItem row(-1, -1, MediaItemPtr());
  int type = METADATA_SHOW;
  const std::string select = "select " + MetadataItem::SelectList() +
                             " from metadata_items where metadata_type=?"
                             " and library_section_id=?";
  if (year == -1)
    *db.get() << select + " and title=? limit 1", soci::into(row), soci::use(type), soci::use(sectionId),
      soci::use(title);
  else
    *db.get() << select + " and year=? and title=? limit 1", soci::into(row), soci::use(type), soci::use(sectionId),
      soci::use(year), soci::use(title);
  return row.id == -1 ? MetadataItemPtr() : std::make_shared<MetadataItem>(row);
}

// Whether a show found beside this episode is the show the scanner named: its
// title, or the show name the scanner gave any of its files, agrees with the
// name (a slip of a letter, an agent's new title). An episode without a show
// name takes it.
bool IsNamedShow(const Database& db, const MetadataItemPtr& showItem, const std::string& name)
{
  if (name.empty() || Show::NamesAgree(showItem->title, name))
    return true;
  std::vector<std::string> hints(20);
  *db.get() << "select media_items.hints from media_items join metadata_items as episodes on "
               "episodes.id=media_items.metadata_item_id join metadata_items as seasons on "
               "seasons.id=episodes.parent_id where seasons.parent_id=:show and media_items.hints is not null "
               "limit 20",
    soci::into(hints), soci::use(showItem->id);
  for (const std::string& text : hints)
  {
    std::map<std::string, std::string> parsed;
    RequestHandler::ParseArguments(text, parsed, true);
    auto found = parsed.find("show");
    if (found != parsed.end() && Show::NamesAgree(found->second, name))
      return true;
  }
  return false;
}
} // namespace

Episode::Episode()
{
  index = -1;
}

Episode::~Episode() = default;

void Episode::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_EPISODE;
  auto found = hints.find("show");
  show = found == hints.end() ? std::string() : found->second;
  ReadInt(hints, "season", season);
  episode = index;
  ReadInt(hints, "episode", episode);
  index = episode;
}

MetadataItemPtr Episode::findOrCreateShow(const Database& db)
{
  // Another episode in the same top-level folder names the show best: the
  // folder outlives a misspelt name in one file. A folder that gathers
  // several shows ("Downloads") holds episodes of each, so a show there whose
  // names all disagree with this episode's is another show.
  if (currentMediaItem)
  {
    MetadataItemPtr byFolder = currentMediaItem->findSiblingAncestor(db, METADATA_EPISODE, METADATA_SHOW);
    if (byFolder && IsNamedShow(db, byFolder, show))
    {
      Log::Out(LOG_LEVEL_DEBUG, "Found existing show %d", byFolder->id);
      return byFolder;
    }
    if (byFolder)
      Log::Out(LOG_LEVEL_DEBUG, "Show %d in the same folder is not '%s'", byFolder->id, show.c_str());
  }

  MetadataItemPtr byName = FindShowByName(db, librarySectionId, year, show);
  if (byName)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Found existing show by name %d", byName->id);
    return byName;
  }

  Log::Out(LOG_LEVEL_DEBUG, "Creating show '%s'", show.c_str());
  auto created = std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
  created->librarySectionId = librarySectionId;
  created->metadataType = METADATA_SHOW;
  created->title = show;
  created->year = year;
  created->save(db);
  created->guid = created->buildProvisionalGuid();
  created->save(db);
  return created;
}

void Episode::save(const Database& db)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    if (parentId == -1)
    {
      MetadataItemPtr showItem = findOrCreateShow(db);
      MetadataItemPtr seasonItem = Season::FindOrCreate(db, showItem, season);

      auto place = std::make_shared<Episode>();
      place->metadataType = METADATA_EPISODE;
      place->index = episode;
      place->originallyAvailableAt = originallyAvailableAt;
      MetadataItemPtr stored = FindMatchingChild(db, seasonItem->id, place);
      if (stored)
      {
        // The media item being saved becomes another version of that row,
        // which keeps everything it has.
        MediaItemPtr media = currentMediaItem;
        id = stored->id;
        reload(db, false, false, -1);
        currentMediaItem = media;
        ++mediaItemCount;
      }
      parentId = seasonItem->id;
    }
    MetadataItem::save(db);
  });
}
