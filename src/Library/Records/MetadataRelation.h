#pragma once
// One row of metadata_relations: a metadata item (the relater) and another
// item related to it (an extra of the relater: a trailer, an interview ...),
// with the kind of relation. Related items need not belong to a library
// section: they are reached through their relater, so whoever removes a
// relater removes its related items with their media, or they could never be
// found again.
//
// No lock of its own: writes run inside the caller's transaction or open a
// nested one, serialised by the database's transaction lock.

#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Library/Database/Rows/RecordTypeConversion.h"

class Database;
class LibrarySection;
class MediaContainer;
class MetadataItem;
struct HttpRequest;
typedef std::shared_ptr<MetadataItem> MetadataItemPtr;

class MetadataRelation
{
public:
  // Inserts (id 0 or less) or updates the row; no transaction, no change stamp.
  void save(const Database& db);

  // Appends the related items of itemID (complete data, account 1) in the
  // order of their index, leaving out those without a relation type and those
  // of exceptRelationType (-1 leaves out none).
  static void FindAllRelated(const Database& db, int itemID, std::vector<MetadataItemPtr>& related,
                             int exceptRelationType);
  // The relation type of the relation whose related item this is; -1 when
  // there is no such relation or its type is stored as NULL.
  static int FindRelationType(const Database& db, int relatedItemID);
  static MetadataItemPtr FindRelater(const Database& db, int relatedItemID);

  // Removes the media of one related item (as loaded on the object, which
  // removes the item once its last media go) and its relation rows.
  static void DeleteRelatedItem(const Database& db, const MetadataItemPtr& relatedItem);
  // Removes every item related to itemID with its media, then itemID's
  // relation rows. Runs before itemID's own row goes: it starts from it.
  static void DeleteAllByItemID(const Database& db, int itemID);

  static std::string BuildDeletionQuery(const std::string& table);
  // Removes every item reachable through relations from an item of the
  // section (extras, and extras of extras), with their media rows, and every
  // relation row that names one of them. Runs inside the caller's transaction,
  // before the section's own items are deleted.
  static void DeleteAllByLibrarySection(const Database& db, int sectionID);

  // Extras of one item are not listed this way: the container stays as it is.
  static void FindExtrasForItem(const Database& db, MediaContainer& container, HttpRequest& req,
                                const MetadataItemPtr& item, size_t count);
  // The section's items that have extras matching the request's "extra."
  // arguments (without that prefix, as conditions on the extras); the other
  // arguments select and sort the items. The request's arguments are as
  // they were afterwards, also when a query fails (the error passes on).
  static void FindExtrasWithFilter(const Database& db, MediaContainer& container, HttpRequest& req,
                                   const std::shared_ptr<LibrarySection>& section);

  // The item id in a pre-roll reference ("...metadata%2F45" or ".../45");
  // -1 when there is none.
  static int ParsePreroll(const std::string& value);

  // The content ratings allowable beside a rating (the US film ratings, "NR"
  // and the empty rating are keys); any other rating, one in other letter case
  // too, gives "G", "PG", "PG-13" and the rating itself. The map is filled
  // once under its own lock and only read afterwards, so any thread may ask.
  static void InitializeContentRatingMap();
  static std::set<std::string> GetAllowableContentRatings(const std::string& rating);
  static std::map<std::string, std::set<std::string>> g_contentRatingMap;

  int id = -1;
  int metadataItemId = -1;
  int relatedMetadataItemId = -1;
  int relationType = -1;
  tm createdAt{};
  tm updatedAt{};
};

template <>
struct DatabaseRowConversion<MetadataRelation>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, MetadataRelation& record);
  static void WriteValues(soci::values& v, const MetadataRelation& record);
};
