// A movie's metadata bundle taken into the item (Movie::Load).

#include <memory>
#include <string>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/BundleFields.h"
#include "Library/MetadataTypes/Movie.h"
#include "Log.h"
#include "TagType.h"
#include "XmlUtils.h"

// The document is opened before the first field is touched, then fields, images, tags, extras and
// media items follow. The path is joined without a separator, so file must end in one: "a/b/"
// gives "a/b/Info.xml", but "a/b" would give "a/bInfo.xml".
bool Movie::Load(const Database& db, MetadataItem& item, const std::string& file)
{
  const std::string path = file + "Info.xml";
  bool changed = false;
  Log::Out(LOG_LEVEL_DEBUG, "Loading Movie '%s' XML from %s", item.title.c_str(), file.c_str());
  std::unique_ptr<XmlDocument> doc = BundleFields::Open(path);
  BundleFields fields(item);

  XmlNodePtr root = doc->getRoot();
  // Elements act in document order and unknown names are skipped. An equal value leaves changed
  // alone; a rating of 7.500001 against a stored 7.5 counts as equal, as the difference is below
  // 0.00001.
  for (xmlNodePtr childPtr : root->getChildNodes())
  {
    const XmlNode child(childPtr);
    const std::string name = child.name();
    if (name == "title")
    {
      // A new title brings its sort form, unless the user chose one; an
      // unchanged title keeps the sort title a bundle gave before, so that
      // loading the same bundle again changes nothing.
      if (fields.composedText(child, item.title, "title"))
      {
        changed = true;
        // Compared with the lock and not with the old sort title, so a new title replaces an
        // earlier bundle's sort title as well. A title_sort element that follows the title then
        // overrides this derived form.
        if (!item.isFieldLocked(TITLE_SORT))
          item.titleSort = NormalizeForSorting(item.title);
      }
    }
    else if (name == "title_sort")
    {
      changed |= fields.composedText(child, item.titleSort, "titleSort");
      // Separate from the text above, because a sort title that is already equal may still need
      // the mark, and setting it is a change that has to be reported.
      changed |= fields.keepSortTitle();
    }
    else if (name == "year")
      changed |= fields.integer(child, item.year, "year", "year");
    else if (name == "original_title")
      changed |= fields.text(child, item.originalTitle, "originalTitle");
    else if (name == "summary")
      changed |= fields.text(child, item.summary, "summary");
    else if (name == "studio")
      changed |= fields.text(child, item.studio, "studio");
    else if (name == "duration")
      changed |= fields.integer(child, item.duration, "duration", "duration");
    else if (name == "content_rating")
      changed |= fields.text(child, item.contentRating, "contentRating");
    else if (name == "tagline")
      changed |= fields.text(child, item.tagline, "tagline");
    else if (name == "rating")
      changed |= fields.decimal(child, item.rating, "rating", "rating");
    else if (name == "rating_image")
      changed |= fields.extraText(child, "ratingImage");
    else if (name == "audience_rating")
      changed |= fields.decimal(child, item.audienceRating, "audienceRating", "audience_rating");
    else if (name == "audience_rating_image")
      changed |= fields.extraText(child, "audienceRatingImage");
    else if (name == "originally_available_at")
      changed |= fields.date(child, item.originallyAvailableAt, "originallyAvailableAt");
  }

  // Banner and theme keep their default of false, so they are not asked for here.
  BundleFields::Images images;
  images.thumb = images.art = true;
  changed |= fields.chooseImages(db, images);

  // Each loader takes its own tag type from its own list in the document. They must be joined with
  // |= and not with a short-circuiting ||, which would skip the remaining loaders once one had
  // reported a change.
  changed |= item.loadPersonTags(db, *doc, TAG_DIRECTORS, TAG_TYPE_DIRECTOR, "//directors/item");
  changed |= item.loadPersonTags(db, *doc, TAG_WRITERS, TAG_TYPE_WRITER, "//writers/item");
  changed |= item.loadPersonTags(db, *doc, TAG_ACTORS, TAG_TYPE_ACTOR, "//roles/item");
  changed |= item.loadTags(db, *doc, TAG_GENRES, TAG_TYPE_GENRE, "//genres/item", XmlNodePtr());
  changed |= item.loadPersonTags(db, *doc, TAG_PRODUCERS, TAG_TYPE_PRODUCER, "//producers/item");
  changed |= item.loadTags(db, *doc, TAG_COUNTRIES, TAG_TYPE_COUNTRY, "//countries/item", XmlNodePtr());
  changed |= item.loadTags(db, *doc, TAG_COLLECTIONS, TAG_TYPE_COLLECTION, "//collections/item", XmlNodePtr());
  changed |= item.loadReviewTags(db, *doc, TAG_REVIEWS, TAG_TYPE_REVIEW, "//reviews/item");
  changed |= item.loadChapters(db, *doc, TAG_CHAPTERS, TAG_TYPE_CHAPTER, "//chapters/item");
  // Gets the folder prefix, not the path of Info.xml.
  changed |= item.loadExtras(db, file);

  // What the media items take in does not count towards the returned flag, which speaks for the
  // movie's own fields, images, tags and extras.
  for (const MediaItemPtr& media : item.mediaItems)
    media->loadFromBundle(db, MetadataItemPtr(), nullptr);
  return changed;
}
