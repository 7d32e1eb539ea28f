// Joining two items that describe one title (merge, Merge), dividing one
// (split), saving an item with everything it holds (saveTree) and setting
// chosen fields of many items at once (UpdateFields).
//
// Each runs in one write transaction: an error half way rolls back what was
// done before it (media items already moved, ratings already saved), and the
// notices of the merge go out only once it is committed.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/AfterCommit.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/Album.h"
#include "Library/MetadataTypes/Artist.h"
#include "Library/MetadataTypes/Movie.h"
#include "Library/MetadataTypes/Show.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// The texts bound to the "?" of a bulk update, in order.
struct BoundTexts
{
  // The position of a text is the number in its placeholder: texts[0] belongs to ":value_0",
  // texts[1] to ":value_1".
  std::vector<std::string> texts;
};
} // namespace

namespace soci
{
template <>
struct type_conversion<BoundTexts>
{
  typedef values base_type;
  // Left empty because BoundTexts is only bound as input to a statement and not read from a row.
  static void from_base(const values&, indicator, BoundTexts&) {}
  static void to_base(const BoundTexts& bound, values& v, indicator& ind)
  {
    // These names must match the placeholders that UpdateFields writes into its SQL, since soci
    // binds the values by name.
    for (std::size_t i = 0; i < bound.texts.size(); ++i)
      v.set("value_" + std::to_string(i), bound.texts[i]);
    ind = i_ok;
  }
};
} // namespace soci

int MetadataItem::merge(const Database& db, const MetadataItemPtr& src)
{
  // Merging an item into itself would move nothing and then destroy it.
  if (!src || src->id == id)
    return -1;

  // Stays -1 when one of the items can't be loaded or when the type has no merge; the return
  // inside the lambda leaves only the lambda.
  int survivor = -1;
  db.runTransaction(__FILE__, __LINE__, [&] {
    // Both items are read afresh by id inside the transaction, and the merges for each type work
    // on those copies instead of on this object and src.
    MetadataItemPtr dst = FindWithFullData(db, id, 1);
    MetadataItemPtr source = FindWithFullData(db, src->id, 1);
    if (!dst || !source)
      return;
    switch (metadataType)
    {
    case METADATA_MOVIE: survivor = Merge(db, dst, source); break;
    case METADATA_SHOW: survivor = Show::Merge(db, dst, source); break;
    case METADATA_ARTIST: survivor = Artist::Merge(db, dst, source); break;
    case METADATA_ALBUM: survivor = Album::Merge(db, dst, source); break;
    default: break;
    }
  });
  return survivor;
}

// Both pointers must be set, and src must have its media items loaded: only those listed in it
// move to dst before src is destroyed.
int MetadataItem::Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    Log::Out(LOG_LEVEL_DEBUG, "We are merging ID %d into ID %d ('%s'), moving over %zu media items.", src->id,
             dst->id, src->getTitle().c_str(), src->mediaItems.size());
    for (const MediaItemPtr& mediaItem : src->mediaItems)
    {
      Log::Out(LOG_LEVEL_DEBUG, " * Moving over media item %d.", mediaItem->id);
      // Each media item is saved under its new owner before src is destroyed further down;
      // otherwise it would still belong to src at that moment. The count follows: a dst with 1
      // media item and a src with 2 ends at 3.
      mediaItem->metadataItemId = dst->id;
      mediaItem->save(db);
      ++dst->mediaItemCount;
    }
    dst->save(db);
    UpdateDeletionState(db, dst->id, "media_items where metadata_item_id");
    Log::Out(LOG_LEVEL_DEBUG, "Now whacking metadata item %d since we gave away its media items", src->id);
    Destroy(db, src->id);
    // Copied into plain numbers because the notice runs later: the lambda then holds its own
    // values and not the item pointers.
    const int sectionID = dst->librarySectionId;
    const int dstID = dst->id;
    AfterCommit::Run(db, [=] { LibraryTimeline_ToggleItemActivity(sectionID, dstID); });
  });
  return dst->id;
}

int MetadataItem::split(const Database& db, std::vector<std::string>& paths, bool perform, bool fullPaths)
{
  // The splits take the item by pointer and reload it in place; this object
  // stays owned by its caller.
  MetadataItemPtr self(this, [](MetadataItem*) {});
  // Paths and fullPaths matter only to shows and artists, which share one split. Types without a
  // split return 0.
  switch (metadataType)
  {
  case METADATA_MOVIE: return Movie::Split(db, self, perform);
  case METADATA_SHOW:
  case METADATA_ARTIST: return Show::Split(db, self, paths, perform, fullPaths);
  default: return 0;
  }
}

void MetadataItem::saveTree(const Database& db, bool onlyNew)
{
  // Levels are saved from the top down, because each one stores the id of the level above: item,
  // media item, part, stream.
  db.runTransaction(__FILE__, __LINE__, [&] {
    if (!onlyNew || id == -1)
      save(db);
    // Tags are set whatever onlyNew says. A tag that carries its own tagging passes it on in the
    // link; any other tag gets the link made with an empty text.
    for (const auto& entry : tags)
    {
      std::vector<TagTagging> links;
      links.reserve(entry.second.size());
      for (const TagPtr& tag : entry.second)
      {
        TagTagging link(tag, std::string());
        if (tag->tagging)
          link.tagging = tag->tagging;
        links.push_back(link);
      }
      setTags(db, entry.first, links);
    }
    // Again, for the cached tag texts that the tags changed.
    save(db);

    for (const MediaItemPtr& mediaItem : mediaItems)
    {
      // The owner ids are set on each object, but with onlyNew they reach the database only for
      // objects whose id is still -1.
      mediaItem->metadataItemId = id;
      mediaItem->librarySectionId = librarySectionId;
      if (!onlyNew || mediaItem->id == -1)
        mediaItem->save(db);
      for (const MediaPartPtr& part : mediaItem->mediaParts)
      {
        part->mediaItemId = mediaItem->id;
        if (!onlyNew || part->id == -1)
          part->save(db);
        for (const MediaStreamPtr& stream : part->mediaStreams)
        {
          stream->mediaPartId = part->id;
          stream->mediaItemId = mediaItem->id;
          if (!onlyNew || stream->id == -1)
            stream->save(db);
        }
      }
    }
  });
}

void MetadataItem::UpdateFields(const Database& db,
                                const std::vector<std::pair<MetadataField, std::string>>& fieldValues,
                                const std::vector<int>& ids, int accountId)
{
  CreateMappings();
  SetupColumnTypes(db);

  // Every value is checked before anything is written.
  std::vector<std::pair<MetadataField, std::string>> values = fieldValues;
  // The first value that fails ends the call with an exception before the transaction starts, so
  // no field of any item has changed. The loop works on a copy, so the caller's list stays as it
  // was.
  for (auto& fieldValue : values)
    if (!ValidateValueForDatabase(db, fieldValue.first, fieldValue.second))
      throw std::runtime_error("Couldn't validate input: " + fieldValue.second + " for " +
                               LookupDatabaseColumnName(fieldValue.first));

  // The ids are integers and can stand in the SQL text as they are, while the field texts are
  // bound.
  const std::string idList = IntegersToStringList(ids);
  std::string assignments;
  BoundTexts bound;
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (const auto& fieldValue : values)
    {
      // A rating belongs to an account and a guid, not to the item's row. It is saved through the
      // item settings and adds nothing to the UPDATE.
      if (fieldValue.first == SETTING_USER_RATING)
      {
        // A text that is not a number gives -1.0; it is set again after a failed conversion so
        // that the result doesn't depend on what the conversion left behind.
        double rating = -1.0;
        if (!safe_lexical_cast(fieldValue.second, rating))
          rating = -1.0;
        std::vector<std::string> guids;
        soci::rowset<soci::row> rows = db.get()->prepare << "SELECT metadata_items.guid FROM metadata_items"
                                                            " WHERE metadata_items.id in (" +
                                                              idList + ")";
        // Settings are looked up by guid, so items whose guid is null or empty have nothing to
        // attach a rating to and are passed over.
        for (const soci::row& row : rows)
          if (row.get_indicator(0) == soci::i_ok && !row.get<std::string>(0).empty())
            guids.push_back(row.get<std::string>(0));
        for (const std::string& itemGuid : guids)
        {
          MetadataItemSettingPtr setting = MetadataItemSetting::FindOrCreateByGuid(db, accountId, itemGuid);
          setting->rating = rating;
          setting->save(db);
        }
        continue;
      }
      assignments += LookupDatabaseColumnName(fieldValue.first) + "=";
      // An empty text is written as NULL and adds no bound text, so the placeholders count bound
      // texts, not fields. The values "A", "" and "B" become ":value_0", "NULL" and ":value_1".
      if (fieldValue.second.empty())
      {
        assignments += "NULL";
      }
      else
      {
        assignments += ":value_" + std::to_string(bound.texts.size());
        bound.texts.push_back(fieldValue.second);
      }
      assignments += ", ";
    }
    // Happens when only ratings were given or the list was empty; an UPDATE without assignments
    // would not be valid SQL.
    if (assignments.empty())
      return;
    // Each assignment ends in ", ", so a text that isn't empty has exactly these two characters
    // too many.
    assignments.resize(assignments.size() - 2);
    const std::string sql =
      "UPDATE metadata_items SET " + assignments + " WHERE metadata_items.id in (" + idList + ")";
    // When each assignment is NULL the statement has no placeholders, and so nothing is bound.
    if (bound.texts.empty())
      *db.get() << sql;
    else
      *db.get() << sql, soci::use(bound);
  });
}
