// An artist's metadata bundle taken into the artist (Artist::Load).

#include <memory>
#include <string>

#include "Library/Database/Database.h"
#include "Library/MetadataTypes/Artist.h"
#include "Library/MetadataTypes/BundleFields.h"
#include "Log.h"
#include "TagType.h"
#include "XmlUtils.h"

bool Artist::Load(const Database& db, MetadataItem* item, const std::string& file)
{
  // The name is appended with no separator added, so file must already end in one: "/b/" gives
  // "/b/Info.xml".
  const std::string path = file + "Info.xml";
  // Throws when the document is too large or does not parse, before any field of the artist has
  // been touched.
  std::unique_ptr<XmlDocument> doc = BundleFields::Open(path);
  Log::Out(LOG_LEVEL_DEBUG, "Loading Artist %s from XML file: %s", item->title.c_str(), path.c_str());

  // Gathered with |=, which does not short-circuit: every later step still runs once this is true.
  // Joining the calls with || would skip loads after the first change.
  bool changed = false;
  BundleFields fields(*item);
  for (xmlNodePtr childPtr : doc->getRoot()->getChildNodes())
  {
    const XmlNode child(childPtr);
    const std::string name = child.name();
    if (name == "title_sort")
    {
      changed |= fields.text(child, item->titleSort, "titleSort");
      // Runs even when the text above was equal or locked, so setting the mark for the first time
      // is enough to report a change.
      changed |= fields.keepSortTitle();
    }
    else if (name == "summary")
      changed |= fields.text(child, item->summary, "summary");
    else if (name == "studio")
      changed |= fields.text(child, item->studio, "studio");
    else if (name == "rating")
      changed |= fields.decimal(child, item->rating, "rating", "rating");
  }

  BundleFields::Images images;
  images.thumb = images.art = images.theme = true;
  changed |= fields.chooseImages(db, images);

  // Paths that start with "//" match at any depth from the document's root, so no context node is
  // passed.
  changed |= item->loadTags(db, *doc, MetadataItem::TAG_GENRES, TAG_TYPE_GENRE, "//genres/item", XmlNodePtr());
  changed |=
    item->loadTags(db, *doc, MetadataItem::TAG_COLLECTIONS, TAG_TYPE_COLLECTION, "//collections/item", XmlNodePtr());
  changed |= item->loadTags(db, *doc, MetadataItem::TAG_COUNTRIES, TAG_TYPE_COUNTRY, "//countries/item", XmlNodePtr());
  changed |= item->loadTags(db, *doc, MetadataItem::INVALID, TAG_TYPE_SIMILAR_ARTIST, "//similar/item", XmlNodePtr());
  changed |= item->loadConcertTags(db, *doc, MetadataItem::INVALID, TAG_TYPE_CONCERT, "//concerts/item");
  changed |= item->loadExtras(db, file);
  return changed;
}
