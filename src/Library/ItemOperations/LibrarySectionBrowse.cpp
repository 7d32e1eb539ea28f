// What a section's browsing views ask of it: the choices of the filter menus
// (years, decades, studios, content ratings, resolutions, tags, tag kinds),
// the alphabetical jump bar and its items, background art, the clustering of
// recently added items, and removing a tag or the preview index files.
//
// Conditions are trusted SQL over metadata_items and the joined tables,
// without a leading "and"; section ids and account ids are bound.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/lexical_cast.hpp>
#include <soci/soci.h>

#include "HTTP/HttpRequest.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/PhotoItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/TagTagging.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"
#include "MediaContainer.h"
#include "MetadataType.h"
#include "UnicodeUtils.h"

namespace
{
// The left join keeps items the account has no settings for. Its "?" stands before the section's
// in the text FilterStatement builds, so accountID must be bound first and the section id second.
const char* const kSettingsJoin = " left join metadata_item_settings on metadata_item_settings.guid = "
                                  "metadata_items.guid and metadata_item_settings.account_id=? ";

// The media join, with the parents and grandparents when the condition names them.
std::string FilterJoins(const std::string& condition)
{
  // A plain text search, which "grandparents." satisfies too because it ends in "parents."; a
  // condition on either level so gets both joins.
  if (condition.find("parents.") != std::string::npos)
    return " left join media_items on media_items.metadata_item_id=metadata_items.id  left join metadata_items as "
           "parents on parents.id=metadata_items.parent_id  left join metadata_items as grandparents on "
           "grandparents.id=parents.parent_id ";
  return " left join media_items on media_items.metadata_item_id=metadata_items.id ";
}

std::string FilterStatement(const std::string& select, const std::string& where, const std::string& order,
                            const std::string& condition)
{
  // The pieces are pasted together as they are: where has to come before the added conditions,
  // which extend it, and order has to bring its own leading blank.
  return select + kSettingsJoin + FilterJoins(condition) + where + Database::AddConditions(condition) + order;
}

MetadataItemPtr Load(const Database& db, int id, int accountID)
{
  return id > 0 ? MetadataItem::FindWithCompleteData(db, id, accountID) : MetadataItemPtr();
}

// Whether b joins the cluster that a stands for; a may become an ancestor
// that holds both. Items without the ancestor a case needs stay apart.
bool BelongInTheSameCluster(const Database& db, MetadataItemPtr& a, const MediaObjectPtr& object, HttpRequest& req,
                            const tm& anchor)
{
  MetadataItemPtr b = std::dynamic_pointer_cast<MetadataItem>(object);
  if (!a || !b)
    return false;
  // Measured from the anchor, the time of the cluster's first item, not from the last one that
  // joined, so a long run of additions cannot stretch a cluster step by step.
  if (std::labs(Database::TimeDiff(b->addedAt, anchor)) >= 72000)
    return false;

  const int accountID = req.user ? req.user->id : 0;
  // Without the test for -1, two items that both lack a parent would pass for siblings.
  const bool sameParent = a->parentId != -1 && a->parentId == b->parentId;
  MetadataItemPtr replacement;
  // Two episodes of season 10 of show 5 turn a into season 10, or into show 5 when flattenSeasons
  // is on. An episode of season 11 then lifts season 10 to show 5. The test a->id != b->parentId
  // keeps a season from being lifted for its own episode: that one reaches the last branch, where
  // a already holds b and nothing is loaded.
  if (sameParent && b->getPrefWithFallback(req, "flattenSeasons", false, true))
    replacement = Load(db, a->grandparentId, accountID);
  else if (sameParent)
    replacement = Load(db, a->parentId, accountID);
  else if (a->grandparentId > 0 && a->grandparentId == b->grandparentId)
    replacement = Load(db, a->grandparentId, accountID);
  else if (a->parentId > 0 && a->parentId == b->grandparentId && a->id != b->parentId)
    replacement = Load(db, a->parentId, accountID);
  else
    return a->id == b->parentId || a->id == b->grandparentId;

  // When the ancestor cannot be loaded, a stays what it was and b remains apart.
  if (!replacement)
    return false;
  a = replacement;
  // The ancestor has an adding time of its own; it takes the anchor so that the cluster keeps the
  // time of its first item.
  a->addedAt = anchor;
  return true;
}
} // namespace

void LibrarySection::getYears(const Database& db, int accountID, std::vector<int>& years, const std::string& condition)
{
  soci::rowset<soci::row> rows =
    (db.get()->prepare << FilterStatement("select distinct(metadata_items.year) from metadata_items",
                                          " where metadata_items.library_section_id=? and metadata_items.year>0 ",
                                          " order by metadata_items.year desc", condition),
     soci::use(accountID), soci::use(id));
  for (const soci::row& row : rows)
    years.push_back(sociRowToInt(row, 0));
}

void LibrarySection::getDecades(const Database& db, int accountID, std::vector<int>& decades,
                                const std::string& condition)
{
  // Whole-number division drops the last digit: 1994/10 is 199, times 10 is 1990, so 1990 to 1999
  // leave one row.
  soci::rowset<soci::row> rows =
    (db.get()->prepare << FilterStatement("select distinct(metadata_items.year/10*10) as year from metadata_items",
                                          " where metadata_items.library_section_id=? and metadata_items.year>0 ",
                                          " order by metadata_items.year desc", condition),
     soci::use(accountID), soci::use(id));
  for (const soci::row& row : rows)
    decades.push_back(sociRowToInt(row, 0));
}

void LibrarySection::getStudios(const Database& db, int accountID, std::vector<std::string>& studios,
                                const std::string& condition)
{
  // The length of null is null, so this one test drops missing and empty studios alike.
  soci::rowset<soci::row> rows =
    (db.get()->prepare << FilterStatement("select distinct(metadata_items.studio) from metadata_items",
                                          " where metadata_items.library_section_id=? and "
                                          "length(metadata_items.studio) > 0",
                                          " order by lower(metadata_items.studio)", condition),
     soci::use(accountID), soci::use(id));
  for (const soci::row& row : rows)
    studios.push_back(sociRowToString(row, 0));
}

void LibrarySection::getContentRatings(const Database& db, int accountID, std::vector<std::string>& contentRatings,
                                       const std::string& condition)
{
  soci::rowset<soci::row> rows =
    (db.get()->prepare << FilterStatement("select distinct(metadata_items.content_rating) from metadata_items",
                                          " where metadata_items.library_section_id=? ",
                                          " order by metadata_items.content_rating", condition),
     soci::use(accountID), soci::use(id));
  // An empty rating is offered as "None", once and at the end. If an item is really rated "None",
  // the entry is there already and the flag stops a second one: "" and "G" give G, None, and so do
  // "", "G" and "None".
  bool unrated = false, none = false;
  for (const soci::row& row : rows)
  {
    const std::string rating = sociRowToString(row, 0);
    if (rating.empty())
    {
      unrated = true;
      continue;
    }
    none = none || rating == "None";
    contentRatings.push_back(rating);
  }
  if (unrated && !none)
    contentRatings.push_back("None");
}

void LibrarySection::getResolutions(const Database& db, int accountID, std::vector<std::string>& resolutions,
                                    const std::string& conditions)
{
  soci::rowset<soci::row> rows =
    (db.get()->prepare << FilterStatement("select distinct media_items.width,media_items.height from metadata_items",
                                          " where metadata_items.library_section_id=? and media_items.height is not "
                                          "null ",
                                          " order by media_items.width desc", conditions),
     soci::use(accountID), soci::use(id));
  // Different sizes can share a name, so the query's distinct is not enough. The set only tells
  // whether a name is new; the vector keeps the query's order, widest first.
  std::set<std::string> seen;
  for (const soci::row& row : rows)
  {
    const int width = sociRowToInt(row, 0);
    const int height = sociRowToInt(row, 1);
    if (width <= 0 || height <= 0)
      continue;
    const std::string name = MediaItem::SizeToResolution(width, height);
    if (seen.insert(name).second)
      resolutions.push_back(name);
  }
}

void LibrarySection::getTags(const Database& db, int accountID, int tagType, std::vector<TagPtr>& tags,
                             int indexLimit, const std::string& condition)
{
  Tag::FindAllByTypeAndSection(db, tagType, id, accountID, tags, indexLimit, condition);
}

std::set<int> LibrarySection::getTagClasses(const Database& db)
{
  // The inner joins leave only the kinds some item of this section bears. There is no settings
  // join here, so the section id is the only value to bind.
  std::set<int> classes;
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select distinct(tag_type) from tags join taggings on taggings.tag_id=tags.id join "
                          "metadata_items on metadata_items.id=taggings.metadata_item_id where library_section_id=?",
     soci::use(id));
  for (const soci::row& row : rows)
    classes.insert(sociRowToInt(row, 0));
  return classes;
}

void LibrarySection::getFirstChars(const Database& db, int accountID, int type,
                                   std::vector<std::pair<std::string, int>>& firstChars, const std::string& condition)
{
  std::string joins, selectionJoins, finalJoins, finalSelect;
  MetadataItem::AddJoins(accountID, type, condition, "", "", false, joins, selectionJoins, finalJoins, finalSelect);
  // Counting distinct ids keeps an item the joins repeat from counting twice. Only the section id
  // is bound, so the text from AddJoins must hold no "?" of its own.
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select upper(substr(metadata_items.title_sort, 1, 1)) as c,count(distinct "
                          "metadata_items.id) from metadata_items " +
                            joins + selectionJoins + " where metadata_items.library_section_id=? " +
                            Database::AddConditions(condition) + "group by c order by c",
     soci::use(id));
  // The query groups by single characters, so the shared entry is summed here: 3 titles starting
  // with "7" and 2 with "(" make one "#" of 5.
  int others = 0;
  for (const soci::row& row : rows)
  {
    const std::string character = sociRowToString(row, 0);
    const int count = boost::lexical_cast<int>(sociRowToString(row, 1));
    // An empty title counts as code 0 and so goes to "#". In the ranges below, "@" is 64, "A" 65,
    // "Z" 90 and "[" 91; upper() in the query has already put "apple" under "A".
    const signed char first = character.empty() ? 0 : static_cast<signed char>(character[0]);
    // Digits, blanks, punctuation and symbols share "#"; letters (and the
    // lead bytes of characters beyond ASCII, negative here) stand alone.
    if ((first >= 0 && first <= 64) || (first >= 91 && first <= 96) || (first >= 123 && first <= 126))
      others += count;
    else
      firstChars.emplace_back(character, count);
  }
  if (others > 0)
    firstChars.insert(firstChars.begin(), std::make_pair(std::string("#"), others));
}

void LibrarySection::getFirstCharItems(const Database& db, HttpRequest& req, MediaContainer& container,
                                       const std::string& firstChar)
{
  QueryEmitterPtr emitter = buildQuery(db, req, false, -1, false);
  const std::string emitted = emitter ? emitter->getCondition() : std::string();
  const std::string order = emitter ? emitter->getOrder() : std::string();
  // When the request's own condition already speaks of metadata_type, -1 is passed in place of the
  // section's type, so that the two cannot contradict each other.
  const int type = emitted.find("metadata_type") != std::string::npos ? -1 : sectionType;

  std::string characterCondition;
  // The character is still URL-encoded at this point: "%23" is "#", the shared entry of
  // getFirstChars.
  if (firstChar == "%23")
  {
    const char* const first = "substr(metadata_items.title_sort, 1, 1)";
    const auto range = [&](const char* from, const char* to) {
      return std::string("(") + first + ">='" + from + "' and " + first + "<='" + to + "')";
    };
    // These ranges follow the ones getFirstChars counts under "#"; change both together, or the
    // jump bar's count and the items listed under it part ways. The empty title needs its own test
    // because '' sorts before ' '.
    characterCondition = "(" + range(" ", "@") + " or" + range("[", "`") + " or" + range("{", "~") +
                         " or metadata_items.title_sort='')";
  }
  else
  {
    std::string decoded;
    // Text that does not decode is used as it came. It is compared with one upper-case character,
    // so it must be given as getFirstChars lists it: "a" would match nothing. Esc is needed
    // because the text lands inside a quoted SQL literal.
    if (!UrlDecode(firstChar, decoded, false))
      decoded = firstChar;
    characterCondition = "upper(substr(metadata_items.title_sort, 1, 1))='" + Database::Esc(decoded) + "' ";
  }

  std::vector<MetadataItemPtr> items;
  MetadataItem::FindAllInSectionWhere(db, items, id, type, characterCondition + Database::AddConditions(emitted),
                                      order, req.user ? req.user->id : 0);
  container.append(items);
}

void LibrarySection::getFanart(const Database& db, MediaContainer& container, const std::string& condition,
                               const std::string& order)
{
  if (sectionType == METADATA_PHOTO)
  {
    // In a photo section the pictures themselves serve as background art: up to 100 in random
    // order, so the order argument has no say here.
    soci::rowset<soci::row> rows =
      (db.get()->prepare << "select media_parts.file, '/library/parts/' || media_parts.id, title from media_parts "
                            "join media_items on media_items.id=media_parts.media_item_id join metadata_items on "
                            "metadata_items.id=media_items.metadata_item_id where media_items.library_section_id=? " +
                              Database::AddConditions(condition) + "order by random() limit 100",
       soci::use(id));
    for (const soci::row& row : rows)
    {
      // Only the last part of the path joins the URL: part 12 with the file "/a/b/beach.jpg"
      // becomes "/library/parts/12/beach.jpg".
      const std::string file = boost::filesystem::path(sociRowToString(row, 0)).filename().string();
      auto photo = std::make_shared<PhotoItem>(sociRowToString(row, 1) + "/" + file);
      photo->setAttribute("title", sociRowToString(row, 2));
      photo->setAttribute("type", "image");
      container.append(photo);
    }
    return;
  }

  std::string sql = "select metadata_items.id,metadata_items.title,metadata_items.user_art_url,"
                    "metadata_items.added_at,metadata_items.updated_at from metadata_items ";
  // These joins let the condition name children and grandchildren. They repeat a show once for
  // each episode, which the "group by" below folds back into one row.
  if (sectionType == METADATA_SHOW || sectionType == METADATA_ARTIST)
    sql += " left join metadata_items as children on children.parent_id=metadata_items.id left join metadata_items "
           "as grandchildren on grandchildren.parent_id=children.id ";
  // The statement names no section, so narrowing it is up to the condition. The order follows the
  // id directly and must start with a blank unless it is empty.
  sql += "where metadata_items.metadata_type in (" +
         MetadataTypeList({METADATA_MOVIE, METADATA_SHOW, METADATA_ARTIST}) +
         ") and length(metadata_items.user_art_url) > 0 " +
         Database::AddConditions(condition) + "group by metadata_items.id" + order;
  soci::rowset<soci::row> rows = db.get()->prepare << sql;
  for (const soci::row& row : rows)
  {
    const std::string artUrl = sociRowToString(row, 2);
    // soci throws when a null column is read this way, so the indicator is asked first.
    const tm addedAt = row.get_indicator(3) == soci::i_null ? Database::NullTm() : row.get<std::tm>(3);
    const tm updatedAt = row.get_indicator(4) == soci::i_null ? Database::NullTm() : row.get<std::tm>(4);
    const std::string key =
      artUrl.empty() ? std::string()
                     : MetadataItem::MediaUrl(sociRowToInt(row, 0), "art", artUrl, addedAt, updatedAt, "");
    auto photo = std::make_shared<PhotoItem>(key);
    photo->setAttribute("title", sociRowToString(row, 1));
    photo->setAttribute("type", "image");
    container.append(photo);
  }
}

void LibrarySection::DeleteTag(const Database& db, int librarySectionID, const TagPtr& tag)
{
  // The items are collected before the first one is changed, so removing the tag cannot disturb
  // the search. Each is then loaded in full for account 1, and passed over when it cannot be
  // loaded.
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindAllWithTag(db, items, tag->id, librarySectionID, 1, "", "");
  for (const MetadataItemPtr& found : items)
  {
    MetadataItemPtr item = MetadataItem::FindWithCompleteData(db, found->id, 1);
    if (!item)
      continue;
    TagTagging tagTagging(tag, "");
    item->removeTag(db, tagTagging);
  }
}

void LibrarySection::RenameTag(const Database& db, int librarySectionID, const TagPtr& tag)
{
  // Renaming is the tag's own save; the section's items keep their links.
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindAllWithTag(db, items, tag->id, librarySectionID, 1, "", "");
}

// Each item not merged yet opens a cluster and takes in the later items that belong to it, so the
// list's order decides where a cluster stands. Later items are tested against the representative
// as it has become, perhaps already a season or a show.
void LibrarySection::StackSmartly(const Database& db, HttpRequest& req, MediaContainer& container)
{
  std::vector<MediaObjectPtr>& list = container.getList();
  std::vector<bool> merged(list.size(), false);
  std::vector<MediaObjectPtr> output;
  std::set<int> outputIds;
  for (std::size_t i = 0; i < list.size(); ++i)
  {
    if (merged[i])
      continue;
    MetadataItemPtr representative = std::dynamic_pointer_cast<MetadataItem>(list[i]);
    if (!representative)
    {
      // Not an item: nothing to cluster it with.
      output.push_back(list[i]);
      continue;
    }
    // Copied before the inner loop, which may replace the representative by an ancestor.
    const tm anchor = representative->addedAt;
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (!merged[j] && BelongInTheSameCluster(db, representative, list[j], req, anchor))
        merged[j] = true;
    // Two clusters can grow into the same ancestor, for example two batches of one season added
    // too far apart to merge; only the first is kept.
    if (outputIds.insert(representative->id).second)
      output.push_back(representative);
  }
  // The loops index list and merged side by side, so the container's list is replaced only once
  // both are done.
  list.swap(output);
}

void LibrarySection::FindAllPagedItemsInSections(const Database&, HttpRequest&, MediaContainer&,
                                                 const std::vector<int>&, int, int)
{
  // No listing across sections is offered: the container stays as it is.
}
