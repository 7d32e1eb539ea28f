#pragma once
// One row of the taggings table: the link between a metadata item and a tag,
// with what belongs to the pairing rather than to the tag (its position in the
// item's list of that type, an actor's role, a review's text, a chapter's span
// and image). When a row also carries tag columns the tagging's `tag` is read
// from them.
//
// Taggings hold no lock; every write runs inside the caller's transaction.

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"

class Database;
class Tag;
class Tagging;
typedef std::shared_ptr<Tag> TagPtr;
typedef std::shared_ptr<Tagging> TaggingPtr;

class Tagging : public MediaObject
{
public:
  Tagging();
  Tagging(const Tagging&) = default;
  Tagging& operator=(const Tagging&) = default;
  ~Tagging() override;

  std::string className() const override;
  // A tagging is written through its tag (Tag::serializeWithTagging); on its
  // own it is an empty "Tagging" element with only its stored attributes.
  void doSerialize(const SerializationFormatterPtr& out) override;

  // "index" (an integer; a non-integer throws and changes nothing), "text"
  // or "thumb"; other names change nothing.
  void set(const std::string& field, const std::string& value);
  // Index, offsets, text, thumb and extra data; ids, times and count do not count.
  bool equals(const Tagging& other) const;
  // Inserts (id 0 or less; a null creation time becomes now) or updates the row.
  void save(const Database& db);

  static TaggingPtr FindByTagAndMetadataItemId(const Database& db, int tagId, int metadataItemId);
  static std::vector<TaggingPtr> FindByTagTypeMetadataItemId(const Database& db, int tagType, int metadataItemId);

  // --- Bulk operations (TaggingBulk.cpp) ---------------------------------------
  // The server's bulk editing of many items' tags. None opens a transaction:
  // they run inside the caller's, and the cached tag texts of the items
  // (tags_genre ... tags_country) are kept in step with their taggings. Names
  // and ids are bound, never spliced into the SQL, and an empty list is a
  // list that matches nothing.

  // Rewrites the item's cached text of the type (types 1, 2, 4, 5, 6 and 8;
  // others do nothing): the first three names of directors and actors, the
  // first two of the others, in index order, joined with "|".
  static void RefreshCachedTaggings(const Database& db, int metadataItemId, int tagType);
  // For each item and each update: the item's tagging of the update's tag takes
  // its text and index (a new tagging is made when it has none).
  static void AddTaggings(const Database& db, int tagType, const std::vector<Tagging>& taggingUpdates,
                          const std::vector<int>& metadataItemIds);
  // Removes the items' taggings of the named tags of the type.
  static void RemoveTaggings(const Database& db, int tagType, const std::vector<std::string>& tags,
                             const std::vector<int>& metadataItemIds);
  // Removes every tagging of the type from the items; a cached type's column
  // becomes NULL.
  static void DeleteTaggings(const Database& db, int tagType, const std::vector<int>& ids);
  // Moves every tagging of the type of the item up by minIndex + 1, freeing
  // the indexes 0 to minIndex at the front.
  static void ShiftTagIndexesUp(const Database& db, int tagType, int minIndex, int metadataItemId);

  // The tagging columns under their aliases.
  static const char* ColumnList();

  TagPtr tag;
  int id = -1;
  int metadataItemId = -1;
  int index = -1;
  int tagId = -1;
  int timeOffset = -1;
  int endTimeOffset = -1;
  std::string text;
  std::string thumbUrl;
  tm createdAt{};
  int count = -1; // computed by a query, never stored
  ExtraDataMap extraDataMap;
};

template <>
struct DatabaseRowConversion<Tagging>
{
  static void Read(const DatabaseRow& row, Tagging& t);
  static void Write(DatabaseRowWriter& row, const Tagging& t);
};
