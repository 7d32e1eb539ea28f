// An album's metadata bundle taken into the album and its tracks
// (Album::Load, Album::LoadAlbumData, Track::Load).
//
// A track's data lives in its album's document, one entry per track under
// "tracks". Entries are matched to the stored tracks by guid when the
// document or the tracks carry agent guids, else by track number. An entry's
// "path" names the folder of the track's own files inside the bundle; one
// that leads out of the bundle is refused and the combined folder used.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/lexical_cast.hpp>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/Album.h"
#include "Library/MetadataTypes/BundleFields.h"
#include "Library/MetadataTypes/Track.h"
#include "Log.h"
#include "TagType.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;

namespace
{
// Tracks of this agent are matched to the document's entries by guid.
const char* const kGuidMatchedAgent = "zir.odudiru.dododa.rodezodud";

bool LeadsOutside(const std::string& relative)
{
  if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\'))
    return true;
  for (const fs::path& segment : fs::path(relative))
    if (segment == "..")
      return true;
  return relative.find('\\') != std::string::npos;
}

std::string TrackFolder(const std::string& documentPath, const XmlNode& entry)
{
  const fs::path folder = fs::path(documentPath).parent_path();
  const std::string relative = entry.getAttribute("path", "");
  if (relative.empty())
    return folder.string();
  if (LeadsOutside(relative))
  {
    Log::Out(LOG_LEVEL_ERROR, "Track entry of %s names a folder outside its bundle (%s); ignored.",
             documentPath.c_str(), relative.c_str());
    return folder.string();
  }
  return (folder / relative).string();
}
} // namespace

bool Album::LoadAlbumData(const Database& db, XmlDocument& doc, const XmlNodePtr& root, MetadataItem* item,
                          const std::string&)
{
  bool changed = false;
  BundleFields fields(*item);
  for (xmlNodePtr childPtr : root->getChildNodes())
  {
    const XmlNode child(childPtr);
    const std::string name = child.name();
    if (name == "summary")
      changed |= fields.text(child, item->summary, "summary");
    else if (name == "studio")
      changed |= fields.text(child, item->studio, "studio");
    else if (name == "rating")
      changed |= fields.decimal(child, item->rating, "rating", "rating");
    else if (name == "title_sort")
    {
      changed |= fields.text(child, item->titleSort, "titleSort");
      changed |= fields.keepSortTitle();
    }
    else if (name == "originally_available_at")
    {
      const std::tm parsed = MetadataItem::ParseDate(child.value(), false);
      if (parsed.tm_year != 0)
      {
        changed |= fields.date(child, item->originallyAvailableAt, "originallyAvailableAt");
        changed |= fields.yearFromDate();
      }
    }
    else if (name == "available_at")
      changed |= fields.date(child, item->availableAt, nullptr);
  }

  BundleFields::Images images;
  images.thumb = images.art = images.theme = true;
  changed |= fields.chooseImages(db, images);

  changed |= item->loadTags(db, doc, MetadataItem::TAG_GENRES, TAG_TYPE_GENRE, "//genres/item", XmlNodePtr());
  changed |= item->loadPersonTags(db, doc, MetadataItem::TAG_PRODUCERS, TAG_TYPE_PRODUCER, "//producers/item");
  return changed;
}

bool Album::Load(const Database& db, MetadataItem* item, const std::string& file)
{
  const std::string path = file + "Info.xml";
  Log::Out(LOG_LEVEL_DEBUG, "Loading album '%s' from [%s]", item->getTitle().c_str(), path.c_str());
  std::unique_ptr<XmlDocument> doc = BundleFields::Open(path);
  const bool changed = LoadAlbumData(db, *doc, doc->getRoot(), item, path);

  std::map<int, XmlNodePtr> byKey;
  std::map<std::string, XmlNodePtr> byGuid;
  for (const XmlNodePtr& entry : doc->searchXPATH("//tracks/item", XmlNodePtr(), "", ""))
  {
    if (entry->hasAttribute("key"))
      byKey[boost::lexical_cast<int>(entry->getAttribute("key", ""))] = entry;
    if (entry->hasAttribute("guid"))
      byGuid[entry->getAttribute("guid", "")] = entry;
  }

  const std::vector<MetadataItemPtr> tracks = item->findChildrenWithFullData(db);
  bool matchByGuid = !byGuid.empty();
  for (const MetadataItemPtr& track : tracks)
    matchByGuid |= boost::algorithm::starts_with(track->guid, kGuidMatchedAgent);

  for (const MetadataItemPtr& track : tracks)
  {
    XmlNodePtr entry;
    if (matchByGuid)
    {
      auto found = byGuid.find(track->guid);
      if (found != byGuid.end())
        entry = found->second;
    }
    else
    {
      auto found = byKey.find(track->index);
      if (found != byKey.end())
        entry = found->second;
    }

    bool trackChanged = false;
    if (entry)
      trackChanged |= Track::Load(db, *doc, track, entry, TrackFolder(path, *entry));

    // The track's guid moves with its settings and views in one
    // transaction with its save.
    const std::string oldGuid = track->guid;
    try
    {
      db.runTransaction(__FILE__, __LINE__, [&] {
        if (!matchByGuid)
          trackChanged |= track->setGuid(db, MetadataItem::AppendToPath(item->guid, std::to_string(track->index)));
        track->markUpdatedAndSave(db, trackChanged);
      });
    }
    catch (...)
    {
      track->guid = oldGuid;
      track->hash = track->getMetadataBundleHash();
      throw;
    }
  }

  item->markUpdatedAndSave(db, changed);
  return changed;
}

bool Track::Load(const Database& db, XmlDocument& doc, const MetadataItemPtr& track, const XmlNodePtr& entry,
                 const std::string& folder)
{
  bool changed = false;
  BundleFields fields(*track);
  for (xmlNodePtr childPtr : entry->getChildNodes())
  {
    const XmlNode child(childPtr);
    const std::string name = child.name();
    if (name == "name")
      changed |= fields.text(child, track->title, "title");
    else if (name == "rating_count")
      changed |= fields.integer(child, track->ratingCount, "ratingCount", "ratingCount");
    else if (name == "title_sort")
    {
      // Kept by the save only with the sort mark, as for albums and artists.
      changed |= fields.text(child, track->titleSort, "titleSort");
      changed |= fields.keepSortTitle();
    }
  }
  changed |= track->loadTags(db, doc, static_cast<MetadataField>(TAG_TYPE_MOOD), TAG_TYPE_MOOD, "moods/item", entry);
  changed |= track->loadExtras(db, folder);
  for (const MediaItemPtr& media : track->mediaItems)
    media->loadFromBundle(db, track, &doc);
  return changed;
}
