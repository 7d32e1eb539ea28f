// Listings of items one page at a time: the ordered ids of every match and
// their number are selected once and kept in the database configuration's
// query cache, so later pages of the same listing load only their own rows.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/BoundIdList.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/QueryCache.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/ParentColumns.h"
#include "MediaContainer.h"
#include "MetadataType.h"
#include "UnicodeUtils.h"

namespace
{
// The trailing space matters: the final select puts "from metadata_items" straight after these
// columns.
const std::string kParentColumns = std::string(kParentDataFields) + " ";

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops. from must not be empty,
// since an empty text is found at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool Contains(const std::string& text, const char* word)
{
  return text.find(word) != std::string::npos;
}
} // namespace

// Selects the ordered ids of all matches, cuts the requested page out of them and loads full rows
// for that page alone. group and limit are pasted in with nothing before them, so each must bring
// its own leading space. Without a serialization range the cache is neither read nor written and
// all matches are loaded.
void MetadataItem::FindAllPagedWhere(const Database& db, MediaContainer& container, int type, const std::string& cond,
                                     std::string order, int accountId, bool mixedTypes, const std::string& limit,
                                     const std::string& group, bool includeLeafCounts)
{
  // An empty condition would leave a bare "where": it selects everything.
  const std::string condition = cond.empty() ? std::string("1") : cond;

  // Seasons and albums have one level above them, episodes and tracks two, and a mixed listing has
  // to be ready for both. Each non-empty value starts with a comma and ends with a space, to fit
  // between finalSelect and the from.
  std::string extraSelect;
  if (mixedTypes)
    extraSelect = "," + GetGrandparentDataFields() + kParentColumns;
  else if (type == METADATA_SEASON || type == METADATA_ALBUM)
    extraSelect = std::string(",") + kParentColumns;
  else if (type == METADATA_EPISODE || type == METADATA_TRACK)
    extraSelect = "," + GetGrandparentDataFields() + kParentColumns;

  // selectionJoins serve only the count and id statements, finalJoins and finalSelect only the row
  // load, and joins go into both.
  std::string joins, selectionJoins, finalJoins, finalSelect;
  AddJoins(accountId, type, condition, order, "", mixedTypes, joins, selectionJoins, finalJoins, finalSelect);

  QueryCache& cache = Database::GetConfig()->queryCache;
  const bool paged = container.hasSerializationRange();
  QueryCacheEntry entry;
  // The first page always runs the statements afresh and replaces the entry.
  const bool cached =
    paged && container.getStartIndex() != 0 && cache.get(type, condition, order, group, accountId, entry);

  if (paged && !cached)
  {
    // The distinct subquery counts an item once even if the joins repeat it. The limit sits inside
    // it, so it caps the total as well: 120 matches with a limit of 50 report 50.
    int total = 0;
    *db.get() << "select count(*) from (select distinct(metadata_items.id) from metadata_items " + joins +
                   selectionJoins + " where " + condition + group + limit + ")",
      soci::into(total);
    entry.setCount(static_cast<std::size_t>(total));
  }
  // Set before any early return, so even a page past the end tells the client how many items there
  // are.
  if (paged)
    container.setSerializationRangeTotal(static_cast<int>(entry.count()));

  if (!cached)
  {
    // The ids are written into the entry itself, so the put below stores them together with the
    // count.
    std::vector<int>& ids = entry.ids();
    ids.clear();
    const std::string sql = "select distinct metadata_items.id from metadata_items " + joins + selectionJoins +
                            " where " + condition + group + ComputeDefaultOrder(order, type, false) + limit;
    int id = 0;
    soci::statement st = (db.get()->prepare << sql, soci::into(id));
    st.execute();
    while (st.fetch())
      ids.push_back(id);
  }
  if (paged)
    cache.put(type, condition, order, group, accountId, entry);

  const std::vector<int>& ids = entry.ids();
  std::vector<int> page;
  // With 45 ids, start 40 and count 20, end is min(45, 60) = 45 and the page has five ids. A start
  // at or past the end, or a count of 0, leaves the page empty.
  if (!paged)
    page = ids;
  else if (!ids.empty() && container.getCount() > 0 && container.getStartIndex() < static_cast<int>(ids.size()))
  {
    const std::size_t start = static_cast<std::size_t>(container.getStartIndex());
    const std::size_t end = std::min(ids.size(), start + static_cast<std::size_t>(container.getCount()));
    page.assign(ids.begin() + static_cast<long>(start), ids.begin() + static_cast<long>(end));
  }
  if (page.empty())
    return;

  MetadataItem row(-1, -1, MediaItemPtr());
  // The flag has an effect on season and album listings only; for other types the row keeps its
  // default.
  if ((type == METADATA_SEASON || type == METADATA_ALBUM) && !includeLeafCounts)
    row.leafCounts = false;
  const bool mediaParts = Contains(finalSelect, "media_parts");
  // The listing's condition is not repeated, because the ids on the page have already met it. Only
  // the id list is bound here, so the joins must carry the account in their text.
  const std::string sql = finalSelect + extraSelect + "from metadata_items" + finalJoins + joins + " where " +
                          InBoundIdList("metadata_items.id") + " order by " + ComputeDefaultOrder(type, mediaParts);
  const std::string idList = IdListJson(page);
  std::vector<MetadataItemPtr> items;
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(idList));
  GetListWithTags(db, st, items, row);
  // The rows come in the type's default order; the listing's order is the
  // id selection's.
  Sort<MetadataItem>(items, page);
  container.append(items);
}

// Lists the items related to whatever the emitter's condition selects. That condition runs in a
// subquery over metadata_relations, where content is the item it tests and related the item to
// list. Afterwards each listed item can get the title of a related artist as its grandparentTitle.
void MetadataItem::FindAllRelatedContent(const Database& db, MediaContainer& container,
                                         const QueryEmitterPtr& contentEmitter, const std::string& relatedCond,
                                         std::string order, int accountId, const std::string& limit, bool ignoreOrder)
{
  if (!contentEmitter)
    return;
  std::string condition = contentEmitter->getCondition();
  const std::string selectionOrder = ignoreOrder ? std::string() : contentEmitter->getOrder();
  // The emitter writes its condition for metadata_items, but in the outer statement that name
  // means the related item. A test such as metadata_items.year=1999 therefore becomes
  // content.year=1999. relatedCond is added after this step and keeps its names, so it tests the
  // related item.
  condition = ReplaceAll(condition, "metadata_items.", "content.");
  condition = ReplaceAll(condition, "metadata_item_settings.", "content_settings.");

  std::string joins = "join metadata_items as related on related.id=metadata_relations.related_metadata_item_id "
                      "join metadata_items as content on content.id=metadata_relations.metadata_item_id ";
  bool mixedTypes = false;
  const std::string account = std::to_string(accountId);
  // This is a plain substring test, so "grandparents" also triggers the parents join. The next
  // join depends on that, as it reaches the grandparents through parents.parent_id.
  if (Contains(condition, "parents") || Contains(condition, "grandparents") || Contains(selectionOrder, "parents"))
    joins += "join metadata_items as parents on content.parent_id=parents.id ";
  if (Contains(condition, "grandparents") || Contains(selectionOrder, "grandparents"))
    joins += "join metadata_items as grandparents on parents.parent_id=grandparents.id ";
  // Has to follow the renaming above, which is what creates the content_settings prefix. The left
  // join keeps content for which the account has no setting.
  if (Contains(condition, "content_settings."))
    joins += "left join metadata_item_settings as content_settings on content_settings.guid=content.guid and "
             "content_settings.account_id=" +
             account;
  if (Contains(condition, "grandparents_settings.") || Contains(selectionOrder, "grandparents_settings."))
  {
    // The settings join above ends in the bare account number, so this text and the children join
    // below start with a space.
    joins += " left join metadata_item_settings as grandparents_settings on "
             "grandparents_settings.guid=grandparents.guid and grandparents_settings.account_id= " +
             account;
    // Has the listing load the parent and grandparent columns too.
    mixedTypes = true;
  }
  if (Contains(condition, "children.") || Contains(selectionOrder, "children."))
    joins += " join metadata_items as children on children.parent_id=content.id ";

  const std::string pagedCondition = "metadata_items.id in (select related.id from metadata_relations " + joins +
                                     " where " + (condition.empty() ? std::string("1") : condition) + " " +
                                     selectionOrder + ")" + Database::AddConditions(relatedCond);
  FindAllPagedWhere(db, container, METADATA_CLIP, pagedCondition, order, accountId, mixedTypes, limit, "", false);

  std::map<int, MetadataItemPtr> items;
  std::vector<int> keys;
  buildItemMapFromContainer(container, items, keys);
  if (items.empty())
    return;

  // At most one row per item is wanted; a later artist row replaces an earlier one.
  const std::string idList = IdListJson(keys);
  // In this statement metadata_items is the content side of the relation, the opposite of its role
  // in the listing, so the title read is the artist's and not the clip's.
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select metadata_relations.related_metadata_item_id,metadata_items.title from "
                          "metadata_items join metadata_relations on "
                          "metadata_items.id=metadata_relations.metadata_item_id where "
                          "metadata_items.metadata_type=" +
                            std::to_string(METADATA_ARTIST) + " and " +
                            InBoundIdList("related_metadata_item_id"),
     soci::use(idList));
  std::size_t read = 0;
  for (auto it = rows.begin(); it != rows.end() && read < items.size(); ++it, ++read)
  {
    auto found = items.find(sociRowToInt(*it, 0));
    if (found != items.end())
      found->second->setAttribute("grandparentTitle", sociRowToString(*it, 1));
  }
}

// Objects that are not metadata items are skipped, and of two items with the same id the later one
// stays. The map shares its pointers with the container, so an attribute set through it shows up
// in the listing. The keys are appended in ascending order.
void buildItemMapFromContainer(MediaContainer& container, std::map<int, MetadataItemPtr>& map, std::vector<int>& keys)
{
  for (const MediaObjectPtr& object : container.getList())
    if (auto item = std::dynamic_pointer_cast<MetadataItem>(object))
      map[item->id] = item;
  for (const auto& entry : map)
    keys.push_back(entry.first);
}

bool MetadataItem::FindAllByLikeFieldName(const Database& db, std::vector<MetadataItemPtr>& items, MetadataField field,
                                          const std::string& query, const std::string& cond, const std::string& limit,
                                          int type, int accountId)
{
  const std::string column = "metadata_items." + LookupDatabaseColumnName(field);
  // The parentheses keep the "or" together when cond is combined with it. No quotes are added
  // around the patterns here, so EscForLike has to supply them.
  const std::string like = "(" + column + " like " + Database::EscForLike(query, DbWildcardType::Trailing, false) +
                           " or " + column + " like " +
                           Database::EscForLike(query, DbWildcardType::BothWordStart, false) + ") ";
  // No range is set on this container, so all matches come back at once instead of a page.
  MediaContainer container;
  FindAllPagedWhere(db, container, type, Database::CombineConditions(cond, like), "", accountId, false, limit, "",
                    false);

  const std::string needle = toLower(query);
  const std::string rangeName = LookupField(field) + ".queryRange";
  for (const MediaObjectPtr& object : container.getList())
  {
    // The static cast relies on the container being filled by FindAllPagedWhere alone, which
    // appends only metadata items.
    MetadataItemPtr item = std::static_pointer_cast<MetadataItem>(object);
    items.push_back(item);
    // An empty needle would be found at 0 and make the end 0 + 0 - 1, which wraps around to a huge
    // number.
    if (needle.empty())
      continue;
    const std::size_t begin = toLower(item->getField(field)).find(needle);
    // Both ends are inclusive and count bytes of the lower-cased text: "man" in "Batman" starts at
    // 3 and gives "3,5". Only the first occurrence is marked.
    if (begin != std::string::npos)
      item->setAttribute(rangeName, std::to_string(begin) + "," + std::to_string(begin + needle.size() - 1));
  }
  // True even when nothing matched; callers have to look at the list.
  return true;
}
