// The identity changes of an item, built on MetadataItem::setGuid (the one
// place where a guid changes together with the settings and views keyed on
// it, in the model): reset clears what the agents provided for the old
// identity; setGuidAndTitle adopts a search candidate's identity, merging
// into an item of the section that holds it already; unmatch turns an item
// back into an unmatched one and refreshes it.
//
// Each change is one transaction with the row's save: a failure halfway rolls
// the settings, views, row and tags back and gives the object its old state,
// so the old identity stays whole. Fields the user locked are never cleared
// or replaced by a new identity.
//
// Thread: the refresh's. Two refreshes adopting one guid in a section are
// serialised by the write lock that the whole adoption holds: the second finds
// the first's row and merges into it.

#include <map>
#include <string>
#include <vector>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/Album.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "TagType.h"

namespace
{
const int kOwnerAccount = 1;

// Agent-provided taggings a reset removes, each unless its field is locked,
// with the cached text that goes with them.
struct TagReset
{
  MetadataItem::MetadataField lock;
  int tagType;
  std::string MetadataItem::*cachedText;
};

// The bookmark lock guards tag type 3, under which no tag is stored
// (bookmarks are TAG_TYPE_BOOKMARK): a reset removes no user's bookmark.
const int kUnusedBookmarkType = 3;

const TagReset kTagResets[] = {
  {MetadataItem::TAG_TAGS, TAG_TYPE_TAG, nullptr},
  {MetadataItem::TAG_BOOKMARKS, kUnusedBookmarkType, nullptr},
  {MetadataItem::TAG_PRODUCERS, TAG_TYPE_PRODUCER, nullptr},
  {MetadataItem::TAG_GENRES, TAG_TYPE_GENRE, &MetadataItem::tagsGenre},
  {MetadataItem::TAG_COLLECTIONS, TAG_TYPE_COLLECTION, &MetadataItem::tagsCollection},
  {MetadataItem::TAG_DIRECTORS, TAG_TYPE_DIRECTOR, &MetadataItem::tagsDirector},
  {MetadataItem::TAG_WRITERS, TAG_TYPE_WRITER, &MetadataItem::tagsWriter},
  {MetadataItem::TAG_ACTORS, TAG_TYPE_ACTOR, &MetadataItem::tagsStar},
  {MetadataItem::TAG_COUNTRIES, TAG_TYPE_COUNTRY, &MetadataItem::tagsCountry},
};

// Runs the block in one write transaction; on failure the object gets back
// what it held before, so that memory and the rolled-back row agree.
template <class Block>
void AllOrNothing(const Database& db, MetadataItem& item, const char* file, int line, Block block)
{
  const MetadataItem before = item;
  try
  {
    db.runTransaction(file, line, block);
  }
  catch (...)
  {
    item = before;
    throw;
  }
}
} // namespace

void MetadataItem::clearAgentFields()
{
  if (metadataType == METADATA_EPISODE && !isFieldLocked(TITLE))
    title.clear();
  if (!isFieldLocked(STUDIO))
    studio.clear();
  if (!isFieldLocked(RATING))
    rating = -1;
  if (!isFieldLocked(AUDIENCE_RATING))
    audienceRating = -1;
  if (!isFieldLocked(RATING_COUNT))
    ratingCount = -1;
  if (!isFieldLocked(SUMMARY))
    summary.clear();
  if (!isFieldLocked(TAGLINE))
    tagline.clear();
  if (!isFieldLocked(YEAR))
    year = -1;
  if (!isFieldLocked(DURATION))
    duration = -1;
  if (!isFieldLocked(CONTENT_RATING))
  {
    contentRating.clear();
    contentRatingAge = -1;
  }

  // A locked image stays whatever identity the item had before.
  if (!isFieldLocked(GRAPHIC_THUMB))
  {
    const std::string element = getMediaBundleElement("Thumbnails");
    if (!element.empty() || !IsAbsoluteUrl(userThumbUrl))
      userThumbUrl = element;
  }
  if (!isFieldLocked(GRAPHIC_ART))
  {
    const std::string element = getMediaBundleElement("Art");
    if (!element.empty() || !IsAbsoluteUrl(userArtUrl))
      userArtUrl = element;
  }
  if (!isFieldLocked(GRAPHIC_BANNER))
    userBannerUrl.clear();
  if (!isFieldLocked(MUSIC_THEME))
    userMusicUrl.clear();

  availableAt = Database::NullTm();
  expiresAt = Database::NullTm();
  refreshedAt = Database::NullTm();
  updatedAt = Database::Now();
}

void MetadataItem::reset(const Database& db, const std::string& newGuid, const std::map<int, std::string>& childGuids,
                         bool recurse)
{
  AllOrNothing(db, *this, __FILE__, __LINE__, [&] {
    if (setGuid(db, newGuid))
    {
      clearAgentFields();
      save(db);
      for (const TagReset& tagReset : kTagResets)
      {
        if (isFieldLocked(tagReset.lock))
          continue;
        whackTagsOfType(db, tagReset.tagType);
        if (tagReset.cachedText)
          (this->*tagReset.cachedText).clear();
      }
    }
    if (!recurse)
      return;
    for (const MetadataItemPtr& child : findChildrenWithFullData(db))
    {
      auto given = childGuids.find(child->id);
      const std::string childGuid = given != childGuids.end() ? given->second : child->buildProvisionalGuid();
      if (childGuid != child->guid)
        child->reset(db, childGuid, std::map<int, std::string>(), recurse);
    }
  });
}

bool MetadataItem::setGuidAndTitle(const Database& db, const std::string& newGuid, const std::string& newTitle,
                                   const std::map<int, std::string>& childGuids, const std::string& thumbUrl)
{
  Log::Out(LOG_LEVEL_DEBUG, "Setting GUID for metadata item %d (title: %s) to %s (thumb=%s)", id, newTitle.c_str(),
           newGuid.c_str(), thumbUrl.c_str());
  MetadataItemPtr loaded = FindWithFullData(db, id, kOwnerAccount);
  if (!loaded)
    return false;
  LibraryTimeline_ChangeItemState(librarySectionId, id, metadataType, 3, "", "", -1, -1);

  const int oldID = id;
  bool merged = false;
  AllOrNothing(db, *this, __FILE__, __LINE__, [&] {
    const bool guidChanged = guid != newGuid;
    reset(db, newGuid, childGuids, metadataType == METADATA_SHOW || metadataType == METADATA_ALBUM);

    MetadataItemPtr other = FindByGuid(db, newGuid, librarySectionId, id, index);
    bool mayMerge = true;
    if (other && metadataType == METADATA_ALBUM)
    {
      const std::vector<MetadataItemPtr> tracks = loaded->findChildren(db);
      const int disc = tracks.empty() ? -1 : tracks.front()->absoluteIndex;
      const int track = tracks.empty() ? -1 : tracks.front()->index;
      mayMerge = Album::ShouldMerge(db, other->id, 0, disc, track);
    }

    const int survivor = other && mayMerge ? other->merge(db, loaded) : -1;
    if (survivor != -1)
    {
      Log::Out(LOG_LEVEL_DEBUG, "We have a matching item %d for the item we just set a GUID on (%d) '%s' (index: %d)",
               survivor, oldID, newTitle.c_str(), index);
      id = survivor;
      reload(db, false, false, kOwnerAccount);
      merged = true;
      return;
    }

    Log::Out(LOG_LEVEL_DEBUG, "No match for item %d's GUID %s, we're just changing its identity.", id,
             newGuid.c_str());
    bool keepTitle = isFieldLocked(TITLE);
    if (!keepTitle && (metadataType == METADATA_ARTIST || metadataType == METADATA_ALBUM))
    {
      LibrarySectionPtr section = LibrarySection::Find(db, librarySectionId);
      keepTitle = section && section->extraDataMap.get("pr", "respectTags", false);
    }
    const std::string savedTitle = title;
    const std::string savedThumb = userThumbUrl;
    if (!keepTitle)
      title = newTitle;
    if (!isFieldLocked(GRAPHIC_THUMB) && !thumbUrl.empty())
      userThumbUrl = thumbUrl;
    // The reset saved the row already when the guid changed: a second save
    // (and change stamp, taken while every other writer waits) only when
    // the title or thumb still differ.
    if (!guidChanged || title != savedTitle || userThumbUrl != savedThumb)
      save(db);
  });

  // After the commit: the server is told of the merged-away row only once it
  // can no longer read it.
  if (merged)
    COCOA_DestructionBatchFlush(librarySectionId);
  return merged;
}

void MetadataItem::unmatch(const Database& db)
{
  reset(db, buildProvisionalGuid(), std::map<int, std::string>(), true);
  refreshMetadata(db, "vud.udozadi.dorevu.reve", "xn", false, false);
}
