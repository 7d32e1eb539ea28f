#include "Library/MetadataTypes/Episode.h"

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/Season.h"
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
  // folder outlives a misspelt name in one file.
  if (currentMediaItem)
  {
    MetadataItemPtr byFolder = currentMediaItem->findSiblingAncestor(db, METADATA_EPISODE, METADATA_SHOW);
    if (byFolder)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Found existing show %d", byFolder->id);
      return byFolder;
    }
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
