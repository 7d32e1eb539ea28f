// Episodes and seasons taken in from their show's metadata bundle
// (Episode::Load, Season::Load).

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "CommonFiles.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/BundleFields.h"
#include "Library/MetadataTypes/Episode.h"
#include "Library/MetadataTypes/Season.h"
#include "Log.h"
#include "TagType.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;

namespace
{
// Elements act in document order and unknown names are skipped. Because |= evaluates its right
// side even when changed is already true, later fields and tags are still read after the first
// change; a short-circuiting || would drop them.
bool ReadEpisodeDocument(const Database& db, MetadataItem& item, const std::string& path)
{
  bool changed = false;
  std::unique_ptr<XmlDocument> doc = BundleFields::Open(path);
  BundleFields fields(item);
  for (xmlNodePtr childPtr : doc->getRoot()->getChildNodes())
  {
    const XmlNode child(childPtr);
    const std::string name = child.name();
    if (name == "summary")
      changed |= fields.text(child, item.summary, "summary");
    else if (name == "title")
      changed |= fields.composedText(child, item.title, "title");
    else if (name == "title_sort")
    {
      changed |= fields.composedText(child, item.titleSort, "titleSort");
      // Runs even when the sort title was equal, since an equal text may still lack the mark.
      changed |= fields.keepSortTitle();
    }
    else if (name == "rating")
      changed |= fields.decimal(child, item.rating, "rating", "rating");
    else if (name == "originally_available_at")
      changed |= fields.date(child, item.originallyAvailableAt, "originallyAvailableAt");
    else if (name == "content_rating")
      changed |= fields.text(child, item.contentRating, "contentRating");
  }
  changed |= item.loadPersonTags(db, *doc, MetadataItem::TAG_WRITERS, TAG_TYPE_WRITER, "//writers/item");
  changed |= item.loadPersonTags(db, *doc, MetadataItem::TAG_DIRECTORS, TAG_TYPE_DIRECTOR, "//directors/item");
  changed |= item.loadPersonTags(db, *doc, MetadataItem::TAG_PRODUCERS, TAG_TYPE_PRODUCER, "//producers/item");
  changed |= item.loadPersonTags(db, *doc, MetadataItem::TAG_ACTORS, TAG_TYPE_ACTOR, "//roles/item");
  return changed;
}
} // namespace

bool Episode::Load(const Database& db, const std::string& episodeGUID, MetadataItem& item, const std::string& file)
{
  const std::string path = (fs::path(file) / (item.getIndexString() + ".xml")).string();
  bool changed = false;

  // The new guid serves the image choice below at once (it names the
  // bundle); in the database it moves with the settings and views only in
  // the transaction of the save, so a failed load moves nothing.
  const std::string oldGuid = item.guid;
  // Decided before the assignment below, because afterwards item.guid no longer tells whether the
  // guid has to be moved.
  const bool guidChanged = item.guid != episodeGUID;
  if (guidChanged)
  {
    item.guid = episodeGUID;
    changed = true;
  }
  try
  {
    // A missing document does not end the load: the title, year, image and save steps below still
    // run on what the item already holds.
    if (FileExists(path))
    {
      changed |= ReadEpisodeDocument(db, item, path);
      changed |= item.loadExtras(db, path);
    }
    else
      Log::Out(LOG_LEVEL_WARNING, "Unable to load episode file [%s]", path.c_str());

    BundleFields fields(item);
    const std::tm& aired = item.originallyAvailableAt;
    // tm_year counts from 1900, so a date in 2011 holds 111, and 0 is treated as no date. The
    // reference aired already shows a date the document has just set.
    if (item.title.empty() && aired.tm_year != 0)
    {
      const std::string dateTitle = Database::TimeString(aired, false);
      if (dateTitle != item.title && !item.isFieldLocked(TITLE))
      {
        item.title = dateTitle;
        changed = true;
      }
    }
    // Has to follow the reading of the document, which may just have set the date the year comes
    // from.
    changed |= fields.yearFromDate();

    BundleFields::Images images;
    images.thumb = true;
    changed |= fields.chooseImages(db, images);

    for (const MediaItemPtr& media : item.mediaItems)
      media->loadFromBundle(db, MetadataItemPtr(), nullptr);

    db.runTransaction(__FILE__, __LINE__, [&] {
      if (guidChanged)
      {
        // The old guid goes back first, so that setGuid sees a real change and can start from the
        // guid the settings and views still belong to.
        item.guid = oldGuid;
        item.setGuid(db, episodeGUID);
      }
      // Called even when nothing changed; the flag passes that on.
      item.markUpdatedAndSave(db, changed);
    });
  }
  catch (...)
  {
    // After a failed load the object must name its old guid again, as the database does. The hash
    // is computed after that, not before, so that it is not taken while the new guid is still set.
    item.guid = oldGuid;
    item.hash = item.getMetadataBundleHash();
    throw;
  }
  return changed;
}

// The argument file is a path without its extension: for "seasons/2" the document is
// "seasons/2.xml", while the extras are given "seasons/2" itself. An unsound document throws
// before images, extras or the save are reached.
void Season::Load(const Database& db, const MetadataItemPtr& season, const std::string& file)
{
  Log::Out(LOG_LEVEL_DEBUG, "Loading season %d from %s.", season->index, file.c_str());
  // Nothing of the document becomes a field; it must still be sound.
  BundleFields::Open(file + ".xml");

  bool changed = false;
  BundleFields fields(*season);
  BundleFields::Images images;
  images.thumb = images.art = true;
  changed |= fields.chooseImages(db, images);
  changed |= season->loadExtras(db, file);
  season->markUpdatedAndSave(db, changed);
}
