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

#include <soci/type-conversion-traits.h>

#include "ExtraDataMap.h"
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

  // "index" (an integer; a non-integer throws and changes nothing), "text"
  // or "thumb"; other names change nothing.
  void set(const std::string& field, const std::string& value);
  // Index, offsets, text, thumb and extra data; ids, times and count do not count.
  bool equals(const Tagging& other) const;
  // Inserts (id 0 or less; a null creation time becomes now) or updates the row.
  void save(const Database& db);

  static TaggingPtr FindByTagAndMetadataItemId(const Database& db, int tagId, int metadataItemId);
  static std::vector<TaggingPtr> FindByTagTypeMetadataItemId(const Database& db, int tagType, int metadataItemId);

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

namespace soci
{
class values;

template <>
struct type_conversion<Tagging>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, Tagging& t);
  static void to_base(const Tagging& t, values& v, indicator& ind);
};
} // namespace soci
